// Chunk files: a tree of script-visible chunks, each an object group with a four-character code,
// a payload version, its payload and its child chunks.
//
// File (little-endian outside the bit streams):
//   off size field
//   0   4    magic "MCHK"
//   4   4    file version, U32, 2
//   8   ...  the root chunk record
//
// Chunk record:
//   part          size        content
//   header length 1           U8, bytes of the header block
//   header block  that many   bit stream, rounded up to a byte: chunk version (cussed U32),
//                             payload length (cussed U32), FourCC text (bit-stream string, at
//                             most 4 characters), child count (cussed U32), CRC-32 of the payload
//                             (32 bits, least significant byte first; reflected, start 0xFFFFFFFF,
//                             no final inversion)
//   payload       length      the bytes the chunk's writeChunk filled
//   children      ...         child-count chunk records, in group order
//
// The FourCC value packs the text with its first character in the lowest byte.
#pragma once

#include "core/res/resManager.h"
#include "sim/simSet.h"

class BitStream;

class SimChunk : public SimGroup {
    typedef SimGroup Parent;

public:
    DECLARE_CLASS_RECORD(SimChunk)

    virtual U32 getFourCC();
    virtual U32 getChunkVersion() { return 1; }
    virtual void readChunk(BitStream& payload, U32 length, U32 version, U32 crc, U32 fourCC);
    virtual void writeChunk(BitStream& payload);
    virtual StringTableEntry getFourCCString();

    struct FourCCRecord {
        U32 fourCC;
        AbstractClassRep* classRep;
    };
    static std::vector<FourCCRecord> smFourCCList;

    // Adds the chunk classes to the class registry; before the registry is initialised.
    static void registerClasses();
    static void initChunkMappings();
    static SimChunk* createChunkFromFourCC(U32 fourCC);
    static U32 packFourCC(const char* text);
};

class TextChunk : public SimChunk {
    typedef SimChunk Parent;

public:
    DECLARE_CLASS_RECORD(TextChunk)
    static void initPersistFields();

    StringTableEntry textData;
    TextChunk();

    U32 getFourCC() override;
    U32 getChunkVersion() override { return 2; }
    void readChunk(BitStream& payload, U32 length, U32 version, U32 crc, U32 fourCC) override;
    void writeChunk(BitStream& payload) override;
};

class UnknownChunk : public SimChunk {
    typedef SimChunk Parent;

public:
    DECLARE_CLASS_RECORD(UnknownChunk)

    U32 fourCC = 0;
    char fourCCText[5] = {};
    U32 version = 0;
    U32 crc = 0;
    U32 length = 0;
    U8* data = nullptr;

    ~UnknownChunk() override;
    U32 getFourCC() override { return fourCC; }
    U32 getChunkVersion() override { return version; }
    void readChunk(BitStream& payload, U32 length, U32 version, U32 crc, U32 fourCC) override;
    void writeChunk(BitStream& payload) override;
};

class ChunkFile : public ResourceInstance {
public:
    // Limits a file must keep; a file beyond them is refused as corrupt. The count is of every
    // chunk of the tree, the root included.
    enum { MaxDepth = 64, MaxChunks = 65536 };

    static ResourceInstance* constructChunkFile(Stream& stream);
    bool load(Stream& stream);
    bool save(const char* fileName);

    SimChunk* getRoot() const;
    void setRoot(SimChunk* root);

private:
    SimChunk* loadInner(Stream& stream, U32 depth, bool& ok);
    bool saveInner(Stream& stream, SimChunk* chunk);

    U32 mRootId = 0; // looked up on use, so a deleted root reads as none
    U32 mChunkCount = 0; // chunks the records read so far announce
};
