// Shape files: every version of one description loads to the same shape, writes back, and
// damaged files fail cleanly.
#include "shapeTestUtil.h"

#include "core/memStream.h"
#include "gfx/gBitmap.h"
#include "ts/tsMaterialList.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

using namespace shapetest;

namespace {

class ShapeFile : public ::testing::Test {
protected:
    void SetUp() override { mountFixtures(); }
};

TEST_F(ShapeFile, EveryVersionLoadsThroughTheResourceManagerToTheSameShape) {
    TSShape* ref = load("sample-v25.dts");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->readVersion, 25);
    EXPECT_EQ(ref->exporterVersion, 124);
    for (int v : {24, 22, 21, 19, 18}) {
        SCOPED_TRACE("version " + std::to_string(v));
        std::string name = "sample-v" + std::to_string(v) + ".dts";
        TSShape* shape = load(name.c_str());
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->readVersion, v);
        expectSameShape(*ref, *shape, v < 19);
    }
}

TEST_F(ShapeFile, OldFilesGetTheirGroundFramesMovedOutOfTheNodeKeys) {
    TSShape* ref = load("ground-v25.dts");
    ASSERT_TRUE(ref);
    ASSERT_EQ(ref->groundTranslations.size(), 5u);
    EXPECT_EQ(ref->groundTranslations[1], Point3F(0, 1, 0));
    EXPECT_EQ(load("ground-v24.dts") != nullptr, true);
    expectSameShape(*ref, *load("ground-v24.dts"));
    for (const char* file : {"ground-v21.dts", "ground-v19.dts", "ground-v18.dts"}) {
        SCOPED_TRACE(file);
        TSShape* old = load(file);
        ASSERT_TRUE(old);
        // The ground frames stay behind the node keys as well; everything else is the same.
        EXPECT_EQ(old->nodeRotations.size(), ref->nodeRotations.size() + 5);
        old->nodeRotations.resize(ref->nodeRotations.size());
        old->nodeTranslations.resize(ref->nodeTranslations.size());
        expectSameShape(*ref, *old, std::string(file) == "ground-v18.dts");
    }
}

TEST_F(ShapeFile, ReadWriteReadGivesTheSameShapeAndStableBytes) {
    for (const char* file : {"sample-v25.dts", "sample-v21.dts", "sample-v18.dts", "ground-v21.dts"}) {
        SCOPED_TRACE(file);
        TSShape* shape = load(file);
        ASSERT_TRUE(shape);
        std::string once = writeBytes(*shape);
        std::unique_ptr<TSShape> again(readBytes(once));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->readVersion, 25);
        // Mesh radii are whole numbers in the file; old files had them recomputed.
        expectSameShape(*shape, *again, std::string(file) == "sample-v18.dts");
        EXPECT_EQ(once, writeBytes(*again));
        EXPECT_EQ(once, writeBytes(*shape));
    }
}

TEST_F(ShapeFile, VersionWord) {
    std::string base = fileBytes(BRASK_TEST_DATA "/ts/sample-v25.dts");
    struct Case {
        U32 word;
        bool loads;
        S32 exporter;
    } cases[] = {{25 | (124u << 16), true, 124},
                 {25 | 0xAB00u | (124u << 16), true, 124},
                 {25 | 0xFFFF0000u, true, -1},
                 {26 | (124u << 16), false, 0}};
    for (const Case& c : cases) {
        std::string bytes = base;
        std::memcpy(bytes.data(), &c.word, 4);
        takeLog();
        std::unique_ptr<TSShape> shape(readBytes(bytes));
        EXPECT_EQ(shape != nullptr, c.loads) << std::hex << c.word;
        if (shape)
            EXPECT_EQ(shape->exporterVersion, c.exporter);
        else
            EXPECT_TRUE(logHas("Error: attempt to load a version 26 dts-shape, can currently only load version 25 "
                               "and before."));
    }
}

// Offsets into the header and data block of sample-v25.dts.
static U32 word(const std::string& b, size_t at) {
    U32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
static void put(std::string& b, size_t at, U32 v) {
    std::memcpy(b.data() + at, &v, 4);
}

TEST_F(ShapeFile, DamagedFilesFailCleanly) {
    const std::string good = fileBytes(BRASK_TEST_DATA "/ts/sample-v25.dts");
    const U32 blockSize = word(good, 4), start16 = word(good, 8), start8 = word(good, 12);
    const size_t block = 16, end = 16 + size_t(blockSize) * 4;
    // Count words of the data block: nodes at 0, objects 1, ..., meshes 15, names 16.
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"truncated header", [](std::string& b) { b.resize(10); }},
        {"truncated block", [&](std::string& b) { b.resize(end - 40); }},
        {"block larger than the file", [&](std::string& b) { put(b, 4, 0x40000000); }},
        {"start16 past start8", [&](std::string& b) { put(b, 8, start8 + 1); }},
        {"start8 past the block", [&](std::string& b) { put(b, 12, blockSize + 1); }},
        {"negative node count", [&](std::string& b) { put(b, block + 0, U32(-1)); }},
        {"node count past the parts", [&](std::string& b) { put(b, block + 0, 100000); }},
        {"object count past the parts", [&](std::string& b) { put(b, block + 4, 0x7fffffff); }},
        {"mesh count past the parts", [&](std::string& b) { put(b, block + 15 * 4, 5000); }},
        {"huge sequence count", [&](std::string& b) { put(b, end, 0x10000000); }},
        {"bad material list", [&](std::string& b) { b.resize(b.size() - 3); }},
        {"names without a terminating NUL",
         [&](std::string& b) {
             for (size_t i = 16 + size_t(start8) * 4; i < end; ++i)
                 if (b[i] == 0)
                     b[i] = 'x';
         }},
        {"guard damaged", [&](std::string& b) { put(b, block + 19 * 4, 7); }},
        {"first node's parent out of range",
         [&](std::string& b) {
             // The node records follow the counts (19 words), their guard, the bounds (11) and a guard.
             put(b, block + (19 + 1 + 11 + 1 + 1) * 4, 9);
         }},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        takeLog();
        std::unique_ptr<TSShape> shape(readBytes(bytes));
        EXPECT_FALSE(shape) << c.what;
        EXPECT_TRUE(logHas("Error: bad shape file.")) << c.what;
    }
    (void)start16;
}

// Some 400,000 sequence records fit in 16 MB of file but take over 100 MB of memory: the file
// is refused on its count before the memory is asked for.
TEST_F(ShapeFile, ASequenceCountBeyondMemoryFailsTheShape) {
    const std::string good = fileBytes(BRASK_TEST_DATA "/ts/sample-v25.dts");
    const size_t end = 16 + size_t(word(good, 4)) * 4;
    const U32 sequences = U32((U64(100) << 20) / sizeof(TSShape::Sequence) + 1);
    std::string bytes = good.substr(0, end + 4) + std::string(size_t(sequences) * 40, '\0');
    put(bytes, end, sequences);
    takeLog();
    std::unique_ptr<TSShape> shape(readBytes(bytes));
    EXPECT_FALSE(shape);
    // The assembly keeps a second copy of the records; the file's count pays for both.
    EXPECT_TRUE(logHas("a stream: not enough memory for its sequences (" +
                       std::to_string(2 * U64(sequences) * sizeof(TSShape::Sequence)) + " bytes)"));
}

TEST_F(ShapeFile, MeshRecordFaultsFailTheShape) {
    // Mesh records of a minimal shape, damaged one field at a time (see meshRecordShape below).
    std::unique_ptr<TSShape> good(readBytes(meshRecordShape(-1, 2, 1, 3)));
    ASSERT_TRUE(good);
    struct Case {
        const char* what;
        S32 parent, index, merge, verts;
    } cases[] = {{"parent mesh past this mesh", 5, 2, 1, 3},
                 {"parent mesh is this mesh", 0, 2, 1, 3},
                 {"parent mesh below -1", -2, 2, 1, 3},
                 {"index at the vertex count", -1, 3, 1, 3},
                 {"merge target at the vertex count", -1, 2, 3, 3},
                 {"negative vertex count", -1, 2, 1, -3}};
    for (const Case& c : cases) {
        takeLog();
        std::unique_ptr<TSShape> shape(readBytes(meshRecordShape(c.parent, c.index, c.merge, c.verts)));
        EXPECT_FALSE(shape) << c.what;
        EXPECT_TRUE(logHas("Error: bad shape file.")) << c.what;
    }
}

// Each entry of objectStates, decalStates, a mesh frame and the material list is looked up by an
// index the file gives; a file whose arrays do not hold them is refused whole.
TEST_F(ShapeFile, StatesFrameIndicesAndMaterialsOutsideTheirArraysFailTheShape) {
    for (const char* file : {"bad-states.dts", "bad-frame-index.dts", "bad-material.dts"}) {
        takeLog();
        std::unique_ptr<TSShape> shape(readBytes(fileBytes(std::string(BRASK_TEST_DATA "/ts/") + file)));
        EXPECT_FALSE(shape) << file;
        EXPECT_TRUE(logHas("Error: bad shape file.")) << file;
    }

    // The same rules at their edges, on a good shape edited, written and read again.
    const std::string good = fileBytes(BRASK_TEST_DATA "/ts/frames.dts");
    static TSShape::Decal decal = {-1, 0, 0, 0, -1};
    static TSShape::DecalState decalState = {0};
    static U16 merges[25] = {};
    struct Case {
        const char* what;
        bool loads;
        std::function<void(TSShape&)> edit;
    } cases[] = {
        {"as written", true, [](TSShape&) {}},
        {"one object state short", false, [](TSShape& s) { s.objectStates.count--; }},
        {"a decal with its state", true,
         [](TSShape& s) {
             s.decals.set(&decal, 1);
             s.decalStates.set(&decalState, 1);
         }},
        {"a decal without a state", false, [](TSShape& s) { s.decals.set(&decal, 1); }},
        {"the last material", true, [](TSShape& s) { s.meshes[0]->primitives[0].materialAndType = 1; }},
        {"one past the last material", false, [](TSShape& s) { s.meshes[0]->primitives[0].materialAndType = 2; }},
        {"the largest material index", false,
         [](TSShape& s) { s.meshes[0]->primitives[0].materialAndType = TSDrawPrimitive::MaterialMask; }},
        {"no material", true,
         [](TSShape& s) { s.meshes[0]->primitives[0].materialAndType = TSDrawPrimitive::NoMaterial | 0x0FFFFFFF; }},
        {"indices past half a frame", false, [](TSShape& s) { s.meshes[0]->frameVertexCount = 12; }},
        {"a frame of merged vertices", true, [](TSShape& s) { s.meshes[0]->mergeTargets.set(merges, 24); }},
        {"more merged vertices than a frame", false, [](TSShape& s) { s.meshes[0]->mergeTargets.set(merges, 25); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TSShape> shape(readBytes(good));
        ASSERT_TRUE(shape);
        ASSERT_EQ(shape->meshes.size(), 2u);
        ASSERT_EQ(shape->meshes[0]->frameCount, 2);
        ASSERT_EQ(shape->meshes[0]->frameVertexCount, 24);
        ASSERT_EQ(shape->meshes[0]->vertices.size(), 48u);
        c.edit(*shape);
        const std::string bytes = writeBytes(*shape);
        takeLog();
        std::unique_ptr<TSShape> again(readBytes(bytes));
        EXPECT_EQ(again != nullptr, c.loads) << c.what;
        EXPECT_EQ(logHas("Error: bad shape file."), !c.loads) << c.what;
    }
}

// A mesh of two vertex frames draws each frame from its own vertices, and a material without a
// name is kept and draws untextured.
TEST_F(ShapeFile, MultiFrameMeshAndUnnamedMaterial) {
    TSShape* shape = load("frames.dts");
    ASSERT_TRUE(shape);
    ASSERT_TRUE(shape->materialList);
    ASSERT_EQ(shape->materialList->getMaterialCount(), 2u);
    ASSERT_NE(shape->materialList->getMaterialName(0), nullptr);
    EXPECT_STREQ(shape->materialList->getMaterialName(0), "");
    EXPECT_STREQ(shape->materialList->getMaterialName(1), "wood.png");
    const TSMesh* pulse = shape->meshes[0];
    ASSERT_TRUE(pulse);
    EXPECT_TRUE(pulse->hasMaterial(0));
    const MatrixF identity(true);
    for (S32 frame : {0, 1}) {
        Box3F box;
        pulse->computeBounds(identity, box, frame, nullptr, nullptr);
        EXPECT_FLOAT_EQ(box.min.z, 2.0f * F32(frame) - 0.5f) << frame;
        EXPECT_FLOAT_EQ(box.max.z, 2.0f * F32(frame) + 0.5f) << frame;
    }
    for (U16 i : pulse->indices)
        EXPECT_LT(i, 24u);
}

// The sample disc's chess set: every shape loads, in both colours, and the board and the
// marker shape find their square nodes by name, ignoring case.
TEST(ChessSet, LoadsAndNamesItsSquares) {
    mountFolder(BRASK_TEST_DATA "/../../disc");
    for (const char* piece : {"pawn", "rook", "knight", "bishop", "queen", "king"}) {
        const std::string light = std::string("shapes/") + piece + ".dts",
                          dark = std::string("shapes/") + piece + "-black.dts";
        TSShape* a = load(light.c_str());
        TSShape* b = load(dark.c_str());
        ASSERT_TRUE(a && b) << piece;
        // The turned part's material and the boxes'.
        ASSERT_EQ(a->materialList->getMaterialCount(), 2u);
        ASSERT_EQ(b->materialList->getMaterialCount(), 2u);
        EXPECT_STREQ(a->materialList->getMaterialName(0), "piece.png");
        EXPECT_STREQ(a->materialList->getMaterialName(1), "piece-box.png");
        EXPECT_STREQ(b->materialList->getMaterialName(0), "piece-black.png");
        EXPECT_STREQ(b->materialList->getMaterialName(1), "piece-black-box.png");
    }
    for (const char* name : {"shapes/board.dts", "shapes/squares.dts"}) {
        TSShape* squares = load(name);
        ASSERT_TRUE(squares) << name;
        S32 e4 = squares->findNode("E-4");
        ASSERT_GE(e4, 0) << name;
        EXPECT_EQ(squares->findNode("e-4"), e4);
        EXPECT_EQ(squares->defaultTranslations[U32(e4)], Point3F(0.5f, -0.5f, 0.0f));
        EXPECT_EQ(squares->defaultTranslations[U32(squares->findNode("a-1"))], Point3F(-3.5f, -3.5f, 0.0f));
        EXPECT_EQ(squares->defaultTranslations[U32(squares->findNode("h-8"))], Point3F(3.5f, 3.5f, 0.0f));
        EXPECT_EQ(squares->findNode("e4"), -1);
        EXPECT_EQ(squares->findNode("i-9"), -1);
    }
}

// Every material of every shape of the set is a picture beside the shape, as the texture
// lookup finds it: the set loads without a missing texture.
TEST(ChessSet, EveryMaterialIsAPictureBesideItsShape) {
    const std::filesystem::path folder = BRASK_TEST_DATA "/../../disc/shapes";
    mountFolder(BRASK_TEST_DATA "/../../disc");
    U32 shapes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".dts")
            continue;
        ++shapes;
        TSShape* shape = load(("shapes/" + entry.path().filename().string()).c_str());
        ASSERT_TRUE(shape) << entry.path();
        for (U32 i = 0; i < shape->materialList->getMaterialCount(); ++i) {
            const std::string name = shape->materialList->getMaterialName(i);
            if (name.empty())
                continue;
            std::ifstream in(folder / name, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            GBitmap bitmap;
            MemStream stream(U32(bytes.size()), const_cast<char*>(bytes.data()), true, false);
            EXPECT_TRUE(!bytes.empty() && bitmap.readPNG(stream)) << entry.path().filename() << ": " << name;
        }
    }
    // The board, its squares, twelve pieces and the six marks laid on squares.
    EXPECT_EQ(shapes, 20u);
}

} // namespace

namespace {

TEST(OldShapeBody, SubtreeCountsAndSmallestVisibleDetail) {
    mountFixtures();
    TSShape* ref = load("subtrees-v25.dts");
    TSShape* old = load("subtrees-v18.dts");
    ASSERT_TRUE(ref && old);
    for (TSShape* s : {ref, old}) {
        ASSERT_EQ(s->subtreeNumObjects.size(), 2u);
        EXPECT_EQ(s->subtreeNumObjects[0], 3);
        EXPECT_EQ(s->subtreeNumObjects[1], 2);
        EXPECT_EQ(s->subtreeNumNodes[0], 2);
        EXPECT_EQ(s->smallestVisibleSize, 50.0f);
        EXPECT_EQ(s->smallestVisibleDetail, 1);
    }
    expectSameShape(*ref, *old, true);
}

} // namespace

// A billboard detail's word is priced when the file is read: one that asks more views or pixels
// than a billboard may take refuses the file by name, where it was taken and photographed view by
// view (127 x 127 views of 32 x 32 took 8.7 s; of 255 x 255 they never finished).
TEST_F(ShapeFile, BillboardWordsArePricedWhenRead) {
    const std::string good = fileBytes(BRASK_TEST_DATA "/ts/frames.dts");
    auto word = [](U32 eq, U32 polar, U32 size, bool poles) {
        return S32(eq | polar << 7 | 4u << 13 | size << 23 | U32(poles) << 31);
    };
    const struct {
        const char* what;
        S32 word;
        bool loads;
        const char* error;
    } cases[] = {
        {"eight by three views of 64", word(8, 1, 64, false), true, nullptr},
        {"the most views and pixels", word(14, 36, 64, true), true, nullptr}, // 1,024 views of 64 x 64
        {"a pixel wider", word(14, 36, 65, true), false, "1024 views of 65 x 65 pixels"},
        {"more views, one pixel each", word(15, 36, 1, true), false, "1097 views of 1 x 1 pixels"},
        {"127 by 127 views of 32", word(127, 63, 32, false), false, "16129 views of 32 x 32 pixels"},
        {"the largest word", S32(0xFFFFFFFFu), false, "16131 views of 255 x 255 pixels"},
        {"no pictures", word(127, 63, 0, true), false, "16131 views of 0 x 0 pixels"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TSShape> shape(readBytes(good));
        ASSERT_TRUE(shape);
        ASSERT_GE(shape->details.size(), 1u);
        shape->details[shape->details.size() - 1].subtree = -1;
        shape->details[shape->details.size() - 1].objectDetail = c.word;
        const std::string bytes = writeBytes(*shape);
        takeLog();
        std::unique_ptr<TSShape> again(readBytes(bytes));
        EXPECT_EQ(again != nullptr, c.loads) << c.what;
        if (c.error) {
            EXPECT_TRUE(logHas(std::string("a stream: billboard detail ") + std::to_string(shape->details.size() - 1) +
                               " asks for " + c.error + "; a billboard takes at most 1024 views and 4194304 pixels."))
                << c.what;
        }
    }
}
