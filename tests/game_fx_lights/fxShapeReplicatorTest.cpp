// The shape replicator: copies on the server (with Interactions) and on a client at the same
// points, locked; alignment to the ground, one scale for all axes, a negative height offset on
// the wire, the light group's limit, and the copies that are refused.
#include "fxTestSupport.h"

#include "collision/collision.h"
#include "core/bitStream.h"
#include "math/mQuat.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"

#include <cstring>
#include <memory>

using fxtest::FxTest;

namespace {

// An endless level floor at height z in one container.
class Floor : public SceneObject {
public:
    // The mask, the object box and the world box are all set before addObject, so the container
    // receives the floor in its final state. The box reaches 5000 units each way, far beyond the
    // outer radius of 40 used below, so no placement ray leaves it.
    Floor(Container& container, F32 z) : mContainer(container), mZ(z) {
        mTypeMask |= TerrainObjectType;
        mObjBox = Box3F(-5000, -5000, -5000, 5000, 5000, 5000);
        resetWorldBox();
        container.addObject(this);
    }
    // The container is held by reference and must outlive the floor.
    ~Floor() override { mContainer.removeObject(this); }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        // Start and end on the same side is a miss. A start above and an end exactly at mZ is a
        // hit with t = 1. A level ray has equal heights and leaves here too, so the division below
        // never has a zero divisor.
        if ((start.z > mZ) == (end.z > mZ))
            return false;
        // The hit is given as a fraction of the ray: with the floor at 2, a ray from z = 10 to z =
        // -10 gives (10 - 2) / 20 = 0.4.
        info->t = (start.z - mZ) / (start.z - end.z);
        info->normal.set(0, 0, 1);
        info->object = this;
        return true;
    }

private:
    Container& mContainer;
    F32 mZ;
};

class ShapeReplicatorTest : public FxTest {
protected:
    // The replicators go first, while the floors and the simulation still exist. Clearing the
    // floors then takes them out of the two global containers, so the next test starts without
    // ground, and the base class shuts the simulation down last.
    void TearDown() override {
        for (SimObject* o : made)
            o->deleteObject();
        made.clear();
        floors.clear();
        FxTest::TearDown();
    }
    // One floor goes into each container at the same height, so server and client placements meet
    // equal ground.
    void floorsAt(F32 z) {
        floors.push_back(std::make_unique<Floor>(gServerContainer, z));
        floors.push_back(std::make_unique<Floor>(gClientContainer, z));
    }
    // The ghost flag and all fields must be in place before registerObject, because a server
    // replicator builds its copies during registration. The caller's function runs after the
    // defaults and can override each of them.
    template <class Set> TestShapeReplicator* make(bool ghost, Set&& set) {
        auto* r = new TestShapeReplicator;
        if (ghost)
            r->makeGhost();
        r->mFieldData.mShapeFile = Con::intern("tstatic.dts");
        // Both sides get the same seed, which is what lets a server copy and a client copy of
        // equal index be compared exactly.
        r->mFieldData.mSeed = 321;
        r->mFieldData.mShapeCount = 12;
        r->mFieldData.mOuterRadiusX = r->mFieldData.mOuterRadiusY = 40;
        r->mFieldData.mShapeRotateMax.set(0, 0, 360);
        r->mFieldData.mShapeScaleMax.set(2, 2, 2);
        set(r->mFieldData);
        EXPECT_TRUE(r->registerObject());
        made.push_back(r);
        return r;
    }
    std::vector<SimObject*> made;
    // The container was given each floor's address, so the floors are held by pointer: growing the
    // vector must not move them.
    std::vector<std::unique_ptr<Floor>> floors;
};

TEST_F(ShapeReplicatorTest, ServerAndClientCopiesStandAtTheSamePointsLocked) {
    floorsAt(2);
    // The ground has to be there already, since the twelve copies are placed inside this call.
    TestShapeReplicator* server = make(false, [](auto&) {});
    ASSERT_EQ(server->getItemCount(), 12u) << fxtest::transcript();
    TestShapeReplicator* client = make(true, [](auto&) {});
    EXPECT_EQ(client->getItemCount(), 0u) << "a client builds nothing until replication starts";
    fxtest::lines().clear();
    fxtest::eval("StartClientReplication();");
    EXPECT_TRUE(fxtest::hasLine("Client Replication Startup has Happened!"));
    ASSERT_EQ(client->getItemCount(), 12u);
    EXPECT_EQ(server->getItemCount(), 12u) << "server objects are skipped";
    for (U32 i = 0; i < 12; ++i) {
        fxShapeReplicatedStatic* s = server->getCopy(i);
        fxShapeReplicatedStatic* c = client->getCopy(i);
        EXPECT_EQ(s->getTransform(), c->getTransform()) << i;
        EXPECT_EQ(s->getScale(), c->getScale()) << i;
        EXPECT_TRUE(s->isLocked());
        EXPECT_TRUE(c->isLocked());
        EXPECT_FALSE(s->isGhost());
        EXPECT_FALSE(s->getNetFlags() & NetObject::Ghostable) << "never sent";
        EXPECT_TRUE(c->isGhost());
        EXPECT_EQ(s->getRenderTransform(), s->getTransform());
        EXPECT_TRUE(s->getShape());
    }
    // A script deleting a copy leaves no dangling entry: the replicator renews and goes on.
    fxtest::eval((std::string(server->getCopy(0)->getIdString()) + ".delete();").c_str());
    EXPECT_EQ(server->getCopy(0), nullptr);
    // The seed is unchanged, so the renewed set repeats the old points. Copy 0 can therefore be
    // checked against the client's copy, which the deletion did not touch.
    server->RenewShapes();
    EXPECT_EQ(server->getItemCount(), 12u);
    EXPECT_EQ(server->getCopy(0)->getTransform(), client->getCopy(0)->getTransform());

    TestShapeReplicator* quiet = make(false, [](auto& f) { f.mInteractions = false; });
    EXPECT_EQ(quiet->getItemCount(), 0u) << "without Interactions the server builds none";
    TestShapeReplicator* hidden = make(true, [](auto& f) { f.mHideReplications = true; });
    // StartUp is called on this object alone, so the client replicator above is not started a
    // second time.
    hidden->StartUp();
    EXPECT_EQ(hidden->getItemCount(), 0u);
}

TEST_F(ShapeReplicatorTest, AlignmentScaleAndHeightOffset) {
    floorsAt(0);
    TestShapeReplicator* aligned = make(false, [](auto& f) {
        f.mAlignToTerrain = true;
        f.mFixShapeAspect = true;
        f.mShapeScaleMin.set(1, 1, 1);
        f.mShapeScaleMax.set(2, 5, 5);
        f.mOffsetZ = -1;
        // With statics allowed a copy could come to rest on another copy, and the height of -1
        // expected below would no longer hold for each of them.
        f.mAllowStatics = false;
    });
    ASSERT_GT(aligned->getItemCount(), 0u) << fxtest::transcript();
    MatrixF turn;
    // The flat floor's normal is (0, 0, 1), and an aligned copy takes its turn from those numbers.
    // The random turn of up to 360 degrees set in make() does not show in the result.
    QuatF(Point3F(0, 0, 1)).setMatrix(&turn);
    for (U32 i = 0; i < aligned->getItemCount(); ++i) {
        fxShapeReplicatedStatic* copy = aligned->getCopy(i);
        MatrixF m = copy->getTransform();
        EXPECT_FLOAT_EQ(m.getPosition().z, -1.0f) << "OffsetZ lowers every copy by one unit";
        // The sixteen elements include the translation, so it is zeroed before the comparison with
        // a pure turn.
        m.setPosition(Point3F(0, 0, 0));
        for (U32 k = 0; k < 16; ++k)
            EXPECT_NEAR(m[k], turn[k], 1e-6f) << "a turn of one radian about the vertical";
        // The one factor comes from the x range of 1 to 2. The y and z ranges reach 5, so a factor
        // drawn from either of them could break the upper bound.
        const Point3F scale = copy->getScale();
        EXPECT_EQ(scale.y, scale.x);
        EXPECT_EQ(scale.z, scale.x);
        EXPECT_GE(scale.x, 1.0f);
        EXPECT_LE(scale.x, 2.0f);
    }

    // OffsetZ -1 travels as a sign flag and a magnitude of 1.
    U8 buffer[1024] = {};
    BitStream out(buffer, sizeof(buffer));
    aligned->packUpdate(nullptr, fxShapeReplicator::ReplicationMask, &out);
    auto* ghost = new TestShapeReplicator;
    ghost->makeGhost();
    BitStream in(buffer, sizeof(buffer));
    ghost->unpackUpdate(nullptr, &in);
    // Equal bit positions show that the reader took exactly what the writer put in; one bit of
    // difference would shift whatever follows in a packet.
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_EQ(ghost->mFieldData.mOffsetZ, -1);
    EXPECT_TRUE(ghost->mFieldData.mAlignToTerrain);
    EXPECT_TRUE(ghost->mFieldData.mFixShapeAspect);
    EXPECT_FALSE(ghost->mFieldData.mAllowStatics);
    EXPECT_EQ(ghost->mFieldData.mSeed, 321);
    EXPECT_STREQ(ghost->mFieldData.mShapeFile, "tstatic.dts");
    // Both buffers start zeroed, so the bytes after the update are equal and memcmp can run over
    // the full size.
    U8 again[1024] = {};
    BitStream repack(again, sizeof(again));
    ghost->packUpdate(nullptr, fxShapeReplicator::ReplicationMask, &repack);
    EXPECT_EQ(std::memcmp(buffer, again, sizeof(buffer)), 0);
    // This ghost was never registered, so it is deleted directly and is not in the list that
    // TearDown empties.
    delete ghost;
}

TEST_F(ShapeReplicatorTest, AtMostSevenLightsOnTheWire) {
    TestShapeReplicator out;
    out.makeGhost();
    // The ids run from 100 to 108. The first seven arrive, so the last one received is 106.
    for (S32 i = 0; i < 9; ++i)
        out.lightGroupIds.push_back(100 + i);
    U8 buffer[256] = {};
    BitStream stream(buffer, sizeof(buffer));
    out.packUpdate(nullptr, fxShapeReplicator::LightingMask, &stream);
    TestShapeReplicator in;
    in.makeGhost();
    BitStream back(buffer, sizeof(buffer));
    in.unpackUpdate(nullptr, &back);
    ASSERT_EQ(in.lightGroupIds.size(), 7u);
    EXPECT_EQ(in.lightGroupIds[6], 106);
}

// ShapeCount and ShapeRetries arrive as raw 32-bit numbers: the copies have a ceiling from the
// heap and a build's placement attempts one of rays, so a huge count over nothing ends quickly.
TEST_F(ShapeReplicatorTest, CountsAndAttemptsHaveCeilings) {
    fxtest::lines().clear();
    // The copies stand at the origin until placed: statics are ruled out so nothing is beneath.
    TestShapeReplicator* r = make(false, [](auto& f) {
        f.mShapeCount = 1000000;
        f.mShapeRetries = 2000000000;
        f.mAllowStatics = false;
    });
    EXPECT_EQ(r->getItemCount(), 0u);
    const std::string most = std::to_string(fxShapeReplicator::MaxShapeCount);
    EXPECT_TRUE(fxtest::hasLine("fxShapeReplicator ShapeCount: a count of 1000000 is more than the " + most +
                                " a replicator may place; " + most + " placed"))
        << fxtest::transcript();
    // 262 x 1,000 + 144 = 262,144. The warnings count copies, not attempts, so the copy cut short
    // by the ceiling adds one more and the copies after it add none.
    size_t warnings = 0;
    bool stopped = false;
    for (const std::string& l : fxtest::lines()) {
        warnings += l.find("Could not find satisfactory position") != std::string::npos;
        stopped = stopped || l.find("placement stopped after 262144 attempts") != std::string::npos;
    }
    // 262 copies use their 1,000 attempts each, the 263rd the last 144.
    EXPECT_EQ(warnings, 263u);
    EXPECT_TRUE(stopped);

    floorsAt(0);
    // One above the ceiling over solid ground: every permitted copy finds a place, so the count
    // equals the ceiling exactly.
    TestShapeReplicator* full = make(false, [](auto& f) { f.mShapeCount = S32(fxShapeReplicator::MaxShapeCount) + 1; });
    EXPECT_EQ(full->getItemCount(), fxShapeReplicator::MaxShapeCount);
}

TEST_F(ShapeReplicatorTest, RefusedCopies) {
    // No ground: every copy is dropped after its attempts; none and negative retries try once.
    struct Case {
        // A dropped copy gives one warning, so three copies give three whether the retries are 0
        // or -7. A count of -4 places nothing and warns of nothing.
        S32 count, retries;
        size_t warnings;
    } cases[] = {{3, 0, 3}, {3, -7, 3}, {-4, 10, 0}};
    for (const Case& c : cases) {
        // The lines are cleared for each case, or the warnings of earlier cases would be counted
        // again.
        fxtest::lines().clear();
        TestShapeReplicator* r = make(false, [&](auto& f) {
            f.mShapeCount = c.count;
            f.mShapeRetries = c.retries;
        });
        EXPECT_EQ(r->getItemCount(), 0u);
        size_t warnings = 0;
        for (const std::string& l : fxtest::lines())
            warnings +=
                l.find("Could not find satisfactory position for shape 'tstatic.dts' on Server!") != std::string::npos;
        EXPECT_EQ(warnings, c.warnings) << c.count << " " << c.retries;
    }
    // With ground available, the two refusals below can only come from the missing file and from
    // the switches.
    floorsAt(0);
    fxtest::lines().clear();
    TestShapeReplicator* missing = make(false, [](auto& f) { f.mShapeFile = Con::intern("nothere.dts"); });
    EXPECT_EQ(missing->getItemCount(), 0u);
    EXPECT_TRUE(fxtest::hasLine("[] - Could not load shape file 'nothere.dts'!")) << fxtest::transcript();
    fxtest::lines().clear();
    TestShapeReplicator* none = make(
        false, [](auto& f) { f.mAllowOnTerrain = f.mAllowOnInteriors = f.mAllowStatics = f.mAllowOnWater = false; });
    EXPECT_EQ(none->getItemCount(), 0u);
    EXPECT_TRUE(fxtest::hasLine("[] - Could not place object, All alloweds are off!"));
}

} // namespace
