// Sequence files: import into a loaded shape, export, and the node-mapping rules.
#include "shapeTestUtil.h"

#include "core/memStream.h"

#include <memory>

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

} // namespace
