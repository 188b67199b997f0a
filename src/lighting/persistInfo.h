// The mission lighting cache file (.ml): one mission chunk that ties it to the mission, then one
// chunk per lit object in the order of the scene-lighting job's proxies. Every integer is a
// little-endian U32:
//   version (17), chunk count (at least 1), then per chunk its type and body:
//   0 mission   CRC
//   1 interior  CRC, light-map section size, light-map section (detail count D, D light-map
//               counts, stored count M, M indices, image count M, M images), vertex section
//               size, vertex section as raw deflate (alarm flag, D, D vertex counts, per level the
//               normal colours, then with the alarm flag a same-as-normal flag and, when it is 0,
//               the alarm colours)
//   2 terrain   CRC, a 512 x 512 RGB PNG of 5-bit channels
#pragma once

#include "core/color.h"
#include "core/tVector.h"
#include "platform/types.h"

class GBitmap;
class Stream;

class PersistInfo {
public:
    static U32 smFileVersion;
    // Bounds on what a file may announce, checked before anything is allocated. Everything a cache
    // holds once decoded (light maps at 3 bytes a lexel, vertex colours at 4 bytes each and as
    // much again for alarm colours, terrain light maps at 2 bytes a lexel) counts against
    // MaxDecodedBytes: the lighting copies it all into the lit objects, which share MEM2 (64 MiB)
    // with the rest of the mission, so the file may take a quarter of it.
    enum : U32 { MaxDetailLevels = 64, MaxLightMaps = 4096, MaxChunks = 65536 };
    static constexpr U64 MaxDecodedBytes = 16u << 20;

    struct PersistChunk {
        enum { MissionChunkType = 0, InteriorChunkType = 1, TerrainChunkType = 2 };
        U32 mChunkType = MissionChunkType;
        U32 mCRC = 0;

        virtual ~PersistChunk() = default;
        // budget: the decoded bytes the file may still hold; what the chunk holds is taken off.
        virtual bool read(Stream& stream, U64& budget);
        virtual bool write(Stream& stream);
    };

    struct MissionChunk : PersistChunk {
        MissionChunk() { mChunkType = MissionChunkType; }
    };

    struct InteriorChunk : PersistChunk {
        InteriorChunk() { mChunkType = InteriorChunkType; }
        ~InteriorChunk() override;
        bool read(Stream& stream, U64& budget) override;
        bool write(Stream& stream) override;

        Vector<U32> mLightMapCounts;
        Vector<U32> mLightMapIndices;
        Vector<GBitmap*> mLightMaps;
        bool mHasAlarmState = false;
        Vector<U32> mVertexCounts;
        Vector<ColorI> mNormalVertexColors;
        Vector<ColorI> mAlarmVertexColors;

    private:
        bool readLightMaps(Stream& stream, U32 sectionEnd, U64& budget);
        bool readVertexSection(Stream& stream, U64& budget);
    };

    struct TerrainChunk : PersistChunk {
        enum { Size = 512, Lexels = Size * Size };
        TerrainChunk() { mChunkType = TerrainChunkType; }
        ~TerrainChunk() override { delete[] mLightMap; }
        bool read(Stream& stream, U64& budget) override;
        bool write(Stream& stream) override;

        U16* mLightMap = nullptr;
    };

    PersistInfo() = default;
    ~PersistInfo();
    PersistInfo(const PersistInfo&) = delete;
    PersistInfo& operator=(const PersistInfo&) = delete;

    bool read(Stream& stream);
    bool write(Stream& stream);

    Vector<PersistChunk*> mChunks;
};
