/*
 * Checks the bit-level format of BitStream by comparing written bytes, bit positions and read-back
 * values with figures worked out by hand or by a small independent packer. A typical test writes
 * into a zeroed buffer, checks the bit count, rewinds with setCurPos(0) and reads the fields back
 * in the order and with the widths they were written, since the stream holds no description of its
 * contents. Later tests cover the error flag, string prefix sharing, the shared packet stream and
 * the growing streams. Some of them set static state, such as the class hooks and the string
 * table, and must undo it before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/bitStream.h"
#include "core/memStream.h"
#include "core/stringTable.h"
#include "math/mQuat.h"

namespace {

// A zeroed buffer with a stream over it.
struct Buf {
    // The stream writes straight into this array, so a Buf has to stay where it was built, and a
    // size above 64 would let the stream run past it.
    U8 bytes[64];
    BitStream s;
    explicit Buf(S32 size = 64) : bytes{}, s(bytes, size) {}
};

// Reference packer: bit n of the stream is bit n % 8 of byte n / 8.
struct RefBits {
    std::vector<U8> bytes = std::vector<U8>(64, 0);
    U32 pos = 0;
    // Takes the lowest n bits of v, least significant first. It can set bits but not clear them,
    // so it relies on the zeroed vector, and it has room for 512 bits in total.
    void put(U64 v, U32 n) {
        for (U32 i = 0; i < n; ++i, ++pos)
            if ((v >> i) & 1)
                bytes[pos / 8] |= U8(1u << (pos % 8));
    }
};

} // namespace

TEST(BitStream, DocumentedByteImages) {
    Buf b;
    // The flag takes bit 0 and the 5 (binary 101) takes bits 1 to 3, giving 1 + (5 << 1) = 11 =
    // 0x0B.
    EXPECT_TRUE(b.s.writeFlag(true));
    b.s.writeInt(5, 3);
    EXPECT_EQ(b.bytes[0], 0x0B);

    Buf c;
    // The ninth bit of 0x1FF does not fit in 8 bits and is dropped instead of spilling into the
    // next byte, so the value reads back as 255.
    c.s.writeInt(0x1FF, 8);
    EXPECT_EQ(c.bytes[0], 0xFF);
    EXPECT_EQ(c.bytes[1], 0x00);
    c.s.setCurPos(0);
    EXPECT_EQ(c.s.readInt(8), 255);

    Buf d;
    d.s.writeSignedInt(-3, 4);
    // Zero is stored with a clear flag, so the upper half of the byte stays 0 and the whole byte
    // is 1 + (3 << 1) = 7.
    d.s.writeSignedInt(0, 4);
    EXPECT_EQ(d.bytes[0], 0x07); // flag 1, then 3 in 3 bits; then flag 0 and 0
    d.s.setCurPos(0);
    EXPECT_EQ(d.s.readSignedInt(4), -3);
    EXPECT_EQ(d.s.readSignedInt(4), 0);
}

TEST(BitStream, PackingMatchesReferenceAtEveryOffset) {
    // Widths straddling byte edges, written at every starting bit offset.
    const U32 widths[] = {1, 3, 7, 8, 9, 13, 16, 17, 24, 31, 32};
    for (U32 offset = 0; offset < 8; ++offset) {
        Buf b;
        RefBits ref;
        // The leading bits are ones, so a later write that damaged the bits below its start would
        // show up in the comparison.
        for (U32 i = 0; i < offset; ++i) {
            b.s.writeFlag(true);
            ref.put(1, 1);
        }
        // The same seed and step are used again for reading, which regenerates the values without
        // storing them.
        U32 x = 0x9E3779B9u;
        for (U32 w : widths) {
            x = x * 1664525u + 1013904223u;
            // The widths add up to 161 bits, so even at offset 7 the run ends at bit 168, well
            // inside the 64 bytes. Bits of x above the width must be ignored by the stream, as
            // they are by the reference.
            b.s.writeInt(S32(x), S32(w));
            ref.put(x, w);
        }
        // All 64 bytes are compared, so a stray write behind the last field fails too.
        ASSERT_EQ(std::memcmp(b.bytes, ref.bytes.data(), 64), 0) << "offset " << offset;
        b.s.setCurPos(offset);
        x = 0x9E3779B9u;
        for (U32 w : widths) {
            x = x * 1664525u + 1013904223u;
            // Shifting a 32-bit value by 32 is undefined in C++, so the full width needs its own
            // mask.
            const U32 mask = w == 32 ? 0xFFFFFFFFu : (1u << w) - 1u;
            EXPECT_EQ(U32(b.s.readInt(S32(w))), x & mask) << "width " << w << " offset " << offset;
        }
        EXPECT_FALSE(b.s.getError());
    }
}

TEST(BitStream, RawBitsKeepLowerAndClearUpperBits) {
    Buf b;
    // Starting from all ones makes every bit that the write clears visible. The ten zero bits
    // cover bits 3 to 12, yet byte 1 ends up entirely 0, so writing into the middle of existing
    // data also loses the rest of the last byte touched.
    std::memset(b.bytes, 0xFF, sizeof(b.bytes));
    b.s.setCurPos(3);
    const U8 src[3] = {0x00, 0x00, 0x00};
    b.s.writeBits(10, src);
    EXPECT_EQ(b.bytes[0], 0x07); // bits 0..2 kept, 3..7 written as 0
    EXPECT_EQ(b.bytes[1], 0x00); // bits 8..12 written, 13..15 above the last bit cleared
    EXPECT_EQ(b.bytes[2], 0xFF);

    // Long unaligned runs go through the four-byte path.
    Buf c;
    U8 data[40];
    for (U32 i = 0; i < sizeof(data); ++i)
        data[i] = U8(i * 37 + 11);
    c.s.writeFlag(true);
    // Starting at bit 1 keeps each source byte out of line with the buffer bytes. The length is
    // 317 bits, which is 39 whole bytes and 5 bits.
    c.s.writeBits(8 * 40 - 3, data);
    c.s.setCurPos(1);
    U8 back[40] = {};
    c.s.readBits(8 * 40 - 3, back);
    // Only the low 5 bits of the last byte were sent, so the upper 3 are masked off on both sides
    // before comparing.
    data[39] &= 0x1F;
    back[39] &= 0x1F;
    EXPECT_EQ(std::memcmp(data, back, sizeof(data)), 0);
}

TEST(BitStream, FloatQuantisation) {
    struct Case {
        F32 value;
        bool isSigned;
        U32 stored;
    };
    // Eight bits give 255 steps and the scaled value is truncated: 0.999 * 255 = 254.7 is stored
    // as 254. Signed values are first moved from -1..1 to 0..1, so 0 becomes 127.5 and is stored
    // as 127.
    const Case cases[] = {{1.0f, false, 255}, {0.999f, false, 254}, {0.0f, false, 0},
                          {0.0f, true, 127},  {1.0f, true, 255},    {-1.0f, true, 0}};
    for (const Case& c : cases) {
        Buf b;
        if (c.isSigned)
            b.s.writeSignedFloat(c.value, 8);
        else
            b.s.writeFloat(c.value, 8);
        EXPECT_EQ(b.bytes[0], c.stored) << c.value;
    }
    Buf f;
    f.s.writeInt(255, 8);
    f.s.writeInt(127, 8);
    f.s.setCurPos(0);
    EXPECT_EQ(f.s.readFloat(8), 1.0f);
    // Signed zero does not survive the trip: its code 127 reads back as 254 / 255 - 1, about
    // -0.004. The ends of the range are exact.
    EXPECT_FLOAT_EQ(f.s.readSignedFloat(8), 2.0f * 127 / 255 - 1);
}

TEST(BitStream, RangedAndCussedSizes) {
    struct Ranged {
        U32 start, end, value;
        S32 bits;
    };
    // The width depends on end - start alone: 0..15 fits 4 bits, 0..16 needs 5, and 100..355 needs
    // 8 because 300 is sent as 200. A range of one value costs nothing. In the full range the
    // number of values, 2^32, does not fit a U32, which makes it the edge case for the width
    // calculation.
    const Ranged ranged[] = {{7, 7, 7, 0}, {0, 15, 9, 4}, {0, 16, 16, 5}, {100, 355, 300, 8}, {0, 0xFFFFFFFFu, 5, 32}};
    for (const Ranged& r : ranged) {
        Buf b;
        b.s.writeRangedU32(r.value, r.start, r.end);
        EXPECT_EQ(b.s.getCurPos(), r.bits) << r.start << ".." << r.end;
        b.s.setCurPos(0);
        EXPECT_EQ(b.s.readRangedU32(r.start, r.end), r.value);
    }

    struct Cussed {
        U32 value;
        S32 bits;
    };
    // Small values cost fewer bits. The pairs 15 and 16, and 16777215 and 16777216 (2^24), sit on
    // either side of a size step: 6 to 11 bits and 29 to 37 bits. Above the last step a value
    // costs more than a plain 32-bit integer.
    const Cussed cussed[] = {{0, 1},      {9, 6},         {15, 6},        {16, 11},         {300, 20},
                             {70000, 29}, {16777215, 29}, {16777216, 37}, {0xFFFFFFFFu, 37}};
    for (const Cussed& c : cussed) {
        Buf b;
        b.s.writeCussedU32(c.value);
        EXPECT_EQ(b.s.getCurPos(), c.bits) << c.value;
        b.s.setCurPos(0);
        EXPECT_EQ(b.s.readCussedU32(), c.value);
    }
}

TEST(BitStream, LimitsSetTheErrorFlag) {
    U8 bytes[2] = {};
    BitStream s(bytes, 2);
    s.writeInt(0x7FFF, 15);
    EXPECT_FALSE(s.getError());
    // The buffer holds 16 bits and 15 are used. The write is refused as a whole: the position
    // stays at 15 and bit 15 stays clear, which leaves bytes[1] at 0x7F.
    s.writeInt(3, 2); // one bit too many
    EXPECT_TRUE(s.getError());
    EXPECT_EQ(s.getCurPos(), 15);
    EXPECT_EQ(bytes[1], 0x7F);

    s.setCurPos(16);
    s.clearError();
    // At the end of the buffer a read yields zero bits and sets the flag, so callers get a defined
    // value. For a signed float zero bits mean the bottom of the range, hence -1 below.
    EXPECT_FALSE(s.readFlag());
    EXPECT_TRUE(s.getError());
    EXPECT_EQ(s.readInt(8), 0);
    EXPECT_EQ(s.readSignedFloat(8), -1.0f);

    // Typed stream values report failures to their callers.
    s.setCurPos(0);
    U32 v = 0x12345678;
    // Four bytes do not fit in a two-byte stream, so the read fails and leaves v alone. The
    // one-byte read after it still succeeds, and the four-byte write then fails for lack of room.
    EXPECT_FALSE(s.read(&v));
    EXPECT_EQ(v, 0x12345678u);
    EXPECT_TRUE(s.read(&bytes[0]));
    EXPECT_FALSE(s.write(U32(1)));

    // Positions outside the buffer are refused.
    EXPECT_FALSE(s.setPosition(3));
    // Positions here count bytes, while setCurPos counts bits. The position just behind the last
    // byte is valid, because a full stream stands there.
    EXPECT_TRUE(s.setPosition(2));
    s.setBit(1000, true);
    EXPECT_FALSE(s.testBit(-5));

    // A write limit below the buffer size.
    U8 big[8] = {};
    // The third argument limits writing to one byte although the buffer has eight, so the ninth
    // bit is refused and big[1] stays 0.
    BitStream limited(big, 8, 1);
    limited.writeInt(1, 8);
    limited.writeFlag(true);
    EXPECT_TRUE(limited.getError());
    EXPECT_EQ(big[1], 0);
}

TEST(BitStream, ClassIds) {
    // These hooks are static and shared by all streams. They take the group first and the type
    // second, while writeClassId and readClassId take the type before the group.
    BitStream::smNetClassInfo.bitSize = [](U32 group, U32 type) -> U32 { return group == 0 && type == 1 ? 5 : 0; };
    BitStream::smNetClassInfo.count = [](U32 group, U32 type) -> U32 { return group == 0 && type == 1 ? 20 : 0; };
    Buf b;
    b.s.writeClassId(19, 1, 0);
    // With 20 classes the valid ids are 0 to 19. An id of 20 still fits the 5 bits and is written,
    // and it is the reader that turns it into -1.
    b.s.writeClassId(20, 1, 0);
    EXPECT_EQ(b.s.getCurPos(), 10);
    b.s.setCurPos(0);
    EXPECT_EQ(b.s.readClassId(1, 0), 19);
    EXPECT_EQ(b.s.readClassId(1, 0), -1);
    // Group 7 has a count of 0 in the hooks, so no id can be valid there.
    EXPECT_EQ(b.s.readClassId(1, 7), -1);
    // Puts the default hooks back, since the static would otherwise carry these into later tests.
    BitStream::smNetClassInfo = NetClassInfo();
}

TEST(BitStream, NormalVectors) {
    const Point3F normals[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {-0.6f, 0, -0.8f}, {0.48f, -0.6f, 0.64f}};
    for (const Point3F& n : normals) {
        Buf b;
        b.s.writeNormalVector(n, 10);
        // A normal costs 2 * 10 + 1 = 21 bits, against 96 for three raw floats. The inputs all
        // have unit length.
        EXPECT_EQ(b.s.getCurPos(), 21);
        b.s.setCurPos(0);
        Point3F back;
        b.s.readNormalVector(&back, 10);
        EXPECT_NEAR((back - n).len(), 0.0f, 0.01f);
        // dumbDownNormal must give exactly what the receiver will see, so this comparison has no
        // tolerance.
        EXPECT_EQ(BitStream::dumbDownNormal(n, 10), back);

        Buf z;
        // This form takes two separate widths, and the reader has to pass the same pair. Fewer
        // bits mean a larger error, hence the wider tolerance.
        z.s.writeNormalVector(n, 8, 9);
        z.s.setCurPos(0);
        z.s.readNormalVector(&back, 8, 9);
        EXPECT_NEAR((back - n).len(), 0.0f, 0.05f);
    }
}

TEST(BitStream, CompressedPoints) {
    const Point3F origin(100.0f, 200.0f, 300.0f);
    struct Case {
        Point3F offset; // in units of the scale
        U32 code;
        S32 bits;
    };
    // The largest offset picks one width for all three components. As signed values, 16 bits reach
    // 32767, 18 reach 131071 and 20 reach 524287, so 40000, -300000 and 600000 each need the next
    // size up. The last code stands for raw 32-bit floats.
    const Case cases[] = {{{1000, -2000, 3}, 0, 2 + 3 * 16},
                          {{40000, 0, 0}, 1, 2 + 3 * 18},
                          {{0, -300000, 0}, 2, 2 + 3 * 20},
                          {{600000, 0, 0}, 3, 2 + 3 * 32}};
    const F32 scale = 0.5f;
    for (const Case& c : cases) {
        Buf b;
        // Writer and reader need the same compression point and scale, because the offset from
        // that point is what gets sent. Here one stream plays both parts.
        b.s.setCompressionPoint(origin);
        const Point3F p = origin + c.offset * scale;
        b.s.writeCompressedPoint(p, scale);
        EXPECT_EQ(b.s.getCurPos(), c.bits);
        // The size code is written first, so it occupies the lowest two bits of the first byte.
        EXPECT_EQ(b.bytes[0] & 3, c.code);
        b.s.setCurPos(0);
        Point3F back;
        b.s.readCompressedPoint(&back, scale);
        EXPECT_NEAR((back - p).len(), 0.0f, 0.5f);
    }
    // Without a compression point the raw form is used.
    Buf raw;
    raw.s.writeCompressedPoint(Point3F(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(raw.s.getCurPos(), 98);
    raw.s.setCurPos(0);
    Point3F back;
    raw.s.readCompressedPoint(&back);
    EXPECT_EQ(back, Point3F(1.5f, 2.5f, 3.5f));
}

TEST(BitStream, AffineTransforms) {
    for (F32 angle : {0.3f, 2.5f, -3.0f}) {
        MatrixF m;
        AngAxisF(Point3F(0.3f, -0.5f, 0.8f), angle).setMatrix(&m);
        m.setPosition(Point3F(1.0f, -2.0f, 3.5f));
        Buf b;
        b.s.writeAffineTransform(m);
        // At 193 bits the form is far smaller than the 512 bits of a whole matrix, so it suits a
        // rotation with a position and cannot carry an arbitrary matrix.
        EXPECT_EQ(b.s.getCurPos(), 6 * 32 + 1);
        b.s.setCurPos(0);
        MatrixF back;
        b.s.readAffineTransform(&back);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(static_cast<const F32*>(back)[i], static_cast<const F32*>(m)[i], 1e-5f) << i;
    }
}

TEST(BitStream, PrefixSharedStrings) {
    // Each side remembers the previous string in its own buffer. Both begin empty, and the strings
    // must be read in the order they were written, or a prefix would be taken from the wrong
    // string.
    char writeBuf[256] = {}, readBuf[256] = {};
    U8 bytes[64] = {};
    BitStream w(bytes, 64);
    w.setStringBuffer(writeBuf);
    w.writeString("PlayerData");
    const S32 afterFirst = w.getCurPos();
    w.writeString("PlayerDataLarge");
    // Flag 1, the prefix 10 in 8 bits, then "Large" coded (1 + 8 + 26 bits).
    EXPECT_EQ(w.getCurPos() - afterFirst, 1 + 8 + 1 + 8 + 26);
    const S32 afterSecond = w.getCurPos();
    w.writeString("ab");
    w.writeString("abc");
    w.writeString("ab"); // a shared prefix of 2 is not used
    EXPECT_FALSE(w.getError());

    BitStream r(bytes, 64);
    r.setStringBuffer(readBuf);
    char out[256];
    r.readString(out);
    EXPECT_STREQ(out, "PlayerData");
    r.readString(out);
    EXPECT_STREQ(out, "PlayerDataLarge");
    // The reader has consumed exactly the bits the writer produced, so the next string starts in
    // the right place.
    EXPECT_EQ(r.getCurPos(), afterSecond);
    r.readString(out);
    EXPECT_STREQ(out, "ab");
    r.readString(out);
    EXPECT_STREQ(out, "abc");
    r.readString(out);
    EXPECT_STREQ(out, "ab");
    EXPECT_FALSE(r.getError());
}

TEST(BitStream, OversizedPrefixedStringIsRefused) {
    // A prefix of 200 followed by a 100-character raw string would need 300 bytes.
    U8 bytes[256] = {};
    BitStream w(bytes, 256);
    // Built by hand, because the corrupt lengths are needed: shared-prefix flag, prefix length,
    // raw flag, character count, then the characters.
    w.writeFlag(true);
    w.writeInt(200, 8);
    w.writeFlag(false);
    w.writeInt(100, 8);
    for (int i = 0; i < 100; ++i)
        w.writeInt('x', 8);

    char stringBuffer[256 + 16];
    // The terminator at 255 gives a previous string of 255 characters, which makes the prefix of
    // 200 legal by itself. The bytes from 256 on are a guard that shows an overrun.
    std::memset(stringBuffer, 'p', 256 + 16);
    stringBuffer[255] = 0;
    BitStream r(bytes, 256);
    r.setStringBuffer(stringBuffer);
    char out[256];
    r.readString(out);
    EXPECT_TRUE(r.getError());
    EXPECT_STREQ(out, "");
    EXPECT_EQ(stringBuffer[256], 'p');

    // A prefix longer than the reader's previous string is corrupt too.
    char shortPrev[256] = "abc";
    U8 bytes2[16] = {};
    BitStream w2(bytes2, 16);
    w2.writeFlag(true);
    w2.writeInt(10, 8);
    w2.writeFlag(false);
    w2.writeInt(0, 8);
    BitStream r2(bytes2, 16);
    r2.setStringBuffer(shortPrev);
    r2.readString(out);
    EXPECT_TRUE(r2.getError());
}

TEST(BitStream, STStringReadsTheBitForm) {
    U8 bytes[64] = {};
    BitStream w(bytes, 64);
    w.writeString("Hello World");
    w.writeString(nullptr);
    BitStream r(bytes, 64);
    // readSTString places its result in the global string table, so the table must exist before
    // the call.
    _StringTable::create();
    const char* interned = r.readSTString();
    EXPECT_STREQ(interned, "Hello World");
    // The table ignores case on this lookup, so the other spelling gives back the same pointer.
    EXPECT_EQ(interned, StringTable->insert("HELLO WORLD"));
    char out[256];
    r.readString(out);
    EXPECT_STREQ(out, "");
    _StringTable::destroy();
}

TEST(BitStream, PacketStream) {
    BitStream* p = BitStream::getPacketStream(100);
    EXPECT_EQ(p->getStreamSize(), 100u);
    // The requested size of 100 bytes limits the reported stream size but not writing: these 1000
    // integers take 4000 bytes.
    for (int i = 0; i < 1000; ++i)
        p->writeInt(i, 32);
    EXPECT_FALSE(p->getError()); // writes may go to the whole 10,000-byte buffer
    p->writeInt(1, 32);
    p->writeInt(1, 32);
    EXPECT_FALSE(p->getError());
    // The same object is handed out again, rewound to 0 and with its size cut to 10000, so a
    // pointer from an earlier call refers to the new packet.
    BitStream* again = BitStream::getPacketStream(50000);
    EXPECT_EQ(again, p);
    EXPECT_EQ(again->getStreamSize(), 10000u);
    EXPECT_EQ(again->getCurPos(), 0);
}

TEST(BitStream, InfiniteStreamGrows) {
    InfiniteBitStream s;
    std::vector<U8> data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = U8(i * 7);
    s.writeFlag(true);
    for (size_t i = 0; i < data.size(); i += 1000)
        s.writeBits(8000, &data[i]);
    EXPECT_FALSE(s.getError());
    // One flag and 100 blocks of 8000 bits make 800001 bits, which is rounded up to 100001 bytes.
    EXPECT_EQ(s.getPosition(), 100001u);

    // The 16 spare bytes give writeToStream room to write too much, which the position check would
    // then reveal.
    std::vector<U8> out(100001 + 16, 0xEE);
    MemStream mem(U32(out.size()), out.data());
    s.writeToStream(mem);
    EXPECT_EQ(mem.getPosition(), 100001u);

    s.compact();
    // compact keeps 3000 bytes of room behind the data.
    EXPECT_EQ(s.getStreamSize(), 100001u + 3000u);
    s.setCurPos(1);
    std::vector<U8> back(data.size());
    s.readBits(S32(data.size() * 8), back.data());
    EXPECT_EQ(back, data);
    s.reset();
    EXPECT_EQ(s.getCurPos(), 0);

    ResizeBitStream r(100, 10);
    // The initial size of 10 is below the 100 given first, so validate enlarges the stream, to
    // twice that figure at position 0.
    r.validate();
    EXPECT_EQ(r.getStreamSize(), 200u);
}

// A raw float that is not finite is refused like a read past the end, in every form that carries
// one: the error flag is set and a plain read leaves its destination as it was.
TEST(BitStream, NonFiniteRawFloatsAreRefused) {
    // Writes with `write`, reads back from the start with `read`; whether the stream stayed valid.
    auto roundTrip = [](auto write, auto read) {
        // Every form used here fits in the 64 bytes, so an invalid stream is due to the value and
        // not to a lack of room.
        Buf b;
        write(b.s);
        b.s.setCurPos(0);
        read(b.s);
        return b.s.isValid();
    };
    const F32 bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (F32 v : bad) {
        SCOPED_TRACE(v);
        F32 out = 7.0f;
        EXPECT_FALSE(roundTrip([&](BitStream& s) { s.write(v), s.write(2.5f); },
                               [&](BitStream& s) { EXPECT_FALSE(s.read(&out)); }));
        EXPECT_EQ(out, 7.0f);
        F64 wide = 7.0;
        EXPECT_FALSE(roundTrip([&](BitStream& s) { s.write(F64(v)); }, [&](BitStream& s) { s.read(&wide); }));
        EXPECT_EQ(wide, 7.0);
        Point3F point;
        // No compression point is set, so the point travels as raw floats.
        EXPECT_FALSE(roundTrip([&](BitStream& s) { s.writeCompressedPoint(Point3F(1, v, 3)); },
                               [&](BitStream& s) { s.readCompressedPoint(&point); }));
        // The rotation is the identity, which leaves the position as the sole bad part.
        MatrixF m(true), back;
        m.setPosition(Point3F(0, 0, v));
        EXPECT_FALSE(roundTrip([&](BitStream& s) { s.writeAffineTransform(m); },
                               [&](BitStream& s) { s.readAffineTransform(&back); }));
    }
    // Finite extremes pass.
    Buf ok;
    // The first value lies just below the largest F32 and the second is a denormal; both count as
    // finite.
    ok.s.write(3.4e38f);
    ok.s.write(-1e-45f);
    ok.s.setCurPos(0);
    F32 a = 0, c = 0;
    EXPECT_TRUE(ok.s.read(&a) && ok.s.read(&c));
    EXPECT_EQ(a, 3.4e38f);
    EXPECT_TRUE(ok.s.isValid());
}
