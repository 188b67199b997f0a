/*
 * Turns a saved terrain stream into a complete TerrainFile and writes one back. Loading runs from
 * the version byte through heights, square bytes, names, blend weights and scripts, and ends with
 * buildGridMap, which derives grid squares, chunk records and the flag copy from those arrays.
 * Saving writes only the source arrays, so derived data and holes have to be made again after a
 * load. Samples are reached through terrainIndex, which wraps at 256, so the far corners of the
 * last square are samples of the first row or column. Edited heights, holes or weights leave the
 * derived data stale until it is rebuilt.
 */
#include "terrain/terrFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/res/resStreamBytes.h"
#include "core/stream.h"
#include "core/stringTable.h"

namespace {

constexpr U32 kSamples = TerrainBlockSize * TerrainBlockSize;

// Where level L starts in the grid storage: coarsest level first.
U32 levelOffset(U32 level) {
    // Adds up the sizes of the coarser levels, each four times the one before: level 8 starts at
    // 0, level 7 at 1, level 6 at 1 + 4 = 5 and level 0 at 21845.
    U32 offset = 0;
    for (U32 l = TerrainLevels - 1; l > level; l--)
        offset += 1u << (2 * (TerrainBlockShift - l));
    return offset;
}

char* copyText(const char* text) {
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    char* out = new char[n + 1];
    std::memcpy(out, text, n + 1);
    return out;
}

// A script stored as U32 length + bytes. The length is checked against what is left of the stream.
bool readScript(Stream& stream, char*& out) {
    U32 length = 0;
    if (!stream.read(&length) || stream.getStatus() != Stream::Ok)
        return false;
    // The minimum keeps the subtraction from wrapping below 0 if the position lies past the
    // reported size. The check comes before the allocation, so a damaged length cannot ask for
    // gigabytes.
    const U32 left = stream.getStreamSize() - std::min(stream.getStreamSize(), stream.getPosition());
    if (length > left)
        return false;
    // The buffer is handed to the caller's pointer before it is filled; after a failed read the
    // TerrainFile destructor frees it.
    out = new char[size_t(length) + 1];
    if (length && !stream.read(length, out))
        return false;
    out[length] = 0;
    return true;
}

} // namespace

TerrainFile::TerrainFile() {
    std::memset(heightMap, 0, sizeof(heightMap));
    std::memset(baseMaterialMap, 0, sizeof(baseMaterialMap));
    std::memset(flagMap, 0, sizeof(flagMap));
    // These pointers aim into this object's own gridSquares, so a memberwise copy would still
    // point at the original.
    for (U32 l = 0; l < TerrainLevels; l++)
        gridMap[l] = gridSquares + levelOffset(l);
}

TerrainFile::~TerrainFile() {
    for (U8*& map : materialAlphaMap) {
        delete[] map;
        map = nullptr;
    }
    delete[] textureScript;
    delete[] heightfieldScript;
}

// A new map is all zero, which means the material shows nowhere. The slot is not checked and must
// be below TerrainMaterialSlots.
U8* TerrainFile::getOrMakeAlphaMap(U32 slot) {
    if (!materialAlphaMap[slot]) {
        materialAlphaMap[slot] = new U8[kSamples];
        std::memset(materialAlphaMap[slot], 0, kSamples);
    }
    return materialAlphaMap[slot];
}

void TerrainFile::setTextureScript(const char* script) {
    delete[] textureScript;
    textureScript = copyText(script);
}

void TerrainFile::setHeightfieldScript(const char* script) {
    delete[] heightfieldScript;
    heightfieldScript = copyText(script);
}

TerrainFile* readTerrainFile(Stream& stream) {
    U8 version = 0;
    if (!stream.read(&version) || stream.getStatus() != Stream::Ok) {
        Con::errorf("Terrain file: no version byte.");
        return nullptr;
    }
    if (version > TerrainFile::FileVersion) {
        Con::errorf("Terrain file: unknown version %d.", version);
        return nullptr;
    }
    if (version < TerrainFile::FileVersion) {
        static const char* stars = " ****************************************************";
        for (int i = 0; i < 3; i++)
            Con::errorf("%s", stars);
        Con::errorf(" PLEASE RESAVE THE TERRAIN FILE FOR THIS MISSION!  THANKS!");
        for (int i = 0; i < 3; i++)
            Con::errorf("%s", stars);
    }

    // Owns the half-read file until release(), so each early return also frees the weight maps and
    // scripts read so far.
    std::unique_ptr<TerrainFile> file(new TerrainFile);
    bool ok = true;
    for (U32 i = 0; i < kSamples && ok; i++)
        ok = stream.read(&file->heightMap[i]);
    for (U32 i = 0; i < kSamples && ok; i++) {
        U8 byte = 0;
        ok = stream.read(&byte);
        // Bits 0 to 2 are the base material and bit 7 is kept as FileFlag; the other bits are
        // dropped, so no square is a hole right after loading. A byte of 0x85 gives material 5
        // with FileFlag set.
        file->baseMaterialMap[i] = byte & 7;
        file->materialMap[i] = SquareMaterial{U8(byte & SquareMaterial::FileFlag), 0};
    }

    // Names are packed to the front: an empty name takes no slot. They are interned only once the
    // file is accepted; until then a slot is marked by its name's place in `names`.
    char names[TerrainMaterialSlots][256];
    // A name raises n and an empty one lowers m, so the loop ends after exactly eight entries
    // whatever their mix. With names in entries 0 and 2 only, both n and m finish at 2.
    U32 n = 0, m = TerrainMaterialSlots;
    while (ok && n < m) {
        U8 length = 0;
        char* name = names[n];
        ok = stream.read(&length) && (length == 0 || stream.read(length, name));
        // The length is one byte, at most 255, so the terminator fits the 256-byte buffer even
        // when the read failed.
        name[length] = 0;
        if (!ok)
            break;
        if (length)
            file->materialFileName[n++] = name;
        else
            m--;
    }
    for (U32 k = n; k < TerrainMaterialSlots; k++)
        file->materialFileName[k] = nullptr;

    // Version 1 stores no weight maps: each sample gets full weight, 255, for its base material
    // and 0 for the others.
    if (ok && version == 1) {
        for (U32 i = 0; i < kSamples; i++)
            file->getOrMakeAlphaMap(file->baseMaterialMap[i])[i] = 255;
    } else {
        // Weight maps follow in slot order and only for named slots, so a slot wrongly counted as
        // named would shift everything read after it.
        for (U32 k = 0; k < TerrainMaterialSlots && ok; k++)
            if (file->materialFileName[k])
                ok = stream.read(kSamples, file->getOrMakeAlphaMap(k));
    }

    if (ok && version >= 3)
        ok = readScript(stream, file->textureScript) && readScript(stream, file->heightfieldScript);

    if (!ok || stream.getStatus() != Stream::Ok) {
        Con::errorf("Terrain file: the data ends early or is damaged.");
        return nullptr;
    }
    // Has to wait for the weight maps, since the material flags of the grid squares come from
    // them.
    file->buildGridMap();
    for (U32 k = 0; k < n; k++)
        file->materialFileName[k] = StringTable->insert(names[k], true);
    return file.release();
}

// A block's file is a record about ten times its size: one the heaps cannot hold is refused by
// name like a damaged one.
ResourceInstance* constructTerrainFile(Stream& stream) {
    // Stays null unless the reader finishes, so an abandoned load and a refused file look alike to
    // the caller.
    TerrainFile* file = nullptr;
    Con::loadOrRefuse(resLoadingName(), [&] { file = readTerrainFile(stream); });
    return file;
}

bool TerrainFile::save(const char* fileName) {
    if (!ResourceManager)
        return false;
    Stream* stream = ResourceManager->openFileForWrite(fileName);
    if (!stream)
        return false;
    const bool ok = save(*stream);
    delete stream;
    return ok;
}

bool TerrainFile::save(Stream& stream) {
    stream.write(U8(FileVersion));
    for (U32 i = 0; i < kSamples; i++)
        stream.write(heightMap[i]);
    for (U32 i = 0; i < kSamples; i++)
        stream.write(U8((baseMaterialMap[i] & 7) | (materialMap[i].flags & SquareMaterial::FileFlag)));

    // A named material with no weight anywhere loses its name in this object too, not just in the
    // output. The next loop tests the same names, so the maps written match the names written.
    // Loading closes the gaps: if slot 1 of three is dropped, the material of slot 2 comes back in
    // slot 1.
    for (U32 k = 0; k < TerrainMaterialSlots; k++) {
        if (materialFileName[k] && materialFileName[k][0]) {
            const U8* map = materialAlphaMap[k];
            if (!map || std::all_of(map, map + kSamples, [](U8 a) { return a == 0; }))
                materialFileName[k] = nullptr;
        }
        stream.writeString(materialFileName[k] ? materialFileName[k] : "", 255);
    }
    for (U32 k = 0; k < TerrainMaterialSlots; k++)
        if (materialFileName[k] && materialFileName[k][0])
            stream.write(kSamples, materialAlphaMap[k]);
    for (const char* script : {textureScript, heightfieldScript}) {
        // A null script is written as length 0 and loads as an empty string; the getters return ""
        // for both.
        const U32 length = script ? U32(std::strlen(script)) : 0;
        stream.write(length);
        if (length)
            stream.write(length, script);
    }
    return stream.getStatus() == Stream::Ok;
}

// Measures how far the sample at (xm, ym) lies from the average of the two ends, rounded down, and
// raises maxDev if that is more. Ends of 10 and 13 average to 11, so a middle of 15 deviates by 4.
S32 TerrainFile::heightDevLine(U32 x1, U32 y1, U32 x2, U32 y2, U32 xm, U32 ym, U16* maxDev) const {
    const S32 mid = (S32(getHeight(x1, y1)) + S32(getHeight(x2, y2))) >> 1;
    const S32 d = std::abs(mid - S32(getHeight(xm, ym)));
    if (d > *maxDev)
        *maxDev = U16(d);
    return d;
}

// Covers 4 by 4 squares, thus 5 by 5 samples. `dev` is never reset between the three stages, so
// the stored deviances cannot decrease from one to the next. Border samples are shared: a height
// changed there affects the neighbouring chunk's record as well.
void TerrainFile::buildChunkDeviance(S32 cx, S32 cy) {
    ChunkRecord& chunk = chunkMap[(cx & 63) + ((cy & 63) << 6)];
    const U32 x0 = U32(cx & 63) * 4, y0 = U32(cy & 63) * 4;
    U16 dev = 0;
    // Edges of length 2 of the four 2-by-2 cells.
    for (U32 r = 0; r <= 4; r += 2)
        for (U32 c = 0; c < 4; c += 2) {
            heightDevLine(x0 + c, y0 + r, x0 + c + 2, y0 + r, x0 + c + 1, y0 + r, &dev);
            heightDevLine(x0 + r, y0 + c, x0 + r, y0 + c + 2, x0 + r, y0 + c + 1, &dev);
        }
    chunk.heightDeviance[0] = dev;
    // Both diagonals of each cell.
    for (U32 r = 0; r < 4; r += 2)
        for (U32 c = 0; c < 4; c += 2) {
            heightDevLine(x0 + c, y0 + r, x0 + c + 2, y0 + r + 2, x0 + c + 1, y0 + r + 1, &dev);
            heightDevLine(x0 + c + 2, y0 + r, x0 + c, y0 + r + 2, x0 + c + 1, y0 + r + 1, &dev);
        }
    chunk.heightDeviance[1] = dev;
    heightDevLine(x0, y0, x0 + 4, y0, x0 + 2, y0, &dev);
    heightDevLine(x0, y0 + 4, x0 + 4, y0 + 4, x0 + 2, y0 + 4, &dev);
    heightDevLine(x0, y0, x0, y0 + 4, x0, y0 + 2, &dev);
    heightDevLine(x0 + 4, y0, x0 + 4, y0 + 4, x0 + 4, y0 + 2, &dev);
    chunk.heightDeviance[2] = dev;
    // Cleared first so that a filled hole loses its bit. Bits run row by row: the square at column
    // 2, row 1 of the chunk is bit 6.
    chunk.emptyFlags = 0;
    for (U32 r = 0; r < 4; r++)
        for (U32 c = 0; c < 4; c++)
            if (materialMap[terrainIndex(x0 + c, y0 + r)].flags & SquareMaterial::SquareEmpty)
                chunk.emptyFlags |= U16(1u << (r * 4 + c));
}

void TerrainFile::buildLevel(U32 level) {
    const S32 s = 1 << level;
    const U32 w = TerrainBlockSize >> level;
    for (U32 cy = 0; cy < w; cy++)
        for (U32 cx = 0; cx < w; cx++) {
            const U32 x = cx << level, y = cy << level;
            // The four corners span the two candidate pairs of triangles; heights are scaled by s
            // below to keep the interpolation in whole numbers.
            const S64 h00 = getHeight(x, y), h10 = getHeight(x + s, y), h01 = getHeight(x, y + s),
                      h11 = getHeight(x + s, y + s);
            U16 minH = 65535, maxH = 0;
            bool allEmpty = true;
            U32 dev1 = 0, dev2 = 0;
            for (S32 j = 0; j <= s; j++)
                for (S32 i = 0; i <= s; i++) {
                    const S64 h = getHeight(x + i, y + j);
                    minH = std::min(minH, U16(h));
                    maxH = std::max(maxH, U16(h));
                    // Samples on the far edges count for the height range, but the squares
                    // starting there belong to the neighbours and have no say in whether this one
                    // is empty.
                    if (i < s && j < s &&
                        !(materialMap[terrainIndex(x + i, y + j)].flags & SquareMaterial::SquareEmpty))
                        allEmpty = false;
                    // Plane heights times s are whole numbers, so the truncated error is exact.
                    auto err = [&](S64 zs) {
                        const S64 e = std::abs(zs - h * s) / s;
                        return U32(std::min<S64>(e, 65535));
                    };
                    const U32 eA = err(h00 * s + (h01 - h00) * j + (h11 - h01) * i);
                    const U32 eB = err(h00 * s + (h10 - h00) * i + (h11 - h10) * j);
                    const U32 eC = err(h00 * s + (h10 - h00) * i + (h01 - h00) * j);
                    const U32 eD = err(h11 * s + (h01 - h11) * (s - i) + (h10 - h11) * (s - j));
                    // dev1 is the worst error when split from corner (0,0) to (s,s), dev2 when
                    // split along the other diagonal. With s = 2, three corners at 0, (2,2) at 8
                    // and the centre at 4, the first fits the centre exactly and the second misses
                    // it by 4.
                    dev1 = std::max(dev1, i < j ? eA : j < i ? eB : std::max(eA, eB));
                    dev2 = std::max(dev2, i + j < s ? eC : i + j > s ? eD : std::max(eC, eD));
                }
            GridSquare& sq = gridMap[level][cx + w * cy];
            sq.minHeight = minH;
            sq.maxHeight = maxH;
            // Assigns rather than adds, which wipes the material bits; buildGridMap puts them back
            // afterwards.
            sq.flags = allEmpty ? GridSquare::EmptyFlag : 0;
            const U16 c = ((cx ^ cy) & 1) == 0 ? GridSquare::SplitFlag : 0;
            // Level 0 alternates like a chessboard: (3,5) gets SplitFlag, (3,4) does not. Levels 1
            // to 3 follow that pattern where it agrees with the parent's split. Otherwise the
            // diagonal with the smaller error wins, and a tie leaves the flag clear.
            bool byParity = level == 0;
            if (level >= 1 && level <= 3) {
                const GridSquare& parent = gridMap[level + 1][(cx >> 1) + (w >> 1) * (cy >> 1)];
                byParity = c == (parent.flags & GridSquare::SplitFlag);
            }
            if (byParity)
                sq.flags |= c;
            else if (dev1 < dev2)
                sq.flags |= GridSquare::SplitFlag;
        }
}

void TerrainFile::buildGridMap() {
    for (S32 cy = 0; cy < TerrainChunkSide; cy++)
        for (S32 cx = 0; cx < TerrainChunkSide; cx++)
            buildChunkDeviance(cx, cy);
    for (U32 l = 0; l < TerrainLevels; l++)
        gridMap[l] = gridSquares + levelOffset(l);
    // Coarsest first, because levels 1 to 3 read the split flag of their parent.
    for (S32 l = TerrainLevels - 1; l >= 0; l--)
        buildLevel(U32(l));

    // A material counts for a square if any of its four corner samples has weight. Slot 2 sets bit
    // 3 + 2 = 5.
    GridSquare* level0 = gridMap[0];
    for (U32 y = 0; y < TerrainBlockSize; y++)
        for (U32 x = 0; x < TerrainBlockSize; x++)
            for (U32 k = 0; k < TerrainMaterialSlots; k++) {
                const U8* map = materialAlphaMap[k];
                if (map && (map[terrainIndex(x, y)] | map[terrainIndex(x + 1, y)] | map[terrainIndex(x, y + 1)] |
                            map[terrainIndex(x + 1, y + 1)]))
                    level0[terrainIndex(x, y)].flags |= U16(1u << (GridSquare::MaterialFlagShift + k));
            }
    // Each level-1 square gathers the material bits of its four level-0 squares and keeps its own
    // split and empty flags. flagMap is copied last so that it holds all of them.
    GridSquare* level1 = gridMap[1];
    for (U32 y = 0; y < 128; y++)
        for (U32 x = 0; x < 128; x++) {
            U16 bits = 0;
            for (U32 dy = 0; dy < 2; dy++)
                for (U32 dx = 0; dx < 2; dx++)
                    bits |= level0[terrainIndex(2 * x + dx, 2 * y + dy)].flags & GridSquare::MaterialFlags;
            level1[x + 128 * y].flags |= bits;
            flagMap[x + 128 * y] = level1[x + 128 * y].flags;
        }
}
