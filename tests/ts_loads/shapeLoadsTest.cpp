// Shapes as loads: a file whose costs the heaps cannot hold is refused by name and gives back all
// it took, whatever the failing allocation; an instance the heaps cannot hold is refused the same.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "../ts/shapeTestUtil.h"

#include "core/memStream.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "ts/tsMesh.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

// A stream over a string that grows as it is written.
class GrowingStream : public Stream {
public:
    GrowingStream() { setStatus(Ok); }
    bool hasCapability(Capability) const override { return true; }
    U32 getPosition() const override { return mPosition; }
    bool setPosition(U32 pos) override {
        if (pos > mBytes.size())
            return false;
        mPosition = pos;
        return true;
    }
    U32 getStreamSize() override { return U32(mBytes.size()); }
    std::string take() { return std::move(mBytes); }

protected:
    bool _read(U32, void*) override { return false; }
    bool _write(U32 size, const void* buffer) override {
        if (mPosition + size > mBytes.size())
            mBytes.resize(mPosition + size);
        std::memcpy(mBytes.data() + mPosition, buffer, size);
        mPosition += size;
        return true;
    }

private:
    std::string mBytes;
    U32 mPosition = 0;
};

std::string written(const TSShape& shape) {
    GrowingStream s;
    EXPECT_TRUE(shape.write(&s));
    return s.take();
}

U32 wordAt(const std::string& b, size_t at) {
    U32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::string word(U32 v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

std::unique_ptr<TSShape> fixtureShape(const char* name) {
    return std::unique_ptr<TSShape>(readBytes(fileBytes(std::string(BRASK_TEST_DATA "/ts/") + name)));
}

// A shape file: version word, block size, starts of the 16- and 8-bit parts, the block, then the
// sequences and the material list.
struct Layout {
    U32 blockWords, start16, start8;
    size_t tail() const { return 16 + size_t(blockWords) * 4; }
};

Layout layoutOf(const std::string& b) {
    return {wordAt(b, 4), wordAt(b, 8), wordAt(b, 12)};
}

// The sample shape with `extra` empty names more: each costs one byte of the file and a pointer
// in memory.
std::string manyNames(U32 extra) {
    const std::string b = written(*fixtureShape("sample-v25.dts"));
    const Layout l = layoutOf(b);
    std::string p8 = b.substr(16 + size_t(l.start8) * 4, size_t(l.blockWords - l.start8) * 4);
    // The part ends with the guard after the names, then the padding zeros.
    size_t guard = p8.find_last_not_of('\0');
    p8 = p8.substr(0, guard) + std::string(extra, '\0') + p8.substr(guard, 1);
    p8.resize((p8.size() + 3) / 4 * 4, '\0');
    std::string head = b.substr(16, size_t(l.start8) * 4);
    // The name count is the seventeenth word of the header.
    const U32 names = wordAt(head, 16 * 4) + extra;
    std::memcpy(head.data() + 16 * 4, &names, 4);
    return b.substr(0, 4) + word(l.start8 + U32(p8.size() / 4)) + word(l.start16) + word(l.start8) + head + p8 +
           b.substr(l.tail());
}

// The sample shape with `slots` empty mesh slots more: four bytes each in the file.
std::string manyMeshSlots(U32 slots) {
    std::unique_ptr<TSShape> shape = fixtureShape("sample-v25.dts");
    std::vector<TSMesh*> all(shape->meshes.begin(), shape->meshes.end());
    all.resize(all.size() + slots, nullptr);
    const ToolVector<TSMesh*> kept = shape->meshes;
    shape->meshes.set(all.data(), U32(all.size()));
    std::string b = written(*shape);
    shape->meshes = kept;
    return b;
}

// The sample shape with `count` copies of its first sequence.
std::string manySequences(U32 count) {
    std::unique_ptr<TSShape> shape = fixtureShape("sample-v25.dts");
    EXPECT_FALSE(shape->sequences.empty());
    shape->sequences.resize(1);
    const std::string one = written(*shape);
    shape->sequences.clear();
    const std::string none = written(*shape);
    const size_t at = layoutOf(none).tail();
    const std::string record = one.substr(at + 4, one.size() - none.size());
    std::string b = none.substr(0, at) + word(count);
    b.reserve(b.size() + size_t(count) * record.size() + none.size() - at);
    for (U32 i = 0; i < count; ++i)
        b += record;
    b += none.substr(at + 4);
    return b;
}

// The skin fixture with its skin grown to `verts` vertices and `children` meshes that take its
// data as their parent's: each child costs a copy of the vertices, none of which is in the file.
std::string skinChildren(U32 verts, U32 children) {
    std::unique_ptr<TSShape> shape = fixtureShape("skin.dts");
    EXPECT_EQ(shape->meshes.size(), 1u);
    EXPECT_EQ(shape->objects.size(), 1u);
    auto* skin = dynamic_cast<TSSkinMesh*>(shape->meshes[0]);
    EXPECT_TRUE(skin);
    if (!skin)
        return {};
    std::vector<TSVert> grown(verts);
    for (U32 i = 0; i < verts; ++i)
        grown[i] = skin->initialVerts[i % skin->initialVerts.size()];
    const ToolVector<TSVert> keptVerts = skin->initialVerts;
    const ToolVector<TSMesh*> keptMeshes = shape->meshes;
    skin->initialVerts.set(grown.data(), verts);
    // A child record holds its counts only; its arrays are its parent's.
    TSSkinMesh child;
    child.parentMesh = 0;
    child.frameCount = skin->frameCount;
    child.matFrameCount = skin->matFrameCount;
    child.frameVertexCount = skin->frameVertexCount;
    child.typeAndFlags = skin->typeAndFlags;
    child.bounds = skin->bounds;
    child.center = skin->center;
    child.radius = skin->radius;
    child.vertices = skin->vertices;
    ToolVector<Point2F> uvs;
    if (skin->getUVs(1, uvs))
        child.setUVs(1, uvs);
    child.primitives = skin->primitives;
    child.indices = skin->indices;
    child.mergeTargets = skin->mergeTargets;
    child.initialVerts = skin->initialVerts;
    child.initialTransforms = skin->initialTransforms;
    child.vertexIndex = skin->vertexIndex;
    child.boneIndex = skin->boneIndex;
    child.weight = skin->weight;
    child.nodeIndex = skin->nodeIndex;
    std::vector<TSMesh*> all(1 + children, &child);
    all[0] = skin;
    shape->meshes.set(all.data(), U32(all.size()));
    shape->objects[0].meshCount = S32(all.size());
    std::string b = written(*shape);
    shape->objects[0].meshCount = 1;
    shape->meshes = keptMeshes;
    skin->initialVerts = keptVerts;
    child.vertices = {};
    return b;
}

class ShapeLoads : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder =
            (std::filesystem::temp_directory_path() / ("brask-shape-loads-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder);
        for (const char* name : {"sample-v25.dts", "skin.dts"})
            std::filesystem::copy_file(std::string(BRASK_TEST_DATA "/ts/") + name, mFolder + "/" + name);
        mountFolder(mFolder);
    }
    void TearDown() override {
        Memory::failScopedAllocation(0);
        ResManager::destroy();
        std::filesystem::remove_all(mFolder);
    }
    void put(const std::string& name, const std::string& bytes) {
        std::ofstream(mFolder + "/" + name, std::ios::binary) << bytes;
        mountFolder(mFolder);
    }
    std::string mFolder;
};

// Files within every limit of the file whose memory costs the heaps may not hold: each either
// loads (it fits) or is refused by name, the heaps are where they were once it is gone, and the
// game goes on loading shapes. Before, each ended the game: the names, mesh slots and sequences
// with "kioAlloc: alloc failed" (exit 134), the skin children with std::bad_alloc or a host
// gigabyte and then a halt in the skin's set-up.
TEST_F(ShapeLoads, CostsTheFileDoesNotShowAreRefusedByName) {
    SKIP_WITH_SYSTEM_MALLOC();
    struct Case {
        const char* file;
        std::function<std::string()> make;
        bool mayFit;
    } cases[] = {
        // 35 MB of name pointers fit an empty MEM2; 72 MB never do.
        {"names.dts", [] { return manyNames(4400000); }, true},
        {"morenames.dts", [] { return manyNames(9000000); }, false},
        {"slots.dts", [] { return manyMeshSlots(700000); }, false},
        {"sequences.dts", [] { return manySequences(120000); }, false},
        {"children300.dts", [] { return skinChildren(100000, 300); }, false},
        {"children1400.dts", [] { return skinChildren(24000, 1400); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        put(c.file, c.make());
        // The first touch makes the file's entry; the second load is measured against it.
        delete load(c.file);
        takeLog();
        const Memory::HeapFigures before = Memory::heapFigures();
        std::unique_ptr<TSShape> shape(load(c.file));
        bool named = false;
        {
            const std::vector<std::string> log = takeLog();
            for (const std::string& line : log)
                named |= line.find(c.file) != std::string::npos && line.find("not enough memory") != std::string::npos;
        }
        std::printf("%s: %s\n", c.file, shape ? "loaded" : "refused by name");
        EXPECT_TRUE(c.mayFit || !shape);
        EXPECT_TRUE(shape || named);
        shape.reset();
        EXPECT_EQ(Memory::heapFigures(), before);
        std::unique_ptr<TSShape> good(load("sample-v25.dts"));
        EXPECT_TRUE(good);
        std::filesystem::remove(mFolder + "/" + c.file);
    }
}

// A file refused for what it holds interns none of its names: the string table keeps every name
// it is given, so a refused file's names would stay for the rest of the session.
TEST_F(ShapeLoads, ARefusedFileInternsNoName) {
    const char* const name = "NameOnlyARefusedShapeHolds";
    std::unique_ptr<TSShape> shape = fixtureShape("sample-v25.dts");
    shape->names.push_back(name);
    // A node naming a name the file does not have: found only after the names are read.
    const S32 kept = shape->nodes[0].nameIndex;
    shape->nodes[0].nameIndex = S32(shape->names.size()) + 5;
    put("damaged.dts", written(*shape));
    shape->nodes[0].nameIndex = kept;
    put("good.dts", written(*shape));
    shape->names.pop_back();
    EXPECT_FALSE(load("damaged.dts"));
    EXPECT_FALSE(StringTable->lookup(name, true));
    std::unique_ptr<TSShape> good(load("good.dts"));
    ASSERT_TRUE(good);
    EXPECT_TRUE(StringTable->lookup(name, true));
    EXPECT_EQ(good->names.back(), StringTable->lookup(name, true));
}

// The last lock on a shape may go inside a load (an object refused while it held the shape). Its
// destructor allocates nothing there, so no refusal can throw out of it. (Before, it kept a set of
// the meshes it had deleted: the first insert threw and the program ended in std::terminate.)
TEST_F(ShapeLoads, AShapeReleasedInsideALoadAllocatesNothing) {
    std::unique_ptr<TSShape> shape = fixtureShape("sample-v25.dts");
    ASSERT_TRUE(shape);
    ASSERT_FALSE(shape->meshes.empty());
    Memory::failScopedAllocation(1);
    const bool released = Memory::tryLoad([&] { shape.reset(); });
    const U64 made = Memory::scopedAllocations();
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(released);
    EXPECT_EQ(made, 0u);
}

// Failure injection over the shape read: every allocation of the load fails in turn.
TEST_F(ShapeLoads, EveryFailingAllocationOfAShapeReadRefusesItAndGivesBackAll) {
    for (const char* file : {"sample-v25.dts", "skin.dts"}) {
        SCOPED_TRACE(file);
        std::unique_ptr<TSShape> first(load(file));
        ASSERT_TRUE(first);
        const std::string expected = written(*first);
        first.reset();
        TSShape* shape = nullptr;
        const loadSweep::Result r = loadSweep::sweep(
            [&] {
                shape = load(file);
                // The captured console lines would count against the heaps.
                takeLog();
                return shape != nullptr;
            },
            [&] {
                delete shape;
                shape = nullptr;
            },
            [&] {
                std::unique_ptr<TSShape> again(load(file));
                ASSERT_TRUE(again);
                EXPECT_EQ(written(*again), expected);
            });
        std::printf("shape read (%s): %llu allocations, %llu refused, %llu survived\n", file,
                    static_cast<unsigned long long>(r.allocations), static_cast<unsigned long long>(r.refused),
                    static_cast<unsigned long long>(r.survived));
        RecordProperty(std::string("shapeRead.") + file, std::to_string(r.allocations) + "/" +
                                                             std::to_string(r.refused) + "/" +
                                                             std::to_string(r.survived));
    }
}

// Failure injection over a shape's instance, built from a loaded shape.
TEST_F(ShapeLoads, EveryFailingAllocationOfAShapeInstanceRefusesItAndGivesBackAll) {
    for (const char* file : {"sample-v25.dts", "skin.dts"}) {
        SCOPED_TRACE(file);
        Resource<TSShape> shape = ResourceManager->load(file);
        ASSERT_TRUE(bool(shape));
        TSShapeInstance* instance = nullptr;
        const loadSweep::Result r = loadSweep::sweep(
            [&] {
                instance = TSShapeInstance::create(shape, true);
                takeLog();
                return instance != nullptr;
            },
            [&] {
                delete instance;
                instance = nullptr;
            });
        std::printf("shape instance (%s): %llu allocations, %llu refused, %llu survived\n", file,
                    static_cast<unsigned long long>(r.allocations), static_cast<unsigned long long>(r.refused),
                    static_cast<unsigned long long>(r.survived));
        RecordProperty(std::string("shapeInstance.") + file, std::to_string(r.allocations) + "/" +
                                                                 std::to_string(r.refused) + "/" +
                                                                 std::to_string(r.survived));
        takeLog();
        Memory::failScopedAllocation(1);
        EXPECT_FALSE(TSShapeInstance::create(shape, true));
        Memory::failScopedAllocation(0);
        EXPECT_TRUE(logHas(std::string(file) + ": not enough memory"));
    }
}

// A hundred refused loads in a row, each refused because the heaps cannot hold its mesh slots, leave
// the heaps where the first left them.
TEST_F(ShapeLoads, AHundredRefusedShapeLoadsLeaveTheHeapsAtTheirBaseline) {
    SKIP_WITH_SYSTEM_MALLOC();
    put("slots.dts", manyMeshSlots(700000));
    EXPECT_FALSE(load("slots.dts"));
    takeLog();
    const Memory::HeapFigures before = Memory::heapFigures();
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(load("slots.dts"));
        takeLog();
    }
    const Memory::HeapFigures after = Memory::heapFigures();
    std::printf("100 refused shape loads: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu\n",
                static_cast<unsigned long long>(before.mem1Free), static_cast<unsigned long long>(after.mem1Free),
                static_cast<unsigned long long>(before.mem2Free), static_cast<unsigned long long>(after.mem2Free));
    EXPECT_EQ(after, before);
}

// A version 25 sequence file over the sample shape's "root" node: one sequence of one rotation key
// for each name.
std::string sequenceFile(const std::vector<std::string>& names) {
    std::string b;
    auto u32 = [&](U32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto name = [&](const std::string& n) {
        u32(U32(n.size()));
        b += n;
    };
    u32(25);
    u32(1);
    name("root");
    u32(0);
    u32(4);
    u32(1);
    u32(0);
    u32(0x7fff0000);            // one rotation key (0, 0, 0, 32767)
    for (int i = 0; i < 5; ++i) // translations, scales, ground frames
        u32(0);
    u32(0);
    u32(U32(names.size()));
    for (const std::string& n : names) {
        name(n);
        u32(0);                      // flags
        u32(1);                      // keyframes
        u32(0x3f800000);             // duration 1.0
        for (int i = 0; i < 10; ++i) // priority, ground frames, bases, triggers
            u32(0);
        u32(0); // export start time
        u32(0); // rotation set: first word, word count, bits
        u32(1);
        u32(1);
        for (int i = 0; i < 14; ++i) // the other sets, empty
            u32(0);
    }
    u32(0); // triggers
    return b;
}

// Twenty sequence names of 200 characters that only the file of one run holds.
std::vector<std::string> runNames(U32 run) {
    std::vector<std::string> names;
    for (U32 i = 0; i < 20; ++i) {
        char tag[40];
        std::snprintf(tag, sizeof(tag), "seqRun%06u_%02u_", run, i);
        names.push_back(tag + std::string(200 - std::strlen(tag), 'q'));
    }
    return names;
}

bool anyInterned(const std::vector<std::string>& names) {
    for (const std::string& n : names)
        if (StringTable->lookup(n.c_str()))
            return true;
    return false;
}

// Imports inside a load scope, as a datablock's preload does; true when the import was accepted.
bool importInScope(TSShape& shape, const std::string& bytes) {
    std::string copy = bytes;
    MemStream s(U32(copy.size()), copy.data(), true, false);
    s.setStatus(Stream::Ok);
    bool ok = false;
    return Memory::tryLoad([&] { ok = shape.importSequences(&s); }) && ok;
}

// What an import adds to a shape, as bytes: the sequences and names exported.
std::string sequencesOf(const TSShape& shape) {
    GrowingStream s;
    EXPECT_TRUE(shape.exportSequences(&s));
    std::string b = s.take();
    for (const char* n : shape.names)
        b += std::string(n) + '\n';
    return b;
}

// A hundred imports in a row refused for what their files hold intern none of their names and leave
// the heaps where the first left them; the whole file interns its names as the shape's own. (Before,
// each name was interned as it was read: every refused file kept its 20 names of 200 characters.)
TEST_F(ShapeLoads, AHundredRefusedSequenceImportsInternNoNameAndLeaveTheHeapsAtTheirBaseline) {
    std::unique_ptr<TSShape> shape = fixtureShape("sample-v25.dts");
    ASSERT_TRUE(shape);
    const std::string unchanged = sequencesOf(*shape);
    // The file cut before its trigger count: refused after every sequence and name was read.
    auto refuse = [&](U32 run) {
        const std::vector<std::string> names = runNames(run);
        const std::string whole = sequenceFile(names);
        EXPECT_FALSE(importInScope(*shape, whole.substr(0, whole.size() - 4)));
        takeLog();
        EXPECT_FALSE(anyInterned(names)) << "run " << run;
        EXPECT_EQ(sequencesOf(*shape), unchanged) << "run " << run;
    };
    refuse(0);
    const Memory::HeapFigures before = Memory::heapFigures();
    for (U32 run = 1; run <= 100; ++run)
        refuse(run);
    const Memory::HeapFigures after = Memory::heapFigures();
    std::printf("100 refused sequence imports of new names: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu\n",
                static_cast<unsigned long long>(before.mem1Free), static_cast<unsigned long long>(after.mem1Free),
                static_cast<unsigned long long>(before.mem2Free), static_cast<unsigned long long>(after.mem2Free));
    EXPECT_EQ(after, before);

    const std::vector<std::string> names = runNames(101);
    const size_t sequences = shape->sequences.size();
    ASSERT_TRUE(importInScope(*shape, sequenceFile(names)));
    ASSERT_EQ(shape->sequences.size(), sequences + names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const char* entry = StringTable->lookup(names[i].c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(shape->getName(shape->sequences[sequences + i].nameIndex), entry);
    }
}

// Failure injection over an import of names no run has seen: whichever allocation fails, the
// refused import interns none of them, leaves the shape as it was and gives the heaps back to the
// byte. (Before, a refusal also left the sequences, keys and names read so far in the shape.)
TEST_F(ShapeLoads, EveryRefusalOfASequenceImportOfNewNamesInternsNoneAndLeavesTheShapeAsItWas) {
    U64 allocations = 0;
    {
        std::unique_ptr<TSShape> shape = fixtureShape("sample-v25.dts");
        ASSERT_TRUE(importInScope(*shape, sequenceFile(runNames(1000))));
        shape = fixtureShape("sample-v25.dts");
        Memory::failScopedAllocation(0);
        ASSERT_TRUE(importInScope(*shape, sequenceFile(runNames(1001))));
        allocations = Memory::scopedAllocations();
    }
    ASSERT_GT(allocations, 0u);
    U64 refused = 0;
    for (U64 k = 1; k <= allocations; ++k) {
        SCOPED_TRACE(k);
        std::unique_ptr<TSShape> shape = fixtureShape("sample-v25.dts");
        const std::string unchanged = sequencesOf(*shape);
        const std::vector<std::string> names = runNames(U32(k));
        const std::string file = sequenceFile(names);
        takeLog();
        const Memory::HeapFigures before = Memory::heapFigures();
        Memory::failScopedAllocation(k);
        const bool accepted = importInScope(*shape, file);
        Memory::failScopedAllocation(0);
        if (accepted) {
            EXPECT_FALSE(StringTable->lookup(names[0].c_str()) == nullptr);
            continue;
        }
        ++refused;
        EXPECT_FALSE(anyInterned(names));
        EXPECT_EQ(Memory::heapFigures(), before);
        EXPECT_EQ(sequencesOf(*shape), unchanged);
        if (HasFailure())
            break;
    }
    EXPECT_GT(refused, 0u);
    std::printf("sequence import of new names: %llu allocations, %llu refused\n",
                static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(refused));
}

} // namespace

namespace {

// Failure injection over an import of an old file whose object keys are reordered in the shape's
// own states (the sample's sequences no longer keying visibility, so those states are free), and
// triggers read after that: whichever allocation fails, the shape keeps its keys and object states as they were and the
// heaps come back to the byte.
TEST_F(ShapeLoads, EveryRefusalOfAnOldSequenceImportLeavesTheObjectStatesAsTheyWere) {
    OldFile file = swingFile();
    file.sequences[0].objects = 0;
    file.keyframes.push_back({0, 0, 0});
    file.keyframes.push_back({0, 2, 0});
    file.sequences.push_back({"blink", 3, 5, 0, 0x3});
    file.triggers = 40; // read after the keys are reordered
    auto freed = [] {
        std::unique_ptr<TSShape> shape = fixtureShape("sample-v25.dts");
        for (TSShape::Sequence& q : shape->sequences)
            q.visibilitySet.clearAll();
        return shape;
    };
    auto states = [](const TSShape& shape) {
        std::vector<F32> v;
        for (const TSShape::ObjectState& st : shape.objectStates)
            v.push_back(st.visibility);
        return v;
    };
    U64 allocations = 0;
    {
        std::unique_ptr<TSShape> shape = freed();
        const std::vector<F32> before = states(*shape);
        Memory::failScopedAllocation(0);
        ASSERT_TRUE(importInScope(*shape, file.bytes()));
        allocations = Memory::scopedAllocations();
        ASSERT_NE(states(*shape), before);
    }
    ASSERT_GT(allocations, 0u);
    U64 refused = 0;
    for (U64 k = 1; k <= allocations; ++k) {
        SCOPED_TRACE(k);
        std::unique_ptr<TSShape> shape = freed();
        const std::string unchanged = sequencesOf(*shape);
        const std::vector<F32> before = states(*shape);
        takeLog();
        const Memory::HeapFigures heaps = Memory::heapFigures();
        Memory::failScopedAllocation(k);
        const bool accepted = importInScope(*shape, file.bytes());
        Memory::failScopedAllocation(0);
        if (accepted)
            continue;
        ++refused;
        EXPECT_EQ(Memory::heapFigures(), heaps);
        EXPECT_EQ(sequencesOf(*shape), unchanged);
        EXPECT_EQ(states(*shape), before);
        if (HasFailure())
            break;
    }
    EXPECT_GT(refused, 0u);
}

} // namespace
