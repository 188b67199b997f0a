/*
 * Checks the Huffman string coder at two levels: the code table itself, and the strings written
 * and read through a BitStream. The table tests look at code lengths, at the prefix property and
 * at agreement with a separately kept list of codes. The string tests rely on the layout of one
 * flag bit (1 for coded, 0 for raw), an 8-bit character count and the characters. They all share
 * one global processor, which they only query and use for coding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/bitStream.h"
#include "core/huffmanProcessor.h"

namespace {

#include "huffmanCodes.inc"

HuffmanProcessor& huff() {
    return HuffmanProcessor::g_huffProcessor;
}

// Adds up the code lengths alone, without the 9 bits of flag and count. The U8 cast matters
// because a signed char of 0x80 or above would otherwise become a wrong index.
S32 codedBits(const char* s) {
    S32 n = 0;
    for (; *s; ++s)
        n += huff().getLeaf(U8(*s)).numBits;
    return n;
}

} // namespace

TEST(Huffman, CodeLengthsFromTheFrequencyTable) {
    // These eight characters take 8/16 of the code space and the four 5-bit ones another 4/32,
    // which leaves 3/8 for the remaining 244 byte values.
    for (char c : std::string("e ariont"))
        EXPECT_EQ(huff().getLeaf(U8(c)).numBits, 4) << c;
    for (char c : std::string("lsdu"))
        EXPECT_EQ(huff().getLeaf(U8(c)).numBits, 5) << c;
    U32 maxBits = 0;
    for (U32 i = 0; i < 256; ++i) {
        maxBits = std::max<U32>(maxBits, huff().getLeaf(i).numBits);
        // Bytes that do not occur in the table still get a code, of the greatest length, so any
        // byte can be coded.
        if (HuffmanProcessor::csm_charFreqs[i] == 0) {
            EXPECT_EQ(huff().getLeaf(i).numBits, 15) << i;
        }
    }
    EXPECT_EQ(maxBits, 15u);

    // Kraft equality: a complete prefix code.
    double kraft = 0;
    // Powers of two this small are exact in a double, so the sum can be compared with 1 without
    // rounding trouble.
    for (U32 i = 0; i < 256; ++i)
        kraft += std::ldexp(1.0, -huff().getLeaf(i).numBits);
    EXPECT_DOUBLE_EQ(kraft, 1.0);

    // Prefix-free: no code is the start of another.
    for (U32 a = 0; a < 256; ++a) {
        const auto& la = huff().getLeaf(a);
        U32 ca;
        // Codes are stored lowest bit first. Loading them into a U32 keeps the first bits at the
        // bottom on a little-endian machine, so the mask picks the start of each code.
        std::memcpy(&ca, la.code, 4);
        for (U32 b = 0; b < 256; ++b) {
            const auto& lb = huff().getLeaf(b);
            // A shorter b cannot have a as its prefix; that pair is tested when the two swap
            // places.
            if (a == b || lb.numBits < la.numBits)
                continue;
            U32 cb;
            std::memcpy(&cb, lb.code, 4);
            const U32 mask = (1u << la.numBits) - 1u;
            ASSERT_NE(ca & mask, cb & mask) << a << " prefixes " << b;
        }
    }
}

TEST(Huffman, CodesMatchIndependentBuild) {
    for (U32 i = 0; i < 256; ++i) {
        const auto& leaf = huff().getLeaf(i);
        std::string bits;
        // Builds the code as text in sending order, so the first character is the first bit in the
        // stream.
        for (U32 b = 0; b < leaf.numBits; ++b)
            bits += (leaf.code[b / 8] >> (b % 8)) & 1 ? '1' : '0';
        EXPECT_EQ(bits, kHuffmanCodes[i]) << "byte " << i;
    }
}

TEST(Huffman, CodedOrRawSizes) {
    struct Case {
        std::string text;
        bool coded;
        S32 bits;
    };
    // Coding is chosen only if it saves bits. "Large" needs 26 instead of 40, while the empty
    // string saves nothing and goes raw with just the 9 header bits.
    const Case cases[] = {
        {"", false, 9},
        {"Large", true, 1 + 8 + 26},
        {"\xFF\xFF", false, 1 + 8 + 16},
    };
    for (const Case& c : cases) {
        U8 bytes[64] = {};
        BitStream s(bytes, 64);
        huff().writeHuffBuffer(&s, c.text.c_str(), 255);
        EXPECT_EQ(s.getCurPos(), c.bits) << c.text;
        EXPECT_EQ(bytes[0] & 1, c.coded ? 1 : 0);
    }
    EXPECT_EQ(codedBits("Large"), 26);

    U8 bytes[8] = {};
    BitStream s(bytes, 8);
    // A null pointer is written like an empty string.
    huff().writeHuffBuffer(&s, nullptr, 255);
    EXPECT_EQ(s.getCurPos(), 9);
}

TEST(Huffman, ExactlyEightBitsPerCharacterIsSentRaw) {
    // Find a pair whose codes sum to 16 bits: strictly shorter is required for coding.
    for (U32 a = 1; a < 256; ++a) {
        for (U32 b = 1; b < 256; ++b) {
            if (huff().getLeaf(a).numBits + huff().getLeaf(b).numBits != 16)
                continue;
            const char text[3] = {char(a), char(b), 0};
            U8 bytes[16] = {};
            BitStream s(bytes, 16);
            huff().writeHuffBuffer(&s, text, 255);
            EXPECT_EQ(bytes[0] & 1, 0);
            EXPECT_EQ(s.getCurPos(), 1 + 8 + 16);
            return;
        }
    }
    FAIL() << "no pair of 16 bits";
}

TEST(Huffman, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 1; i < 256; ++i)
        all += char(i);
    std::string mostlyText = "The quick brown fox; jumps over 13 lazy dogs\x80\xFE";
    // The set covers each non-zero byte once, plain text with high bytes, one character, and the
    // longest string the 8-bit count allows.
    for (const std::string& text : {all, mostlyText, std::string("a"), std::string(255, 'e')}) {
        U8 bytes[1024] = {};
        BitStream w(bytes, sizeof(bytes));
        huff().writeHuffBuffer(&w, text.c_str(), 255);
        BitStream r(bytes, sizeof(bytes));
        char out[256];
        EXPECT_TRUE(huff().readHuffBuffer(&r, out));
        EXPECT_EQ(std::string(out), text);
        // Reader and writer must stop at the same bit, or whatever follows the string would be
        // misread.
        EXPECT_EQ(r.getCurPos(), w.getCurPos());
    }
}

TEST(Huffman, LongStringsAreCut) {
    const std::string longText(300, 'q');
    U8 bytes[1024] = {};
    BitStream w(bytes, sizeof(bytes));
    huff().writeHuffBuffer(&w, longText.c_str(), 255);
    BitStream r(bytes, sizeof(bytes));
    char out[256];
    huff().readHuffBuffer(&r, out);
    EXPECT_EQ(std::string(out), longText.substr(0, 255));
}

TEST(Huffman, TruncatedInputGivesEmptyStringAndError) {
    U8 bytes[64] = {};
    BitStream w(bytes, 64);
    huff().writeHuffBuffer(&w, "a fairly long string of text", 255);
    // The reader sees 6 bytes, so 39 bits remain behind the header. The 22 characters here that
    // have 4- or 5-bit codes already need at least 88.
    BitStream r(bytes, 6);
    char out[256];
    // The filler proves that a failed read itself empties the output.
    std::memset(out, 'z', sizeof(out));
    EXPECT_FALSE(huff().readHuffBuffer(&r, out));
    EXPECT_TRUE(r.getError());
    EXPECT_STREQ(out, "");
}
