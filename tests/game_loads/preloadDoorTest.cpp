// Datablock preload as a load: every preload passes one door that opens a load scope. A sequence
// file or a collision detail the heaps cannot hold refuses the datablock by the file's name, as bad
// data would, and the game goes on with the heaps where they were. The files are well formed and
// within every limit of their readers; only memory is short.
#include "../scene/sceneStartUp.h"
#include "../support/shapeWriting.h"
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "discRun.h"

#include "console/console.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "game/gameBase.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/staticShape.h"
#include "game/shapes/tsStatic.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "sim/simDataBlock.h"
#include "ts/tsShape.h"
#include "ts/tsShapeConstruct.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using heaptest::PanicThrows;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put32(std::string& out, U32 v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}
void putF(std::string& out, F32 v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}
void putName(std::string& out, const char* name) {
    put32(out, U32(std::strlen(name)));
    out += name;
}

// A sequence file (version 25) of one sequence that turns and moves the node `node` over
// `keyframes` keyframes: 20 bytes a keyframe.
std::string longSequenceFile(const char* node, U32 keyframes) {
    std::string out;
    out.reserve(size_t(keyframes) * 20 + 256);
    put32(out, 25);
    put32(out, 1);
    putName(out, node);
    put32(out, 0); // ignored
    put32(out, 0); // objects
    put32(out, keyframes);
    for (U32 k = 0; k < keyframes; ++k) {
        const S16 q[4] = {0, 0, S16(k & 0x3fff), 32767};
        out.append(reinterpret_cast<const char*>(q), sizeof q);
    }
    put32(out, keyframes);
    for (U32 k = 0; k < keyframes; ++k) {
        putF(out, 0);
        putF(out, 0);
        putF(out, F32(k % 1000) * 0.001f);
    }
    for (int none = 0; none < 4; ++none)
        put32(out, 0); // uniform, aligned and arbitrary scales, ground frames
    put32(out, 0);     // ignored
    put32(out, 1);     // sequences
    putName(out, "long");
    put32(out, 0); // flags
    put32(out, keyframes);
    putF(out, F32(keyframes) / 30.0f);
    for (int field = 0; field < 10; ++field)
        put32(out, 0); // priority, ground frames, bases, triggers
    putF(out, 0);      // export start
    // Node sets: rotation and translation hold node 0; scale, decals, IFLs, visibility, frames none.
    for (int set = 0; set < 8; ++set) {
        put32(out, 0);
        if (set < 2) {
            put32(out, 1);
            put32(out, 1);
        } else {
            put32(out, 0);
        }
    }
    put32(out, 0); // triggers
    return out;
}

std::unique_ptr<TSShape> readShape(std::string& bytes) {
    MemStream in(U32(bytes.size()), bytes.data(), true, false);
    in.setStatus(Stream::Ok);
    auto shape = std::make_unique<TSShape>();
    EXPECT_TRUE(shape->read(&in));
    return shape;
}

// `count` grids of 100 x 100 cells, one above the other, each a mesh of the collision detail. The
// generator makes one grid; the others are copies raised step by step.
std::string stackedGrids(const fs::path& work, int count) {
    const fs::path description = work / "grid.json";
    std::ofstream(description) << R"({"nodes": [{"name": "root", "parent": -1, "t": [0, 0, 0], "r": [0, 0, 0, 1]}],
 "materials": [{"name": "hull.png", "flags": 3}],
 "details": [{"name": "Collision-1", "size": 64}],
 "objects": [{"name": "Col", "node": 0, "meshes": [{"kind": "grid", "cells": [100, 100], "size": [10, 10], "material": 0}]}]})";
    const fs::path grid = work / "grid.dts";
    const std::string command = "python3 '" BRASK_SOURCE_DIR "/tools/shape-gen/shape-gen.py' '" + description.string() +
                                "' -o '" + grid.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string one = fileBytes(grid);
    std::vector<std::unique_ptr<TSShape>> copies;
    for (int i = 0; i < count; ++i) {
        copies.push_back(readShape(one));
        TSMesh* mesh = copies.back()->meshes[0];
        for (U32 v = 0; v < mesh->vertices.size(); ++v)
            mesh->vertices[v].position.z += 0.01f * F32(i);
    }
    TSShape& first = *copies[0];
    std::vector<TSShape::Object> objects(size_t(count), first.objects[0]);
    std::vector<TSShape::ObjectState> states(size_t(count), first.objectStates[0]);
    std::vector<TSMesh*> meshes(static_cast<size_t>(count), nullptr);
    for (int i = 0; i < count; ++i) {
        objects[size_t(i)].firstMesh = i;
        meshes[size_t(i)] = copies[size_t(i)]->meshes[0];
    }
    std::vector<S32> numObjects(first.subtreeNumObjects.begin(), first.subtreeNumObjects.end());
    numObjects[0] = count;
    first.bounds.max.z += 0.01f * F32(count);
    return writeShapeWith(first, objects, states, meshes, &numObjects, 16 << 20);
}

// Holds the heaps as a running game does: blocks of a megabyte until no free block of `largest`
// bytes is left (a file the disc streams is held whole: room for it stays).
struct Ballast {
    explicit Ballast(U64 largest) {
        blocks.reserve(128);
        while (Memory::largestFreeBlock() >= largest && blocks.size() < blocks.capacity())
            blocks.push_back(dMalloc(1u << 20));
    }
    ~Ballast() {
        for (void* b : blocks)
            dFree(b);
    }
    std::vector<void*> blocks;
};

void registerClasses() {
    GameBase::registerClasses();
    ShapeBase::registerClasses();
    StaticShape::registerClasses();
    TSStatic::registerClasses();
    TSShapeConstructor::registerClass();
}

bool logHas(const std::string& text) {
    for (const std::string& l : scenetest::lines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// The fixtures of the shape tests and the two large files, in a folder mounted as the disc.
class PreloadDoor : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder() = fs::temp_directory_path() / ("brask-preload-door-" + std::to_string(::getpid()));
        fs::remove_all(folder());
        fs::create_directories(folder());
        for (const char* name : {"sample-v25.dts", "sample.dsq", "hull.dts"})
            fs::copy_file(fs::path(BRASK_TEST_DATA "/ts") / name, folder() / name);
        // Made once per build: each test runs in a process of its own.
        const fs::path made = GAME_LOADS_WORK_DIR;
        if (!fs::exists(made / "grids.dts") || !fs::exists(made / "long.dsq")) {
            const fs::path work = folder() / "work";
            fs::create_directories(work);
            std::ofstream(work / "grids.dts", std::ios::binary) << stackedGrids(work, 20);
            std::ofstream(work / "long.dsq", std::ios::binary) << longSequenceFile("root", 1u << 20);
            fs::create_directories(made);
            // Renamed into place whole, so a test running beside this one never reads half a file.
            for (const char* name : {"grids.dts", "long.dsq"}) {
                fs::copy_file(work / name, made / (std::string(name) + "." + std::to_string(::getpid())));
                fs::rename(made / (std::string(name) + "." + std::to_string(::getpid())), made / name);
            }
        }
        for (const char* name : {"grids.dts", "long.dsq"})
            fs::copy_file(made / name, folder() / name);
        std::printf("grids.dts: %ju bytes, long.dsq: %ju bytes\n",
                    std::uintmax_t(fs::file_size(folder() / "grids.dts")),
                    std::uintmax_t(fs::file_size(folder() / "long.dsq")));
    }
    static void TearDownTestSuite() { fs::remove_all(folder()); }
    static fs::path& folder() {
        static fs::path path;
        return path;
    }

    void SetUp() override {
        scenetest::startSceneLevel(registerClasses);
        if (ResourceManager)
            ResManager::destroy();
        ASSERT_TRUE(DVDHostMount(folder().c_str()));
        ResManager::create();
        ResourceManager->registerExtension(".dts", constructTSShape);
        Sim::init();
        Memory::failScopedAllocation(0);
        scenetest::lines().clear();
        scenetest::lines().reserve(4096);
    }
    void TearDown() override {
        Memory::failScopedAllocation(0);
        Sim::shutdown();
        ResManager::destroy();
    }
    // Declares by script; whether the object exists after. What a refusal deleted is released
    // as at the end of the main loop's pass.
    static bool declare(const std::string& script, const char* name) {
        Con::evaluate(script.c_str(), false, nullptr);
        const bool made = Sim::findObject(name) != nullptr;
        Sim::releaseDeferred();
        return made;
    }
    static void remove(const char* name) {
        if (SimObject* o = Sim::findObject(name))
            o->deleteObject();
        Sim::releaseDeferred();
        ResourceManager->purge();
    }
};

// A constructor naming a 20 MB sequence file: before, the import halted ("kioAlloc: alloc
// failed", exit 134). Now the datablock is refused naming the file, the base shape keeps its
// sequences, the heaps come back, and a constructor of a small file still imports.
TEST_F(PreloadDoor, ALongSequenceFileRefusesItsConstructorByName) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    const Ballast held(24u << 20);
    Resource<TSShape> base = ResourceManager->load("sample-v25.dts");
    ASSERT_TRUE(bool(base));
    const size_t sequences = base->sequences.size();
    const std::string script =
        R"(datablock TSShapeConstructor(Long) { baseShape = "sample-v25.dts"; sequence0 = "long.dsq"; };)";
    // The first refusal makes the file's entry; the second is measured against it.
    EXPECT_FALSE(declare(script, "Long"));
    scenetest::lines().clear();
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_FALSE(declare(script, "Long"));
    const bool named = logHas("long.dsq: not enough memory for") &&
                       logHas("preload failed for Long: Not enough memory for sequence long.dsq of sample-v25.dts");
    EXPECT_TRUE(named) << scenetest::transcript();
    // The captured lines are held in the heaps being measured.
    scenetest::lines().clear();
    EXPECT_EQ(Memory::heapFigures(), before);
    EXPECT_EQ(base->sequences.size(), sequences);
    EXPECT_FALSE(base->getSequencesConstructed());
    EXPECT_TRUE(
        declare(R"(datablock TSShapeConstructor(Short) { baseShape = "sample-v25.dts"; sequence0 = "sample.dsq"; };)",
                "Short"));
    EXPECT_GT(base->sequences.size(), sequences);
}

// Twenty grids of 100 x 100 cells in a collision detail, a 10.7 MB file: before, a static shape's
// datablock halted in the hull accelerator its preload builds, and the same shape placed as a
// TSStatic was refused as "TSStatic: not enough memory for a block of 16 bytes". Both now name the
// file and what its hulls cost, and give back all they took.
TEST_F(PreloadDoor, CollisionHullsTheHeapsCannotHoldAreRefusedByTheShapesName) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    struct Case {
        const char* name;
        std::string script;
        std::string message;
    } cases[] = {
        {"GridData", R"(datablock StaticShapeData(GridData) { shapeFile = "grids.dts"; };)",
         "preload failed for GridData: ShapeBaseData: not enough memory for shape \"grids.dts\""},
        {"GridRock", R"(new TSStatic(GridRock) { shapeName = "grids.dts"; };)",
         "Register object failed for object GridRock of class TSStatic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(declare(c.script, c.name));
        ResourceManager->purge();
        scenetest::lines().clear();
        const Memory::HeapFigures before = Memory::heapFigures();
        EXPECT_FALSE(declare(c.script, c.name));
        ResourceManager->purge();
        const bool named = logHas("grids.dts: not enough memory for its collision hulls (") && logHas(c.message) &&
                           !logHas("a block of");
        EXPECT_TRUE(named) << scenetest::transcript();
        scenetest::lines().clear();
        EXPECT_EQ(Memory::heapFigures(), before);
    }
    EXPECT_TRUE(declare(R"(datablock StaticShapeData(Hull) { shapeFile = "hull.dts"; };)", "Hull"));
}

// Failure injection through the door of a script's declaration: each allocation of the
// datablock's registration and preload (the hulls of its shape's collision details, its detail
// lists) fails in turn; each run refuses the datablock or survives, and the heaps come back. The
// shape stays loaded, its hulls dropped before each run.
TEST_F(PreloadDoor, EveryFailingAllocationOfAPreloadRefusesTheDatablockAndGivesBackAll) {
    Resource<TSShape> shape = ResourceManager->load("hull.dts");
    ASSERT_TRUE(bool(shape));
    auto dropHulls = [&] {
        for (TSShape::ConvexHullAccelerator* a : shape->accelerators)
            delete a;
        std::vector<TSShape::ConvexHullAccelerator*>().swap(shape->accelerators);
    };
    const char* script = R"(datablock StaticShapeData(Hull) { shapeFile = "hull.dts"; };)";
    // Each run's datablock takes the id the last one gave back: the range holds 1024.
    const U32 firstId = SimDataBlock::sNextObjectId;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            SimDataBlock::sNextObjectId = firstId;
            dropHulls();
            const bool made = declare(script, "Hull");
            if (!made)
                dropHulls();
            // The captured lines would count against the heaps.
            scenetest::lines().clear();
            return made;
        },
        [&] {
            remove("Hull");
            dropHulls();
        });
    std::printf("preload door: %llu allocations, %llu refused, %llu survived\n",
                static_cast<unsigned long long>(r.allocations), static_cast<unsigned long long>(r.refused),
                static_cast<unsigned long long>(r.survived));
    EXPECT_GT(r.refused, 0u);
}

// A client's preload of a datablock the server shares (the local pair), failed at each of its
// allocations in turn: every refusal leaves the datablock with what the server's preload found,
// its shape, collision and line-of-sight details and nodes.
TEST_F(PreloadDoor, ARefusedClientPreloadLeavesTheSharedDatablockAsItWas) {
    ASSERT_TRUE(declare(R"(datablock StaticShapeData(Hull) { shapeFile = "hull.dts"; };)", "Hull"));
    auto* block = dynamic_cast<ShapeBaseData*>(Sim::findObject("Hull"));
    ASSERT_NE(block, nullptr);
    ASSERT_FALSE(block->collisionDetails.empty());
    const std::vector<S32> collision = block->collisionDetails, los = block->LOSDetails;
    const TSShape* shape = block->shape.getObject();
    const S32 eye = block->eyeNode, camera = block->cameraNode;
    U64 refused = 0;
    for (U64 k = 1;; ++k) {
        SCOPED_TRACE(k);
        char error[256] = "";
        Memory::failScopedAllocation(k);
        const bool loaded = block->preloadInScope(false, error);
        const U64 made = Memory::scopedAllocations();
        Memory::failScopedAllocation(0);
        if (made < k) {
            EXPECT_TRUE(loaded);
            break;
        }
        if (!loaded)
            ++refused;
        EXPECT_EQ(block->shape.getObject(), shape);
        EXPECT_EQ(block->collisionDetails, collision);
        EXPECT_EQ(block->LOSDetails, los);
        EXPECT_EQ(block->collisionBounds.size(), collision.size());
        EXPECT_EQ(block->eyeNode, eye);
        EXPECT_EQ(block->cameraNode, camera);
        if (::testing::Test::HasFailure() || k > 10000)
            break;
    }
    EXPECT_GT(refused, 0u);
}

// The same two files on a disc, through the program: the heaps, filled by script to where the
// hulls no longer fit, refuse them by name; the game goes on to its end.
TEST_F(PreloadDoor, ADiscDeclaringTheLargeFilesGoesOn) {
    SKIP_WITH_SYSTEM_MALLOC();
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const fs::path disc = temp.path / "disc";
    fs::create_directories(disc);
    for (const char* name : {"sample-v25.dts", "sample.dsq", "hull.dts", "grids.dts", "long.dsq"})
        fs::copy_file(folder() / name, disc / name);
    std::ofstream(disc / "main.cs") << R"(echo("start");
for (%i = 0; %i < 20000; %i++)
   $fill[%i] = "a value long enough to hold a little of the memory, a value long enough to hold it";
datablock TSShapeConstructor(Long) { baseShape = "sample-v25.dts"; sequence0 = "long.dsq"; };
echo("long sequences" SPC isObject(Long));
datablock StaticShapeData(GridData) { shapeFile = "grids.dts"; };
echo("grid datablock" SPC isObject(GridData));
new TSStatic(GridRock) { shapeName = "grids.dts"; };
echo("grid scenery" SPC isObject(GridRock));
datablock TSShapeConstructor(Short) { baseShape = "sample-v25.dts"; sequence0 = "sample.dsq"; };
echo("short sequences" SPC isObject(Short));
datablock StaticShapeData(Hull) { shapeFile = "hull.dts"; };
new StaticShape(Rock) { dataBlock = Hull; };
echo("small shape" SPC isObject(Rock));
echo("end");
quit();
)";
    std::string out;
    const int status = discRun::run("--disc '" + disc.string() + "' --log --frames 20", out);
    EXPECT_EQ(status, 0) << out;
    for (const char* line :
         {"long sequences 0", "grid datablock 0", "grid scenery 0", "short sequences 1", "small shape 1", "end"})
        EXPECT_NE(out.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << out;
    for (const char* message :
         {"long.dsq: not enough memory for", "grids.dts: not enough memory for its collision hulls (",
          "preload failed for Long: Not enough memory for sequence long.dsq",
          "preload failed for GridData: ShapeBaseData: not enough memory for shape"})
        EXPECT_NE(out.find(message), std::string::npos) << message << "\n" << out;
}

} // namespace
