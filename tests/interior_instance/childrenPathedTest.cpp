// The objects a building's file places with it (children.txt: entities of four kinds, a path
// follower "door1" with its trigger and three way points, a follower "still" without either) and
// the moving pieces' path times, ticks and updates.
#include "instanceTestSupport.h"

#include "console/console.h"
#include "game/mission/path.h"
#include "game/mission/pathManager.h"
#include "game/mission/trigger.h"
#include "interior/pathedInterior.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>

using namespace instancetest;
using interiortest::logged;

namespace {

// Gives the tests a mission group and the two datablocks that the placed children name. Children
// are looked for in the group the building belongs to, so building() puts the building into the
// mission before a test asks it for them.
class ChildrenTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        runScript("datablock TriggerData(DefaultTrigger) { tickPeriodMS = 100; };");
        runScript("datablock PathedInteriorData(PathedDefault) { category = \"Doors\"; };");
        runScript("new SimGroup(MissionGroup);");
        // The cast gives null both for a missing group and for an object of another class, so the
        // one assertion covers both. A fatal failure in SetUp keeps the test body from running
        // with a null mission.
        mission = dynamic_cast<SimGroup*>(Sim::findObject("MissionGroup"));
        ASSERT_NE(mission, nullptr) << scenetest::transcript();
    }
    // Places children.dif a quarter turn about z at (100, 200, 10). With the default scale of 2, a
    // point (x, 0, 0) of the building lands at world y = 200 - 2x, so x = 1 gives 198; the
    // position checks in the tests rest on this. Returns null when placing fails, which callers
    // must assert on.
    TestInstance* building(const Point3F& scale = Point3F(2, 2, 2)) {
        MatrixF at(Point3F(0, 0, 1.5707964f));
        at.setPosition(Point3F(100, 200, 10));
        TestInstance* instance = place("interiors/children.dif", false, at, scale);
        if (instance)
            mission->addObject(instance);
        return instance;
    }
    // Null means either that no object has the name or that the object found is not a T.
    template <class T> T* find(const char* name) { return dynamic_cast<T*>(Sim::findObject(name)); }
    SimGroup* mission = nullptr;
};

// Counts direct members only and does not descend into nested groups. It walks the group because a
// lookup by name yields a single object and could not show duplicates. Unnamed members are skipped
// before the compare, since strcmp must not get null.
S32 countNamed(SimGroup* group, const char* name) {
    S32 n = 0;
    for (SimObject* o : *group)
        n += o->getName() && !std::strcmp(o->getName(), name);
    return n;
}

} // namespace

// Goes through the script method magicButton, then checks both the log lines and the objects that
// joined the mission.
TEST_F(ChildrenTest, EntitiesAreCheckedBeforeTheyAreMadeAndPlacedScaled) {
    TestInstance* instance = building();
    ASSERT_NE(instance, nullptr);
    // Cleared after placing, so the lines matched below come from making the entities and not from
    // loading the building.
    interiortest::lines().clear();
    // Static storage lets the lambda below use the list without capturing it, and a lambda without
    // captures converts to a plain function pointer. The list outlives one run of the test, hence
    // the clear().
    static std::vector<std::string> errors;
    errors.clear();
    auto onError = [](ConsoleLogEntry::Level level, const char* text) {
        if (level == ConsoleLogEntry::Error)
            errors.push_back(text);
    };
    Con::addConsumer(onError);
    runScript("$b = " + std::to_string(instance->getId()) + "; $b.magicButton();");
    // Removed before any assertion that could leave the test early; otherwise the consumer would
    // stay registered for later tests.
    Con::removeConsumer(onError);
    // A made entity is reported at error level, as the engine always has.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Created entity: Marker: crate"), errors.end());
    // SimGroup is a real class, as SetUp creates one by script, yet it is refused with the same
    // message as a name that no class has. Existing as a class is therefore not enough to be made
    // as an entity.
    EXPECT_TRUE(logged("Invalid game class for entity: SimGroup"));
    EXPECT_TRUE(logged("Invalid game class for entity: NoSuchClass"));
    EXPECT_TRUE(logged("Created entity: Trigger: DefaultTrigger"));
    EXPECT_TRUE(logged("Created entity: Marker: crate"));

    Trigger* trigger = nullptr;
    Marker* marker = nullptr;
    for (SimObject* o : *mission) {
        if (auto* t = dynamic_cast<Trigger*>(o))
            trigger = t;
        if (auto* m = dynamic_cast<Marker*>(o))
            marker = m;
    }
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(marker, nullptr);
    // (1, 0, 0) in the building, scaled by 2 and turned a quarter about z: two units along the
    // building's x axis, which the turn lays along the world's -y.
    Point3F axis;
    // Column 0 of the transform is where the building's x axis points in the world, here (0, -1,
    // 0). Checking it first confirms the direction the expected positions assume.
    instance->getTransform().getColumn(0, &axis);
    EXPECT_NEAR(axis.y, -1.0f, 1e-5f);
    const Point3F at = trigger->getPosition();
    EXPECT_NEAR(at.x, 100.0f, 1e-3f);
    EXPECT_NEAR(at.y, 198.0f, 1e-3f);
    EXPECT_NEAR(at.z, 10.0f, 1e-3f);
    // 200 - 2 * 2 = 196, so the marker's entity stands at x = 2 in the building, one unit beyond
    // the trigger's.
    EXPECT_NEAR(marker->getPosition().y, 196.0f, 1e-3f);
    EXPECT_EQ(trigger->getDataBlock(), Sim::findObject("DefaultTrigger"));
    EXPECT_STREQ(trigger->getDataField(StringTable->insert("key"), nullptr), "value");
    EXPECT_STREQ(marker->getDataField(StringTable->insert("key"), nullptr), "value");
}

// An entity's datablock is set as a script sets the field, so its class hears of it like any other
// field; a scene class that is no game class gets none, not even as a dynamic field.
TEST_F(ChildrenTest, AnEntitysDatablockIsSetThroughTheObjectModel) {
    roomfixture::Built built = roomfixture::build(roomfixture::twoRooms(false));
    auto* resource = new InteriorResource;
    // release() hands the built interior over to the resource, so the fixture's smart pointer no
    // longer deletes it.
    resource->mDetailLevels.push_back(built.interior.release());
    // The two entities differ only in class, so any difference in how the datablock arrives comes
    // from the class.
    for (const char* className : {"NotedTrigger", "Marker"}) {
        auto* entity = new ItrGameEntity;
        entity->mGameClass = StringTable->insert(className);
        entity->mDataBlock = StringTable->insert("DefaultTrigger");
        resource->mGameEntities.push_back(entity);
    }
    // The resource has to be under its name before place() asks for that name; there is no such
    // file to load.
    ASSERT_TRUE(ResourceManager->add("built/noted.dif", resource));
    TestInstance* instance = place("built/noted.dif");
    ASSERT_NE(instance, nullptr);
    mission->addObject(instance);
    instance->addChildren();
    NotedTrigger* noted = nullptr;
    Marker* marker = nullptr;
    for (SimObject* o : *mission) {
        noted = noted ? noted : dynamic_cast<NotedTrigger*>(o);
        marker = marker ? marker : dynamic_cast<Marker*>(o);
    }
    ASSERT_NE(noted, nullptr);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(noted->getDataBlock(), Sim::findObject("DefaultTrigger"));
    // Exactly one note: none would mean the datablock was set without going through the field, two
    // that it was set twice.
    EXPECT_EQ(std::count(noted->noted.begin(), noted->noted.end(), "dataBlock"), 1);
    EXPECT_STREQ(marker->getDataField(StringTable->insert("dataBlock"), nullptr), "");
}

TEST_F(ChildrenTest, FollowersGetAGroupWithPathTriggersAndThePiece) {
    TestInstance* instance = building();
    ASSERT_NE(instance, nullptr);
    instance->addChildren();
    auto* group = find<SimGroup>("door1_g");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getGroup(), mission);
    Path* path = nullptr;
    Trigger* plate = nullptr;
    PathedInterior* door = nullptr;
    for (SimObject* o : *group) {
        // Keeps the first object of each kind, in whatever order the group holds them.
        path = path ? path : dynamic_cast<Path*>(o);
        plate = plate ? plate : dynamic_cast<Trigger*>(o);
        door = door ? door : dynamic_cast<PathedInterior*>(o);
    }
    ASSERT_TRUE(path && plate && door);
    EXPECT_STREQ(plate->getName(), "plate");
    EXPECT_STREQ(door->getName(), "door1");
    EXPECT_EQ(plate->getScale(), Point3F(2, 2, 2));
    ASSERT_EQ(path->size(), 3u);
    for (U32 i = 0; i < 3; ++i) {
        auto* m = dynamic_cast<Marker*>((*path)[i]);
        ASSERT_NE(m, nullptr);
        // The path numbers its markers from 1 as they join, in way-point order.
        EXPECT_EQ(m->mSeqNum, S32(i + 1));
        EXPECT_EQ(m->mMSToNext, 1000);
        // Way point i lies at (2i, 0, 0): 4i units along the world's -y.
        EXPECT_NEAR(m->getPosition().y, 200.0f - 4.0f * F32(i), 1e-3f);
    }
    EXPECT_STREQ(door->getInteriorResName(), "interiors/children.dif");
    EXPECT_EQ(door->getInteriorIndex(), 0u);
    EXPECT_EQ(door->getBaseScale(), Point3F(2, 2, 2));
    EXPECT_NE(door->getInterior(), nullptr);
    EXPECT_EQ(door->getDataBlock(), Sim::findObject("PathedDefault"));

    // The follower without way points still gets its group and an empty path.
    auto* still = find<SimGroup>("still_g");
    ASSERT_NE(still, nullptr);
    // Starts false so that a group with no Path in it fails the check too, not just one whose path
    // has markers.
    bool emptyPath = false;
    for (SimObject* o : *still)
        if (auto* p = dynamic_cast<Path*>(o))
            emptyPath = p->size() == 0;
    EXPECT_TRUE(emptyPath);

    // Every call makes a fresh set.
    instance->addChildren();
    // The second call adds another door1_g beside the first and does not replace it.
    EXPECT_EQ(countNamed(mission, "door1_g"), 2);
}

// The calls need this order: the children are made, pathOnMissionLoadDone() runs over the
// mission's paths, and only then can the piece resolve a key to its path.
TEST_F(ChildrenTest, PathTimesClampAndTicksStepTowardsTheTarget) {
    TestInstance* instance = building();
    ASSERT_NE(instance, nullptr);
    instance->addChildren();
    runScript("pathOnMissionLoadDone();");
    auto* door = find<PathedInterior>("door1");
    ASSERT_NE(door, nullptr);
    door->resolvePathKey();
    ASSERT_NE(door->getPathKey(), PathedInterior::NoPathKey);
    const U32 total = door->getPathTotalTime();
    // Three markers of 1000 ms each; the last marker's time counts too.
    ASSERT_EQ(total, 3000u);

    // The rows run in order on one piece, so the current time carries over: 3000 from the second
    // row stays through the target rows. setPathPosition moves both times, setTargetPosition only
    // the target. Targets -1 and -2 are kept as commands to run for ever, while -3 is an ordinary
    // time and clamps to 0.
    const struct {
        const char* call;
        S32 current;
        S32 target;
    } calls[] = {
        {"setPathPosition(-5)", 0, 0},       {"setPathPosition(99999)", 3000, 3000},
        {"setTargetPosition(-1)", 3000, -1}, {"setTargetPosition(-2)", 3000, -2},
        {"setTargetPosition(-3)", 3000, 0},  {"setTargetPosition(5000)", 3000, 3000},
        {"setPathPosition(100)", 100, 100},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.call);
        runScript(std::string("door1.") + c.call + ";");
        EXPECT_EQ(door->getCurrentTime(), F64(c.current));
        EXPECT_EQ(door->getTargetTime(), c.target);
    }

    // 100 ms ahead: 32, 32, 32, 4.
    runScript("door1.setTargetPosition(200);");
    // Starts from the 100 that the table's last row left. The repeated 200 shows that a further
    // tick holds at the target.
    const F64 steps[] = {132, 164, 196, 200, 200};
    for (F64 expected : steps) {
        door->processTick(nullptr);
        EXPECT_EQ(door->getCurrentTime(), expected);
    }
    // Forward for ever wraps past the total; backward wraps below 0.
    runScript("door1.setPathPosition(2990); door1.setTargetPosition(-1);");
    door->processTick(nullptr);
    // 2990 + 32 = 3022, less the total of 3000.
    EXPECT_EQ(door->getCurrentTime(), 22.0);
    // The position must be set before the target, because setPathPosition also overwrites the
    // target and would cancel the -2.
    runScript("door1.setPathPosition(10); door1.setTargetPosition(-2);");
    door->processTick(nullptr);
    // 10 - 32 = -22, plus the total of 3000.
    EXPECT_EQ(door->getCurrentTime(), 2978.0);
}

TEST_F(ChildrenTest, UpdatesCarryTimesOnlyWithAPath) {
    TestInstance* instance = building();
    ASSERT_NE(instance, nullptr);
    instance->addChildren();
    runScript("pathOnMissionLoadDone();");
    auto* door = find<PathedInterior>("door1");
    ASSERT_NE(door, nullptr);
    runScript("door1.setPathPosition(1500); door1.setTargetPosition(-2);");

    // The client's table matches the server's for the test.
    const PathManager::PathEntry* entry = gServerPathManager->getPath(door->getPathKey());
    ASSERT_NE(entry, nullptr);
    // Stored under the server's own key, so the key the ghost reads from the stream names the same
    // path on the client side.
    gClientPathManager->updatePath(door->getPathKey(), entry->positions, entry->rotations, entry->msToNext,
                                   entry->smoothingType);
    auto* ghost = new PathedInterior;
    U8 buffer[1024];
    BitStream out(buffer, sizeof(buffer));
    // All mask bits are set, so the position and target states are both asked for. No tick has run
    // since the script call, so the time sent is still exactly 1500.
    door->packUpdate(nullptr, 0xFFFFFFFF, &out);
    BitStream in(buffer, sizeof(buffer));
    ghost->unpackUpdate(nullptr, &in);
    // Equal bit positions show that the reader consumed just what the writer produced; a mismatch
    // would shift whatever follows in a real packet.
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_EQ(ghost->getCurrentTime(), 1500.0);
    EXPECT_EQ(ghost->getTargetTime(), -2);
    EXPECT_EQ(ghost->getPathKey(), door->getPathKey());
    EXPECT_EQ(ghost->getBaseScale(), Point3F(2, 2, 2));
    EXPECT_STREQ(ghost->getInteriorResName(), "interiors/children.dif");
    delete ghost;

    // A piece outside any group has no path: only the three clear flags beyond GameBase's part.
    auto* loose = new PathedInterior;
    loose->setFollower(StringTable->insert("loose"), StringTable->insert("interiors/children.dif"), 0,
                       Point3F(0, 0, 0));
    U8 first[256], second[256];
    BitStream a(first, sizeof(first)), b(second, sizeof(second));
    // The first pack asks for position and target, the second for nothing. Equal lengths show that
    // without a path the request adds no bits.
    loose->packUpdate(nullptr, PathedInterior::NewPositionMask | PathedInterior::NewTargetMask, &a);
    loose->packUpdate(nullptr, 0, &b);
    EXPECT_EQ(a.getCurPos(), b.getCurPos());
    EXPECT_EQ(loose->getPathKey(), PathedInterior::NoPathKey);
    delete loose;
}

// A path of no total time keeps the time at 0 instead of wrapping for ever.
TEST_F(ChildrenTest, AZeroLengthPathStaysAtZero) {
    // One marker with msToNext 0 gives a path that exists but lasts 0 ms. The group joins the
    // mission before pathOnMissionLoadDone() so that its path is among those handled.
    runScript("new SimGroup(Flat) { new Path(FlatPath) { new Marker() { position = \"0 0 0\"; msToNext = 0; }; }; };"
              "MissionGroup.add(Flat); pathOnMissionLoadDone();");
    auto* flat = dynamic_cast<SimGroup*>(Sim::findObject("Flat"));
    ASSERT_NE(flat, nullptr);
    auto* piece = new PathedInterior;
    piece->setFollower(StringTable->insert("flat"), StringTable->insert("interiors/children.dif"), 0, Point3F(0, 0, 0));
    runScript("$db = PathedDefault;");
    piece->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("PathedDefault")));
    ASSERT_TRUE(piece->registerObject());
    mOwned.push_back(piece);
    // The piece has to be in the group that holds FlatPath to have a path at all; outside it, this
    // would test the no-path case instead.
    flat->addObject(piece);
    piece->setTargetPosition(-1);
    EXPECT_EQ(piece->getPathTotalTime(), 0u);
    // Wrapping by subtracting a total of 0 would never bring 32 below the total, so this case must
    // end without such a loop.
    for (int i = 0; i < 3; ++i) {
        piece->processTick(nullptr);
        EXPECT_EQ(piece->getCurrentTime(), 0.0);
    }
    piece->setTargetPosition(-2);
    piece->processTick(nullptr);
    EXPECT_EQ(piece->getCurrentTime(), 0.0);
}

TEST_F(ChildrenTest, APieceNamingNoSubInteriorIsRefused) {
    auto* piece = new PathedInterior;
    piece->setFollower(StringTable->insert("bad"), StringTable->insert("interiors/children.dif"), 7, Point3F(0, 0, 0));
    // The datablock is valid, which leaves the piece number as the reason for the refusal.
    piece->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("PathedDefault")));
    interiortest::lines().clear();
    // setFollower accepts 7 unchecked; the number is tested against the file only on registration.
    // The refused piece stays with the test, which deletes it.
    EXPECT_FALSE(piece->registerObject());
    EXPECT_TRUE(logged("PathedInterior: unable to load piece 7 of interior interiors/children.dif"));
    delete piece;
}

TEST_F(ChildrenTest, EmptySoundSlotsPackOneBitEach) {
    auto* data = dynamic_cast<PathedInteriorData*>(Sim::findObject("PathedDefault"));
    ASSERT_NE(data, nullptr);
    U8 buffer[256];
    BitStream withData(buffer, sizeof(buffer));
    data->packData(&withData);
    U8 base[256];
    BitStream plain(base, sizeof(base));
    // The qualified call skips the override and writes the SimDataBlock part alone, so the
    // difference in length is what the derived classes add: three bits, one for each empty slot.
    data->SimDataBlock::packData(&plain);
    EXPECT_EQ(withData.getCurPos(), plain.getCurPos() + 3);
    BitStream in(buffer, sizeof(buffer));
    auto* copy = new PathedInteriorData;
    copy->unpackData(&in);
    EXPECT_EQ(in.getCurPos(), withData.getCurPos());
    EXPECT_EQ(copy->soundId[0], 0u);
    delete copy;
}

// None of the pieces is registered, so the index 3 is plain data here and the interior is not
// loaded.
TEST_F(ChildrenTest, RecordFormRoundTrips) {
    auto* piece = new PathedInterior;
    piece->setFollower(StringTable->insert("lift"), StringTable->insert("interiors/children.dif"), 3, Point3F(1, 2, 3));
    interiortest::ByteStream out;
    ASSERT_TRUE(piece->writePI(out));
    interiortest::ByteStream in(out.bytes());
    auto* back = new PathedInterior;
    ASSERT_TRUE(back->readPI(in));
    EXPECT_STREQ(back->getFollowerName(), "lift");
    EXPECT_EQ(back->getInteriorIndex(), 3u);
    EXPECT_EQ(back->getOffset(), Point3F(1, 2, 3));
    // The clone is a separate object that the test has to delete itself.
    PathedInterior* copy = back->clone();
    EXPECT_EQ(copy->getOffset(), Point3F(1, 2, 3));
    // A trigger count beyond the record fails it.
    std::string damaged = out.bytes();
    // The piece has no triggers, so its record ends with the four-byte trigger count. Overwriting
    // that promises 0x10000000 entries with no bytes behind them.
    interiortest::putU32(damaged, damaged.size() - 4, 0x10000000);
    interiortest::ByteStream bad(damaged);
    EXPECT_FALSE(copy->readPI(bad));
    delete copy;
    delete back;
    delete piece;
}
