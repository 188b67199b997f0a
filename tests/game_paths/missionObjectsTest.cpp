// The sphere mesh, the mission area and the mission markers.
#include "pathTestSupport.h"

#include "console/console.h"
#include "game/mission/missionArea.h"
#include "game/mission/missionMarker.h"
#include "game/mission/sphere.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>

using namespace pathtest;

namespace {
class MissionObjectsTest : public PathTest {};
} // namespace

// F x 4^L triangles, every corner on the unit sphere, normals outward, levels past 5 are 5.
TEST_F(MissionObjectsTest, SphereLevelsOnTheUnitSphere) {
    for (S32 faces : {4, 8, 20}) {
        Sphere sphere(faces);
        EXPECT_EQ(sphere.getCachedLevels(), 1u);
        const Sphere::TriangleMesh* three = sphere.getMesh(3);
        EXPECT_EQ(sphere.getCachedLevels(), 4u); // levels 1, 2 and 3 built on the way
        EXPECT_EQ(three->numPoly, faces * 64);
        EXPECT_EQ(sphere.getMesh(9), sphere.getMesh(5));
        for (U32 level = 0; level <= 5; ++level) {
            const Sphere::TriangleMesh* mesh = sphere.getMesh(level);
            ASSERT_EQ(mesh->numPoly, faces * (1 << (2 * level))) << faces << " " << level;
            F32 worst = 0;
            S32 inward = 0;
            for (S32 i = 0; i < mesh->numPoly; ++i) {
                const Sphere::Triangle& t = mesh->poly[i];
                for (const Point3F& p : t.pnt)
                    worst = std::max(worst, std::fabs(p.len() - 1.0f));
                const Point3F centre = (t.pnt[0] + t.pnt[1] + t.pnt[2]) * (1.0f / 3);
                inward += mDot(t.normal, centre) < 0;
            }
            EXPECT_LT(worst, 2e-6f) << faces << " " << level;
            // The solid's vertex order fixes one side for every face, kept by subdivision.
            EXPECT_TRUE(inward == 0 || inward == mesh->numPoly) << faces << " " << level << " " << inward;
        }
    }
}

TEST_F(MissionObjectsTest, SphereLevelZeroIsShared) {
    Sphere* a = new Sphere(20);
    Sphere b(20);
    const Sphere::TriangleMesh* base = b.getMesh(0);
    EXPECT_EQ(a->getMesh(0), base);
    a->getMesh(2);
    delete a;
    EXPECT_EQ(b.getMesh(0)->numPoly, 20);
    EXPECT_EQ(b.getMesh(0)->poly[0].pnt[0], Point3F(0.525731f, 0, 0.850651f));
    ASSERT_NE(SpawnSphere::smSphere, nullptr);
    EXPECT_EQ(SpawnSphere::smSphere->getMesh(0)->numPoly, 8);
}

// 768 768 512 512 by default; a second area is refused and the first stays; a client copy
// cannot be changed from script; the update carries the rectangle and both ceilings.
TEST_F(MissionObjectsTest, MissionArea) {
    makeConnections();
    std::vector<std::string> out = eval("new MissionArea(MissionArea); echo(MissionArea.getArea());");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "768 768 512 512");
    out = eval("%second = new MissionArea(Second); echo(isObject(Second));");
    EXPECT_TRUE(logHas("MissionArea::onAdd - MissionArea already instantiated!"));
    EXPECT_EQ(out.back(), "0");
    // Whole numbers past the S32 range are held at its bounds, not wrapped.
    out = eval("MissionArea.setArea(2147483648, -4e9, 12.7, -0); echo(MissionArea.getArea());");
    EXPECT_EQ(out.back(), "2147483647 -2147483648 12 0");
    eval("MissionArea.setArea(0, 0, 100, 100); MissionArea.flightCeiling = 300;");
    MissionArea* area = dynamic_cast<MissionArea*>(Sim::findObject("MissionArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_NE(area->getDirtyMask() & MissionArea::UpdateMask, 0u);

    MissionArea* ghost = new Side<MissionArea>(true);
    ASSERT_TRUE(add(ghost));
    sendUpdate(area, ghost, MissionArea::UpdateMask);
    EXPECT_EQ(ghost->getArea().extent.x, 100);
    EXPECT_EQ(ghost->getFlightCeiling(), 300.0f);
    EXPECT_EQ(ghost->getFlightCeilingRange(), 50.0f);
    log().clear();
    eval(std::string(ghost->getIdString()) + ".setArea(1, 2, 3, 4);");
    EXPECT_TRUE(logHas("MissionArea::cSetArea - cannot alter client object!"));
    EXPECT_EQ(ghost->getArea().point.x, 0);
    // Nothing past the flag when the mask is clear.
    BitStream empty(buffer, sizeof(buffer));
    area->packUpdate(server, 0, &empty);
    EXPECT_EQ(empty.getPosition(), 1u);
}

TEST_F(MissionObjectsTest, MarkersAndTheirUpdates) {
    makeConnections();
    ASSERT_NE(makeData("MissionMarkerData", "Spot"), nullptr);
    ASSERT_NE(makeData("ShapeBaseData", "Other"), nullptr);
    eval("new WayPoint(WP) { dataBlock = Spot; position = \"1 2 3\"; };"
         "new SpawnSphere(SS) { dataBlock = Spot; };"
         "new MissionMarker(Wrong) { dataBlock = Other; };");
    EXPECT_EQ(Sim::findObject("Wrong"), nullptr);
    WayPoint* wp = dynamic_cast<WayPoint*>(Sim::findObject("WP"));
    SpawnSphere* ss = dynamic_cast<SpawnSphere*>(Sim::findObject("SS"));
    ASSERT_NE(wp, nullptr);
    ASSERT_NE(ss, nullptr);
    EXPECT_TRUE(wp->isScopeAlways());
    EXPECT_NE(wp->getTypeMask() & StaticShapeObjectType, 0u);
    // Outside mission editing no marker is in the scene.
    EXPECT_FALSE(wp->isAddedToScene());
    EXPECT_EQ(wp->getContainer(), nullptr);

    // A waypoint with no name sends the empty string and team 0.
    WayPoint* wpGhost = new Side<WayPoint>(true);
    sendUpdate(wp, wpGhost,
               U32(MissionMarker::PositionMask) | WayPoint::UpdateNameMask | WayPoint::UpdateTeamMask |
                   WayPoint::UpdateHiddenMask);
    EXPECT_STREQ(wpGhost->getWayPointName(), "");
    EXPECT_EQ(wpGhost->getTeam(), 0);
    Point3F pos;
    wpGhost->getTransform().getColumn(3, &pos);
    EXPECT_EQ(pos, Point3F(1, 2, 3)) << pos.x << " " << pos.y << " " << pos.z;

    // team "3" marks the team bit and reaches the ghost; hiding sends the flag, scene untouched.
    wp->setMaskBits(0);
    eval("WP.team = \"3\"; WP.setHidden(true); echo(WP.team);");
    EXPECT_EQ(log().back(), "3");
    EXPECT_NE(wp->getDirtyMask() & WayPoint::UpdateTeamMask, 0u);
    EXPECT_NE(wp->getDirtyMask() & WayPoint::UpdateHiddenMask, 0u);
    sendUpdate(wp, wpGhost, WayPoint::UpdateTeamMask | WayPoint::UpdateHiddenMask);
    EXPECT_EQ(wpGhost->getTeam(), 3);
    EXPECT_TRUE(wpGhost->isHidden());
    EXPECT_FALSE(wp->isAddedToScene());
    delete wpGhost;

    // A spawn sphere with no fields set sends 100 four times.
    SpawnSphere* ssGhost = new Side<SpawnSphere>(true);
    ssGhost->mRadius = ssGhost->mSphereWeight = ssGhost->mIndoorWeight = ssGhost->mOutdoorWeight = 0;
    sendUpdate(ss, ssGhost, SpawnSphere::UpdateSphereMask);
    EXPECT_EQ(ssGhost->mRadius, 100.0f);
    EXPECT_EQ(ssGhost->mSphereWeight, 100.0f);
    EXPECT_EQ(ssGhost->mIndoorWeight, 100.0f);
    EXPECT_EQ(ssGhost->mOutdoorWeight, 100.0f);
    delete ssGhost;

    // A registered waypoint ghost joins the set and leaves it when deleted.
    WayPoint* joined = new Side<WayPoint>(true);
    joined->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Spot")));
    ASSERT_TRUE(add(joined));
    EXPECT_TRUE(Sim::gWayPointSet->isMember(joined));
    joined->deleteObject();
    EXPECT_EQ(Sim::gWayPointSet->size(), 0u);
}
