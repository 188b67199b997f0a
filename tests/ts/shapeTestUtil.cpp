/*
 * Mounts a folder as the disc, moves shapes between bytes and objects, and checks two shapes for
 * equality in every field it lists. Mounting comes first for anything loaded by name, because it
 * builds the resource manager that load() uses; readBytes() and writeBytes() work on memory alone.
 * Console lines go into one shared log, which mounting clears, so a test sees the lines printed
 * since its own mount. OldFile::bytes() builds an old sequence file by hand, so its layout has to
 * be kept in the order written here.
 */
#include "shapeTestUtil.h"

#include "console/console.h"
#include "core/memStream.h"
#include "core/stringTable.h"
#include "sdk/dvd/dvd.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace shapetest {

static std::vector<std::string> sLog;

// The text is copied into the log, so an entry does not depend on the console keeping its buffer.
static void collect(ConsoleLogEntry::Level, const char* text) {
    sLog.push_back(text);
}

// May be called any number of times in one process: each call replaces the resource manager and
// the mounted folder, while the string table and the console consumer are set up once and kept.
void mountFolder(const std::string& folder) {
    static bool once = false;
    if (!once) {
        if (!StringTable)
            _StringTable::create();
        // Registered behind the static flag, so later mounts do not add the collector again.
        Con::addConsumer(collect);
        once = true;
    }
    if (ResourceManager)
        ResManager::destroy();
    // A failed assertion leaves this function only. The caller carries on, without a new resource
    // manager and with the old log.
    ASSERT_TRUE(DVDHostMount(folder.c_str()));
    ResManager::create();
    ResourceManager->registerExtension(".dts", constructTSShape);
    // Cleared last, so messages from the mounting itself are not taken for the test's own.
    sLog.clear();
}

void mountFixtures() {
    mountFolder(BRASK_TEST_DATA "/ts");
}

void SampleShapeTest::SetUp() {
    mountFixtures();
    bytes = fileBytes(BRASK_TEST_DATA "/ts/sample-v25.dts");
}

// The cast is unchecked, so the file must be of a kind whose registered constructor makes a
// TSShape, as .dts does.
TSShape* load(const char* file) {
    return static_cast<TSShape*>(ResourceManager->loadInstance(file));
}

// The caller owns the returned shape. The stream reads straight from the string, which is why the
// const is cast away; it is opened for reading only.
TSShape* readBytes(const std::string& bytes) {
    MemStream s(U32(bytes.size()), const_cast<char*>(bytes.data()), true, false);
    s.setStatus(Stream::Ok);
    TSShape* shape = new TSShape;
    if (shape->read(&s))
        return shape;
    delete shape;
    return nullptr;
}

std::string writeBytes(const TSShape& shape) {
    // The buffer does not grow: 4 << 20 is 4194304 bytes, the most a written shape can take. The
    // stream position then cuts off the unused tail.
    std::vector<char> buf(4 << 20);
    MemStream s(U32(buf.size()), buf.data(), false, true);
    s.setStatus(Stream::Ok);
    EXPECT_TRUE(shape.write(&s));
    return std::string(buf.data(), s.getPosition());
}

// Reads a host path, not the mounted disc. A file that cannot be opened gives an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> takeLog() {
    std::vector<std::string> out;
    // The swap hands over the lines and empties the log in one step, so logHas() no longer finds
    // them afterwards.
    out.swap(sLog);
    return out;
}

bool logHas(const std::string& text) {
    for (const std::string& l : sLog)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

// Compares bits, not values: 0.0 and -0.0 differ, while two NaNs with the same bits are equal. A
// pointer inside T would be compared as an address.
template <class T> static bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class V> static void expectSameArray(const V& a, const V& b, const char* what) {
    // Sizes must match before indexing. A mismatch ends this array only, and the caller goes on to
    // the next one.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < size_t(a.size()); ++i)
        EXPECT_TRUE(sameBytes(a[i], b[i])) << what << " " << i;
}

static void expectSameMesh(const TSMesh* a, const TSMesh* b, bool oldBody, U32 slot) {
    // A slot may be empty, but then in both shapes; past this check, testing a alone is enough.
    ASSERT_EQ(a == nullptr, b == nullptr) << "slot " << slot;
    if (!a)
        return;
    SCOPED_TRACE("mesh slot " + std::to_string(slot));
    EXPECT_EQ(a->typeAndFlags, b->typeAndFlags);
    EXPECT_EQ(a->frameCount, b->frameCount);
    EXPECT_EQ(a->matFrameCount, b->matFrameCount);
    EXPECT_EQ(a->frameVertexCount, b->frameVertexCount);
    if (!oldBody) {
        EXPECT_EQ(a->parentMesh, b->parentMesh);
        EXPECT_EQ(a->radius, b->radius);
    }
    EXPECT_EQ(a->bounds.min, b->bounds.min);
    EXPECT_EQ(a->bounds.max, b->bounds.max);
    EXPECT_EQ(a->center, b->center);
    expectSameArray(a->vertices, b->vertices, "vertices");
    expectSameArray(a->primitives, b->primitives, "primitives");
    expectSameArray(a->indices, b->indices, "indices");
    expectSameArray(a->mergeTargets, b->mergeTargets, "merge targets");
    ToolVector<Point2F> ua, ub;
    EXPECT_EQ(a->getUVs(1, ua), b->getUVs(1, ub));
    expectSameArray(ua, ub, "uvs");
    EXPECT_EQ(a->usedMaterialBytes, b->usedMaterialBytes);
    EXPECT_EQ(a->mergeSlot, b->mergeSlot);
    if (a->getMeshType() == TSMesh::SkinMeshType) {
        auto* sa = static_cast<const TSSkinMesh*>(a);
        auto* sb = static_cast<const TSSkinMesh*>(b);
        expectSameArray(sa->initialVerts, sb->initialVerts, "initial vertices");
        expectSameArray(sa->initialTransforms, sb->initialTransforms, "transforms");
        expectSameArray(sa->vertexIndex, sb->vertexIndex, "vertex indices");
        expectSameArray(sa->boneIndex, sb->boneIndex, "bone indices");
        expectSameArray(sa->weight, sb->weight, "weights");
        expectSameArray(sa->nodeIndex, sb->nodeIndex, "node indices");
    }
}

void expectSameShape(const TSShape& a, const TSShape& b, bool oldBody) {
    expectSameArray(a.nodes, b.nodes, "nodes");
    expectSameArray(a.objects, b.objects, "objects");
    expectSameArray(a.decals, b.decals, "decals");
    expectSameArray(a.iflMaterials, b.iflMaterials, "ifl materials");
    expectSameArray(a.objectStates, b.objectStates, "object states");
    expectSameArray(a.decalStates, b.decalStates, "decal states");
    expectSameArray(a.subtreeFirstNode, b.subtreeFirstNode, "subtree first node");
    expectSameArray(a.subtreeFirstObject, b.subtreeFirstObject, "subtree first object");
    expectSameArray(a.subtreeNumObjects, b.subtreeNumObjects, "subtree objects");
    expectSameArray(a.subtreeNumNodes, b.subtreeNumNodes, "subtree nodes");
    expectSameArray(a.subtreeFirstTranslucentObject, b.subtreeFirstTranslucentObject, "translucent");
    expectSameArray(a.details, b.details, "details");
    expectSameArray(a.defaultRotations, b.defaultRotations, "default rotations");
    expectSameArray(a.defaultTranslations, b.defaultTranslations, "default translations");
    expectSameArray(a.alphaIn, b.alphaIn, "alpha in");
    expectSameArray(a.alphaOut, b.alphaOut, "alpha out");
    expectSameArray(a.nodeRotations, b.nodeRotations, "node rotations");
    expectSameArray(a.nodeTranslations, b.nodeTranslations, "node translations");
    expectSameArray(a.nodeUniformScales, b.nodeUniformScales, "uniform scales");
    expectSameArray(a.groundRotations, b.groundRotations, "ground rotations");
    expectSameArray(a.groundTranslations, b.groundTranslations, "ground translations");
    expectSameArray(a.triggers, b.triggers, "triggers");
    // Sequences are compared with their own operator, not as bytes. A different count here ends
    // the whole comparison, so the later fields go unreported.
    ASSERT_EQ(a.sequences.size(), b.sequences.size());
    for (size_t i = 0; i < a.sequences.size(); ++i)
        EXPECT_TRUE(a.sequences[i] == b.sequences[i]) << "sequence " << i;
    EXPECT_EQ(a.names, b.names);
    ASSERT_EQ(a.materialList == nullptr, b.materialList == nullptr);
    if (a.materialList) {
        EXPECT_TRUE(*a.materialList == *b.materialList);
    }
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.center, b.center);
    EXPECT_EQ(a.bounds.min, b.bounds.min);
    EXPECT_EQ(a.bounds.max, b.bounds.max);
    EXPECT_EQ(a.exporterVersion, b.exporterVersion);
    EXPECT_EQ(a.smallestVisibleSize, b.smallestVisibleSize);
    EXPECT_EQ(a.smallestVisibleDetail, b.smallestVisibleDetail);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.mergeBufferSize, b.mergeBufferSize);
    EXPECT_EQ(a.meshFrameCount, b.meshFrameCount);
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    for (U32 i = 0; i < a.meshes.size(); ++i)
        expectSameMesh(a.meshes[i], b.meshes[i], oldBody, i);
}

// Each count comes directly before its records, with numbers in the host's byte order and names as
// a length followed by characters without a terminator.
std::string OldFile::bytes() const {
    std::string out;
    auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    auto u32 = [&](U32 v) { put(&v, 4); };
    auto s16 = [&](S16 v) { put(&v, 2); };
    auto f32 = [&](F32 v) { put(&v, 4); };
    auto name = [&](const char* n) {
        u32(U32(std::strlen(n)));
        out += n;
    };
    // A set is a zero, a word count and the words. Bits 0x3 give 0, 1, 3; an empty set gives 0, 0
    // and no word.
    auto set = [&](U32 bits) {
        u32(0);
        u32(bits ? 1 : 0);
        if (bits)
            u32(bits);
    };
    u32(16);
    u32(2);
    name("Arm");
    name("hand");
    u32(0);
    u32(4);
    u32(U32(keyframes.size()));
    for (const auto& k : keyframes)
        for (S32 v : k)
            u32(U32(v));
    u32(U32(nodeStates));
    // For 6 states j runs from 2 to 7, and the third rotation component from 1024 to 3584. At j =
    // 64 it would be 32768, too large for an S16, so nodeStates can be at most 62.
    for (S32 j = 2; j < nodeStates + 2; ++j) {
        s16(0), s16(0), s16(S16(512 * j)), s16(32767);
        f32(F32(j)), f32(0), f32(0);
    }
    u32(0);
    u32(U32(sequences.size()));
    for (const OldSequence& q : sequences) {
        name(q.name);
        u32(U32(q.first)), u32(U32(q.end)), f32(1.0f);
        out += '\0', out += '\1', out += '\0';  // blend, cyclic, make path
        u32(0), u32(0), u32(0);                 // priority, ground frames
        u32(0), u32(0), f32(0);                 // triggers, export start
        set(q.nodes), set(0);                   // rotations, a dropped set
        set(0), set(0);                         // decals, IFL materials
        set(q.objects), set(0), set(0), set(0); // visibility, mesh and material frames, dropped
    }
    u32(triggers);
    for (U32 i = 0; i < triggers; ++i)
        u32(1), f32(0.5f);
    return out;
}

OldFile swingFile() {
    OldFile f;
    // The first number rises by 2, one state for each keyed node, and the second by 1 for the
    // single keyed object. Keyframe 1 thus uses node states 4 and 5 and object state 2.
    f.keyframes = {{2, 1, 7}, {4, 2, 7}, {6, 3, 7}};
    f.nodeStates = 6;
    // Keyframes 0 to 2, the end being exclusive. Bits 0 and 1 of 0x3 select "Arm" and "hand"; bit
    // 2 of 0x4 selects object 2.
    f.sequences = {{"swing", 0, 3, 0x3, 0x4}};
    return f;
}

} // namespace shapetest
