// Game objects and their datablocks as scripts and the network meet them: adding, namespaces,
// changing datablocks, the datablock field type, the update bits on the wire, the update
// priority, and objects that scripts create and delete from their own callbacks.
#include "gameTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "sim/consoleTypes.h"

#include <cmath>
#include <cstring>

using gametest::GameTest;
using gametest::eval;
using gametest::hasLine;
using gametest::lines;

namespace {

// Runs small scripts against live objects and checks both what the scripts see and the native
// state behind it. The usual path is an eval that declares datablocks and creates Ticker objects,
// a lookup or a natively built Ticker for the C++ side, then checks on echoed lines, dirty bits,
// list membership or packed bits. Server objects and ghosts follow different paths, so ghosts are
// marked with makeGhost before they are registered or unpack an update. The process lists, the
// Ticker log and the captured lines are shared between steps, which is why tests clear them just
// before the call under check.
class GameBaseTest : public GameTest {};

// ---- adding ----

TEST_F(GameBaseTest, ObjectWithoutDatablockIsRefused) {
    // Three ways to arrive: an empty datablock field, no field at all, and a real datablock. The
    // isObject answers are joined into one string, so "001" means that just the third object was
    // registered.
    eval("datablock TickerData(Plain) { category = \"test\"; };"
         "%a = new Ticker(NoBlock) { dataBlock = \"\"; };"
         "%b = new Ticker(NoField);"
         "%c = new Ticker(WithBlock) { dataBlock = Plain; };");
    EXPECT_STREQ(eval("return isObject(NoBlock) @ isObject(NoField) @ isObject(WithBlock);"), "001")
        << gametest::transcript();
    Ticker* added = dynamic_cast<Ticker*>(Sim::findObject("WithBlock"));
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->isProcessLinked());
    EXPECT_EQ(gServerProcessList.first(), added) << "server objects join the server list";
    // The datablock bit is already set after adding, so the first update to a client will name the
    // datablock.
    EXPECT_NE(added->getDirtyMask() & GameBase::DataBlockMask, 0u);
    EXPECT_NE(added->getType() & GameBaseObjectType, 0u);
    eval("WithBlock.delete();");
    EXPECT_EQ(gServerProcessList.first(), nullptr) << "removal unlinks";
}

TEST_F(GameBaseTest, DatablockCallbacksRunOnTheDatablockNamespaceWithTheObject) {
    // Each callback is defined on the datablock's name and gets the object as its second argument.
    // The expected order puts "new" ahead of "add", so a script's onAdd can rely on onNewDataBlock
    // having run.
    eval("datablock TickerData(Noisy) { category = \"test\"; };"
         "function Noisy::onAdd(%db, %obj) { echo(\"add \" @ %db.getName() @ \" \" @ %obj.getName()); }"
         "function Noisy::onNewDataBlock(%db, %obj) { echo(\"new \" @ %obj.getName()); }"
         "function Noisy::onRemove(%db, %obj) { echo(\"remove \" @ %obj.getName()); }"
         "new Ticker(Probe) { dataBlock = Noisy; };"
         "Probe.delete();");
    std::vector<std::string> got;
    // Other console output may share the captured lines. rfind with position 0 matches at the
    // start of a line and nowhere else, so it works as a prefix test and keeps just the three
    // callbacks' echoes.
    for (const std::string& l : lines())
        if (l.rfind("add", 0) == 0 || l.rfind("new", 0) == 0 || l.rfind("remove", 0) == 0)
            got.push_back(l);
    EXPECT_EQ(got, (std::vector<std::string>{"new Probe", "add Noisy Probe", "remove Probe"}));
}

TEST_F(GameBaseTest, GhostMakesNoDatablockCallbacksAndJoinsTheClientList) {
    eval("datablock TickerData(Quiet) { category = \"test\"; };"
         "function Quiet::onAdd(%db, %obj) { echo(\"ghost callback\"); }");
    // Ghost flag and datablock are both set before registerObject, because registration is the
    // step that picks the process list and would run the callbacks.
    Ticker* ghost = new Ticker;
    ghost->makeGhost();
    ghost->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Quiet")));
    ASSERT_TRUE(ghost->registerObject());
    EXPECT_FALSE(hasLine("ghost callback"));
    EXPECT_EQ(gClientProcessList.first(), ghost);
    ghost->deleteObject();
}

// ---- namespaces ----

TEST_F(GameBaseTest, ClassNameSitsBetweenTheDatablockNameAndItsClass) {
    // "who" exists on Named and on Middle, and whoMiddle and whoClass exist on one level each. The
    // answers therefore show both which level wins and that the lower levels are still reached.
    eval("function TickerData::whoClass(%this) { return \"class\"; }"
         "function Middle::whoMiddle(%this) { return \"middle\"; }"
         "function Middle::who(%this) { return \"middle\"; }"
         "function Named::who(%this) { return \"name\"; }"
         "function Bare::who(%this) { return \"bare\"; }"
         "datablock TickerData(Named) { className = \"Middle\"; };"
         "datablock TickerData(Bare) { category = \"test\"; };"
         "datablock TickerData(SameAsClass) { className = \"tickerdata\"; };");
    // Traced along the chain Named, Middle, TickerData: who stops at Named, whoMiddle falls
    // through to Middle, and whoClass reaches the class at the end.
    EXPECT_STREQ(eval("return Named.who() SPC Named.whoMiddle() SPC Named.whoClass();"), "name middle class");
    EXPECT_STREQ(eval("return Named.className;"), "Middle");
    EXPECT_STREQ(eval("return Bare.who() SPC Bare.whoClass() SPC Bare.className;"), "bare class TickerData");
    EXPECT_STREQ(eval("return Bare.whoMiddle();"), "") << "the chain of one datablock is not another's";
    // Interned names compare without case: the class's own spelling answers.
    EXPECT_STREQ(eval("return SameAsClass.whoClass() SPC SameAsClass.className;"), "class TickerData");
}

// ---- changing datablocks ----

TEST_F(GameBaseTest, SetDataBlockTable) {
    eval("datablock TickerData(First) { category = \"test\"; };"
         "datablock TickerData(Second) { category = \"test\"; };"
         "new Ticker(Probe) { dataBlock = First; };"
         "new ScriptObject(NotABlock);");
    Ticker* probe = dynamic_cast<Ticker*>(Sim::findObject("Probe"));
    ASSERT_TRUE(probe);
    // "sends" tells whether the call must leave the datablock bit set for the network, and
    // "datablock" is the name the object holds after the call, whether or not it succeeded.
    struct Row {
        const char* call;
        const char* result;
        bool sends;
        const char* datablock;
        const char* error;
    };
    // The rows run in order on one object, so each starts from the datablock the row before left.
    // Setting First again changes nothing and sends nothing. Second is a change, the two failed
    // lookups keep Second, and the last row goes back to First by id instead of by name.
    const Row rows[] = {
        {"Probe.setDataBlock(First)", "1", false, "First", nullptr},
        {"Probe.setDataBlock(Second)", "1", true, "Second", nullptr},
        {"Probe.setDataBlock(Missing)", "0", false, "Second", "Could not find data block \"Missing\""},
        {"Probe.setDataBlock(NotABlock)", "0", false, "Second", "Could not find data block \"NotABlock\""},
        {"Probe.setDataBlock(First.getId())", "1", true, "First", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        // All bits are cleared first, so a datablock bit found after the call can only come from
        // that call. Without this the bit left from adding would hide a row that sends nothing.
        probe->clearMaskBits(0xFFFFFFFF);
        lines().clear();
        std::string script = std::string("return ") + row.call + ";";
        EXPECT_STREQ(eval(script.c_str()), row.result);
        EXPECT_EQ((probe->getDirtyMask() & GameBase::DataBlockMask) != 0, row.sends);
        EXPECT_STREQ(probe->getDataBlock()->getName(), row.datablock);
        if (row.error) {
            EXPECT_TRUE(hasLine(row.error)) << gametest::transcript();
        }
    }
    // The script method answers with the datablock's id, so it is compared with getId and not with
    // the name.
    EXPECT_STREQ(eval("return Probe.getDataBlock() == First.getId();"), "1");
    EXPECT_STREQ(eval("return NotABlock.getDataBlock();"), "") << "a wrong object never reaches the method";
    eval("Probe.delete(); NotABlock.delete();");
}

TEST_F(GameBaseTest, DatablockFieldTypeTable) {
    eval("datablock TickerData(Named) { category = \"test\"; };"
         "new ScriptObject(Stranger);");
    // Built natively so that it has no name: the field must then read back as the id. The
    // `datablock` statement is not used here, so registering it and putting it in the datablock
    // group are done by hand.
    TickerData* unnamed = new TickerData;
    ASSERT_TRUE(unnamed->registerObject());
    Sim::gDataBlockGroup->addObject(unnamed);
    // Kept in a local that outlives the table, since one row holds a pointer into this string.
    std::string unnamedId = unnamed->getIdString();

    struct Row {
        std::vector<std::string> texts;
        const char* reads;
        const char* message;
    };
    // The rows share one field, so their order matters. The empty text clears it after two
    // successful sets, and the second "Named" fills it again so that the row with two arguments
    // starts from a field that holds a datablock.
    const Row rows[] = {
        {{"Named"}, "Named", nullptr},
        {{unnamedId}, unnamedId.c_str(), nullptr},
        {{""}, "", nullptr},
        {{"Stranger"}, "", "Object 'Stranger' is not a member of the 'GameBaseData' data block class"},
        {{"Named"}, "Named", nullptr},
        {{"Named", "Other"}, "Named", "Cannot set multiple args to a single pointer."},
    };
    SimObjectPtr<GameBaseData> field;
    ConsoleBaseType* type = ConsoleBaseType::getType(TypeGameBaseDataPtr);
    ASSERT_TRUE(type);
    EXPECT_STREQ(type->getTypeName(), "TypeGameBaseDataPtr");
    EXPECT_STREQ(type->getTypeClassName(), "GameBaseData");
    EXPECT_TRUE(type->isDatablock());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.texts[0]);
        lines().clear();
        // The pointers refer to the strings inside the row, which stay in place while setData
        // reads them.
        std::vector<const char*> argv;
        for (const std::string& t : row.texts)
            argv.push_back(t.c_str());
        type->setData(&field, S32(argv.size()), argv.data(), nullptr, 0);
        EXPECT_STREQ(type->getData(&field, nullptr, 0), row.reads);
        if (row.message) {
            EXPECT_TRUE(hasLine(row.message)) << gametest::transcript();
        }
    }
    eval("Stranger.delete();");
}

TEST_F(GameBaseTest, DeletedDatablockLeavesTheObjectWithout) {
    // The datablock is deleted while Probe still uses it. Probe must survive and drop the
    // reference: the method then answers "0", while the field reads as empty text.
    eval("datablock TickerData(Gone) { category = \"test\"; };"
         "new Ticker(Probe) { dataBlock = Gone; };"
         "Gone.delete();");
    EXPECT_STREQ(eval("return Probe.getDataBlock();"), "0");
    EXPECT_STREQ(eval("return Probe.dataBlock;"), "");
    eval("Probe.delete();");
}

// ---- the wire ----

struct WireBits {
    // 64 bytes are 512 bits, well above the 98 bits of the longest update written in these tests.
    // It starts as zeros, so bits that were not written read as clear flags.
    U8 buffer[64] = {};
};

TEST_F(GameBaseTest, DatablockIdsTravelAsIdMinusThreeInTenBits) {
    // 3 and 1026 are the two ends of the range: 3 travels as 0 and 1026 as 1023, the largest value
    // ten bits can hold. An id outside this range has no form on the wire.
    for (U32 id : {3u, 4u, 1026u}) {
        SCOPED_TRACE(id);
        TickerData* data = new TickerData;
        ASSERT_TRUE(data->registerObject(id));
        Ticker server;
        server.setDataBlock(data);

        WireBits wire;
        BitStream out(wire.buffer, sizeof(wire.buffer));
        // The return value holds the mask bits still to be sent, so 0 says the datablock went out
        // whole.
        EXPECT_EQ(server.packUpdate(nullptr, GameBase::DataBlockMask, &out), 0u);
        EXPECT_EQ(out.getCurPos(), 12) << "two flags and ten bits";
        // Raw read of the same bits: the first flag, for the scale, is clear because the mask did
        // not ask for it, and the second announces the datablock id that follows.
        BitStream in(wire.buffer, sizeof(wire.buffer));
        EXPECT_FALSE(in.readFlag());
        EXPECT_TRUE(in.readFlag());
        EXPECT_EQ(U32(in.readInt(10)), id - 3);

        Ticker ghost;
        ghost.makeGhost();
        BitStream back(wire.buffer, sizeof(wire.buffer));
        // The last error is global, so it is emptied first. Otherwise a message from an earlier
        // test could fail the check below.
        NetConnection::setLastError("%s", "");
        ghost.unpackUpdate(nullptr, &back);
        EXPECT_STREQ(NetConnection::getLastError(), "");
        // Both sides live in one process, so the id resolves to the very same datablock and the
        // pointers can be compared.
        EXPECT_EQ(ghost.getDataBlock(), data);
        data->deleteObject();
    }
}

TEST_F(GameBaseTest, FirstUpdateCarriesTheScaleAsLittleEndianFloats) {
    Ticker server;
    server.setScale(Point3F(2.0f, 0.5f, -1.0f));
    WireBits wire;
    BitStream out(wire.buffer, sizeof(wire.buffer));
    // With every mask bit set the scale is written too: one flag, three floats of 32 bits, then
    // one clear flag.
    server.packUpdate(nullptr, 0xFFFFFFFF, &out);
    EXPECT_EQ(out.getCurPos(), 1 + 96 + 1) << "no datablock: the second flag is clear";
    // 2.0f is 0x40000000: its bytes follow the first bit, least significant first.
    BitStream in(wire.buffer, sizeof(wire.buffer));
    EXPECT_TRUE(in.readFlag());
    EXPECT_EQ(U32(in.readInt(32)), 0x40000000u);
    EXPECT_EQ(U32(in.readInt(32)), 0x3F000000u);
    EXPECT_EQ(U32(in.readInt(32)), 0xBF800000u);

    Ticker ghost;
    ghost.makeGhost();
    BitStream back(wire.buffer, sizeof(wire.buffer));
    ghost.unpackUpdate(nullptr, &back);
    // Exact equality holds because the floats cross as their full 32 bits, without rounding.
    EXPECT_EQ(ghost.getScale(), Point3F(2.0f, 0.5f, -1.0f));
}

TEST_F(GameBaseTest, UpdateNamingAnUnknownDatablockIsAnInvalidPacket) {
    eval("new ScriptObject(NotABlock);");
    U32 notABlock = Sim::findObject("NotABlock")->getId();
    // One id that belongs to no object and one that belongs to an object of the wrong class. Both
    // must end in the same error.
    for (U32 id : {5u, notABlock}) {
        // The script object's id is given out at run time and may not fit in the ten bits, in
        // which case that row cannot be expressed and is skipped.
        if (id < 3 || id > 1026)
            continue;
        WireBits wire;
        BitStream out(wire.buffer, sizeof(wire.buffer));
        // The packet is written by hand, as packUpdate would lay it out: no scale, a datablock
        // follows, then the id less three, so 5 is sent as 2.
        out.writeFlag(false);
        out.writeFlag(true);
        out.writeInt(S32(id - 3), 10);
        Ticker ghost;
        ghost.makeGhost();
        BitStream in(wire.buffer, sizeof(wire.buffer));
        NetConnection::setLastError("%s", "");
        ghost.unpackUpdate(nullptr, &in);
        EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet GameBase::unpackUpdate()");
        EXPECT_EQ(ghost.getDataBlock(), nullptr);
    }
    eval("NotABlock.delete();");
}

TEST_F(GameBaseTest, DatablockReadFromTheNetworkIsPackedUntilPreloaded) {
    TickerData data;
    EXPECT_FALSE(data.packed);
    U8 buffer[8] = {};
    BitStream in(buffer, sizeof(buffer));
    // Reading from the stream sets the flag and a successful preload clears it again. The flag
    // therefore marks the time between the two.
    data.unpackData(&in);
    EXPECT_TRUE(data.packed);
    char error[256] = "";
    EXPECT_TRUE(data.preload(false, error));
    EXPECT_FALSE(data.packed);
}

// ---- update priority ----

TEST_F(GameBaseTest, UpdatePriorityTable) {
    // The camera stands at the origin and looks along +y. Its view angle is 1 radian, so the
    // cone's edge is at half of that, with a cosine of about 0.878. An object straight ahead has a
    // cosine of 1 and is inside, one straight behind has -1 and is outside.
    CameraScopeQuery camera;
    camera.pos.set(0, 0, 0);
    camera.orientation.set(0, 1, 0);
    camera.fov = 1.0f;
    camera.cosFov = std::cos(0.5f);
    camera.visibleDistance = 100.0f;
    struct Row {
        const char* what;
        Point3F at;
        Point3F velocity;
        U32 type;
        S32 skips;
        F32 priority;
    };
    // Each priority is a sum. Being in view gives 1, nearness up to 0.4, and speed up to 0.4 but
    // only in view. Skipped updates and the object's type are added with a weight of 0.2. Half way
    // ahead gives 1 + 0.5 * 0.4 = 1.2; sideways motion at 10 of 100 adds 0.04, making 1.24. A
    // projectile behind that comes closer gives 0.2 + 0.7 * 0.2 = 0.34.
    const Row rows[] = {
        // At the camera the distance is taken as 0.001 (no division by zero) and the direction
        // is then zero, outside every view cone.
        {"at the camera", {0, 0, 0}, {0, 0, 0}, 0, 0, (1 - 0.001f / 100) * 0.4f},
        {"ahead, half way", {0, 50, 0}, {0, 0, 0}, 0, 0, 1.0f + 0.5f * 0.4f},
        {"ahead, sideways motion", {0, 50, 0}, {10, 0, 0}, 0, 0, 1.0f + 0.2f + (10.0f / 100.0f) * 0.4f},
        {"ahead, fast motion is capped", {0, 50, 0}, {1000, 0, 0}, 0, 0, 1.0f + 0.2f + 0.4f},
        {"behind: no view and no velocity", {0, -50, 0}, {10, 0, 0}, 0, 0, 0.5f * 0.4f},
        {"just beyond the visible distance", {0, 100.01f, 0}, {0, 0, 0}, 0, 0, 1.0f},
        {"skipped updates", {0, -50, 0}, {0, 0, 0}, 0, 4, 0.2f + 2.0f * 0.2f},
        {"a player", {0, -50, 0}, {0, 0, 0}, PlayerObjectType, 0, 0.2f + 0.75f * 0.2f},
        {"an item", {0, -50, 0}, {0, 0, 0}, ItemObjectType, 0, 0.2f + 0.25f * 0.2f},
        {"a projectile coming closer", {0, -50, 0}, {0, 2, 0}, ProjectileObjectType, 0, 0.2f + (0.3f + 0.4f) * 0.2f},
        {"a projectile going away", {0, -50, 0}, {0, -2, 0}, ProjectileObjectType, 0, 0.2f + 0.3f * 0.2f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Ticker obj;
        // The mask is replaced, not added to, so each row carries exactly one type beside the
        // general one.
        obj.setTypeMask(GameBaseObjectType | row.type);
        obj.velocity = row.velocity;
        MatrixF m(true);
        m.setPosition(row.at);
        obj.setTransform(m);
        EXPECT_NEAR(obj.getUpdatePriority(&camera, 0, row.skips), row.priority, 1e-5f);
    }

    // A zero visible distance leaves distance and velocity out instead of dividing by zero.
    camera.visibleDistance = 0.0f;
    Ticker obj;
    // The object is in view and moving, so both terms that divide by the visible distance would
    // apply. Just the 1 for being in view is left.
    obj.velocity.set(10, 0, 0);
    MatrixF m(true);
    m.setPosition(Point3F(0, 50, 0));
    obj.setTransform(m);
    EXPECT_FLOAT_EQ(obj.getUpdatePriority(&camera, 0, 0), 1.0f);
}

// ---- control and order ----

TEST_F(GameBaseTest, GhostTellsItsScriptWhenItsControllingClientChanges) {
    eval("datablock TickerData(Plain) { category = \"test\"; };"
         "function Ticker::setControl(%this, %on) { echo(\"control \" @ %on); }");
    // Declared before the ghost is made, so both connections are still there when it is deleted.
    TestGameConnection first, second;
    Ticker* ghost = new Ticker;
    ghost->makeGhost();
    ghost->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Plain")));
    ASSERT_TRUE(ghost->registerObject());
    // From none to first echoes 1. From first to second echoes 0 and then 1, as the old client
    // lets go before the new one takes over. From second to none echoes 0, which makes four lines
    // for three calls.
    ghost->setControllingClient(first.asGame());
    ghost->setControllingClient(second.asGame());
    ghost->setControllingClient(nullptr);
    std::vector<std::string> got;
    for (const std::string& l : lines())
        if (l.rfind("control", 0) == 0)
            got.push_back(l);
    EXPECT_EQ(got, (std::vector<std::string>{"control 1", "control 0", "control 1", "control 0"}));
    EXPECT_NE(ghost->getDirtyMask() & GameBase::ControlMask, 0u);
    ghost->deleteObject();
}

TEST_F(GameBaseTest, ProcessAfterMarksTheListOfItsSide) {
    Ticker server, ghost, other;
    ghost.makeGhost();
    // Ordering a list clears its dirty mark, so a mark seen later comes from processAfter.
    gServerProcessList.orderList();
    gClientProcessList.orderList();
    // "other" is not a ghost, yet the client list is the one marked: the side is taken from the
    // object that processAfter is called on, not from its argument.
    ghost.processAfter(&other);
    EXPECT_TRUE(gClientProcessList.isDirty());
    EXPECT_FALSE(gServerProcessList.isDirty());
    server.processAfter(&other);
    EXPECT_TRUE(gServerProcessList.isDirty());
    // The lists are global and outlive the test, so they are ordered again and left without a
    // mark.
    gServerProcessList.orderList();
    gClientProcessList.orderList();
}

TEST_F(GameBaseTest, InspectorChangesMarkTheExtendedInfo) {
    Ticker obj;
    obj.inspectPostApply();
    EXPECT_NE(obj.getDirtyMask() & GameBase::ExtendedInfoMask, 0u);
}

// ---- scripts that create and delete objects from their own callbacks ----

TEST_F(GameBaseTest, ScriptsCreateAndDeleteObjectsFromTickCallbacks) {
    // Each object changes the list while it is being walked: Killer removes an object still to
    // come, Suicide removes the one being processed, and Maker adds a new one. The walk has to go
    // on correctly in all three cases.
    eval("datablock TickerData(Busy) { category = \"test\"; };"
         "$ticks = 0;"
         "function Busy::onTick(%db, %obj) {"
         "  $ticks++;"
         "  if (%obj.getName() $= \"Killer\" && isObject(Victim)) Victim.delete();"
         "  if (%obj.getName() $= \"Suicide\") %obj.delete();"
         "  if (%obj.getName() $= \"Maker\" && !isObject(Made)) new Ticker(Made) { dataBlock = Busy; };"
         "}"
         "new Ticker(Killer) { dataBlock = Busy; };"
         "new Ticker(Victim) { dataBlock = Busy; };"
         "new Ticker(Suicide) { dataBlock = Busy; };"
         "new Ticker(Maker) { dataBlock = Busy; };");
    Ticker::log.clear();
    EXPECT_TRUE(gServerProcessList.advanceServerTime(2));
    // Suicide is missing here although its callback ran: the count below is 3, for Killer, Suicide
    // and Maker. Victim was gone before its turn, and Made does not tick in the tick that created
    // it.
    EXPECT_EQ(Ticker::log, (std::vector<std::string>{"Killer", "Maker"}));
    EXPECT_STREQ(eval("return isObject(Victim) @ isObject(Suicide) @ isObject(Made) @ $ticks;"), "0013");
    Ticker::log.clear();
    gServerProcessList.advanceServerTime(2);
    // Made now takes part and comes last. Maker finds it alive and creates no second one.
    EXPECT_EQ(Ticker::log, (std::vector<std::string>{"Killer", "Maker", "Made"}));
    eval("Killer.delete(); Maker.delete(); Made.delete();");
    EXPECT_EQ(gServerProcessList.first(), nullptr);
}

TEST_F(GameBaseTest, DatablockDeletedByItsOwnCallbackLeavesTheObjectUsable) {
    eval("datablock TickerData(Fleeting) { category = \"test\"; };"
         "function Fleeting::onTick(%db, %obj) { %db.delete(); }"
         "new Ticker(Probe) { dataBlock = Fleeting; };");
    // Time enough for a second tick, so the object is also processed after its datablock has gone.
    gServerProcessList.advanceServerTime(4);
    EXPECT_STREQ(eval("return isObject(Fleeting) @ Probe.getDataBlock();"), "00");
    Ticker* probe = dynamic_cast<Ticker*>(Sim::findObject("Probe"));
    ASSERT_TRUE(probe);
    WireBits wire;
    BitStream out(wire.buffer, sizeof(wire.buffer));
    probe->packUpdate(nullptr, GameBase::DataBlockMask, &out);
    // The mask asks for the datablock, but both flags are written clear and nothing follows them.
    EXPECT_EQ(out.getCurPos(), 2) << "no datablock is named once it is gone";
    eval("Probe.delete();");
}

} // namespace
