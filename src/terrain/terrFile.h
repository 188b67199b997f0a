// The loaded terrain file: a 256 by 256 block of 16-bit heights (1/32 units) with per-square base
// materials, up to eight material names with blend-weight maps, two optional scripts, and the
// structures built from them after loading: the nine-level grid map of height ranges and flags,
// the 64 by 64 chunk records with their height deviances, and the copy of the level-1 flags.
#pragma once

#include <memory>

#include "core/res/resManager.h"
#include "core/tVector.h"
#include "math/mPoint.h"
#include "platform/types.h"

class Stream;

enum { TerrainBlockShift = 8, TerrainBlockSize = 1 << TerrainBlockShift, TerrainBlockMask = TerrainBlockSize - 1 };
enum { TerrainMaterialSlots = 8, TerrainLevels = 9 };
enum { TerrainChunkSide = 64, TerrainChunkCount = TerrainChunkSide * TerrainChunkSide };
// 1 + 4 + 16 + ... + 65536: every level of the grid map.
enum { TerrainGridSquareCount = 87381 };

struct SquareMaterial {
    enum { SquareEmpty = 8, FileFlag = 0x80 };
    U8 flags = 0;
    U8 index = 0;
};

struct GridSquare {
    enum { SplitFlag = 1, EmptyFlag = 2, MaterialFlagShift = 3, MaterialFlags = 0xFFF8 };
    U16 minHeight = 0;
    U16 maxHeight = 0;
    U32 consoleDevianceIndex = 0;
    U16 flags = 0;
};

struct ChunkRecord {
    U16 heightDeviance[3] = {0, 0, 0};
    U16 emptyFlags = 0;
};

inline U32 terrainIndex(U32 x, U32 y) {
    return (x & TerrainBlockMask) + ((y & TerrainBlockMask) << TerrainBlockShift);
}

class TerrainFile : public ResourceInstance {
public:
    enum { FileVersion = 3 };

    TerrainFile();
    ~TerrainFile() override;

    U16 heightMap[TerrainBlockSize * TerrainBlockSize];
    U8 baseMaterialMap[TerrainBlockSize * TerrainBlockSize];
    GridSquare gridSquares[TerrainGridSquareCount];
    GridSquare* gridMap[TerrainLevels];
    ChunkRecord chunkMap[TerrainChunkCount];
    U16 flagMap[128 * 128];
    char* textureScript = nullptr;
    char* heightfieldScript = nullptr;
    // Read only by the console render path, which fills it; empty after loading.
    Vector<U8> consoleList;
    SquareMaterial materialMap[TerrainBlockSize * TerrainBlockSize];
    StringTableEntry materialFileName[TerrainMaterialSlots] = {};
    U8* materialAlphaMap[TerrainMaterialSlots] = {};

    // Writes the file (version 3) to a write-dir path; false when refused or on a stream error.
    bool save(const char* fileName);
    bool save(Stream& stream);

    void buildGridMap();
    void buildChunkDeviance(S32 cx, S32 cy);
    S32 heightDevLine(U32 x1, U32 y1, U32 x2, U32 y2, U32 xm, U32 ym, U16* maxDev) const;

    U16 getHeight(U32 x, U32 y) const { return heightMap[terrainIndex(x, y)]; }
    SquareMaterial* getMaterial(U32 x, U32 y) { return &materialMap[terrainIndex(x, y)]; }
    // The square of that level containing sample pos, which must lie in 0..255.
    GridSquare* findSquare(U32 level, const Point2I& pos) {
        return gridMap[level] + (pos.x >> level) + ((pos.y >> level) << (TerrainBlockShift - level));
    }
    const GridSquare* findSquare(U32 level, const Point2I& pos) const {
        return gridMap[level] + (pos.x >> level) + ((pos.y >> level) << (TerrainBlockShift - level));
    }
    // The alpha map of a slot, made zero-filled when missing.
    U8* getOrMakeAlphaMap(U32 slot);

    void setTextureScript(const char* script);
    void setHeightfieldScript(const char* script);
    const char* getTextureScript() const { return textureScript ? textureScript : ""; }
    const char* getHeightfieldScript() const { return heightfieldScript ? heightfieldScript : ""; }

private:
    void buildLevel(U32 level);
};

// The resource constructor of ".ter": the file, or null (with a console error) when the version is
// unknown or the data ends early or claims more than it holds.
ResourceInstance* constructTerrainFile(Stream& stream);
TerrainFile* readTerrainFile(Stream& stream);
