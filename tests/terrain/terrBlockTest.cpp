// The terrain block: adding, holes, replication, materials and editing.
#include <random>

#include <zlib.h>

#include "collision/collision.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/materialPropertyMap.h"
#include "net/netConnection.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "terrainTestSupport.h"

using namespace terraintest;

namespace {

// The client half of a block, as a connection creates it.
class GhostTerrainBlock : public TerrainBlock {
public:
    // IsGhost has to be set before registerObject, which then takes the client path: in the tests
    // below a missing file reaches NetConnection's last error for a ghost, while a server block
    // leaves that error empty.
    GhostTerrainBlock() { mNetFlags |= IsGhost; }
};

class TerrainBlockTest : public TerrainTest {
protected:
    // Puts terrains/a.ter on disc for the tests and clears the last network error, which is static
    // and would otherwise carry over from an earlier test.
    void SetUp() override {
        TerrainTest::SetUp();
        std::unique_ptr<TerrainFile> f = randomFile(21, 3000);
        putOnDisc("terrains/a.ter", *f);
        NetConnection::setLastError("%s", "");
    }
    bool isEmpty(TerrainBlock* b, U32 square) { return b->materialMap[square].flags & SquareMaterial::SquareEmpty; }
    // Returns the holes in ascending square number (x + 256 * y), so the result compares directly
    // with a sorted list.
    std::vector<U32> emptySquares(TerrainBlock* b) {
        std::vector<U32> out;
        for (U32 i = 0; i < 65536; i++)
            if (isEmpty(b, i))
                out.push_back(i);
        return out;
    }
};

} // namespace

TEST_F(TerrainBlockTest, AddingPlacesTheBlockAroundTheOriginAndSharesTheFile) {
    TerrainBlock* a = addBlock("terrains/a.ter", 8);
    ASSERT_TRUE(a);
    // Half of 256 squares of 8 units is 1024, so the block is centred on the origin; with size 2
    // the corner is at -256.
    EXPECT_EQ(a->getPosition(), Point3F(-1024, -1024, 0));
    EXPECT_TRUE(a->isGlobalBounds());
    EXPECT_EQ(a->getTypeMask(), (1u << 0) | (1u << 2) | (1u << 26) | (1u << 28));
    EXPECT_TRUE(a->isGhostable());
    EXPECT_TRUE(a->isScopeAlways());
    // The CRC of the file's bytes, as an independent CRC-32 gives it (complemented: no final inversion).
    const std::string bytes = readHostFile(discPath("terrains/a.ter"));
    EXPECT_EQ(a->crc, ~U32(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()))));
    TerrainBlock* b = addBlock("terrains/a.ter", 2);
    ASSERT_TRUE(b);
    // The file is shared by pointer, while square size and position belong to the block: the two
    // blocks differ in both.
    EXPECT_EQ(a->file(), b->file());
    EXPECT_EQ(b->getPosition(), Point3F(-256, -256, 0));
}

TEST_F(TerrainBlockTest, MissingFileFailsTheAddAndDeviationSoDoesASquareSizeOutsideOneTo65536) {
    EXPECT_FALSE(addBlock("terrains/none.ter"));
    EXPECT_STREQ(NetConnection::getLastError(), "");
    GhostTerrainBlock* ghost = new GhostTerrainBlock;
    ghost->terrainFileName = StringTable->insert("terrains/none.ter");
    EXPECT_FALSE(ghost->registerObject());
    // The failed registerObject leaves the ghost outside the simulation, so it is freed with
    // delete; registered blocks go through deleteObject.
    delete ghost;
    EXPECT_STREQ(NetConnection::getLastError(),
                 "You are missing a file needed to play this mission: terrains/none.ter");
    // Above 2^16 the renderer's 32-bit products of grid coordinates and square size overflow.
    for (S32 size : {0, -8, 65537, 1 << 24}) {
        lines().clear();
        EXPECT_FALSE(addBlock("terrains/a.ter", size));
        ASSERT_FALSE(lines().empty());
        EXPECT_NE(lines().back().find("square size"), std::string::npos);
    }
}

// A terrain file stays loaded while a block uses it and leaves memory with its last block, so a
// session that goes through many terrains holds only those in use.
TEST_F(TerrainBlockTest, TheFileLeavesMemoryWithItsLastBlock) {
    std::unique_ptr<TerrainFile> other = randomFile(22, 3000);
    putOnDisc("terrains/b.ter", *other);
    TerrainBlock* a = addBlock("terrains/a.ter");
    TerrainBlock* b = addBlock("terrains/a.ter");
    ASSERT_TRUE(a && b);
    // The resource entry outlives the data it stands for: the same pointer is asked before and
    // after the file is unloaded.
    ResourceObject* entry = ResourceManager->find("terrains/a.ter");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isLoaded());
    a->deleteObject();
    EXPECT_TRUE(entry->isLoaded());
    RayInfo info;
    // The cast reads heights through the remaining block, which shows that the file is usable and
    // not just marked as loaded.
    EXPECT_TRUE(b->castRay(Point3F(5, 5, 1000), Point3F(5, 5, -10), &info));
    b->deleteObject();
    EXPECT_FALSE(entry->isLoaded());
    // Forty terrains one after the other: none stays behind its block.
    for (U32 i = 0; i < 40; ++i) {
        TerrainBlock* next = addBlock(i % 2 ? "terrains/a.ter" : "terrains/b.ter");
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->castRay(Point3F(5, 5, 1000), Point3F(5, 5, -10), &info));
        next->deleteObject();
    }
    for (const char* name : {"terrains/a.ter", "terrains/b.ter"})
        EXPECT_FALSE(ResourceManager->find(name)->isLoaded()) << name;
}

TEST_F(TerrainBlockTest, ClientWithAnotherFileCrcFailsWithTheExactError) {
    TerrainBlock* server = addBlock("terrains/a.ter");
    ASSERT_TRUE(server);
    for (bool same : {true, false}) {
        NetConnection::setLastError("%s", "");
        GhostTerrainBlock* ghost = new GhostTerrainBlock;
        ghost->terrainFileName = server->terrainFileName;
        // Flipping one bit gives a CRC that is certain to differ from the server's.
        ghost->crc = same ? server->crc : server->crc ^ 1;
        const bool added = ghost->registerObject();
        EXPECT_EQ(added, same);
        if (added) {
            EXPECT_TRUE(ghost->lightMap);
            // Two light map texels per square: 2 * 256 = 512.
            EXPECT_EQ(ghost->lightMap->getWidth(), 512u);
            ghost->deleteObject();
        } else {
            delete ghost;
            EXPECT_STREQ(NetConnection::getLastError(),
                         "Your terrain file doesn't match the version that is running on the server.");
        }
    }
}

TEST_F(TerrainBlockTest, EmptySquareRunsMarkTheirSquaresAndDeviationABadRunChangesNothing) {
    struct Case {
        std::vector<S32> runs;
        bool ok;
        std::vector<U32> empty;
    };
    // A run holds its length in the high 16 bits and its first square in the low 16, so (3 << 16)
    // | 5 covers 5, 6 and 7. A run may end on square 65535 but not pass it: length 2 from 65535 is
    // refused. Length 0 is accepted and marks nothing.
    const Case cases[] = {
        {{(3 << 16) | 5}, true, {5, 6, 7}},
        {{(1 << 16) | 65535}, true, {65535}},
        {{(2 << 16) | 65535}, false, {}},
        {{(2 << 16) | 0, (1 << 16) | 300}, true, {0, 1, 300}},
        {{(0 << 16) | 9}, true, {}},
        // The good run before the bad one is not applied either.
        {{(1 << 16) | 9, S32(0xFFFF0000u | 2)}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runs.front());
        lines().clear();
        TerrainBlock* b = addBlock("terrains/a.ter", 8, c.runs);
        EXPECT_EQ(b != nullptr, c.ok);
        if (!c.ok) {
            ASSERT_FALSE(lines().empty());
            EXPECT_EQ(lines().back(), "TerrainBlock::unpackEmpties: invalid entry.");
            // A bad list on a block already added leaves its holes as they were.
            TerrainBlock* good = addBlock("terrains/a.ter", 8, {(3 << 16) | 5});
            ASSERT_TRUE(good);
            // The runs are replaced directly and unpacked by hand; the flags must still show the
            // list given when the block was added.
            good->emptySquareRuns.clear();
            for (S32 r : c.runs)
                good->emptySquareRuns.push_back(r);
            EXPECT_FALSE(good->unpackEmptySquares());
            EXPECT_EQ(emptySquares(good), (std::vector<U32>{5, 6, 7}));
            good->deleteObject();
            continue;
        }
        ASSERT_TRUE(b);
        EXPECT_EQ(emptySquares(b), c.empty);
        // Chunk bits and the grid's empty flags follow.
        for (U32 sq : c.empty) {
            // Square 300 gives x = 44, y = 1: chunk 11 of row 0, and bit 1 * 4 + 0 = 4 in that
            // chunk's 16-bit mask.
            const U32 x = sq & 255, y = sq >> 8;
            EXPECT_TRUE(b->chunkMap[(x >> 2) + 64 * (y >> 2)].emptyFlags & (1u << ((y & 3) * 4 + (x & 3))));
            EXPECT_TRUE(b->findSquare(0, x, y)->flags & GridSquare::EmptyFlag);
        }
        b->deleteObject();
    }
}

TEST_F(TerrainBlockTest, EmptyFlagsOfCoarseLevelsNeedEveryInsideSquareEmpty) {
    // Squares 0-3 of rows 0-3: one chunk, one level-2 square.
    std::vector<S32> runs;
    // Runs of four from squares 0, 256, 512 and 768 clear a 4 x 4 area, which fills the 16 bits of
    // chunk 0.
    for (S32 y = 0; y < 4; y++)
        runs.push_back((4 << 16) | (y * 256));
    TerrainBlock* b = addBlock("terrains/a.ter", 8, runs);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->chunkMap[0].emptyFlags, 0xFFFF);
    EXPECT_TRUE(b->findSquare(1, 0, 0)->flags & GridSquare::EmptyFlag);
    EXPECT_TRUE(b->findSquare(2, 0, 0)->flags & GridSquare::EmptyFlag);
    // A level-3 square spans 8 x 8 squares and just 16 of the 64 are holes; the level-2 square
    // starting at x = 4 has none.
    EXPECT_FALSE(b->findSquare(3, 0, 0)->flags & GridSquare::EmptyFlag);
    EXPECT_FALSE(b->findSquare(2, 4, 0)->flags & GridSquare::EmptyFlag);
}

TEST_F(TerrainBlockTest, PackingFindsMaximalRunsAndKeepsAtMostAHundred) {
    TerrainBlock* b = addBlock("terrains/a.ter", 8, {(2 << 16) | 0, (1 << 16) | 65535});
    ASSERT_TRUE(b);
    // Packing rebuilds emptySquareRuns from the flags in ascending order. Squares 65535 and 0 stay
    // separate runs, as a run does not wrap.
    b->packEmptySquares();
    ASSERT_EQ(b->emptySquareRuns.size(), 2u);
    EXPECT_EQ(b->emptySquareRuns[0], (2 << 16) | 0);
    EXPECT_EQ(b->emptySquareRuns[1], (1 << 16) | 65535);

    for (U32 i = 0; i < 65536; i++)
        b->materialMap[i].flags &= ~SquareMaterial::SquareEmpty;
    // Holes ten squares apart cannot join, so 103 holes make 103 runs. The first hundred are kept,
    // and the last of them starts at 99 * 10 = 990.
    for (U32 r = 0; r < 103; r++)
        b->materialMap[r * 10].flags |= SquareMaterial::SquareEmpty;
    lines().clear();
    b->packEmptySquares();
    EXPECT_EQ(b->emptySquareRuns.size(), 100u);
    EXPECT_EQ(b->emptySquareRuns[99], (1 << 16) | 990);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], "TerrainBlock::packEmptySquares: More than 100 run pairs encountered.  Extras will not "
                          "persist.");
    // Packing and unpacking again gives the same holes (within the hundred kept).
    b->unpackEmptySquares();
    // Unpacking replaces the flags instead of adding to them: the three holes whose runs were
    // dropped are gone from the map.
    EXPECT_EQ(emptySquares(b).size(), 100u);
}

namespace {

// Writing and reading share one buffer: a test fills the stream, sets the position back to 0 and
// reads the same bits. data comes before stream because members are built in that order.
struct Packet {
    U8 data[4096] = {};
    BitStream stream{data, sizeof(data)};
};

} // namespace

TEST_F(TerrainBlockTest, FullAndRunsUpdatesReplicateTheFields) {
    TerrainBlock* server = addBlock("terrains/a.ter", 4, {(3 << 16) | 5});
    ASSERT_TRUE(server);
    server->tile = false;
    server->bumpScale = 2.5f;
    server->bumpOffset = 0.25f;
    server->zeroBumpScale = 3;
    Packet p;
    server->packUpdate(nullptr, TerrainBlock::InitMask, &p.stream);
    p.stream.setCurPos(0);
    GhostTerrainBlock* ghost = new GhostTerrainBlock;
    // The ghost is filled before registerObject, which needs the file name, CRC and runs from the
    // update to load the file and mark the holes.
    ghost->unpackUpdate(nullptr, &p.stream);
    EXPECT_TRUE(p.stream.isValid());
    EXPECT_EQ(ghost->crc, server->crc);
    EXPECT_FALSE(ghost->tile);
    EXPECT_STREQ(ghost->terrainFileName, "terrains/a.ter");
    EXPECT_EQ(ghost->bumpScale, 2.5f);
    EXPECT_EQ(ghost->bumpOffset, 0.25f);
    EXPECT_EQ(ghost->zeroBumpScale, 3);
    EXPECT_EQ(ghost->squareSize, 4);
    ASSERT_EQ(ghost->emptySquareRuns.size(), 1u);
    EXPECT_EQ(ghost->emptySquareRuns[0], (3 << 16) | 5);
    // No detail or bump names: no texture handles.
    EXPECT_FALSE(ghost->detailTextureHandle);
    EXPECT_FALSE(ghost->bumpTextureHandle);
    EXPECT_FALSE(ghost->bumpTextureHandleB);
    ASSERT_TRUE(ghost->registerObject());
    EXPECT_EQ(emptySquares(ghost), (std::vector<U32>{5, 6, 7}));

    // A runs update: the server's new holes reach the client copy.
    server->materialMap[9].flags |= SquareMaterial::SquareEmpty;
    // The runs are what travels, so they are rebuilt from the flags before packing. Square 8 is
    // still solid, which keeps 5 to 7 and 9 as two runs.
    server->packEmptySquares();
    Packet q;
    server->packUpdate(nullptr, TerrainBlock::EmptyMask, &q.stream);
    q.stream.setCurPos(0);
    ghost->unpackUpdate(nullptr, &q.stream);
    // Both halves share the file, so the squares are the same; the runs arrived.
    ASSERT_EQ(ghost->emptySquareRuns.size(), 2u);
    EXPECT_EQ(ghost->emptySquareRuns[1], (1 << 16) | 9);

    // Nothing dirty: just the two clear flags.
    Packet r;
    server->packUpdate(nullptr, 0, &r.stream);
    EXPECT_EQ(r.stream.getCurPos(), 2);
    ghost->deleteObject();
}

namespace {

// A full update of a block of `size` square size, its names "x" and no runs.
void fullUpdateOfSquareSize(BitStream& s, S32 size) {
    s.writeFlag(true);
    // Fields follow the order unpackUpdate reads them in. The CRC of 7 differs from the ghost's 0,
    // so an update applied halfway shows.
    s.write(U32(7));
    s.writeFlag(true);
    for (int i = 0; i < 3; i++)
        s.writeString("x");
    s.write(1.0f);
    s.write(1.0f);
    s.write(S32(8));
    s.write(size);
    s.write(U32(0));
}

} // namespace

TEST_F(TerrainBlockTest, DeviationBadUpdatesAreRefusedAndChangeNothing) {
    // One ghost serves the four cases, so a change left by one refused update would also fail the
    // next.
    GhostTerrainBlock ghost;
    ghost.emptySquareRuns.push_back((3 << 16) | 5);
    struct Case {
        const char* what;
        std::function<void(BitStream&)> write;
        const char* error;
    };
    // A count of 0x40000000 runs of 4 bytes is 2^32 bytes, which wraps to 0 in 32-bit arithmetic,
    // so the count itself has to be checked against the packet. A run past the last square is
    // refused without setting a network error.
    const Case cases[] = {
        {"runs count past the packet",
         [](BitStream& s) {
             s.writeFlag(false);
             s.writeFlag(true);
             s.write(U32(0x40000000));
         },
         "Invalid terrain update."},
        {"run past the last square",
         [](BitStream& s) {
             s.writeFlag(false);
             s.writeFlag(true);
             s.write(U32(1));
             s.write(S32((2 << 16) | 65535));
         },
         ""},
        {"square size 0", [](BitStream& s) { fullUpdateOfSquareSize(s, 0); }, "Invalid terrain square size 0."},
        // 2^24: the renderer's 32-bit grid products overflow.
        {"square size 2^24", [](BitStream& s) { fullUpdateOfSquareSize(s, 1 << 24); },
         "Invalid terrain square size 16777216."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetConnection::setLastError("%s", "");
        Packet p;
        c.write(p.stream);
        p.stream.setCurPos(0);
        ghost.unpackUpdate(nullptr, &p.stream);
        EXPECT_STREQ(NetConnection::getLastError(), c.error);
        ASSERT_EQ(ghost.emptySquareRuns.size(), 1u);
        EXPECT_EQ(ghost.emptySquareRuns[0], (3 << 16) | 5);
        EXPECT_EQ(ghost.squareSize, 8);
        EXPECT_EQ(ghost.crc, 0u);
    }
}

TEST_F(TerrainBlockTest, NonPositiveBumpScaleIsCorrectedWhenAFullUpdateIsWritten) {
    TerrainBlock* server = addBlock("terrains/a.ter");
    ASSERT_TRUE(server);
    server->bumpScale = 0;
    lines().clear();
    Packet p;
    server->packUpdate(nullptr, TerrainBlock::InitMask, &p.stream);
    // The correction is written back to the server's own field, not just into the packet.
    EXPECT_EQ(server->bumpScale, 0.0001f);
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0], "Bump scale cannot be less than or equal to 0.  Setting to 0.0001.");
}

TEST_F(TerrainBlockTest, MaterialPropertyIndicesComeFromTheLastPartOfTheName) {
    MaterialPropertyMap* map = new MaterialPropertyMap;
    ASSERT_TRUE(map->registerObject("MaterialPropertyMap"));
    // "dirt/grass" and "terrain.mud" are decoys: a lookup that kept the folder or the prefix would
    // find them instead of the short names.
    for (const char* name : {"grass", "dirt/grass", "mud", "terrain.mud"}) {
        const char* argv[] = {name};
        map->addMapping(1, argv);
    }
    std::unique_ptr<TerrainFile> f = flatFile(10);
    const char* names[] = {"terrain.lush/grass", "mud", "terrain.mud", "Terrain.mud"};
    for (U32 k = 0; k < 4; k++) {
        f->materialFileName[k] = StringTable->insert(names[k], true);
        // A single non-zero sample gives the slot an alpha map; saving drops the names of slots
        // without one.
        f->getOrMakeAlphaMap(k)[k] = 1;
    }
    putOnDisc("terrains/m.ter", *f);
    TerrainBlock* b = addBlock("terrains/m.ter");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->materialPropertyIndex[0], map->getIndexFromName("grass"));
    EXPECT_EQ(b->materialPropertyIndex[1], map->getIndexFromName("mud"));
    EXPECT_EQ(b->materialPropertyIndex[2], map->getIndexFromName("mud"));
    // "terrain." is cut with case: "Terrain.mud" is looked up whole.
    EXPECT_EQ(b->materialPropertyIndex[3], map->getIndexFromName("Terrain.mud"));
    EXPECT_EQ(b->materialPropertyIndex[4], -1);
    EXPECT_NE(b->materialPropertyIndex[0], -1);

    // The strongest material at the nearest sample, the lower slot on ties.
    U8 alphas[8] = {10, 200, 0, 0, 200, 0, 0, 0};
    b->getMaterialAlphaMap(4);
    b->setMaterialAlpha(Point2I(3, 7), alphas);
    const Point3F origin = b->getPosition();
    // The offsets are 27.9 and 52.1 units, or 3.49 and 6.51 squares, so rounding gives sample (3,
    // 7). Slots 1 and 4 tie at 200 there and the lower one wins.
    EXPECT_EQ(b->getTerrainMapIndex(origin + Point3F(3 * 8 + 3.9f, 7 * 8 - 3.9f, 0)), b->materialPropertyIndex[1]);
    U8 back[8];
    // Coordinates wrap at 256: (259, -249) reads sample (3, 7) again.
    b->getMaterialAlpha(Point2I(3 + 256, 7 - 256), back);
    EXPECT_EQ(back[1], 200);
    EXPECT_EQ(back[5], 0);
    map->deleteObject();
    // Without the map no index is known.
    EXPECT_EQ(b->getTerrainMapIndex(origin + Point3F(3 * 8 + 3.9f, 7 * 8 - 3.9f, 0)), -1);
}

TEST_F(TerrainBlockTest, AlphaIndexFindsNamesWithoutCaseAndFillsTheFirstFreeSlot) {
    std::unique_ptr<TerrainFile> f = flatFile(10);
    f->materialFileName[0] = StringTable->insert("Rock", true);
    f->materialFileName[3] = StringTable->insert("Sand", true);
    putOnDisc("terrains/s.ter", *f);
    TerrainBlock* b = addBlock("terrains/s.ter");
    ASSERT_TRUE(b);
    // Saving dropped the names without maps; set them again in memory.
    b->materialFileName[0] = StringTable->insert("Rock", true);
    b->materialFileName[3] = StringTable->insert("Sand", true);
    EXPECT_EQ(b->getMaterialAlphaIndex("sAnD"), 3);
    EXPECT_EQ(b->materialFileName[1], nullptr);
    // An unknown name claims the lowest free slot and gets an alpha map; the lookup of "sAnD"
    // above claimed nothing.
    EXPECT_EQ(b->getMaterialAlphaIndex("snow"), 1);
    ASSERT_TRUE(b->file()->materialAlphaMap[1]);
    EXPECT_STREQ(b->materialFileName[1], "snow");
    // Rock, snow and Sand hold slots 0, 1 and 3; five more names fill 2, 4, 5, 6 and 7, so the
    // next finds no room among the eight.
    for (const char* n : {"a", "b", "c", "d", "e"})
        b->getMaterialAlphaIndex(n);
    EXPECT_EQ(b->getMaterialAlphaIndex("one too many"), -1);
}

TEST_F(TerrainBlockTest, HeightEditsFollowedByAGridUpdateMatchAFullRebuild) {
    TerrainBlock* b = addBlock("terrains/a.ter");
    ASSERT_TRUE(b);
    std::mt19937 rng(5);
    // An edit across the wrap corner as well as one inside.
    for (Point2I at : {Point2I(100, 37), Point2I(254, 255)}) {
        for (S32 dy = 0; dy < 5; dy++)
            for (S32 dx = 0; dx < 5; dx++)
                b->setHeight(Point2I(at.x + dx, at.y + dy), F32(rng() % 60000) / 32.0f);
        b->updateGrid(at, Point2I(at.x + 4, at.y + 4));
    }
    // Heights are stored in 1/32 units and cut down, not rounded: 10.99 * 32 = 351.68 becomes 351.
    // Index 257 is sample (1, 1).
    b->setHeight(Point2I(1, 1), 10.99f);
    EXPECT_EQ(b->heightMap[257], 351);
    b->updateGrid(Point2I(1, 1), Point2I(1, 1));
    // The reference takes just the heights and builds its grid from nothing, so a square that
    // updateGrid missed differs from it.
    TerrainFile copy;
    std::copy(std::begin(b->file()->heightMap), std::end(b->file()->heightMap), copy.heightMap);
    copy.buildGridMap();
    for (U32 i = 0; i < TerrainGridSquareCount; i++) {
        ASSERT_EQ(b->file()->gridSquares[i].minHeight, copy.gridSquares[i].minHeight) << i;
        ASSERT_EQ(b->file()->gridSquares[i].maxHeight, copy.gridSquares[i].maxHeight) << i;
    }
    for (U32 i = 0; i < TerrainChunkCount; i++)
        for (U32 k = 0; k < 3; k++)
            ASSERT_EQ(b->chunkMap[i].heightDeviance[k], copy.chunkMap[i].heightDeviance[k]) << i;
}

TEST_F(TerrainBlockTest, AlphaEditsKeepAtMostFourMaterialsPerSquareDroppingTheWeakest) {
    TerrainBlock* b = addBlock("terrains/a.ter");
    ASSERT_TRUE(b);
    // Five slots present on square (10, 10); slot 2 has the smallest corner sum.
    const U8 strength[5] = {90, 80, 5, 70, 60};
    // Two opposite corners of the square get the same weight, so slot 2 sums to 10 against at
    // least 120 for the others.
    for (U32 k = 0; k < 5; k++) {
        U8* map = b->getMaterialAlphaMap(k);
        map[terrainIndex(10, 10)] = strength[k];
        map[terrainIndex(11, 11)] = strength[k];
    }
    b->updateGridMaterials(Point2I(10, 10), Point2I(10, 10));
    EXPECT_EQ(b->file()->materialAlphaMap[2][terrainIndex(10, 10)], 0);
    EXPECT_EQ(b->file()->materialAlphaMap[2][terrainIndex(11, 11)], 0);
    // Slot k has bit 8 << k, so slots 0, 1, 3 and 4 give 8, 16, 64 and 128, and the 32 of slot 2
    // is absent. The level-1 square above carries slot 3's bit too.
    EXPECT_EQ(b->findSquare(0, 10, 10)->flags & GridSquare::MaterialFlags, (8 | 16 | 64 | 128) << 0);
    EXPECT_TRUE(b->findSquare(1, 10, 10)->flags & (8 << 3));
    // The stronger materials keep their weights.
    EXPECT_EQ(b->file()->materialAlphaMap[0][terrainIndex(10, 10)], 90);
}

TEST_F(TerrainBlockTest, ScriptTextsAreStoredOnTheSharedFile) {
    TerrainBlock* b = addBlock("terrains/a.ter");
    ASSERT_TRUE(b);
    b->assignName("Terrain");
    Con::evaluate("Terrain.setTextureScript(\"tex a\"); Terrain.setHeightfieldScript(\"hf b\");");
    EXPECT_STREQ(b->file()->getTextureScript(), "tex a");
    EXPECT_STREQ(Con::evaluate("return Terrain.getHeightfieldScript();"), "hf b");
    EXPECT_STREQ(Con::evaluate("return Terrain.getSquareSize();"), "8");
}

TEST_F(TerrainBlockTest, ClientCopyLoadsItsTexturesAndFollowsTextureEvents) {
    TerrainBlock* server = addBlock("terrains/a.ter");
    ASSERT_TRUE(server);
    // A lambda without captures can reach just static variables; the reset below covers repeated
    // runs in one process.
    static U32 flushes;
    flushes = 0;
    TerrainBlock::smFlushCache = [] { flushes++; };
    GhostTerrainBlock* ghost = new GhostTerrainBlock;
    ghost->terrainFileName = server->terrainFileName;
    ghost->crc = server->crc;
    ghost->bumpTextureName = StringTable->insert("textures/noBump");
    lines().clear();
    ASSERT_TRUE(ghost->registerObject());
    // A missing bump texture is reported; the block is added without it.
    EXPECT_NE(std::find(lines().begin(), lines().end(), "Error: missing bump map texture\ntextures/noBump"),
              lines().end());
    EXPECT_FALSE(ghost->bumpTextureHandle);
    EXPECT_FALSE(ghost->bumpTextureHandleB);
    EXPECT_EQ(ghost->vertexBuffer, -1);
    const U32 before = flushes;
    TextureManager::postTextureEvent(TextureManager::ZombifyEvent);
    EXPECT_EQ(flushes, before + 1);
    ghost->deleteObject();
    // After deleteObject the event must no longer reach the block, so the count stands still.
    const U32 afterRemove = flushes;
    TextureManager::postTextureEvent(TextureManager::ZombifyEvent);
    EXPECT_EQ(flushes, afterRemove);
    // The hook is static and would otherwise call into this test's lambda from later tests.
    TerrainBlock::smFlushCache = nullptr;
}

TEST_F(TerrainBlockTest, TweakingAMaterialBitmapEvensOutBothSeamsInAllButTheFourSmallestLevels) {
    GBitmap bmp(64, 64, true, GBitmap::RGB);
    ASSERT_EQ(bmp.levelCount, 7u);
    std::mt19937 rng(3);
    for (U32 l = 0; l < bmp.levelCount; l++)
        for (U32 i = 0; i < bmp.getLevelBytes(l); i++)
            bmp.getWritableBits(l)[i] = U8(rng());
    // Taken before the two texels below are set; comparisons with it look at untouched levels and
    // at texel (2, 3).
    GBitmap before(bmp);
    // Texel (62, 10) and (63, 10) of level 0 first meet in the row pass of the seam at 0.
    bmp.getAddress(63, 10)[0] = 3;
    bmp.getAddress(0, 10)[0] = 6;
    TerrainBlock::tweakTerrainBmp(&bmp);
    EXPECT_EQ(bmp.getAddress(63, 10)[0], bmp.getAddress(0, 10)[0]);
    for (U32 l = 0; l < bmp.levelCount; l++) {
        const U32 v = bmp.getWidth(l);
        // With 7 levels this holds from l = 3 on: sizes 8, 4, 2 and 1 must stay as they were,
        // while 64, 32 and 16 are blended.
        if (l + 5 > bmp.levelCount) {
            EXPECT_EQ(std::memcmp(bmp.getBits(l), before.getBits(l), bmp.getLevelBytes(l)), 0) << l;
            continue;
        }
        // The seams lie at the edge and in the middle: at size 64 the pairs are 63/0 and 31/32,
        // checked as columns and as rows.
        for (U32 p : {0u, v / 2})
            for (U32 i = 0; i < v; i++)
                for (U32 c = 0; c < 3; c++) {
                    EXPECT_EQ(bmp.getAddress((p + v - 1) % v, i, l)[c], bmp.getAddress(p, i, l)[c]);
                    EXPECT_EQ(bmp.getAddress(i, (p + v - 1) % v, l)[c], bmp.getAddress(i, p, l)[c]);
                }
        // Texels away from the seams are untouched.
        EXPECT_EQ(std::memcmp(bmp.getAddress(2, 3, l), before.getAddress(2, 3, l), 3), 0);
    }
    // The first blend of the pair (3, 6) at row 10 gives 1 + 3 + 0 = 4; only the column pass
    // at rows 63/0 and 31/32 touches row 10 again, and it does not.
    EXPECT_EQ(bmp.getAddress(0, 10)[0], 4);
    // Formats other than 3 bytes a texel are left alone.
    GBitmap rgba(16, 16, true, GBitmap::RGBA);
    GBitmap rgbaBefore(rgba);
    TerrainBlock::tweakTerrainBmp(&rgba);
    EXPECT_EQ(std::memcmp(rgba.getBits(), rgbaBefore.getBits(), rgba.getLevelBytes(0)), 0);
}
