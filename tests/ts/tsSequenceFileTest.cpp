// Sequence files: import into a loaded shape, export, and the node-mapping rules.
#include "shapeTestUtil.h"

#include "core/memStream.h"
#include "core/stringTable.h"
#include "ts/tsShapeConstruct.h"
#include "ts/tsShapeInstance.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

using namespace shapetest;

namespace {

struct Bytes {
    std::string out;
    Bytes& u32(U32 v) {
        out.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    Bytes& name(const char* n) {
        u32(U32(std::strlen(n)));
        out += n;
        return *this;
    }
};

// A version 25 sequence file over the given node names with one sequence animating the rotation
// of file node `animated` for one keyframe.
std::string sequenceFile(U32 version, std::vector<const char*> nodeNames, S32 animated) {
    Bytes b;
    b.u32(version).u32(U32(nodeNames.size()));
    for (const char* n : nodeNames)
        b.name(n);
    b.u32(0).u32(4);
    b.u32(1).u32(0).u32(0x7fff0000);      // one rotation key (0, 0, 0, 32767)
    b.u32(0).u32(0).u32(0).u32(0).u32(0); // translations, scales, ground frames
    b.u32(0).u32(1).name("turn");
    b.u32(0).u32(1);
    F32 d = 1.0f;
    U32 dw;
    std::memcpy(&dw, &d, 4);
    b.u32(dw);
    for (int i = 0; i < 10; ++i) // priority, ground frames, bases, triggers
        b.u32(0);
    b.u32(0);                            // export start time
    b.u32(0).u32(1).u32(1u << animated); // rotation set
    for (int i = 0; i < 7; ++i)
        b.u32(0).u32(0);
    b.u32(0); // triggers
    return b.out;
}

bool import(TSShape& shape, const std::string& bytes) {
    MemStream s(U32(bytes.size()), const_cast<char*>(bytes.data()), true, false);
    s.setStatus(Stream::Ok);
    return shape.importSequences(&s);
}

class SequenceFile : public SampleShapeTest {};

void expectImportedCopies(const TSShape& s, size_t firstNew) {
    ASSERT_EQ(s.sequences.size(), firstNew * 2);
    for (size_t i = 0; i < firstNew; ++i) {
        const TSShape::Sequence& a = s.sequences[i];
        const TSShape::Sequence& b = s.sequences[firstNew + i];
        EXPECT_EQ(a.nameIndex, b.nameIndex);
        EXPECT_TRUE(a.rotationSet == b.rotationSet);
        EXPECT_EQ(a.numKeyframes, b.numKeyframes);
        S32 keys = a.rotationSet.count() * a.numKeyframes;
        for (S32 k = 0; k < keys; ++k)
            EXPECT_TRUE(s.nodeRotations[size_t(a.baseRotation + k)] == s.nodeRotations[size_t(b.baseRotation + k)]);
        for (S32 k = 0; k < a.numTriggers; ++k)
            EXPECT_EQ(s.triggers[size_t(a.firstTrigger + k)].pos, s.triggers[size_t(b.firstTrigger + k)].pos);
    }
}

TEST_F(SequenceFile, GeneratedFileImportsByName) {
    auto shape = fresh();
    ASSERT_TRUE(shape);
    size_t names = shape->names.size();
    ASSERT_TRUE(import(*shape, fileBytes(BRASK_TEST_DATA "/ts/sample.dsq")));
    expectImportedCopies(*shape, 2);
    EXPECT_EQ(shape->names.size(), names);
}

TEST_F(SequenceFile, ExportThenImportRoundTrip) {
    auto shape = fresh();
    ASSERT_TRUE(shape);
    std::vector<char> buf(1 << 16);
    MemStream out(U32(buf.size()), buf.data(), false, true);
    out.setStatus(Stream::Ok);
    ASSERT_TRUE(shape->exportSequences(&out));
    auto target = fresh();
    ASSERT_TRUE(import(*target, std::string(buf.data(), out.getPosition())));
    expectImportedCopies(*target, 2);
}

TEST_F(SequenceFile, DuplicatedNodeNames) {
    auto shape = fresh();
    ASSERT_TRUE(shape);
    size_t before = shape->sequences.size();
    takeLog();
    EXPECT_FALSE(import(*shape, sequenceFile(25, {"root", "Root"}, 1)));
    EXPECT_TRUE(logHas("Sequence import failed: sequence node \"Root\" duplicated more in sequence than in shape."));
    EXPECT_EQ(shape->sequences.size(), before);

    // With a second node of that name, the second file node maps to it.
    shape->nodes[3].nameIndex = shape->findName("root");
    ASSERT_TRUE(import(*shape, sequenceFile(25, {"root", "Root"}, 1)));
    const TSShape::Sequence& turn = shape->sequences.back();
    EXPECT_EQ(turn.rotationSet.start(), 3);
    EXPECT_EQ(turn.rotationSet.count(), 1);
    EXPECT_STREQ(shape->getName(turn.nameIndex), "turn");
}

TEST_F(SequenceFile, FailuresLeaveTheShapeAsItWas) {
    struct Case {
        const char* what;
        std::string file;
        const char* message;
    } cases[] = {
        {"unknown node", sequenceFile(25, {"arm", "ghost"}, 0),
         "Sequence import failed:  sequence node \"ghost\" not found in base shape."},
        {"newer version", sequenceFile(26, {"root"}, 0),
         "Sequence import failed:  shape exporter newer than running executable."},
        {"set member past the file's nodes", sequenceFile(25, {"root"}, 5), nullptr},
        {"truncated", fileBytes(BRASK_TEST_DATA "/ts/sample.dsq").substr(0, 300), nullptr},
        {"long name", std::string("\x19\0\0\0\x01\0\0\0\x00\x10\0\0", 12) + std::string(4096, 'n'), nullptr},
    };
    for (const Case& c : cases) {
        auto shape = fresh();
        ASSERT_TRUE(shape);
        std::vector<const char*> names = shape->names;
        size_t sequences = shape->sequences.size(), rotations = shape->nodeRotations.size();
        size_t triggers = shape->triggers.size();
        takeLog();
        EXPECT_FALSE(import(*shape, c.file)) << c.what;
        if (c.message) {
            EXPECT_TRUE(logHas(c.message)) << c.what;
        }
        EXPECT_EQ(shape->names, names) << c.what;
        EXPECT_EQ(shape->sequences.size(), sequences) << c.what;
        EXPECT_EQ(shape->nodeRotations.size(), rotations) << c.what;
        EXPECT_EQ(shape->triggers.size(), triggers) << c.what;
    }
}

// ---- files below version 17 --------------------------------------------------------------

Quat8 turn(S32 j) {
    Quat16 q;
    q.z = S16(512 * j);
    q.w = 32767;
    Quat8 r;
    r.set(q);
    return r;
}

class OldSequenceFile : public SampleShapeTest {};

// The sample holds 6 rotation keys and 9 object states (4 rest states, then "wave" and "Fade").
// The file's node states land after the shape's keys, put member by member; object states are
// found in the shape's own, the file's numbers moved by its 9 states less the file's 4 objects.
// Before, the object base was never set (0: the rest states) and object keys never reordered.
TEST_F(OldSequenceFile, BasesAreSetAndKeysPutMemberByMember) {
    auto shape = fresh();
    ASSERT_TRUE(shape);
    ASSERT_EQ(shape->nodeRotations.size(), 6u);
    ASSERT_EQ(shape->objectStates.size(), 9u);
    ASSERT_TRUE(import(*shape, swingFile().bytes()));
    const TSShape::Sequence& swing = shape->sequences.back();
    EXPECT_STREQ(shape->getName(swing.nameIndex), "swing");
    EXPECT_EQ(swing.numKeyframes, 3);
    EXPECT_EQ(swing.rotationSet.start(), 1);
    EXPECT_EQ(swing.rotationSet.count(), 2);
    EXPECT_EQ(swing.baseRotation, 6);
    EXPECT_EQ(swing.baseTranslation, 6);
    EXPECT_EQ(swing.baseObjectState, 1 + 9 - 4);
    EXPECT_EQ(swing.baseDecalState, 0); // no decal keys: the keyframes' decal number 7 is not used
    // File states 2..7 are (keyframe, member) (0,0) (0,1) (1,0) (1,1) (2,0) (2,1): each node's
    // three states now follow each other.
    const S32 order[6] = {2, 4, 6, 3, 5, 7};
    ASSERT_EQ(shape->nodeTranslations.size(), 12u);
    for (S32 i = 0; i < 6; ++i) {
        EXPECT_EQ(shape->nodeTranslations[size_t(6 + i)].x, F32(order[i])) << i;
        EXPECT_TRUE(shape->nodeRotations[size_t(6 + i)] == turn(order[i])) << i;
    }

    // It plays: at its start the hidden object takes state 6, "wave"'s last (visibility 0).
    ASSERT_EQ(shape->objectStates[6].visibility, 0.0f);
    TSShapeInstance inst(shape.get(), false);
    TSThread* thread = inst.addThread();
    inst.setSequence(thread, S32(shape->sequences.size() - 1), 0.0f);
    inst.animate();
    EXPECT_EQ(inst.meshObjects[2].visibility, 0.0f);
}

// The shape generator's old file (written apart from the reader): each node's keys follow each
// other, as its description lists them.
TEST_F(OldSequenceFile, TheGeneratorsOldFileImportsMemberByMember) {
    auto shape = fresh();
    ASSERT_TRUE(shape);
    ASSERT_TRUE(import(*shape, fileBytes(BRASK_TEST_DATA "/ts/old-sequence.dsq")));
    const TSShape::Sequence& swing = shape->sequences.back();
    EXPECT_EQ(swing.numKeyframes, 3);
    EXPECT_TRUE(swing.isCyclic());
    ASSERT_EQ(swing.baseTranslation, 6);
    const Point3F expected[6] = {{0, 0, 1},        {0, 0, 1.25f},   {0, 0, 1.5f},
                                 {0.5f, 0, 0.25f}, {0.5f, 0, 0.5f}, {0.5f, 0, 0.75f}};
    for (size_t i = 0; i < 6; ++i) {
        const Point3F& t = shape->nodeTranslations[6 + i];
        EXPECT_EQ(t.x, expected[i].x) << i;
        EXPECT_EQ(t.z, expected[i].z) << i;
    }
}

// Object keys of two objects over two keyframes are reordered in the shape's own states.
// "blink" keys objects 0 and 1 from file state 0: shape states 5 to 8, which "wave" and "Fade"
// read; with those two no longer keying visibility, the states are free and are reordered.
// Keys that others still read are not moved: the import is refused and the shape kept (a
// deliberate refusal: reordering them would change "wave" and "Fade").
TEST_F(OldSequenceFile, ObjectKeysAreReorderedOnlyWhereNothingElseReadsThem) {
    OldFile f;
    f.keyframes = {{0, 0, 0}, {0, 2, 0}};
    f.sequences = {{"blink", 0, 2, 0, 0x3}};
    auto shape = fresh();
    ASSERT_TRUE(shape);
    std::vector<TSShape::ObjectState> before(shape->objectStates.begin(), shape->objectStates.end());
    const size_t sequences = shape->sequences.size();
    EXPECT_FALSE(import(*shape, f.bytes()));
    EXPECT_EQ(shape->sequences.size(), sequences);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(shape->objectStates[U32(i)].visibility, before[i].visibility) << i;

    for (TSShape::Sequence& q : shape->sequences)
        q.visibilitySet.clearAll();
    ASSERT_TRUE(import(*shape, f.bytes()));
    const TSShape::Sequence& blink = shape->sequences.back();
    EXPECT_EQ(blink.baseObjectState, 5);
    // States 5..8 held (keyframe, object) (0,0) (0,1) (1,0) (1,1); now object 0's two first.
    const size_t order[4] = {5, 7, 6, 8};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(shape->objectStates[U32(5 + i)].visibility, before[order[i]].visibility) << i;
}

// Damaged old files: every cut of a good one, and keyframe records, node states or object
// states that the sequence names past what there is. None imports, and the shape keeps what it
// had, object states included. Before, an object base past the shape's states went unnoticed
// (the base stayed 0).
TEST_F(OldSequenceFile, DamagedFilesAreRefusedAndLeaveTheShapeAsItWas) {
    std::vector<std::pair<std::string, std::string>> cases;
    const std::string good = swingFile().bytes();
    for (size_t n = 0; n < good.size(); ++n)
        cases.push_back({"cut at " + std::to_string(n), good.substr(0, n)});
    auto damaged = [&](const char* what, auto change) {
        OldFile f = swingFile();
        change(f);
        cases.push_back({what, f.bytes()});
    };
    damaged("keyframes past the records", [](OldFile& f) { f.sequences[0].end = 4; });
    damaged("end before first", [](OldFile& f) { f.sequences[0].first = 2, f.sequences[0].end = 1; });
    damaged("first keyframe negative", [](OldFile& f) { f.sequences[0].first = -1, f.sequences[0].end = 2; });
    damaged("node states past the file's", [](OldFile& f) { f.keyframes[0][0] = 3; });
    damaged("node states before the file's", [](OldFile& f) { f.keyframes[0][0] = -100; });
    damaged("object states past the shape's", [](OldFile& f) { f.keyframes[0][1] = 2; });
    damaged("object states before the shape's", [](OldFile& f) { f.keyframes[0][1] = -6; });
    damaged("object past the shape's", [](OldFile& f) { f.sequences[0].objects = 0x10; });
    for (const auto& [what, bytes] : cases) {
        auto shape = fresh();
        ASSERT_TRUE(shape);
        const std::vector<const char*> names = shape->names;
        const size_t sequences = shape->sequences.size(), rotations = shape->nodeRotations.size();
        std::vector<F32> visibility;
        for (const TSShape::ObjectState& st : shape->objectStates)
            visibility.push_back(st.visibility);
        EXPECT_FALSE(import(*shape, bytes)) << what;
        EXPECT_EQ(shape->names, names) << what;
        EXPECT_EQ(shape->sequences.size(), sequences) << what;
        EXPECT_EQ(shape->nodeRotations.size(), rotations) << what;
        for (size_t i = 0; i < visibility.size(); ++i)
            EXPECT_EQ(shape->objectStates[U32(i)].visibility, visibility[i]) << what;
    }
}

// Through a shape constructor: a good old file imports; a cut one is refused by its name and the
// shape keeps what it had (a second copy of the sample: a shape imports its entries once).
TEST(OldSequenceFileOnDisc, ImportedByTheConstructorAndRefusedByName) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("brask-old-sequences-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const char* copy : {"sample-v25.dts", "sample-copy.dts"})
        std::filesystem::copy_file(BRASK_TEST_DATA "/ts/sample-v25.dts", folder / copy,
                                   std::filesystem::copy_options::overwrite_existing);
    const std::string good = swingFile().bytes();
    std::ofstream(folder / "swing.dsq", std::ios::binary) << good;
    std::ofstream(folder / "cut.dsq", std::ios::binary) << good.substr(0, good.size() - 9);
    mountFolder(folder.string());
    auto st = [](const char* s) { return StringTable->insert(s, true); };
    char error[256] = {};

    TSShapeConstructor ok;
    ok.baseShape = st("sample-v25.dts");
    ok.sequence[0] = st("swing.dsq");
    ASSERT_TRUE(ok.preload(false, error)) << error;
    TSShape* shape = ok.shape.getObject();
    ASSERT_EQ(shape->sequences.size(), 3u);
    EXPECT_EQ(shape->sequences.back().baseObjectState, 6);

    TSShapeConstructor cut;
    cut.baseShape = st("sample-copy.dts");
    cut.sequence[0] = st("cut.dsq");
    EXPECT_FALSE(cut.preload(false, error));
    EXPECT_STREQ(error, "Load sequence cut.dsq failed for sample-copy.dts");
    EXPECT_EQ(cut.shape.getObject()->sequences.size(), 2u);
    std::filesystem::remove_all(folder);
}

} // namespace
