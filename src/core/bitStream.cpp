/*
 * Packs values of odd widths into a byte buffer, lowest bit first, and reads them back. Reading
 * and writing share one cursor, bitNum, and nothing in the data marks types or widths, so a reader
 * has to make the mirror calls in the writer's order with the same counts. Value calls build on
 * writeBits, readBits and the flags, which set `error` and leave the cursor alone when the room is
 * short. The two resizing streams at the end own their buffer and can enlarge it.
 */
#include "core/bitStream.h"
#include "platform/loadTripwire.h"

#include <cmath>
#include <cstring>

#include "core/crc.h"
#include "core/huffmanProcessor.h"
#include "math/mQuat.h"

NetClassInfo BitStream::smNetClassInfo;

namespace {

constexpr S32 kPacketBufferSize = 10000;
U8 gPacketBuffer[kPacketBufferSize];
BitStream gPacketStream(nullptr, 0);

const S32 gBitCounts[4] = {16, 18, 20, 32};

void toLE(U32 v, U8 out[4]) {
    out[0] = U8(v);
    out[1] = U8(v >> 8);
    out[2] = U8(v >> 16);
    out[3] = U8(v >> 24);
}

U32 fromLE(const U8 in[4]) {
    return U32(in[0]) | U32(in[1]) << 8 | U32(in[2]) << 16 | U32(in[3]) << 24;
}

U32 maxForBits(S32 bitCount) {
    return bitCount >= 32 ? 0xFFFFFFFFu : (1u << bitCount) - 1u;
}

// Bits needed for a range of span values; a span of 0 stands for all 2^32 values.
S32 rangeBits(U32 span) {
    // A span of 5 needs 32 - clz(4) = 3 bits, a span of 4 needs 2; a span of 1 has one possible
    // value and needs none.
    if (span == 0)
        return 32;
    if (span <= 1)
        return 0;
    return 32 - __builtin_clz(span - 1);
}

// The integer part of v as the two's-complement bits of a 64-bit value; not-a-number gives 0.
U32 truncBits(F32 v) {
    if (!(v == v))
        return 0;
    if (v >= 9.2e18f)
        return 0xFFFFFFFFu;
    if (v <= -9.2e18f)
        return 0;
    return U32(S64(v));
}

} // namespace

void BitStream::setBuffer(void* buffer, S32 size, S32 maxWriteSize) {
    if (size < 0 || !buffer)
        size = 0;
    // Bit counts must fit in an S32.
    const S32 kMaxBytes = 0x0FFFFFFF;
    if (size > kMaxBytes)
        size = kMaxBytes;
    if (maxWriteSize > kMaxBytes)
        maxWriteSize = kMaxBytes;
    dataPtr = static_cast<U8*>(buffer);
    bitNum = 0;
    bufSize = size;
    maxReadBitNum = size << 3;
    maxWriteBitNum = (maxWriteSize >= 0 ? maxWriteSize : size) << 3;
    error = false;
    mCompressRelative = false;
    setStatus(Ok);
}

void BitStream::clear() {
    if (dataPtr && bufSize > 0)
        std::memset(dataPtr, 0, size_t(bufSize));
}

void BitStream::setCurPos(U32 bit) {
    if (bit > U32(bufSize) * 8u) {
        error = true;
        return;
    }
    bitNum = S32(bit);
}

bool BitStream::setPosition(U32 pos) {
    if (pos > U32(bufSize)) {
        error = true;
        return false;
    }
    bitNum = S32(pos << 3);
    return true;
}

void BitStream::setBit(S32 bit, bool set) {
    if (bit < 0 || bit >= bufSize * 8)
        return;
    if (set)
        dataPtr[bit >> 3] |= U8(1u << (bit & 7));
    else
        dataPtr[bit >> 3] &= U8(~(1u << (bit & 7)));
}

bool BitStream::testBit(S32 bit) {
    if (bit < 0 || bit >= bufSize * 8)
        return false;
    return (dataPtr[bit >> 3] >> (bit & 7)) & 1;
}

void BitStream::setCompressionPoint(const Point3F& p) {
    mCompressRelative = true;
    mCompressPoint = p;
}

BitStream* BitStream::getPacketStream(U32 writeSize) {
    // The stream and its buffer are shared: a new call rewinds them, so the last packet must be
    // finished with first. Writes may use the whole buffer even when a smaller writeSize limits
    // reads.
    if (writeSize == 0 || writeSize > U32(kPacketBufferSize))
        writeSize = kPacketBufferSize;
    gPacketStream.setBuffer(gPacketBuffer, S32(writeSize), kPacketBufferSize);
    return &gPacketStream;
}

void BitStream::writeBits(S32 bitCount, const void* bitPtr) {
    if (bitCount <= 0)
        return;
    // Subtracting avoids the overflow that bitNum + bitCount could have. A write that does not fit
    // stores nothing at all.
    if (bitCount > maxWriteBitNum - bitNum) {
        error = true;
        return;
    }
    const U8* src = static_cast<const U8*>(bitPtr);
    U8* dst = dataPtr + (bitNum >> 3);
    const S32 shift = bitNum & 7;
    const S32 full = bitCount >> 3;
    const S32 rest = bitCount & 7;
    if (shift == 0) {
        std::memcpy(dst, src, size_t(full));
        // The bits above `rest` become 0, so writing in the middle of older data wipes the
        // remainder of the last byte.
        if (rest)
            dst[full] = U8(src[full] & ((1u << rest) - 1u));
    } else {
        // The bits already written below the cursor travel in `carry`. With shift = 3 each source
        // byte gives its low 5 bits to the current byte and its top 3 to the next.
        U32 carry = dst[0] & ((1u << shift) - 1u);
        S32 i = 0;
        // Four bytes per step while the source allows.
        for (; i + 4 <= full; i += 4) {
            const U32 word = fromLE(src + i);
            const U64 merged = (U64(word) << shift) | carry;
            dst[i] = U8(merged);
            dst[i + 1] = U8(merged >> 8);
            dst[i + 2] = U8(merged >> 16);
            dst[i + 3] = U8(merged >> 24);
            carry = U32(merged >> 32);
        }
        for (; i < full; ++i) {
            const U32 merged = (U32(src[i]) << shift) | carry;
            dst[i] = U8(merged);
            carry = merged >> 8;
        }
        if (rest) {
            const U32 merged = (U32(src[full] & ((1u << rest) - 1u)) << shift) | carry;
            dst[full] = U8(merged);
            // The next byte is touched only when bits spill into it: shift 6 and rest 5 make 11
            // bits, while shift 3 and rest 5 fill the byte exactly, and the byte after it may be
            // past the end.
            if (shift + rest > 8)
                dst[full + 1] = U8(merged >> 8);
        } else {
            dst[full] = U8(carry);
        }
    }
    bitNum += bitCount;
}

void BitStream::readBits(S32 bitCount, void* bitPtr) {
    if (bitCount <= 0)
        return;
    if (bitCount > maxReadBitNum - bitNum) {
        error = true;
        return;
    }
    U8* dst = static_cast<U8*>(bitPtr);
    const U8* src = dataPtr + (bitNum >> 3);
    const S32 shift = bitNum & 7;
    // Whole bytes are produced, so bits above bitCount in the last one can be leftovers of the
    // next value; readInt masks them off.
    const S32 bytes = (bitCount + 7) >> 3;
    if (shift == 0) {
        std::memcpy(dst, src, size_t(bytes));
    } else {
        // The byte after the last one needed may lie past the buffer: those bits read as 0.
        const S32 available = bufSize - (bitNum >> 3);
        S32 i = 0;
        for (; i + 5 <= available && i + 4 <= bytes; i += 4) {
            const U64 window = U64(fromLE(src + i)) | (U64(src[i + 4]) << 32);
            toLE(U32(window >> shift), dst + i);
        }
        for (; i < bytes; ++i) {
            const U32 hi = i + 1 < available ? src[i + 1] : 0;
            dst[i] = U8((src[i] >> shift) | (hi << (8 - shift)));
        }
    }
    bitNum += bitCount;
}

bool BitStream::writeFlag(bool val) {
    if (bitNum + 1 > maxWriteBitNum) {
        error = true;
        return false;
    }
    const U8 mask = U8(1u << (bitNum & 7));
    if (val)
        dataPtr[bitNum >> 3] |= mask;
    else
        dataPtr[bitNum >> 3] &= U8(~mask);
    ++bitNum;
    return val;
}

bool BitStream::readFlag() {
    if (bitNum + 1 > maxReadBitNum) {
        error = true;
        return false;
    }
    const bool v = (dataPtr[bitNum >> 3] >> (bitNum & 7)) & 1;
    ++bitNum;
    return v;
}

bool BitStream::_read(U32 size, void* buffer) {
    if (size == 0)
        return true;
    if (size > U32(maxReadBitNum >> 3)) {
        error = true;
        return false;
    }
    const S32 before = bitNum;
    readBits(S32(size << 3), buffer);
    return bitNum != before;
}

bool BitStream::_write(U32 size, const void* buffer) {
    if (size == 0)
        return true;
    if (size > U32(0x7FFFFFFF >> 3)) {
        error = true;
        return false;
    }
    const S32 before = bitNum;
    writeBits(S32(size << 3), buffer);
    return bitNum != before;
}

// Keeps the low bitCount bits without an error for larger values: -1 in 4 bits reads back as 15.
// The fixed byte order makes the stream the same on any host.
void BitStream::writeInt(S32 val, S32 bitCount) {
    if (bitCount < 1 || bitCount > 32) {
        error = true;
        return;
    }
    U8 bytes[4];
    toLE(U32(val), bytes);
    writeBits(bitCount, bytes);
}

S32 BitStream::readInt(S32 bitCount) {
    if (bitCount < 1 || bitCount > 32) {
        error = true;
        return 0;
    }
    U8 bytes[4] = {0, 0, 0, 0};
    readBits(bitCount, bytes);
    return S32(fromLE(bytes) & maxForBits(bitCount));
}

void BitStream::writeSignedInt(S32 val, S32 bitCount) {
    const bool negative = val < 0;
    writeFlag(negative);
    // Negating as unsigned is defined even for the lowest S32. The count includes the sign: -5 in
    // 4 bits is a set flag and then 5 in three bits.
    const U32 magnitude = negative ? 0u - U32(val) : U32(val);
    if (bitCount > 1)
        writeInt(S32(magnitude), bitCount - 1);
}

S32 BitStream::readSignedInt(S32 bitCount) {
    const bool negative = readFlag();
    const S32 magnitude = bitCount > 1 ? readInt(bitCount - 1) : 0;
    return negative ? S32(0u - U32(magnitude)) : magnitude;
}

// Meant for f in 0..1. The product is cut, not rounded: 0.5 in 8 bits is 127.5, sent as 127 and
// read back as about 0.498.
void BitStream::writeFloat(F32 f, S32 bitCount) {
    writeInt(S32(truncBits(f * F32(maxForBits(bitCount)))), bitCount);
}

F32 BitStream::readFloat(S32 bitCount) {
    return F32(U32(readInt(bitCount))) / F32(maxForBits(bitCount));
}

void BitStream::writeSignedFloat(F32 f, S32 bitCount) {
    writeInt(S32(truncBits(((f + 1.0f) * 0.5f) * F32(maxForBits(bitCount)))), bitCount);
}

F32 BitStream::readSignedFloat(S32 bitCount) {
    return F32(U32(readInt(bitCount))) * 2.0f / F32(maxForBits(bitCount)) - 1.0f;
}

void BitStream::writeRangedU32(U32 value, U32 rangeStart, U32 rangeEnd) {
    // The full U32 range makes the + 1 wrap to 0, which rangeBits takes as 32 bits. In 10..14 the
    // value 12 is sent as 2 in 3 bits.
    const S32 bits = rangeBits(rangeEnd - rangeStart + 1u);
    if (bits > 0)
        writeInt(S32(value - rangeStart), bits);
}

U32 BitStream::readRangedU32(U32 rangeStart, U32 rangeEnd) {
    const S32 bits = rangeBits(rangeEnd - rangeStart + 1u);
    return (bits > 0 ? U32(readInt(bits)) : 0u) + rangeStart;
}

// Each clear flag rules out a size and the first set one picks it, so small values are cheap: 0
// takes 1 bit, 5 takes 2 flags and 4 bits, 300 takes 4 flags and 16 bits.
void BitStream::writeCussedU32(U32 val) {
    if (writeFlag(val == 0))
        return;
    if (writeFlag(val <= 0xF)) {
        writeInt(S32(val), 4);
    } else if (writeFlag(val <= 0xFF)) {
        writeInt(S32(val), 8);
    } else if (writeFlag(val <= 0xFFFF)) {
        writeInt(S32(val), 16);
    } else if (writeFlag(val <= 0xFFFFFF)) {
        writeInt(S32(val), 24);
    } else {
        writeInt(S32(val), 32);
    }
}

U32 BitStream::readCussedU32() {
    if (readFlag())
        return 0;
    if (readFlag())
        return U32(readInt(4));
    if (readFlag())
        return U32(readInt(8));
    if (readFlag())
        return U32(readInt(16));
    if (readFlag())
        return U32(readInt(24));
    return U32(readInt(32));
}

void BitStream::writeClassId(U32 classId, U32 classType, U32 classGroup) {
    if (classGroup >= 4 || classType >= 3 || !smNetClassInfo.bitSize) {
        error = true;
        return;
    }
    const U32 bits = smNetClassInfo.bitSize(classGroup, classType);
    if (bits > 0)
        writeInt(S32(classId), S32(bits));
}

S32 BitStream::readClassId(U32 classType, U32 classGroup) {
    if (classGroup >= 4 || classType >= 3 || !smNetClassInfo.bitSize || !smNetClassInfo.count)
        return -1;
    const U32 bits = smNetClassInfo.bitSize(classGroup, classType);
    const U32 id = bits > 0 ? U32(readInt(S32(bits))) : 0u;
    if (id >= smNetClassInfo.count(classGroup, classType))
        return -1;
    return S32(id);
}

void BitStream::writeNormalVector(const Point3F& vec, S32 bitCount) {
    const F64 phi = std::atan2(F64(vec.x), F64(vec.y)) / M_PI_D;
    const F64 theta = std::atan2(F64(vec.z), std::sqrt(F64(vec.x) * vec.x + F64(vec.y) * vec.y)) / (M_PI_D / 2.0);
    // phi covers a full turn and theta half a turn, so one extra bit gives both about the same
    // angular step. The length of vec is not sent; the reader builds a unit vector.
    writeSignedFloat(F32(phi), bitCount + 1);
    writeSignedFloat(F32(theta), bitCount);
}

void BitStream::readNormalVector(Point3F* vec, S32 bitCount) {
    const F64 phi = F64(readSignedFloat(bitCount + 1)) * M_PI_D;
    const F64 theta = F64(readSignedFloat(bitCount)) * (M_PI_D / 2.0);
    vec->set(F32(std::sin(phi) * std::cos(theta)), F32(std::cos(phi) * std::cos(theta)), F32(std::sin(theta)));
}

void BitStream::writeNormalVector(const Point3F& vec, S32 angleBitCount, S32 zBitCount) {
    writeSignedFloat(vec.z, zBitCount);
    if (std::fabs(vec.z) == 1.0f)
        writeSignedFloat(0.0f, angleBitCount);
    else
        writeSignedFloat(F32(std::atan2(F64(vec.x), F64(vec.y)) / M_2PI_D), angleBitCount);
}

void BitStream::readNormalVector(Point3F* vec, S32 angleBitCount, S32 zBitCount) {
    const F32 z = readSignedFloat(zBitCount);
    const F64 angle = M_2PI_D * readSignedFloat(angleBitCount);
    const F64 zz = 1.0 - F64(z) * z;
    const F64 r = zz > 0.0 ? std::sqrt(zz) : 0.0;
    vec->set(F32(r * std::sin(angle)), F32(r * std::cos(angle)), z);
}

Point3F BitStream::dumbDownNormal(const Point3F& vec, S32 bitCount) {
    U8 buffer[128];
    BitStream temp(buffer, sizeof(buffer));
    temp.writeNormalVector(vec, bitCount);
    // One cursor serves both directions, so it has to go back before the read. The result is the
    // vector a receiver would get, rounding included.
    temp.setCurPos(0);
    Point3F out;
    temp.readNormalVector(&out, bitCount);
    return out;
}

void BitStream::writeCompressedPoint(const Point3F& p, F32 scale) {
    Point3F d;
    U32 code = 3;
    if (mCompressRelative) {
        d = p - mCompressPoint;
        // The limits 2^15, 2^17 and 2^19 match the magnitude bits of the 16, 18 and 20-bit fields,
        // as no component exceeds the length. Farther points, or any point without a compression
        // point, keep code 3 and go as raw floats.
        const F32 r = d.len() / scale;
        if (r < 32768.0f)
            code = 0;
        else if (r < 131072.0f)
            code = 1;
        else if (r < 524288.0f)
            code = 2;
    }
    writeInt(S32(code), 2);
    if (code == 3) {
        write(p.x);
        write(p.y);
        write(p.z);
        return;
    }
    const S32 bits = gBitCounts[code];
    // Steps of `scale`, cut towards zero: an offset of 1.239 at scale 0.01 is sent as 123 and read
    // as 1.23 from the compression point, which the reader must have set to the same place.
    writeSignedInt(S32(d.x / scale), bits);
    writeSignedInt(S32(d.y / scale), bits);
    writeSignedInt(S32(d.z / scale), bits);
}

namespace {

template <class T> bool readFinite(BitStream& s, T* v) {
    T value;
    // The qualified call picks the base class's read; a plain read would come back here without
    // end. *v is stored after both checks, so a failed read leaves the caller's preset.
    if (!s.Stream::read(&value))
        return false;
    if (!std::isfinite(value)) {
        s.setError();
        return false;
    }
    *v = value;
    return true;
}

} // namespace

bool BitStream::read(F32* v) {
    return readFinite(*this, v);
}

bool BitStream::read(F64* v) {
    return readFinite(*this, v);
}

void BitStream::readCompressedPoint(Point3F* p, F32 scale) {
    const U32 code = U32(readInt(2));
    if (code == 3) {
        Point3F raw(0.0f, 0.0f, 0.0f);
        read(&raw.x);
        read(&raw.y);
        read(&raw.z);
        *p = raw;
        return;
    }
    const S32 bits = gBitCounts[code];
    // Separate statements fix the order x, y, z; as arguments of one call the reads could run in
    // any order.
    const F32 x = F32(readSignedInt(bits));
    const F32 y = F32(readSignedInt(bits));
    const F32 z = F32(readSignedInt(bits));
    p->set(mCompressPoint.x + x * scale, mCompressPoint.y + y * scale, mCompressPoint.z + z * scale);
}

void BitStream::writeAffineTransform(const MatrixF& m) {
    const Point3F pos = m.getPosition();
    write(pos.x);
    write(pos.y);
    write(pos.z);
    // A unit quaternion needs three parts and the sign of the fourth, since the reader gets w as
    // the root of 1 minus the other squares. Position and rotation travel; scale does not.
    QuatF q(m);
    q.normalize();
    write(q.x);
    write(q.y);
    write(q.z);
    writeFlag(q.w < 0.0f);
}

void BitStream::readAffineTransform(MatrixF* m) {
    Point3F pos(0.0f, 0.0f, 0.0f);
    read(&pos.x);
    read(&pos.y);
    read(&pos.z);
    QuatF q(0.0f, 0.0f, 0.0f, 1.0f);
    read(&q.x);
    read(&q.y);
    read(&q.z);
    F32 s = q.x * q.x + q.y * q.y + q.z * q.z;
    if (!(s <= 1.0f))
        s = 1.0f;
    q.w = std::sqrt(1.0f - s);
    if (readFlag())
        q.w = -q.w;
    q.setMatrix(m);
    m->setColumn(3, pos);
}

bool BitStream::writeString(const char* string, S32 maxLength) {
    if (!string)
        string = "";
    if (maxLength > 255)
        maxLength = 255;
    if (maxLength < 0)
        maxLength = 0;
    if (!stringBuffer)
        return HuffmanProcessor::g_huffProcessor.writeHuffBuffer(this, string, maxLength);
    S32 j = 0;
    // The old text must be compared before the loop below replaces it. With "weapon/a" kept and
    // "weapon/b" to send, j is 7 and the stream gets a set flag, 7 and "b".
    while (j < maxLength && string[j] && string[j] == stringBuffer[j])
        ++j;
    // Keeps the new string, cut to maxLength, as the base for the next one; stringBuffer therefore
    // needs 256 bytes, and both ends must handle the same strings in the same order.
    S32 n = 0;
    for (; n < maxLength && string[n]; ++n)
        stringBuffer[n] = string[n];
    stringBuffer[n] = 0;
    if (writeFlag(j > 2)) {
        writeInt(j, 8);
        return HuffmanProcessor::g_huffProcessor.writeHuffBuffer(this, string + j, maxLength - j);
    }
    return HuffmanProcessor::g_huffProcessor.writeHuffBuffer(this, string, maxLength);
}

void BitStream::readString(char buf[256]) {
    // The flag is in the stream only if the writer had a stringBuffer, so both ends need one or
    // neither.
    if (stringBuffer && readFlag()) {
        const S32 j = readInt(8);
        // The prefix must exist in our copy, and prefix and rest together must fit.
        if (j > S32(std::strlen(stringBuffer)) ||
            !HuffmanProcessor::g_huffProcessor.readHuffBuffer(this, stringBuffer + j, 255 - j)) {
            error = true;
            buf[0] = 0;
            return;
        }
        std::memcpy(buf, stringBuffer, std::strlen(stringBuffer) + 1);
        return;
    }
    if (!HuffmanProcessor::g_huffProcessor.readHuffBuffer(this, buf, 255))
        buf[0] = 0;
    if (stringBuffer)
        std::memcpy(stringBuffer, buf, std::strlen(buf) + 1);
}

// ---------------------------------------------------------------------------------------------

ResizeBitStream::ResizeBitStream(U32 minSpace, U32 initialSize) : BitStream(nullptr, 0), mMinSpace(minSpace) {
    if (initialSize == 0)
        initialSize = minSpace * 2;
    resizeTo(initialSize);
}

ResizeBitStream::~ResizeBitStream() {
    dFree(dataPtr);
}

bool ResizeBitStream::resizeTo(U32 bytes) {
    if (bytes > 0x0FFFFFFFu)
        return false;
    // Fallible: what a stream grows to is its writer's to bound, and a refusal ends the write.
    void* grown = dTryRealloc(dataPtr, bytes ? bytes : 1);
    // dataPtr and the limits change only on success; after a refusal the old buffer stays, and a
    // write that does not fit it sets `error`.
    if (!grown)
        return false;
    dataPtr = static_cast<U8*>(grown);
    bufSize = S32(bytes);
    maxReadBitNum = maxWriteBitNum = S32(bytes) << 3;
    return true;
}

void ResizeBitStream::validate() {
    // Provides mMinSpace bytes when memory allows, so it has to run before each group of writes up
    // to that size. With mMinSpace 100, position 150 and size 200, the buffer grows to 350.
    if (getPosition() + mMinSpace > U32(bufSize))
        resizeTo(getPosition() + 2 * mMinSpace);
}

void InfiniteBitStream::validate(U32 upcomingBytes) {
    // Summed in 64 bits so that it cannot wrap; a total over the limit is passed on as 0xFFFFFFFF,
    // which resizeTo refuses.
    const U64 needed = U64(getPosition()) + upcomingBytes + mMinSpace;
    if (needed > U64(bufSize))
        resizeTo(needed > 0x0FFFFFFFu ? 0xFFFFFFFFu : U32(needed));
}

void InfiniteBitStream::compact() {
    const S32 used = S32(getPosition());
    const U32 newSize = U32(used) + 2 * mMinSpace;
    U8* fresh = static_cast<U8*>(dTryMalloc(newSize));
    if (!fresh)
        return;
    std::memcpy(fresh, dataPtr, size_t(used));
    dFree(dataPtr);
    dataPtr = fresh;
    bufSize = S32(newSize);
    maxReadBitNum = maxWriteBitNum = S32(newSize) << 3;
}

void InfiniteBitStream::writeToStream(Stream& s) {
    s.write(getPosition(), dataPtr);
}

U32 InfiniteBitStream::getCRC() {
    return calculateCRC(dataPtr, bufSize, 0xFFFFFFFFu);
}

void InfiniteBitStream::writeBits(S32 bitCount, const void* bitPtr) {
    // Room is made first, since the base class checks the limit before it writes; the + 1 covers a
    // partial last byte: 12 bits ask for 2 bytes.
    if (bitCount > 0)
        validate(U32(bitCount) / 8 + 1);
    BitStream::writeBits(bitCount, bitPtr);
}

bool InfiniteBitStream::writeFlag(bool val) {
    validate(1);
    return BitStream::writeFlag(val);
}
