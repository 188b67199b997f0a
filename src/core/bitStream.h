// BitStream: a Stream that reads and writes at bit granularity over a byte buffer. Networking
// packs packets, events and datablocks with it; chunk files grow an InfiniteBitStream.
//
// Bit order: stream bit n is bit (n mod 8), least significant first, of byte n / 8. A value of
// k bits is stored least significant bit first; multi-byte values are taken from their
// little-endian byte image, so the layout is the same on every host.
//
// Encodings (sizes in bits):
//   flag                 1      0 or 1
//   int(n)               n      low n bits of the value
//   signedInt(n)         1 + (n-1)   sign flag, then the magnitude
//   float(n)             n      trunc(f * (2^n - 1)), f in 0..1
//   signedFloat(n)       n      trunc(0.5 * (f + 1) * (2^n - 1)), f in -1..1
//   rangedU32(a, b)      log2(nextPow2(b - a + 1))   value - a
//   cussedU32            flag v == 0 | flag v <= 15, 4 | flag v <= 255, 8 | flag v <= 65535, 16 |
//                        flag v <= 16777215, 24 | 32 (each flag 1 when its test holds)
//   normal(n)            (n+1) + n   signedFloat(atan2(x, y) / pi, n + 1), then
//                                    signedFloat(atan2(z, |xy|) / (pi/2), n)
//   compressedPoint      2-bit size code; codes 0, 1, 2: three signedInt of 16, 18, 20 bits
//                        relative to the compression point, in units of scale; code 3: three
//                        raw F32
//   affineTransform      3 F32 translation, 3 F32 quaternion x, y, z, flag (w < 0)
//   string               without a string buffer: the Huffman form (huffmanProcessor.h);
//                        with one: flag (shared prefix j > 2), then [j in 8 bits and the Huffman
//                        form of the rest] or the Huffman form of the whole string
//
// Reads and writes never pass their limits: the transfer is refused and the error flag set, and
// the value readers then return what an all-zero field gives. String reads that would not fit
// 255 characters (shared prefix included) are refused the same way.
//
// Raw floats (F32, F64, and the raw forms of the compressed point and affine transform) carry
// positions, velocities, forces, masses and transforms into the simulation: one that is not
// finite is refused like a read past the end (error flag; the destination keeps its value), so
// the packet that carried it is invalid.
#pragma once

#include "core/stream.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"

struct NetAddress;

// The class registry's id widths and counts per class group (0..3) and type (0..2); the
// object model installs its own answers when it starts.
struct NetClassInfo {
    U32 (*bitSize)(U32 group, U32 type) = nullptr;
    U32 (*count)(U32 group, U32 type) = nullptr;
};

class BitStream : public Stream {
protected:
    U8* dataPtr = nullptr;
    S32 bitNum = 0;
    S32 bufSize = 0;
    bool error = false;
    S32 maxReadBitNum = 0;
    S32 maxWriteBitNum = 0;
    char* stringBuffer = nullptr;
    bool mCompressRelative = false;
    Point3F mCompressPoint;

public:
    static NetClassInfo smNetClassInfo;

    BitStream(void* buffer, S32 size, S32 maxWriteSize = -1) { setBuffer(buffer, size, maxWriteSize); }
    ~BitStream() override = default;

    void setBuffer(void* buffer, S32 size, S32 maxWriteSize = -1);
    U8* getBuffer() { return dataPtr; }
    U8* getBytePtr() { return dataPtr + getPosition(); }
    U32 getReadByteSize() const { return U32(maxReadBitNum >> 3) - getPosition(); }
    void clear();

    bool isValid() const { return !error; }
    bool getError() const { return error; }
    void clearError() { error = false; }
    void setError() { error = true; }

    S32 getCurPos() const { return bitNum; }
    // A bit position outside the buffer is refused (error flag, position unchanged).
    void setCurPos(U32 bit);

    // Absolute bits, not limited by the read and write limits; bits outside the buffer are
    // ignored (setBit) or read as clear (testBit).
    void setBit(S32 bit, bool set);
    bool testBit(S32 bit);

    // The previous string for prefix sharing (at least 256 bytes), or null.
    void setStringBuffer(char buffer[256]) { stringBuffer = buffer; }
    void setCompressionPoint(const Point3F& p);
    void clearCompressionPoint() { mCompressRelative = false; }

    // The shared 10,000-byte packet buffer; writeSize 0 means all of it.
    static BitStream* getPacketStream(U32 writeSize = 0);

    virtual void writeBits(S32 bitCount, const void* bitPtr);
    virtual void readBits(S32 bitCount, void* bitPtr);
    virtual bool writeFlag(bool val);
    virtual bool readFlag();

    void writeInt(S32 val, S32 bitCount);
    S32 readInt(S32 bitCount);
    void writeSignedInt(S32 val, S32 bitCount);
    S32 readSignedInt(S32 bitCount);
    void writeFloat(F32 f, S32 bitCount);
    F32 readFloat(S32 bitCount);
    void writeSignedFloat(F32 f, S32 bitCount);
    F32 readSignedFloat(S32 bitCount);
    void writeRangedU32(U32 value, U32 rangeStart, U32 rangeEnd);
    U32 readRangedU32(U32 rangeStart, U32 rangeEnd);
    void writeCussedU32(U32 val);
    U32 readCussedU32();

    void writeClassId(U32 classId, U32 classType, U32 classGroup);
    // -1 when the id is not below the class count of that group and type.
    S32 readClassId(U32 classType, U32 classGroup);

    void writeNormalVector(const Point3F& vec, S32 bitCount);
    void readNormalVector(Point3F* vec, S32 bitCount);
    void writeNormalVector(const Point3F& vec, S32 angleBitCount, S32 zBitCount);
    void readNormalVector(Point3F* vec, S32 angleBitCount, S32 zBitCount);
    // The normal as readNormalVector would deliver it after writeNormalVector.
    static Point3F dumbDownNormal(const Point3F& vec, S32 bitCount);

    void writeCompressedPoint(const Point3F& p, F32 scale = 0.01f);
    void readCompressedPoint(Point3F* p, F32 scale = 0.01f);

    void writeAffineTransform(const MatrixF& m);
    void readAffineTransform(MatrixF* m);

    bool writeString(const char* string, S32 maxLength = 255) override;
    void readString(char buf[256]) override;

    // The typed reads of Stream, with the floats checked as above.
    using Stream::read;
    bool read(F32* v);
    bool read(F64* v);

    bool hasCapability(Capability) const override { return true; }
    U32 getPosition() const override { return U32(bitNum + 7) >> 3; }
    // A position beyond the buffer is refused.
    bool setPosition(U32 pos) override;
    U32 getStreamSize() override { return U32(bufSize); }

protected:
    // Raw bytes at the current bit position; false (with the error flag) when refused.
    bool _read(U32 size, void* buffer) override;
    bool _write(U32 size, const void* buffer) override;
};

// A bit stream that owns its buffer and grows it when validate() finds less than the minimum
// space left.
class ResizeBitStream : public BitStream {
protected:
    U32 mMinSpace;

    bool resizeTo(U32 bytes);

public:
    ResizeBitStream(U32 minSpace = 1500, U32 initialSize = 0);
    ~ResizeBitStream() override;
    ResizeBitStream(const ResizeBitStream&) = delete;
    ResizeBitStream& operator=(const ResizeBitStream&) = delete;

    void validate();
};

// Writes never run out of room: every write first grows the buffer as needed.
class InfiniteBitStream : public ResizeBitStream {
public:
    InfiniteBitStream() : ResizeBitStream(1500, 3000) {}

    void reset() { setPosition(0); }
    void validate(U32 upcomingBytes);
    void compact();
    void writeToStream(Stream& s);
    U32 getCRC();

    void writeBits(S32 bitCount, const void* bitPtr) override;
    bool writeFlag(bool val) override;
};
