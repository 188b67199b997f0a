// The sun flare: where it is placed, its animation channels, the update that carries every field,
// and the 51 setters as scripts call them.
#include "fxTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "game/fx/fxSunLight.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"

#include <cmath>
#include <cstring>
#include <memory>

using fxtest::FxTest;

namespace {

class SunTest : public FxTest {};

// Past the zenith the elevation becomes 180 minus itself and the azimuth turns by half a circle:
// (10, 120) gives 180 - 120 = 60 and 10 + 180 = 190. Past the nadir it is -180 minus the
// elevation: (200, -100) gives -80, and 380 comes round to 20. The fold happens once, so 400 ends
// at -220 and not within 90 degrees. Azimuths outside the range are held at its ends, not wrapped:
// -5 gives 0, 359.5 gives 359.
TEST_F(SunTest, PlacementFoldsPastTheZenithAndTheNadir) {
    struct Case {
        F32 azimuth, elevation, placedAzimuth, placedElevation;
    } cases[] = {
        {10, 120, 190, 60}, {200, -100, 20, -80}, {359.5f, 0, 359, 0},   {0, 30, 0, 30},
        {180, 90, 180, 90}, {-5, 10, 0, 10},      {100, 400, 280, -220}, {0, -400, 180, 220},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output left unwritten would fail the comparison.
        F32 a = -1, e = -1;
        fxSunLight::sunDirection(c.azimuth, c.elevation, &a, &e);
        EXPECT_FLOAT_EQ(a, c.placedAzimuth) << c.azimuth << " " << c.elevation;
        EXPECT_FLOAT_EQ(e, c.placedElevation) << c.azimuth << " " << c.elevation;
    }
    // Azimuth 0 points along +Y, 90 along +X; elevation 90 straight up.
    const Point3F north = fxSunLight::sunDirection(0, 0);
    EXPECT_NEAR(north.y, 1, 1e-6f);
    const Point3F east = fxSunLight::sunDirection(90, 0);
    EXPECT_NEAR(east.x, 1, 1e-6f);
    EXPECT_NEAR(east.y, 0, 1e-6f);
    const Point3F up = fxSunLight::sunDirection(0, 90);
    EXPECT_NEAR(up.z, 1, 1e-6f);
    F32 a = 0, e = 0;
    // Comparisons with NaN are false, so such an elevation is not folded. Both outputs must still
    // be finite numbers: 0 for the azimuth and -360 for the elevation.
    fxSunLight::sunDirection(std::nanf(""), std::nanf(""), &a, &e);
    EXPECT_FLOAT_EQ(a, 0);
    EXPECT_FLOAT_EQ(e, -360);
}

TEST_F(SunTest, ChannelsByCase) {
    fxSunLight sun;
    sun.mUseRotation = true;
    sun.mRotationKeys = Con::intern("");
    sun.mMinRotation = 12;
    sun.mUseSize = true;
    sun.mSizeKeys = Con::intern("");
    sun.mUseBrightness = true;
    sun.mBrightnessKeys = Con::intern("");
    sun.mFlareBrightness = 0.5f;
    sun.mUseColour = true;
    sun.mSingleColourKeys = false;
    sun.mRedKeys = Con::intern("Z");
    sun.mGreenKeys = Con::intern("Z");
    sun.mBlueKeys = Con::intern("");
    sun.mFlareColour.set(0.2f, 0.4f, 0.6f, 1);
    // The keys above were written straight to the fields, past the setters, so the reset has to
    // come after them.
    sun.ResetAnimation();
    sun.AnimateSun(1.0f);
    EXPECT_FLOAT_EQ(sun.mAnimationRotation, 12) << "no keys: MinRotation";
    EXPECT_FLOAT_EQ(sun.mAnimationSize, 0.5f) << "no keys: MinSize";
    EXPECT_FLOAT_EQ(sun.mAnimationBrightness, 0.5f) << "no keys: Brightness";
    // The brightness of the same step scales the colour: red is 0.2 x 0.5 = 0.1 and blue is 0.6 x
    // 0.5 = 0.3.
    EXPECT_FLOAT_EQ(sun.mAnimationColour.red, 0.1f) << "no blue keys: Colour, times the brightness";
    EXPECT_FLOAT_EQ(sun.mAnimationColour.blue, 0.3f);

    // A channel that is switched off ignores its range: the rotation falls to 0 although
    // MinRotation is still 12, and the size is taken from FlareSize.
    sun.mUseRotation = sun.mUseSize = false;
    sun.mFlareSize = 3;
    sun.AnimateSun(1.0f);
    EXPECT_FLOAT_EQ(sun.mAnimationRotation, 0);
    EXPECT_FLOAT_EQ(sun.mAnimationSize, 3);

    // "AZ" over 5 s rises evenly and starts again; lower case counts the same.
    fxSunLight rise;
    rise.mUseSize = true;
    rise.mSizeKeys = Con::intern("az");
    rise.mMinSize = 0;
    rise.mMaxSize = 10;
    rise.ResetAnimation();
    // AnimateSun takes the seconds since the last call, not an absolute time. Half of the 5 s
    // gives 5. The next call lands exactly on 5 s and still shows the end value 10. Only the third
    // passes the end, where 5.5 - 5 = 0.5 s gives 0.5 / 5 x 10 = 1.
    rise.AnimateSun(2.5f);
    EXPECT_NEAR(rise.mAnimationSize, 5, 1e-4f);
    rise.AnimateSun(2.5f);
    EXPECT_NEAR(rise.mAnimationSize, 10, 1e-4f);
    rise.AnimateSun(0.5f);
    EXPECT_NEAR(rise.mAnimationSize, 1, 1e-4f);
}

// The times are written to the fields directly because the script setters drop values of 0 or
// less, while an update can still deliver them.
TEST_F(SunTest, TimesAtOrBelowZeroFromTheWireLeaveTheChannelStill) {
    fxSunLight sun;
    sun.mUseSize = true;
    sun.mSizeKeys = Con::intern("AZ");
    sun.mMinSize = 0;
    sun.mMaxSize = 10;
    sun.ResetAnimation();
    // One second of five over the range 0 to 10 gives 2, and leaves 1 s on the channel for the
    // checks below.
    sun.AnimateSun(1.0f);
    EXPECT_NEAR(sun.mAnimationSize, 2, 1e-4f);
    sun.mFlareSize = 7;
    sun.mSizeTime = 0;
    // The step is huge so that any part of it added to the channel's time would show.
    sun.AnimateSun(1000000.0f);
    EXPECT_NEAR(sun.mAnimationSize, 7, 1e-4f) << "unanimated: the size with the animation off";
    EXPECT_NEAR(sun.mSizeChannel.elapsed, 1.0f, 1e-4f) << "the channel's time stands still";
    sun.mSizeTime = -3;
    sun.AnimateSun(1.0f);
    EXPECT_NEAR(sun.mAnimationSize, 7, 1e-4f);
    // With a valid time again the channel counts on from 1 s to 2 s, and 2 / 5 x 10 = 4.
    sun.mSizeTime = 5;
    sun.AnimateSun(1.0f);
    EXPECT_NEAR(sun.mAnimationSize, 4, 1e-4f) << "and goes on from where it stood";
}

TEST_F(SunTest, LockedToADefaultLightStraightUpLooksStraightDown) {
    // A light manager that answers every request with its own single light, so the test decides
    // the direction the sun locks to.
    struct DefaultLight : SceneLightManager {
        LightInfo light;
        void lkRegisterGlobalLights(bool) override {}
        LightInfo* lkGetSpecialLight(U32) const override { return const_cast<LightInfo*>(&light); }
    };
    auto* saved = gClientSceneGraph;
    auto* savedFactory = SceneGraph::smCreateLightManager;
    // The factory is replaced before the scene graph is built, since the graph gets its light
    // manager from it. The downcast below relies on that.
    SceneGraph::smCreateLightManager = [] { return static_cast<SceneLightManager*>(new DefaultLight); };
    auto graph = std::make_unique<SceneGraph>(true);
    gClientSceneGraph = graph.get();
    // The light travels straight up, so its source lies straight below, at elevation -90.
    static_cast<DefaultLight*>(graph->getLightManager())->light.mDirection.set(0, 0, 1);

    auto* sun = new TestSun;
    sun->makeGhost();
    ASSERT_TRUE(sun->registerObject());
    sun->mSunAzimuth = 45;
    sun->lockToRealSun();
    EXPECT_FLOAT_EQ(sun->mSunElevation, -90);
    EXPECT_EQ(sun->getMaskBits(), 0u) << "a ghost raises no bit";
    // The sun is deleted while its scene graph is still the client's. The global pointer is
    // restored before the graph is destroyed, so it never points at a dead graph, and the factory
    // goes back last.
    sun->deleteObject();
    gClientSceneGraph = saved;
    graph.reset();
    SceneGraph::smCreateLightManager = savedFactory;
}

TEST_F(SunTest, UpdateCarriesEveryFieldAndRestartsTheAnimation) {
    fxSunLight out;
    out.mEnable = false;
    out.mLocalFlareTextureName = Con::intern("flares/local");
    out.mRemoteFlareTextureName = Con::intern("flares/remote");
    out.mSunAzimuth = 123;
    out.mSunElevation = -7;
    out.mFlareTP = false;
    // These channels are whole steps of 1/255 (51, 102, 153 and 204), so packing the values that
    // were read can give identical bytes.
    out.mFlareColour.set(0.2f, 0.4f, 0.6f, 0.8f);
    out.mFadeTime = 2;
    // The writer sends 7 as it stands. It is the receiver's reset that brings it to 0.
    out.mBlendMode = 7;
    out.mUseElevation = true;
    out.mLerpSize = false;
    out.mSingleColourKeys = false;
    out.mMaxElevation = 80;
    out.mElevationKeys = Con::intern("AMZ");
    out.mAzimuthTime = 9;
    out.mLockToRealSun = false;
    MatrixF at(true);
    at.setPosition(Point3F(1, 2, 3));
    out.setTransform(at);

    U8 buffer[2048] = {};
    BitStream stream(buffer, sizeof(buffer));
    out.packUpdate(nullptr, fxSunLight::fxSunLightConfigChangeMask, &stream);

    TestSun in;
    in.makeGhost();
    // A time other than zero is set beforehand, so that the restart caused by the update can be
    // seen.
    in.mSizeChannel.elapsed = 3;
    BitStream back(buffer, sizeof(buffer));
    in.unpackUpdate(nullptr, &back);
    EXPECT_EQ(back.getCurPos(), stream.getCurPos());
    EXPECT_FALSE(in.mEnable);
    EXPECT_STREQ(in.mLocalFlareTextureName, "flares/local");
    EXPECT_STREQ(in.mRemoteFlareTextureName, "flares/remote");
    EXPECT_FLOAT_EQ(in.mSunAzimuth, 123);
    EXPECT_FLOAT_EQ(in.mSunElevation, -7);
    EXPECT_FALSE(in.mFlareTP);
    // The tolerance is half a step of an 8-bit channel, about 0.002.
    EXPECT_NEAR(in.mFlareColour.green, 0.4f, 0.5f / 255);
    EXPECT_FLOAT_EQ(in.mFadeTime, 2);
    EXPECT_EQ(in.mBlendMode, 0) << "the update's reset clamps the blend mode";
    EXPECT_TRUE(in.mUseElevation);
    EXPECT_FALSE(in.mLerpSize);
    EXPECT_FALSE(in.mSingleColourKeys);
    EXPECT_FLOAT_EQ(in.mMaxElevation, 80);
    EXPECT_STREQ(in.mElevationKeys, "AMZ");
    EXPECT_EQ(in.mElevationKeysLength, 3u);
    EXPECT_FLOAT_EQ(in.mAzimuthTime, 9);
    EXPECT_FALSE(in.mLockToRealSun);
    EXPECT_EQ(in.getTransform().getPosition(), Point3F(1, 2, 3));
    EXPECT_FLOAT_EQ(in.mSizeChannel.elapsed, 0) << "restarted";

    // Packing what was read gives the same bytes (the blend mode aside, which the reset changed).
    in.mBlendMode = 7;
    U8 again[2048] = {};
    BitStream repack(again, sizeof(again));
    in.packUpdate(nullptr, fxSunLight::fxSunLightConfigChangeMask, &repack);
    EXPECT_EQ(repack.getCurPos(), stream.getCurPos());
    EXPECT_EQ(std::memcmp(buffer, again, sizeof(buffer)), 0);
}

TEST_F(SunTest, TheFiftyOneSettersThroughTheInterpreter) {
    auto* sun = new TestSun;
    // This one is registered without the ghost flag, so its setters are expected to raise the
    // update bit.
    ASSERT_TRUE(sun->registerObject());
    sun->assignName("Sol");

    // Each row holds a call, the field to read back and the text that field must give. A colour
    // setter takes three numbers and the fourth reads back as 1. For the two flare bitmaps only
    // the remote one is read back.
    struct Call {
        const char* script;
        const char* field;
        const char* value;
    } calls[] = {
        {"Sol.setEnable(false);", "Enable", "0"},
        {"Sol.setFlareBitmaps(\"a/l\", \"a/r\");", "RemoteFlareBitmap", "a/r"},
        {"Sol.setSunAzimuth(12.5);", "SunAzimuth", "12.5"},
        {"Sol.setSunElevation(-3);", "SunElevation", "-3"},
        {"Sol.setFlareTP(0);", "FlareTP", "0"},
        {"Sol.setFlareColour(0.5, 0.25, 1);", "Colour", "0.5 0.25 1 1"},
        {"Sol.setFlareBrightness(0.75);", "Brightness", "0.75"},
        {"Sol.setFlareSize(2);", "FlareSize", "2"},
        {"Sol.setFadeTime(0.5);", "FadeTime", "0.5"},
        {"Sol.setBlendMode(7);", "BlendMode", "7"},
        {"Sol.setUseColour(1);", "AnimColour", "1"},
        {"Sol.setUseBrightness(1);", "AnimBrightness", "1"},
        {"Sol.setUseRotation(1);", "AnimRotation", "1"},
        {"Sol.setUseSize(1);", "AnimSize", "1"},
        {"Sol.setUseAzimuth(1);", "AnimAzimuth", "1"},
        {"Sol.setUseElevation(1);", "AnimElevation", "1"},
        {"Sol.setLerpColour(0);", "LerpColour", "0"},
        {"Sol.setLerpBrightness(0);", "LerpBrightness", "0"},
        {"Sol.setLerpRotation(0);", "LerpRotation", "0"},
        {"Sol.setLerpSize(0);", "LerpSize", "0"},
        {"Sol.setLerpAzimuth(0);", "LerpAzimuth", "0"},
        {"Sol.setLerpElevation(0);", "LerpElevation", "0"},
        {"Sol.setLinkFlareSize(1);", "LinkFlareSize", "1"},
        {"Sol.setSingleColourKeys(0);", "SingleColourKeys", "0"},
        {"Sol.setMinColour(0.1, 0.2, 0.3);", "MinColour", "0.1 0.2 0.3 1"},
        {"Sol.setMaxColour(0.4, 0.5, 0.6);", "MaxColour", "0.4 0.5 0.6 1"},
        {"Sol.setMinBrightness(0.1);", "MinBrightness", "0.1"},
        {"Sol.setMaxBrightness(2);", "MaxBrightness", "2"},
        {"Sol.setMinRotation(5);", "MinRotation", "5"},
        {"Sol.setMaxRotation(90);", "MaxRotation", "90"},
        {"Sol.setMinSize(0.25);", "MinSize", "0.25"},
        {"Sol.setMaxSize(4);", "MaxSize", "4"},
        {"Sol.setMinAzimuth(10);", "MinAzimuth", "10"},
        {"Sol.setMaxAzimuth(20);", "MaxAzimuth", "20"},
        {"Sol.setMinElevation(-10);", "MinElevation", "-10"},
        {"Sol.setMaxElevation(100);", "MaxElevation", "100"},
        {"Sol.setRedKeys(\"AZ\");", "RedKeys", "AZ"},
        {"Sol.setGreenKeys(\"BY\");", "GreenKeys", "BY"},
        {"Sol.setBlueKeys(\"CX\");", "BlueKeys", "CX"},
        {"Sol.setBrightnessKeys(\"DW\");", "BrightnessKeys", "DW"},
        {"Sol.setRotationKeys(\"EV\");", "RotationKeys", "EV"},
        {"Sol.setSizeKeys(\"FU\");", "SizeKeys", "FU"},
        {"Sol.setAzimuthKeys(\"GT\");", "AzimuthKeys", "GT"},
        {"Sol.setElevationKeys(\"HS\");", "ElevationKeys", "HS"},
        {"Sol.setColourTime(2);", "ColourTime", "2"},
        {"Sol.setBrightnessTime(3);", "BrightnessTime", "3"},
        {"Sol.setRotationTime(4);", "RotationTime", "4"},
        {"Sol.setSizeTime(6);", "SizeTime", "6"},
        {"Sol.setAzimuthTime(7);", "AzimuthTime", "7"},
        {"Sol.setElevationTime(8);", "ElevationTime", "8"},
    };
    U32 methods = 0;
    for (const Call& c : calls) {
        // The bits are cleared before each call, so every setter has to raise the bit itself and
        // cannot pass on the work of the one before.
        sun->clearMaskBits(~0u);
        fxtest::lines().clear();
        fxtest::eval(c.script);
        EXPECT_TRUE(fxtest::lines().empty()) << c.script << "\n" << fxtest::transcript();
        const std::string read = std::string("return Sol.") + c.field + ";";
        EXPECT_STREQ(fxtest::eval(read.c_str()), c.value) << c.script;
        // The comparison is for equality, so a setter that raised a further bit would fail too.
        EXPECT_EQ(sun->getMaskBits(), fxSunLight::fxSunLightConfigChangeMask) << c.script;
        ++methods;
    }
    // The blend mode still holds the 7 stored by its setter; the stored value is only clamped
    // here. This call is the last of the 51, after the 50 rows of the table.
    sun->clearMaskBits(~0u);
    fxtest::eval("Sol.reset();");
    EXPECT_EQ(sun->getMaskBits(), fxSunLight::fxSunLightConfigChangeMask);
    EXPECT_EQ(sun->mBlendMode, 0) << "the reset clamps the blend mode";
    ++methods;
    EXPECT_EQ(methods, 51u);

    // Times of 0 or less are ignored: nothing stored, no bit.
    for (const char* script : {"Sol.setColourTime(0);", "Sol.setColourTime(-2);", "Sol.setElevationTime(-0.5);"}) {
        sun->clearMaskBits(~0u);
        fxtest::eval(script);
        EXPECT_EQ(sun->getMaskBits(), 0u) << script;
    }
    // 2 and 8 are the values from the table's calls, so the refused times left them as they were.
    EXPECT_FLOAT_EQ(sun->mColourTime, 2);
    EXPECT_FLOAT_EQ(sun->mElevationTime, 8);

    // Wrong argument counts are refused by the interpreter and change nothing.
    for (const char* script :
         {"Sol.setFlareColour(0.9, 0.9);", "Sol.setFlareColour(0.9, 0.9, 0.9, 0.9);", "Sol.setSunAzimuth();",
          "Sol.setSunAzimuth(1, 2);", "Sol.reset(1);", "Sol.setFlareBitmaps(\"x\");"}) {
        // Both bits and console lines are cleared for each script, so the usage error and the
        // missing bit belong to this call alone.
        sun->clearMaskBits(~0u);
        fxtest::lines().clear();
        fxtest::eval(script);
        EXPECT_FALSE(fxtest::lines().empty()) << script << ": a usage error";
        EXPECT_EQ(sun->getMaskBits(), 0u) << script;
    }
    // The fields still hold the table's values, not the 0.9 or the 1 of the refused calls.
    EXPECT_STREQ(fxtest::eval("return Sol.Colour;"), "0.5 0.25 1 1");
    EXPECT_STREQ(fxtest::eval("return Sol.SunAzimuth;"), "12.5");
    EXPECT_STREQ(fxtest::eval("return Sol.RemoteFlareBitmap;"), "a/r");
}

// Nothing resets the animation after the keys change, so the setter itself has to bring the key
// count up to date. The sun is never registered and can live on the stack.
TEST_F(SunTest, KeysSetOnAGhostAreCountedAtOnce) {
    TestSun sun;
    sun.makeGhost();
    sun.mUseSize = true;
    sun.mMinSize = 0;
    sun.mMaxSize = 25;
    sun.ResetAnimation();
    sun.setSizeKeys("");
    EXPECT_EQ(sun.mSizeKeysLength, 0u);
    sun.AnimateSun(1);
    EXPECT_FLOAT_EQ(sun.mAnimationSize, 0) << "no keys now: the minimum";
    sun.setSizeKeys("Z");
    EXPECT_EQ(sun.mSizeKeysLength, 1u);
    sun.AnimateSun(1);
    // A single Z holds the channel at the top of its range at any time, here MaxSize 25.
    EXPECT_FLOAT_EQ(sun.mAnimationSize, 25);
    // On a server object the same setter raises the update bit; on a ghost it changes only the
    // local state.
    EXPECT_EQ(sun.getMaskBits(), 0u);
}

} // namespace
