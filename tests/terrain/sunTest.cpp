// The sun: directions from azimuth and elevation, colour limits, its update's bit layout, and the
// light it hands the light manager each frame.
#include <cmath>

#include "core/stringTable.h"
#include "light/lightManager.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "skyTestSupport.h"

using namespace skytest;

namespace {

// Drives a server-side Sun and a client-side GhostSun against each other: pack turns the server's
// fields into bits, unpack reads them into a ghost, and the tests compare the ghost's mLight with
// values worked out here. directionAfterUpdate covers that round trip for the angle cases. The
// last test goes one step further and registers the ghost in the simulation, where a LightManager
// finds it through lkRegisterGlobalLights; that call has to be repeated after the set of suns
// changes, since the slot it fills is what lkGetSpecialLight answers from.
class SunTest : public SkyTest {};

// Packs a full update from an unregistered Sun into a fresh ghost, so the returned direction has
// been through the limits applied on the way.
Point3F directionAfterUpdate(Sun& server) {
    GhostSun ghost;
    EXPECT_TRUE(unpack(&ghost, pack(&server, Sun::SunUpdateMask)));
    return ghost.mLight.mDirection;
}

} // namespace

TEST_F(SunTest, DirectionsFollowAzimuthAndElevationWithinTheirLimits) {
    struct Case {
        F32 azimuth, elevation;
        F64 azRef, elRef; // the angles the limits leave, in degrees
    } cases[] = {
        {0, 35, 0, 35},       {90, 35, 90, 35},     {400, 35, 359, 35}, {-20, 35, 0, 35},
        {45, -500, 45, -360}, {180, 500, 180, 360}, {270, 89, 270, 89}, {NAN, NAN, 0, -360},
    };
    // Angles are clamped, not wrapped: azimuth 400 ends at 359 rather than 40, and -20 at 0. NaN
    // lands on the lower limits, 0 and -360.
    for (const Case& c : cases) {
        Sun server;
        server.azimuth = c.azimuth;
        server.elevation = c.elevation;
        const Point3F d = directionAfterUpdate(server);
        const F64 az = c.azRef * M_PI / 180, el = c.elRef * M_PI / 180;
        EXPECT_NEAR(d.x, -std::sin(az) * std::cos(el), 1e-6) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(d.y, -std::cos(az) * std::cos(el), 1e-6) << c.azimuth << " " << c.elevation;
        EXPECT_NEAR(d.z, -std::sin(el), 1e-6) << c.azimuth << " " << c.elevation;
    }
    Sun def;
    const Point3F d = directionAfterUpdate(def);
    EXPECT_NEAR(d.x, 0, 1e-6);
    EXPECT_NEAR(d.y, -0.819, 1e-3);
    EXPECT_NEAR(d.z, -0.574, 1e-3);
    Sun east;
    east.azimuth = 90;
    const Point3F e = directionAfterUpdate(east);
    EXPECT_NEAR(e.x, -0.819, 1e-3);
    EXPECT_NEAR(e.y, 0, 1e-6);
}

TEST_F(SunTest, ColoursAreLimitedWhenAddedAndAfterAnEdit) {
    Sun* sun = new Sun;
    sun->mLight.mColor.set(1.5f, -0.5f, 0.5f, 2.0f);
    sun->mLight.mAmbient.set(-1, 3, 0.25f, 1);
    ASSERT_TRUE(sun->registerObject());
    EXPECT_EQ(sun->mLight.mColor, ColorF(1, 0, 0.5f, 1));
    EXPECT_EQ(sun->mLight.mAmbient, ColorF(0, 1, 0.25f, 1));
    EXPECT_NEAR(sun->mLight.mDirection.len(), 1.0f, 1e-6f);
    sun->setDataField(StringTable->insert("color"), nullptr, "2 0.5 -3 1");
    // Clearing the mask first makes sure the bits found below were set by inspectPostApply.
    sun->clearMaskBits(0xFFFFFFFF);
    sun->inspectPostApply();
    EXPECT_EQ(sun->mLight.mColor, ColorF(1, 0.5f, 0, 1));
    EXPECT_EQ(sun->getDirtyMask(), U32(Sun::SunUpdateMask));
    sun->deleteObject();
}

TEST_F(SunTest, UpdateFollowsItsBitLayoutAndACutUpdateChangesNothing) {
    Sun server;
    server.azimuth = 90;
    server.elevation = 0;
    server.mLight.mColor.set(0.5f, 0.25f, 1, 1);
    server.mLight.mCastsShadows = false;
    const Packed p = pack(&server, Sun::SunUpdateMask);
    BitWriter w;
    w.flag(true);
    // The direction is read back from the server because components near zero may carry rounding
    // residue, and the bits must match exactly.
    for (F32 f : {server.mLight.mDirection.x, server.mLight.mDirection.y, server.mLight.mDirection.z, 0.5f, 0.25f, 1.0f,
                  1.0f, 0.3f, 0.3f, 0.3f, 1.0f})
        w.f32(f);
    w.flag(false);
    EXPECT_EQ(hex(p.bytes, p.bits), hex(w.bytes(), w.bits()));
    EXPECT_EQ(server.mLight.mDirection.x, -1.0f);
    // 354 bits are a flag, eleven 32-bit floats and the shadow flag: 1 + 352 + 1.
    EXPECT_EQ(hex(p.bytes, p.bits),
              "0100007f65621a49010000000100007e0000007d0000007f0000007f3433337d3433337d3433337d0000007f00/354");
    const Packed none = pack(&server, 0);
    EXPECT_EQ(hex(none.bytes, none.bits), "00/1");
    // Cuts fall at 0, 8, ... 352 bits; the last loses just two bits, and even then the ghost must
    // keep its defaults.
    for (S32 cut = 0; cut < p.bits; cut += 8) {
        GhostSun ghost;
        EXPECT_FALSE(unpack(&ghost, p, cut)) << cut;
        EXPECT_EQ(ghost.mLight.mColor, ColorF(0.7f, 0.7f, 0.7f, 1)) << cut;
        EXPECT_TRUE(ghost.mLight.mCastsShadows);
    }
    GhostSun ghost;
    ASSERT_TRUE(unpack(&ghost, p));
    EXPECT_EQ(ghost.mLight.mColor, ColorF(0.5f, 0.25f, 1, 1));
    EXPECT_FALSE(ghost.mLight.mCastsShadows);
}

TEST_F(SunTest, ClientSunIsTheFramesSunLightAndAShadowCastingGlobalLightWhileLighting) {
    LightManager lm;
    lm.lkRegisterGlobalLights(false);
    // Without a sun the slot is empty and the default light answers.
    EXPECT_EQ(lm.lkGetSpecialLight(LightManager::slSunLightType), &LightManager::lkDefaultLight);

    Sun server;
    server.azimuth = 90;
    server.mLight.mCastsShadows = false;
    GhostSun* ghost = new GhostSun;
    ASSERT_TRUE(unpack(ghost, pack(&server, Sun::SunUpdateMask)));
    ASSERT_TRUE(ghost->registerObject());
    // The size test comes first because last() needs a non-empty set.
    ASSERT_TRUE(Sim::gLightSet->size() && Sim::gLightSet->last() == ghost);

    lm.lkRegisterGlobalLights(false);
    LightInfo* sun = lm.lkGetSpecialLight(LightManager::slSunLightType);
    ASSERT_EQ(sun, &ghost->mRegisteredLight);
    EXPECT_EQ(sun->mType, S32(LightInfo::Vector));
    EXPECT_NEAR(sun->mDirection.x, -0.819, 1e-3);
    EXPECT_FALSE(sun->mCastsShadows);
    EXPECT_EQ(sun->mZones[0], 0);
    EXPECT_TRUE(sun->mDoubleSidedAmbient);
    EXPECT_TRUE(sun->mUseNormals);
    EXPECT_FALSE(lm.lkIsGlobalLight(sun));

    // Registering for lighting turns shadows on in the ghost's mRegisteredLight copy; mLight keeps
    // the false that the server sent.
    lm.lkRegisterGlobalLights(true);
    EXPECT_TRUE(lm.lkIsGlobalLight(&ghost->mRegisteredLight));
    EXPECT_TRUE(ghost->mRegisteredLight.mCastsShadows);
    EXPECT_FALSE(ghost->mLight.mCastsShadows);

    ghost->deleteObject();
    lm.lkRegisterGlobalLights(false);
    EXPECT_EQ(lm.lkGetSpecialLight(LightManager::slSunLightType), &LightManager::lkDefaultLight);
}
