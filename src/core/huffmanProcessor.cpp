/*
 * Turns strings into Huffman codes in a bit stream and back, with a code tree derived from a
 * constant frequency table. The first write, read or getLeaf builds the tables: buildTables merges
 * the 256 leaves into one tree, and generateCodes walks it to give each leaf its bits. Writing
 * then only looks up leaves, while reading walks the nodes from index 0 one bit at a time. Both
 * ends must build the very same tree, so a change to the frequencies, the merge order or the
 * handling of ties makes them unable to read each other.
 */
#include "core/huffmanProcessor.h"

#include <cstring>

#include "core/bitStream.h"

HuffmanProcessor HuffmanProcessor::g_huffProcessor;

// How often each byte value occurs in the engine's typical strings; 0 for most of them.
const U32 HuffmanProcessor::csm_charFreqs[256] = {
    0,    0,    0,    0,    0,    0,    0,   0,   0,   329,  21,  0,   0,    0,   0,    0,    // 0x00
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0x10
    2809, 68,   0,    27,   0,    58,   3,   62,  4,   7,    0,   0,   15,   65,  554,  3,    // 0x20
    394,  404,  189,  117,  30,   51,   27,  15,  34,  32,   80,  1,   142,  3,   142,  39,   // 0x30
    0,    144,  125,  44,   122,  275,  70,  135, 61,  127,  8,   12,  113,  246, 122,  36,   // 0x40
    185,  1,    149,  309,  335,  12,   11,  14,  54,  151,  0,   0,   2,    0,   0,    211,  // 0x50
    0,    2090, 344,  736,  993,  2872, 701, 605, 646, 1552, 328, 305, 1240, 735, 1533, 1713, // 0x60
    562,  3,    1775, 1149, 1469, 979,  407, 553, 59,  279,  31,  0,   0,    0,   68,   0,    // 0x70
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0x80
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0x90
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0xA0
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0xB0
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0xC0
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0xD0
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0xE0
    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,    0,   0,   0,    0,   0,    0,    // 0xF0
};

HuffmanProcessor::HuffmanProcessor() : m_huffNodes(__FILE__, __LINE__), m_huffLeaves(__FILE__, __LINE__) {}

// Packs a child reference into one signed number: node 5 gives 5, leaf 0 gives -1 and leaf 255
// gives -256. The complement keeps leaf 0 apart from node 0.
S16 HuffmanProcessor::determineIndex(const HuffWrap& wrap) {
    if (wrap.leaf)
        return S16(~S32(wrap.leaf - m_huffLeaves.address()));
    return S16(wrap.node - m_huffNodes.address());
}

void HuffmanProcessor::buildTables() {
    mTablesBuilt = true;
    m_huffLeaves.setSize(256);
    // 255 merges plus the reserved root slot: the nodes never move while wraps point at them.
    m_huffNodes.reserve(256);
    m_huffNodes.setSize(1);
    m_huffNodes[0] = {0, 0, 0};

    for (U32 i = 0; i < 256; ++i) {
        HuffLeaf& leaf = m_huffLeaves[i];
        // The added one keeps the weights above zero. Merges of zero-weight leaves would weigh
        // zero again and be picked over and over, growing a chain far longer than the 32 bits a
        // leaf can hold.
        leaf.pop = csm_charFreqs[i] + 1;
        leaf.symbol = U8(i);
        leaf.numBits = 0;
        std::memset(leaf.code, 0, sizeof(leaf.code));
    }

    HuffWrap wraps[256];
    for (U32 i = 0; i < 256; ++i)
        wraps[i].leaf = &m_huffLeaves[i];

    S32 count = 256;
    while (count > 1) {
        U32 min1 = 0xFFFFFFFEu, min2 = 0xFFFFFFFFu;
        S32 index1 = -1, index2 = -1;
        for (S32 i = 0; i < count; ++i) {
            const U32 pop = wraps[i].getPop();
            // Strict comparisons let the earlier of two equal weights win, which fixes the tree
            // for a given table.
            if (pop < min1) {
                min2 = min1;
                index2 = index1;
                min1 = pop;
                index1 = i;
            } else if (pop < min2) {
                min2 = pop;
                index2 = i;
            }
        }

        const HuffNode node = {wraps[index1].getPop() + wraps[index2].getPop(), determineIndex(wraps[index1]),
                               determineIndex(wraps[index2])};
        m_huffNodes.push_back(node);

        // The merged node takes the lower slot and the last wrap fills the higher one, so the live
        // wraps stay packed from 0 on. With count 10 and picks 3 and 7, slot 3 gets the node and
        // slot 7 gets wrap 9.
        const S32 lo = index1 < index2 ? index1 : index2;
        const S32 hi = index1 < index2 ? index2 : index1;
        wraps[lo].node = &m_huffNodes.last();
        wraps[lo].leaf = nullptr;
        if (hi != count - 1)
            wraps[hi] = wraps[count - 1];
        --count;
    }
    // The last merge, at index 255, is the root; its copy in slot 0 lets decoding and
    // generateCodes start from index 0.
    m_huffNodes[0] = *wraps[0].node;

    U8 scratchBuffer[4] = {0, 0, 0, 0};
    BitStream scratch(scratchBuffer, sizeof(scratchBuffer));
    generateCodes(scratch, 0, 0);
}

// Walks the tree depth first with the path so far as bits in scratch, 0 for index0 and 1 for
// index1. Going back to pos makes the second branch overwrite the first one's bit. Bits past depth
// may be left over from other branches, so only the first numBits of a code count.
void HuffmanProcessor::generateCodes(BitStream& scratch, S32 index, S32 depth) {
    if (index < 0) {
        HuffLeaf& leaf = m_huffLeaves[U32(~index)];
        std::memcpy(leaf.code, scratch.getBuffer(), sizeof(leaf.code));
        leaf.numBits = U8(depth);
        return;
    }
    const HuffNode node = m_huffNodes[U32(index)];
    const S32 pos = scratch.getCurPos();
    scratch.writeFlag(false);
    generateCodes(scratch, node.index0, depth + 1);
    scratch.setCurPos(U32(pos));
    scratch.writeFlag(true);
    generateCodes(scratch, node.index1, depth + 1);
    scratch.setCurPos(U32(pos));
}

bool HuffmanProcessor::writeHuffBuffer(BitStream* stream, const char* buffer, S32 maxLength) {
    if (!buffer) {
        stream->writeFlag(false);
        stream->writeInt(0, 8);
        return true;
    }
    if (!mTablesBuilt)
        buildTables();
    // The length field has 8 bits, so longer strings are cut at 255 characters.
    if (maxLength > 255)
        maxLength = 255;
    S32 len = 0;
    while (len < maxLength && buffer[len])
        ++len;

    // Unsigned bytes, because a char above 127 may be negative and would index before the leaves.
    const U8* bytes = reinterpret_cast<const U8*>(buffer);
    S32 numBits = 0;
    for (S32 i = 0; i < len; ++i)
        numBits += m_huffLeaves[bytes[i]].numBits;

    // Ten characters whose codes add up to 62 bits go out coded, since 62 < 80; at 80 bits they go
    // raw, and so does an empty string.
    if (numBits < len * 8) {
        stream->writeFlag(true);
        stream->writeInt(len, 8);
        for (S32 i = 0; i < len; ++i) {
            const HuffLeaf& leaf = m_huffLeaves[bytes[i]];
            stream->writeBits(leaf.numBits, leaf.code);
        }
    } else {
        stream->writeFlag(false);
        stream->writeInt(len, 8);
        for (S32 i = 0; i < len; ++i)
            stream->writeBits(8, bytes + i);
    }
    return true;
}

bool HuffmanProcessor::readHuffBuffer(BitStream* stream, char* buffer, S32 maxChars) {
    if (!mTablesBuilt)
        buildTables();
    const bool coded = stream->readFlag();
    const S32 len = stream->readInt(8);
    // Checked before a character is stored; the body then stays unread in the stream.
    if (len > maxChars) {
        stream->setError();
        buffer[0] = 0;
        return false;
    }
    if (coded) {
        for (S32 i = 0; i < len; ++i) {
            S32 index = 0;
            // Every path ends at a leaf within 15 steps, whatever the bits.
            while (index >= 0)
                index = stream->readFlag() ? m_huffNodes[U32(index)].index1 : m_huffNodes[U32(index)].index0;
            buffer[i] = char(m_huffLeaves[U32(~index)].symbol);
        }
    } else {
        stream->readBits(len * 8, buffer);
    }
    if (stream->getError()) {
        buffer[0] = 0;
        return false;
    }
    buffer[len] = 0;
    return true;
}
