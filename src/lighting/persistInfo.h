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
    // Bounds on what a file may announce, checked before anything is allocated.
    enum : U32 { MaxDetailLevels = 64, MaxLightMaps = 4096, MaxVertexColors = 1u << 24, MaxChunks = 65536 };

    struct PersistChunk {
        enum { MissionChunkType = 0, InteriorChunkType = 1, TerrainChunkType = 2 };
        U32 mChunkType = MissionChunkType;
        U32 mCRC = 0;

        virtual ~PersistChunk() = default;
        virtual bool read(Stream& stream);
        virtual bool write(Stream& stream);
    };

    struct MissionChunk : PersistChunk {
        MissionChunk() { mChunkType = MissionChunkType; }
    };

    struct InteriorChunk : PersistChunk {
        InteriorChunk() { mChunkType = InteriorChunkType; }
        ~InteriorChunk() override;
        bool read(Stream& stream) override;
        bool write(Stream& stream) override;

        Vector<U32> mLightMapCounts;
        Vector<U32> mLightMapIndices;
        Vector<GBitmap*> mLightMaps;
        bool mHasAlarmState = false;
        Vector<U32> mVertexCounts;
        Vector<ColorI> mNormalVertexColors;
        Vector<ColorI> mAlarmVertexColors;

    private:
        bool readLightMaps(Stream& stream, U32 sectionEnd);
        bool readVertexSection(Stream& stream);
    };

    struct TerrainChunk : PersistChunk {
        enum { Size = 512, Lexels = Size * Size };
        TerrainChunk() { mChunkType = TerrainChunkType; }
        ~TerrainChunk() override { delete[] mLightMap; }
        bool read(Stream& stream) override;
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
