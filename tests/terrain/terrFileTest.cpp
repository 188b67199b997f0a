// The terrain file: reading every version the generator writes, writing, damaged files, and the
// grid map, chunk deviances and material bits against straightforward references.
#include <cmath>
#include <random>

#include "console/console.h"
#include "core/memStream.h"
#include "terrainTestSupport.h"

using namespace terraintest;

namespace {

constexpr U32 kCount = 65536;

U32 countNonZero(const U8* map) {
    return U32(std::count_if(map, map + kCount, [](U8 a) { return a != 0; }));
}

// What one generated file must look like once loaded. Names and maps are listed separately because
// a slot can have one without the other, as slots 1 and 2 of the version 1 file do.
struct FileCase {
    const char* name;
    U8 version;
    std::vector<std::string> names; // slots in memory after loading; "" for null
    std::vector<bool> maps;         // which slots have an alpha map
    const char* textureScript;
    const char* heightfieldScript;
};

class TerrainFileTest : public TerrainTest {};

} // namespace

TEST_F(TerrainFileTest, GeneratedFilesOfEveryVersionLoadWithTheirNamesMapsAndScripts) {
    const FileCase cases[] = {
        {"hills-v0.ter", 0, {"sand", "grass", "", "", "", "", "", ""}, {1, 1, 0, 0, 0, 0, 0, 0}, "", ""},
        // Version 1 makes maps from the base materials 0 and 2: slot 2 has a map but no name.
        {"bases-v1.ter", 1, {"sand", "grass", "", "", "", "", "", ""}, {1, 0, 1, 0, 0, 0, 0, 0}, "", ""},
        // Empty names between "rock" and "snow" are packed away.
        {"packed-v2.ter", 2, {"rock", "snow", "", "", "", "", "", ""}, {1, 1, 0, 0, 0, 0, 0, 0}, "", ""},
        {"rough-v3.ter",
         3,
         {"terrain.mud", "lush/grass", "", "", "", "", "", ""},
         {1, 1, 0, 0, 0, 0, 0, 0},
         "tex 1",
         "hf 2"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        lines().clear();
        const std::string bytes = fixture(c.name);
        ASSERT_FALSE(bytes.empty());
        std::unique_ptr<TerrainFile> f = loadFromBytes(bytes);
        ASSERT_TRUE(f);
        // Versions below 3 load with a warning of seven lines, the first a row of asterisks and
        // the fourth a request to resave; version 3 loads silently.
        EXPECT_EQ(lines().size(), c.version < 3 ? 7u : 0u);
        if (c.version < 3) {
            EXPECT_EQ(lines()[3], " PLEASE RESAVE THE TERRAIN FILE FOR THIS MISSION!  THANKS!");
            EXPECT_EQ(lines()[0], " " + std::string(52, '*'));
        }
        for (U32 k = 0; k < 8; k++) {
            EXPECT_EQ(std::string(f->materialFileName[k] ? f->materialFileName[k] : ""), c.names[k]) << k;
            EXPECT_EQ(f->materialAlphaMap[k] != nullptr, bool(c.maps[k])) << k;
        }
        EXPECT_STREQ(f->getTextureScript(), c.textureScript);
        EXPECT_STREQ(f->getHeightfieldScript(), c.heightfieldScript);
        // Heights and base materials as they stand in the file.
        for (U32 i : {0u, 1u, 255u, 256u, 40000u, 65535u}) {
            // Byte 0 is the version, so heights start at byte 1, low byte first: sample 256 comes
            // from bytes 513 and 514.
            EXPECT_EQ(f->heightMap[i], U16(U8(bytes[1 + 2 * i]) | U8(bytes[2 + 2 * i]) << 8)) << i;
            // One byte per square follows the heights. The low three bits are the base material
            // and the top bit goes to the flags: 0x82 would give material 2 and flag 0x80.
            EXPECT_EQ(f->baseMaterialMap[i], U8(bytes[1 + 131072 + i]) & 7) << i;
            EXPECT_EQ(f->materialMap[i].flags, U8(bytes[1 + 131072 + i]) & 0x80) << i;
            EXPECT_EQ(f->materialMap[i].index, 0);
        }
    }
}

TEST_F(TerrainFileTest, VersionOneMapsCoverTheirBaseMaterialAndSavingDropsNamesWithoutMaps) {
    std::unique_ptr<TerrainFile> f = loadFromBytes(fixture("bases-v1.ter"));
    ASSERT_TRUE(f);
    for (U32 i = 0; i < kCount; i++) {
        const U8 base = f->baseMaterialMap[i];
        ASSERT_TRUE(base == 0 || base == 2);
        ASSERT_EQ(f->materialAlphaMap[0][i], base == 0 ? 255 : 0);
        ASSERT_EQ(f->materialAlphaMap[2][i], base == 2 ? 255 : 0);
    }
    // Saving also edits the object in memory, which is why slot 1 of f itself is looked at after
    // this call.
    const std::string saved = saveToBytes(*f);
    // Slot 1 ("grass") has no map: its name goes; slot 2's map has no name: it is not written.
    EXPECT_EQ(f->materialFileName[1], nullptr);
    // Names are stored as a length byte plus characters: 5 bytes for "sand" and 1 for each of
    // seven empty slots. With one map and two zero script lengths the sum is 262165.
    EXPECT_EQ(saved.size(), 1 + 131072 + 65536 + (5 + 7 * 1) + 65536 + 4 + 4u);
    std::unique_ptr<TerrainFile> back = loadFromBytes(saved);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->materialFileName[0], "sand");
    EXPECT_EQ(back->materialFileName[1], nullptr);
    EXPECT_EQ(countNonZero(back->materialAlphaMap[0]), countNonZero(f->materialAlphaMap[0]));
    EXPECT_EQ(back->materialAlphaMap[2], nullptr);
}

TEST_F(TerrainFileTest, VersionThreeFromTheGeneratorSavesBackByteForByte) {
    for (const char* name : {"rough-v3.ter", "column-v3.ter"}) {
        SCOPED_TRACE(name);
        const std::string bytes = fixture(name);
        std::unique_ptr<TerrainFile> f = loadFromBytes(bytes);
        ASSERT_TRUE(f);
        const std::string first = saveToBytes(*f);
        EXPECT_TRUE(first == bytes);
        std::unique_ptr<TerrainFile> again = loadFromBytes(first);
        ASSERT_TRUE(again);
        EXPECT_TRUE(saveToBytes(*again) == first);
    }
}

TEST_F(TerrainFileTest, AllZeroMapLosesItsNameOnSaveAndLaterNamesMoveDown) {
    std::unique_ptr<TerrainFile> f = flatFile(100);
    const char* names[] = {"a", "bb", "ccc"};
    for (U32 k = 0; k < 3; k++) {
        f->materialFileName[k] = StringTable->insert(names[k], true);
        // Slot 1 gets a map but no non-zero sample, which makes saving drop it. Slot 2 is marked
        // at index 200, the value looked for in slot 1 after reloading.
        U8* map = f->getOrMakeAlphaMap(k);
        if (k != 1)
            map[k * 100] = 9;
    }
    const std::string saved = saveToBytes(*f);
    EXPECT_EQ(f->materialFileName[1], nullptr);
    // Name bytes: "a", "", "ccc" and five empty ones; two maps.
    EXPECT_EQ(saved.size(), 1 + 131072 + 65536 + (2 + 1 + 4 + 5) + 2 * 65536 + 8u);
    // The saved bytes still hold an empty name in the middle; it is loading that closes the gap
    // and moves "ccc" with its map from slot 2 to slot 1.
    std::unique_ptr<TerrainFile> back = loadFromBytes(saved);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->materialFileName[0], "a");
    EXPECT_STREQ(back->materialFileName[1], "ccc");
    EXPECT_EQ(back->materialAlphaMap[1][200], 9);
}

TEST_F(TerrainFileTest, TwoNamedMapsAndNoScriptsMake327706Bytes) {
    std::unique_ptr<TerrainFile> f = randomFile(3, 4000);
    f->materialFileName[0] = StringTable->insert("rock", true);
    f->materialFileName[1] = StringTable->insert("grass", true);
    // One non-zero sample keeps a map and its name from being dropped on saving. The names then
    // take 5 + 6 + 6 bytes, the two maps 131072 and the empty scripts 8.
    f->getOrMakeAlphaMap(0)[5] = 1;
    f->getOrMakeAlphaMap(1)[6] = 1;
    EXPECT_EQ(saveToBytes(*f).size(), 327706u);
}

TEST_F(TerrainFileTest, DeviationDamagedFilesFailWithAConsoleErrorInsteadOfLoading) {
    const std::string good = fixture("rough-v3.ter");
    const size_t names = 1 + 131072 + 65536;
    // The names take 29 bytes: a length byte and 11 characters, a length byte and 10 characters,
    // and six empty names. Maps therefore start at 196638 and scripts at 327710.
    const size_t maps = names + 1 + 11 + 1 + 10 + 6;
    const size_t scripts = maps + 2 * 65536;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The cuts fall inside a field or exactly between two. For example, names + 4 leaves a length
    // byte and three of eleven characters.
    std::vector<Case> cases = {
        {"empty", ""},
        {"version 4", std::string(1, '\x04') + good.substr(1)},
        {"version 255", std::string(1, '\xff') + good.substr(1)},
        {"inside the heights", good.substr(0, 1001)},
        {"at the square bytes", good.substr(0, 1 + 131072)},
        {"inside a name", good.substr(0, names + 4)},
        {"inside the second map", good.substr(0, maps + 65536 + 7)},
        {"before the scripts", good.substr(0, scripts)},
        {"inside the texture script", good.substr(0, scripts + 6)},
        {"inside the heightfield script length", good.substr(0, scripts + 4 + 5 + 2)},
    };
    // Script lengths past the end of the data.
    for (U32 length : {6u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::string b = good;
        // The data keeps its size. A length of 6 still fits, but swallows the first byte of the
        // heightfield script's length; that length is then read as 0x68000000, three zero bytes
        // and the 'h' of "hf 2", and runs past the end. In 32 bits, 0xFFFFFFFF plus 4 wraps to 3,
        // so a bounds check must not rely on such a sum.
        std::memcpy(&b[scripts], &length, 4);
        cases.push_back({"script length past the end", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a case that printed nothing could pass on the message left by the one
        // before.
        lines().clear();
        EXPECT_FALSE(loadFromBytes(c.bytes));
        ASSERT_FALSE(lines().empty());
        EXPECT_NE(lines().back().find("Terrain file: "), std::string::npos) << lines().back();
    }
}

TEST_F(TerrainFileTest, FlatFileHasEqualRangesNoDeviancesAndSplitsOnlyOnLevelZeroParity) {
    std::unique_ptr<TerrainFile> f = flatFile(777);
    for (U32 l = 0; l < TerrainLevels; l++) {
        const U32 w = 256 >> l;
        for (U32 y = 0; y < w; y++)
            for (U32 x = 0; x < w; x++) {
                const GridSquare& sq = f->gridMap[l][x + w * y];
                ASSERT_EQ(sq.minHeight, 777);
                ASSERT_EQ(sq.maxHeight, 777);
                const bool split = sq.flags & GridSquare::SplitFlag;
                // On flat ground both diagonals have an error of 0, and a tie is no split, so
                // levels above 0 stay clear. Level 0 alternates like a chessboard: (0, 0) is
                // split, (1, 0) is not.
                ASSERT_EQ(split, l == 0 && ((x ^ y) & 1) == 0) << l << " " << x << " " << y;
            }
    }
    for (const ChunkRecord& c : f->chunkMap)
        for (U16 d : c.heightDeviance)
            ASSERT_EQ(d, 0);
}

// ---------------------------------------------------------------------------------------------
// The grid map against a reference written from the definitions, on random heights

namespace {

// Wraps both coordinates, so sample 256 is sample 0 and the references can walk over the block's
// edge without a special case.
U32 H(const TerrainFile& f, S64 x, S64 y) {
    return f.heightMap[(x & 255) + 256 * (y & 255)];
}

// The truncated distance from sample (i, j) to the plane through three corner points, in doubles.
U32 planeError(const TerrainFile& f, S64 x, S64 y, S64 s, const S64 p[3][2], S64 i, S64 j) {
    double P[3][3];
    for (int k = 0; k < 3; k++) {
        P[k][0] = double(p[k][0]);
        P[k][1] = double(p[k][1]);
        P[k][2] = double(H(f, x + p[k][0], y + p[k][1]));
    }
    const double ux = P[1][0] - P[0][0], uy = P[1][1] - P[0][1], uz = P[1][2] - P[0][2];
    const double vx = P[2][0] - P[0][0], vy = P[2][1] - P[0][1], vz = P[2][2] - P[0][2];
    // The normal is the cross product of two edges. Its nz is -s * s for all four triangles used
    // here, whatever the heights, so the division below is never by zero.
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double z = P[0][2] - (nx * (i - P[0][0]) + ny * (j - P[0][1])) / nz;
    const double e = std::fabs(z - double(H(f, x + i, y + j)));
    (void)s;
    // The small addition keeps a whole-number error that was computed slightly low, such as
    // 2.9999999999, from being truncated to 2.
    return e > 65535.0 ? 65535u : U32(e + 1e-7);
}

// The height range of a square, and its worst error when cut along the diagonal from (0, 0) to (s,
// s), in dev1, or from (0, s) to (s, 0), in dev2.
struct RefSquare {
    U16 lo, hi;
    U32 dev1, dev2;
};

// A and B lie either side of the first diagonal, C and D either side of the second. Both loops
// include s, so a level 2 square takes in 5 by 5 samples.
RefSquare referenceSquare(const TerrainFile& f, U32 level, U32 cx, U32 cy) {
    const S64 s = S64(1) << level, x = cx * s, y = cy * s;
    const S64 A[3][2] = {{0, 0}, {0, s}, {s, s}}, B[3][2] = {{0, 0}, {s, s}, {s, 0}};
    const S64 C[3][2] = {{0, 0}, {0, s}, {s, 0}}, D[3][2] = {{0, s}, {s, s}, {s, 0}};
    RefSquare r{65535, 0, 0, 0};
    for (S64 j = 0; j <= s; j++)
        for (S64 i = 0; i <= s; i++) {
            const U32 h = H(f, x + i, y + j);
            r.lo = std::min<U16>(r.lo, U16(h));
            r.hi = std::max<U16>(r.hi, U16(h));
            const U32 a = planeError(f, x, y, s, A, i, j), b = planeError(f, x, y, s, B, i, j);
            const U32 c = planeError(f, x, y, s, C, i, j), d = planeError(f, x, y, s, D, i, j);
            // Samples with i < j lie in A, those with j < i in B; one on the diagonal belongs to
            // both and counts with the larger error. With s = 4, sample (1, 3) is in A, but on the
            // second diagonal.
            r.dev1 = std::max(r.dev1, i < j ? a : (j < i ? b : std::max(a, b)));
            r.dev2 = std::max(r.dev2, i + j < s ? c : (i + j > s ? d : std::max(c, d)));
        }
    return r;
}

// How far the middle sample lies from the truncated mean of the two ends: ends 3 and 6 give 4, so
// a middle of 5 deviates by 1. Callers pass ends 0, 2 or 4 apart on each axis, so the midpoint
// falls on a sample.
U32 midDev(const TerrainFile& f, S64 x1, S64 y1, S64 x2, S64 y2) {
    const S64 mid = (S64(H(f, x1, y1)) + S64(H(f, x2, y2))) / 2;
    return U32(std::llabs(mid - S64(H(f, (x1 + x2) / 2, (y1 + y2) / 2))));
}

} // namespace

TEST_F(TerrainFileTest, GridMapAndSplitFlagsMatchTheReferenceOnRandomHeights) {
    for (U32 seed : {1u, 2u}) {
        // Small ranges make ties between the two diagonals common; large ones make real choices.
        std::unique_ptr<TerrainFile> f = randomFile(seed, seed == 1 ? 3 : 60000);
        for (S32 level = TerrainLevels - 1; level >= 0; level--) {
            const U32 w = 256u >> level;
            // Every square of the coarse levels; a sample of the fine ones, the last row and column always.
            for (U32 cy = 0; cy < w; cy++)
                for (U32 cx = 0; cx < w; cx++) {
                    // In the last row and column, squares reach sample 256 and wrap to 0: on level
                    // 2, square 63 covers samples 252 to 256.
                    if (level < 3 && !(cx == w - 1 || cy == w - 1 || (cx * 7 + cy * 13) % 29 == 0))
                        continue;
                    const GridSquare& sq = f->gridMap[level][cx + w * cy];
                    const RefSquare r = referenceSquare(*f, U32(level), cx, cy);
                    ASSERT_EQ(sq.minHeight, r.lo) << level << " " << cx << " " << cy;
                    ASSERT_EQ(sq.maxHeight, r.hi);
                    const bool parity = ((cx ^ cy) & 1) == 0;
                    // The flag means that the first diagonal has the strictly smaller error. Level
                    // 0 goes by parity alone, and levels 1 to 3 do so when parity agrees with the
                    // parent's flag. Level 2 square (5, 3) has parity true and parent (2, 1): if
                    // the parent is split, so is the square, whatever its errors; if not, the
                    // errors decide.
                    bool split = r.dev1 < r.dev2;
                    if (level == 0)
                        split = parity;
                    else if (level <= 3) {
                        const GridSquare& parent = f->gridMap[level + 1][(cx >> 1) + (w >> 1) * (cy >> 1)];
                        if (parity == bool(parent.flags & GridSquare::SplitFlag))
                            split = parity;
                    }
                    ASSERT_EQ(bool(sq.flags & GridSquare::SplitFlag), split) << level << " " << cx << " " << cy;
                }
        }
        EXPECT_EQ(f->gridMap[8]->minHeight, *std::min_element(std::begin(f->heightMap), std::end(f->heightMap)));
        EXPECT_EQ(f->gridMap[8]->maxHeight, *std::max_element(std::begin(f->heightMap), std::end(f->heightMap)));
    }
}

TEST_F(TerrainFileTest, ChunkDeviancesMatchTheReferenceAndWrapFrom255ToZero) {
    std::unique_ptr<TerrainFile> f = randomFile(9, 5000);
    // Each deviance starts from the one before, so the values cannot shrink from [0] to [2]: first
    // edges of length 2, then the diagonals of the 2 by 2 cells, then the outer edges at length 4.
    auto check = [&](TerrainFile& file) {
        for (S64 cy = 0; cy < 64; cy++)
            for (S64 cx = 0; cx < 64; cx++) {
                const S64 x = cx * 4, y = cy * 4;
                U32 d0 = 0, d1 = 0, d2 = 0;
                // Taking r as row and then as column covers 12 edges, the chunk's outer ones
                // included.
                for (S64 r = 0; r <= 4; r += 2)
                    for (S64 c = 0; c < 4; c += 2) {
                        d0 = std::max(d0, midDev(file, x + c, y + r, x + c + 2, y + r));
                        d0 = std::max(d0, midDev(file, x + r, y + c, x + r, y + c + 2));
                    }
                d1 = d0;
                for (S64 r = 0; r < 4; r += 2)
                    for (S64 c = 0; c < 4; c += 2) {
                        d1 = std::max(d1, midDev(file, x + c, y + r, x + c + 2, y + r + 2));
                        d1 = std::max(d1, midDev(file, x + c + 2, y + r, x + c, y + r + 2));
                    }
                d2 = std::max({d1, midDev(file, x, y, x + 4, y), midDev(file, x, y + 4, x + 4, y + 4),
                               midDev(file, x, y, x, y + 4), midDev(file, x + 4, y, x + 4, y + 4)});
                const ChunkRecord& rec = file.chunkMap[cx + 64 * cy];
                ASSERT_EQ(rec.heightDeviance[0], d0) << cx << " " << cy;
                ASSERT_EQ(rec.heightDeviance[1], d1);
                ASSERT_EQ(rec.heightDeviance[2], d2);
            }
    };
    check(*f);
    // A flat block with one high sample in column 0: the last chunk column sees it through the wrap.
    std::unique_ptr<TerrainFile> g = flatFile(1000);
    g->heightMap[0 + 256 * 10] = 3000;
    g->buildGridMap();
    check(*g);
    // Chunk (63, 2) covers columns 252 to 256 and rows 8 to 12, so the raised sample is the middle
    // of its far edge: a mean of 1000 against 3000 deviates by 2000. Chunk 62 ends at column 252.
    EXPECT_GT(g->chunkMap[63 + 64 * 2].heightDeviance[2], 0);
    EXPECT_EQ(g->chunkMap[62 + 64 * 2].heightDeviance[2], 0);
    // Level-0 square 255 of row 10 spans samples 255 and 0.
    EXPECT_EQ(g->gridMap[0][255 + 256 * 10].maxHeight, 3000);
    EXPECT_EQ(g->gridMap[0][255 + 256 * 9].maxHeight, 3000);
}

TEST_F(TerrainFileTest, MaterialBitsMarkSquaresWithAlphaAtAnyCornerAndLevelOneGathersThem) {
    std::unique_ptr<TerrainFile> f = flatFile(0);
    std::mt19937 rng(4);
    for (U32 k : {0u, 3u, 7u}) {
        U8* map = f->getOrMakeAlphaMap(k);
        for (int n = 0; n < 300; n++)
            map[rng() % kCount] = U8(1 + rng() % 255);
    }
    f->getOrMakeAlphaMap(0)[0] = 50; // corner of squares 255 across the wrap
    f->buildGridMap();
    for (U32 y = 0; y < 256; y++)
        for (U32 x = 0; x < 256; x++) {
            // Slot k owns bit 8 << k, so slots 0, 3 and 7 give 8, 64 and 1024; slots without a map
            // add nothing.
            U16 want = 0;
            for (U32 k = 0; k < 8; k++) {
                const U8* m = f->materialAlphaMap[k];
                if (m && (m[terrainIndex(x, y)] || m[terrainIndex(x + 1, y)] || m[terrainIndex(x, y + 1)] ||
                          m[terrainIndex(x + 1, y + 1)]))
                    want |= U16(8u << k);
            }
            ASSERT_EQ(f->gridMap[0][x + 256 * y].flags & GridSquare::MaterialFlags, want) << x << " " << y;
        }
    EXPECT_TRUE(f->gridMap[0][255 + 256 * 255].flags & 8);
    for (U32 y = 0; y < 128; y++)
        for (U32 x = 0; x < 128; x++) {
            U16 want = 0;
            // The low bit of d steps in x, the high bit in y: level 1 square (5, 3) gathers (10,
            // 6), (11, 6), (10, 7) and (11, 7).
            for (U32 d = 0; d < 4; d++)
                want |=
                    f->gridMap[0][terrainIndex(2 * x + (d & 1), 2 * y + (d >> 1))].flags & GridSquare::MaterialFlags;
            ASSERT_EQ(f->gridMap[1][x + 128 * y].flags & GridSquare::MaterialFlags, want);
            ASSERT_EQ(f->flagMap[x + 128 * y], f->gridMap[1][x + 128 * y].flags);
        }
    // Sample 0 has alpha, yet the level 2 square over it has no material bits: they are not
    // gathered further up.
    EXPECT_EQ(f->gridMap[2][0].flags & GridSquare::MaterialFlags, 0);
}
