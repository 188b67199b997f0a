// The decal datablock: its fields on the wire, its console type, its preload checks, and the
// decals that go with it when it is deleted.
#include "gameTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "game/decalData.h"
#include "sim/consoleTypes.h"

#include <cstring>

using gametest::GameTest;
using gametest::eval;
using gametest::hasLine;
using gametest::lines;

namespace {

// Checks a decal datablock by packing it to bytes and back, by setting a datablock pointer through
// its console type, by preloading good and bad fields, and by deleting it from script. Messages
// are looked up in the shared console lines, which the table-driven tests clear before each row.
// Two tests also change globals of the decal manager, the default timeout and the current manager,
// and put them back at the end.
class DecalDataTest : public GameTest {};

TEST_F(DecalDataTest, FieldsTravelAsRawLittleEndianBytesAroundTheTextureName) {
    DecalData out;
    out.sizeX = 1.5f;
    out.sizeY = 2.0f;
    out.textureName = Con::intern("marks/scorch");
    out.SelfIlluminated = true;
    out.LifeSpan = 7000;
    // Zeroed so that the comparison of whole buffers at the end also holds for the bytes past the
    // packed data.
    U8 buffer[128] = {};
    BitStream stream(buffer, sizeof(buffer));
    out.packData(&stream);

    // The two sizes open the block, byte-aligned (1.5f and 2.0f in little-endian order).
    const U8 sizes[] = {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x40};
    EXPECT_EQ(std::memcmp(buffer, sizes, sizeof(sizes)), 0);
    BitStream check(buffer, sizeof(buffer));
    // The cursor counts bits: two 4-byte floats end at bit 64, where the texture name starts.
    check.setCurPos(64);
    EXPECT_STREQ(check.readSTString(), "marks/scorch");
    EXPECT_EQ(check.readInt(8), 1) << "the flag is one whole byte";
    EXPECT_EQ(U32(check.readInt(32)), 7000u);
    // The name, 8 bits and 32 bits read by hand must end where packing ended, so an extra field
    // would show here even if unpacking matched it.
    EXPECT_EQ(check.getCurPos(), stream.getCurPos()) << "nothing follows";

    DecalData in;
    BitStream back(buffer, sizeof(buffer));
    in.unpackData(&back);
    EXPECT_FLOAT_EQ(in.sizeX, 1.5f);
    EXPECT_FLOAT_EQ(in.sizeY, 2.0f);
    EXPECT_STREQ(in.textureName, "marks/scorch");
    EXPECT_TRUE(in.SelfIlluminated);
    EXPECT_EQ(in.LifeSpan, 7000u);
    EXPECT_TRUE(in.packed);

    // Packing what was read gives the same bytes.
    U8 again[128] = {};
    BitStream repack(again, sizeof(again));
    in.packData(&repack);
    EXPECT_EQ(repack.getCurPos(), stream.getCurPos());
    EXPECT_EQ(std::memcmp(buffer, again, sizeof(buffer)), 0);
}

TEST_F(DecalDataTest, NewDatablocksLiveAsLongAsTheDecalTimeoutSays) {
    // The timeout is shared by the whole program, so it is kept here and restored once the
    // datablock under test exists. The lifespan is taken at construction: an object built while
    // the timeout is 1234 gets 1234.
    S32 saved = DecalManager::smDecalTimeout;
    DecalManager::smDecalTimeout = 1234;
    DecalData data;
    EXPECT_EQ(data.LifeSpan, 1234u);
    DecalManager::smDecalTimeout = saved;
    DecalData plain;
    EXPECT_FLOAT_EQ(plain.sizeX, 1.0f);
    EXPECT_FLOAT_EQ(plain.sizeY, 1.0f);
    EXPECT_STREQ(plain.textureName, "");
    EXPECT_FALSE(plain.SelfIlluminated);
}

TEST_F(DecalDataTest, ConsoleTypeTable) {
    eval("datablock DecalData(Scorch) { textureName = \"marks/scorch\"; };"
         "datablock TickerData(NotADecal) { category = \"x\"; };");
    ASSERT_TRUE(Sim::findObject("Scorch")) << gametest::transcript();
    // Built in C++ rather than by script, so it is registered and put in the datablock group by
    // hand. With no name, it must read back as its id.
    DecalData* unnamed = new DecalData;
    unnamed->textureName = Con::intern("marks/other");
    ASSERT_TRUE(unnamed->registerObject());
    Sim::gDataBlockGroup->addObject(unnamed);
    // Kept in a named string because a row below holds a pointer into it until the loop ends.
    std::string unnamedId = unnamed->getIdString();

    ConsoleBaseType* type = ConsoleBaseType::getType(TypeDecalDataPtr);
    ASSERT_TRUE(type);
    EXPECT_STREQ(type->getTypeName(), "TypeDecalDataPtr");
    EXPECT_STREQ(type->getTypeClassName(), "DecalData");
    EXPECT_TRUE(type->isDatablock());
    struct Row {
        std::vector<std::string> texts;
        const char* reads;
        const char* message;
    };
    // The order matters, because one field is carried through all the rows. "NotADecal" follows a
    // row that set the field, so reading "" shows that a wrong class empties it. "Scorch" is then
    // set again, so the field is filled when the call with two arguments comes, and it still reads
    // "Scorch".
    const Row rows[] = {
        {{"Scorch"}, "Scorch", nullptr},
        {{""}, "", nullptr},
        {{unnamedId}, unnamedId.c_str(), nullptr},
        {{"NotADecal"}, "", "Object 'NotADecal' is not a member of the 'DecalData' data block class"},
        {{"Nowhere"}, "", "Object 'Nowhere' is not a member of the 'DecalData' data block class"},
        {{"Scorch"}, "Scorch", nullptr},
        {{"Scorch", "Other"}, "Scorch", "Cannot set multiple args to a single pointer."},
    };
    SimObjectPtr<DecalData> field;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.texts[0]);
        lines().clear();
        // These pointers borrow the row's strings, which outlive the call.
        std::vector<const char*> argv;
        for (const std::string& t : row.texts)
            argv.push_back(t.c_str());
        type->setData(&field, S32(argv.size()), argv.data(), nullptr, 0);
        EXPECT_STREQ(type->getData(&field, nullptr, 0), row.reads);
        // A null message means that the row expects none, but the log is not checked for stray
        // lines.
        if (row.message) {
            EXPECT_TRUE(hasLine(row.message)) << gametest::transcript();
        }
    }
}

TEST_F(DecalDataTest, PreloadMessages) {
    struct Row {
        const char* what;
        F32 sizeX, sizeY;
        const char* texture;
        bool server;
        bool ok;
        std::vector<std::string> messages;
    };
    // The missing name must fail even with the server flag set, while the texture that cannot be
    // loaded is tried with the flag off. Negative sizes are corrected, not refused: -1 and -2 give
    // two messages and preload still returns true.
    const Row rows[] = {
        {"fine on the server", 1, 2, "marks/scorch", true, true, {}},
        {"negative sizes become 0",
         -1,
         -2,
         "marks/scorch",
         true,
         true,
         {"DecalData::preload: sizeX < 0", "DecalData::preload: sizeY < 0"}},
        {"no texture name", 1, 1, "", true, false, {"No texture name for decal!"}},
        {"a texture the client cannot load",
         1,
         1,
         "nowhere/none",
         false,
         false,
         {"Unable to load texture: nowhere/none for decal!"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lines().clear();
        DecalData data;
        data.sizeX = row.sizeX;
        data.sizeY = row.sizeY;
        data.textureName = Con::intern(row.texture);
        char error[256] = "";
        // Only the result is checked here; the messages are looked for in the console lines, not
        // in the error buffer.
        EXPECT_EQ(data.preload(row.server, error), row.ok);
        EXPECT_GE(data.sizeX, 0.0f);
        EXPECT_GE(data.sizeY, 0.0f);
        for (const std::string& m : row.messages)
            EXPECT_TRUE(hasLine(m)) << m << "\n" << gametest::transcript();
    }
}

TEST_F(DecalDataTest, DeletingTheDatablockRemovesItsDecals) {
    DecalManager manager;
    gDecalManager = &manager;
    eval("datablock DecalData(Mark) { textureName = \"marks/scorch\"; };"
         "datablock DecalData(Keep) { textureName = \"marks/scorch\"; };");
    DecalData* mark = dynamic_cast<DecalData*>(Sim::findObject("Mark"));
    DecalData* keep = dynamic_cast<DecalData*>(Sim::findObject("Keep"));
    ASSERT_TRUE(mark && keep) << gametest::transcript();
    // The two kinds are added in turn, so the decals to remove lie between ones that must stay:
    // six in the queue, three after the first deletion.
    for (int i = 0; i < 3; ++i) {
        manager.addDecal(Point3F(F32(i), 0, 0), Point3F(0, 0, 1), mark);
        manager.addDecal(Point3F(F32(i), 1, 0), Point3F(0, 0, 1), keep);
    }
    ASSERT_EQ(manager.getQueue().size(), 6u);
    eval("Mark.delete();");
    ASSERT_EQ(manager.getQueue().size(), 3u);
    // The count alone could hide the wrong three being removed, so each survivor's datablock is
    // compared, as a pointer to the base type.
    for (const DecalInstance* d : manager.getQueue())
        EXPECT_EQ(d->data, static_cast<DecalLook*>(keep));
    eval("Keep.delete();");
    EXPECT_TRUE(manager.getQueue().empty());
    // The manager is a local of this test, so the global must not keep its address after the test
    // returns.
    gDecalManager = nullptr;
}

} // namespace
