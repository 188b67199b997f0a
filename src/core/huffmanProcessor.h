// Fixed Huffman coding of strings in bit streams, from a built-in table of character
// frequencies, so that both ends agree on the code without sending it.
//
// Coded string:
//   flag     1 bit    1: Huffman codes follow, 0: raw bytes follow
//   length   8 bits   n, at most 255
//   body     n codes (each up to 15 bits, first code bit first) or n raw bytes
// A string is coded only when its codes are strictly shorter than n * 8 bits.
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

class BitStream;

class HuffmanProcessor {
public:
    struct HuffLeaf {
        U32 pop;
        U8 numBits;
        U8 symbol;
        U8 code[4]; // up to 32 code bits in bit-stream order
    };
    struct HuffNode {
        U32 pop;
        S16 index0; // >= 0 a node, < 0 the complement of a leaf
        S16 index1;
    };
    struct HuffWrap {
        HuffNode* node = nullptr;
        HuffLeaf* leaf = nullptr;
        U32 getPop() const { return node ? node->pop : leaf->pop; }
    };

    static const U32 csm_charFreqs[256];
    static HuffmanProcessor g_huffProcessor;

    HuffmanProcessor();

    void buildTables();
    // A null buffer is written as the empty string. Always true.
    bool writeHuffBuffer(BitStream* stream, const char* buffer, S32 maxLength);
    // Reads one string into buffer (room for maxChars characters and the terminator). A length
    // above maxChars, or a stream error, sets the stream's error flag, leaves the empty string
    // and returns false.
    bool readHuffBuffer(BitStream* stream, char* buffer, S32 maxChars = 255);

    const HuffLeaf& getLeaf(U32 symbol) {
        if (!mTablesBuilt)
            buildTables();
        return m_huffLeaves[symbol];
    }

private:
    bool mTablesBuilt = false;
    Vector<HuffNode> m_huffNodes;
    Vector<HuffLeaf> m_huffLeaves;

    void generateCodes(BitStream& scratch, S32 index, S32 depth);
    S16 determineIndex(const HuffWrap& wrap);
};
