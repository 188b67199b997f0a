// The animated light and its datablock: defaults and the datablock's wire layout, the light record
// handed over each frame, the corrections written into the shared datablock, the object box, and
// the update that restarts the animation.
#include "fxTestSupport.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cstring>

using fxtest::FxTest;
using fxtest::realNow;

namespace {

// Drives lights by hand: realNow is the clock and moves only when frame advances it, and the
// records a light hands over are read back from `recorded`, so expected values can be worked out
// exactly.
class FxLightTest : public FxTest {
protected:
    // Pastes `fields` into a datablock declaration, runs it as script and looks the result up by
    // name, so each field needs its own semicolon. ASSERT cannot be used in a function that
    // returns a value, so this may return null and callers assert on the pointer themselves.
    fxLightData* makeData(const char* name, const char* fields = "") {
        std::string script = std::string("datablock fxLightData(") + name + ") { category = \"fx\";" + fields + "};";
        fxtest::eval(script.c_str());
        auto* data = dynamic_cast<fxLightData*>(Sim::findObject(name));
        EXPECT_TRUE(data) << fxtest::transcript();
        return data;
    }
    // A client light at `position` using the datablock, added.
    GhostLight* makeGhost(fxLightData* data, const Point3F& position = Point3F(0, 0, 0)) {
        // The datablock is set before registration, because a light without a suitable one is
        // refused by registerObject. Once registered, the light has to be removed through the sim
        // and not with a plain delete.
        auto* light = new GhostLight;
        MatrixF at(true);
        at.setPosition(position);
        light->setTransform(at);
        light->setDataBlock(data);
        EXPECT_TRUE(light->registerObject());
        return light;
    }
    // One frame: the clock moves on, then the manager asks for the light.
    void frame(fxLight* light, U32 ms, bool lightingScene = false) {
        // The clock moves first, so the light sees the whole step in this frame. A step of 0 shows
        // the animation at its start.
        realNow += ms;
        light->registerLights(nullptr, lightingScene);
    }
};

TEST_F(FxLightTest, DatablockDefaults) {
    fxLightData* d = makeData("Plain");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->mLightOn);
    EXPECT_FLOAT_EQ(d->mRadius, 10);
    EXPECT_FLOAT_EQ(d->mFadeTime, 0.1f);
    EXPECT_STREQ(d->mFlareBitmap, "");
    EXPECT_STREQ(d->mRedKeys, "AZA");
    EXPECT_STREQ(d->mRotationKeys, "AZA");
    EXPECT_FLOAT_EQ(d->mStartOffset.x, -5);
    EXPECT_FLOAT_EQ(d->mMaxRotation, 359);
    // Read through script to check the field names and how the values print, not just the members
    // behind them.
    EXPECT_STREQ(fxtest::eval("return Plain.MaxRadius;"), "20");
    EXPECT_STREQ(fxtest::eval("return Plain.LinkFlare;"), "1");
}

TEST_F(FxLightTest, DatablockTravelsBitExact) {
    fxLightData* d = makeData("Busy", "LightOn = true; Radius = 10; Brightness = 1; Colour = \"0.2 0.4 0.6 0.8\";"
                                      "FlareBitmap = \"flares/a\"; FlareOn = true; BlendMode = 2;"
                                      "AnimColour = true; AnimOffsets = true; LinkFlare = false;"
                                      "StartOffset = \"1 2 3\"; EndOffset = \"-4 5 -6\"; SingleColourKeys = false;"
                                      "RedKeys = \"AZ\"; GreenKeys = \"\"; OffsetKeys = \"QWERTY\";"
                                      "RotationTime = 0.25; LerpRadius = false; MinColour = \"2 -1 0.5 1\";");
    ASSERT_TRUE(d);
    // Zeroed so that the final comparison of whole buffers also covers the bytes after the data.
    U8 buffer[1024] = {};
    BitStream out(buffer, sizeof(buffer));
    d->packData(&out);

    // LightOn as a whole byte, then 10.0f and 1.0f little-endian.
    const U8 head[] = {0x01, 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(std::memcmp(buffer, head, sizeof(head)), 0);
    // The colour as four rounded bytes.
    const U8 colour[] = {51, 102, 153, 204};
    // The offset 9 is one byte for LightOn and two floats of four bytes. 0.2 * 255 = 51, 0.4 * 255
    // = 102, and so on.
    EXPECT_EQ(std::memcmp(buffer + 9, colour, sizeof(colour)), 0);
    // After the bitmap name: the flare colour, three bytes, six floats and the blend mode.
    BitStream walk(buffer, sizeof(buffer));
    // setCurPos counts bits: 9 bytes of head and 4 of colour make 13 bytes.
    walk.setCurPos(13 * 8);
    EXPECT_STREQ(walk.readSTString(), "flares/a");
    ColorF flareColour;
    // Read only to move the stream on to the three bytes that follow.
    walk.read(&flareColour);
    EXPECT_EQ(walk.readInt(8), 1) << "FlareOn";
    EXPECT_EQ(walk.readInt(8), 1) << "FlareTP";
    EXPECT_EQ(walk.readInt(8), 0) << "ConstantSizeOn";
    F32 sizes[6];
    for (F32& f : sizes)
        walk.read(&f);
    EXPECT_FLOAT_EQ(sizes[4], 30.0f) << "FarDistance";
    EXPECT_EQ(walk.readInt(32), 2) << "BlendMode";
    // The lowest bit is AnimColour and the fourth is AnimOffsets, so the seven bits read as 1 + 8
    // = 9.
    EXPECT_EQ(walk.readInt(7), 0x1 | 0x8) << "seven flags: AnimColour and AnimOffsets";

    fxLightData in;
    BitStream back(buffer, sizeof(buffer));
    in.unpackData(&back);
    EXPECT_EQ(back.getCurPos(), out.getCurPos());
    EXPECT_STREQ(in.mFlareBitmap, "flares/a");
    // Compares pointers: equal text alone is not enough, since an interned string has a single
    // address.
    EXPECT_EQ(in.mFlareBitmap, Con::intern("flares/a")) << "interned";
    EXPECT_TRUE(in.mFlareOn);
    EXPECT_EQ(in.mBlendMode, 2);
    EXPECT_TRUE(in.mUseColour);
    EXPECT_TRUE(in.mUseOffsets);
    EXPECT_FALSE(in.mLinkFlare);
    EXPECT_FALSE(in.mSingleColourKeys);
    EXPECT_FALSE(in.mLerpRadius);
    EXPECT_STREQ(in.mOffsetKeys, "QWERTY");
    EXPECT_STREQ(in.mGreenKeys, "");
    EXPECT_FLOAT_EQ(in.mRotationTime, 0.25f);
    EXPECT_FLOAT_EQ(in.mEndOffset.z, -6);
    // Rounding to a byte moves a channel by at most half of 1/255.
    EXPECT_NEAR(in.mColour.alpha, 0.8f, 0.5f / 255);
    // Colour channels outside 0..1 do not survive the byte write.
    EXPECT_NE(in.mMinColour.red, 2.0f);
    EXPECT_TRUE(in.packed);

    // Packing what was unpacked must give the same bytes. The loss in the colours happens in the
    // first pass only, as a value taken from a byte returns to that byte.
    U8 again[1024] = {};
    BitStream repack(again, sizeof(again));
    in.packData(&repack);
    EXPECT_EQ(repack.getCurPos(), out.getCurPos());
    EXPECT_EQ(std::memcmp(buffer, again, sizeof(buffer)), 0);
}

TEST_F(FxLightTest, KeyStringsLongerThanTheWireLimitAreCut) {
    const std::string keys(300, 'Z');
    fxLightData* d = makeData("Long");
    ASSERT_TRUE(d);
    // Written straight into the member, so it is the packing that meets the long string.
    d->mRedKeys = Con::intern(keys.c_str());
    U8 buffer[2048] = {};
    BitStream out(buffer, sizeof(buffer));
    d->packData(&out);
    fxLightData in;
    BitStream back(buffer, sizeof(buffer));
    in.unpackData(&back);
    // 255 is the largest length a single byte can hold; the remaining 45 keys are dropped and
    // reading stays in step.
    EXPECT_EQ(std::strlen(in.mRedKeys), 255u);
}

TEST_F(FxLightTest, ALightRecordEveryFrame) {
    // The radius goes from 0 up to 25 and back in 5 seconds, while the colour climbs once over the
    // same time. After 1250 ms the radius is halfway up at 12.5, and red is 0.25 times the
    // brightness of 0.5, which is 0.125.
    fxLightData* d = makeData("Pulse", "AnimRadius = true; RadiusKeys = \"AZA\"; MinRadius = 0; MaxRadius = 25;"
                                       "AnimColour = true; RedKeys = \"AZ\"; ColourTime = 5;"
                                       "Brightness = 0.5; Colour = \"1 1 1 0.25\";");
    ASSERT_TRUE(d);
    GhostLight* light = makeGhost(d, Point3F(1, 2, 3));
    EXPECT_TRUE(Sim::gLightSet->isMember(light)) << "a ghost joins the light set";

    // The times add up: 0, 1250, 2500, 5000 and 5100 ms. At exactly 5000 the colour still shows
    // its last key, 0.5. At 5100 both have started over: 0.1 s of the 2.5 s climb gives a radius
    // of 1, and 0.02 * 0.5 gives red 0.01.
    struct Frame {
        U32 ms;
        F32 radius;
        F32 red;
    } frames[] = {{0, 0, 0}, {1250, 12.5f, 0.125f}, {1250, 25, 0.25f}, {2500, 0, 0.5f}, {100, 1.0f, 0.01f}};
    for (const Frame& f : frames) {
        // Emptied before each frame, so the count below is that of this frame alone.
        recorded.copies.clear();
        frame(light, f.ms);
        ASSERT_EQ(recorded.copies.size(), 1u);
        const LightInfo& l = recorded.copies[0];
        // The pointer must be the light's own record, while the values are checked on the copy
        // taken when it was handed over.
        EXPECT_EQ(recorded.lights[0], &light->mLight);
        EXPECT_EQ(l.mType, LightInfo::Point);
        EXPECT_NEAR(l.mRadius, f.radius, 1e-3f);
        EXPECT_NEAR(l.mColor.red, f.red, 1e-3f) << "the brightness is in the colour";
        // Only RedKeys were given. With single colour keys left on, they drive green as well.
        EXPECT_NEAR(l.mColor.green, f.red, 1e-3f);
        EXPECT_FLOAT_EQ(l.mColor.alpha, 1.0f) << "keyed colours keep the alpha the light started with";
        EXPECT_EQ(l.mPosition, Point3F(1, 2, 3));
        recorded.lights.clear();
    }
}

TEST_F(FxLightTest, UnlitOrStaticLightingRegistersNothingButAnimates) {
    fxLightData* d = makeData("Dark", "LightOn = false; AnimRadius = true; MinRadius = 0; MaxRadius = 25;");
    ASSERT_TRUE(d);
    GhostLight* light = makeGhost(d);
    frame(light, 1250);
    EXPECT_TRUE(recorded.copies.empty());
    EXPECT_NEAR(light->mAnimationRadius, 12.5f, 1e-3f);

    d->mLightOn = true;
    // The step adds to the time already run, so 2500 ms have passed and the radius is at its peak
    // although nothing was registered.
    frame(light, 1250, true);
    EXPECT_TRUE(recorded.copies.empty()) << "static scene lighting";
    EXPECT_NEAR(light->mAnimationRadius, 25.0f, 1e-3f);

    light->mEnable = false;
    // Had the animation gone on, another 1250 ms would have brought the radius back down to 12.5.
    frame(light, 1250);
    EXPECT_TRUE(recorded.copies.empty());
    EXPECT_NEAR(light->mAnimationRadius, 25.0f, 1e-3f) << "a disabled light does not animate";
}

TEST_F(FxLightTest, ColourFallsBackUnlessAllThreeChannelsHaveKeys) {
    fxLightData* d = makeData("Split", "AnimColour = true; SingleColourKeys = false; RedKeys = \"ZZZZ\";"
                                       "GreenKeys = \"Z\"; BlueKeys = \"\"; Colour = \"0.1 0.2 0.3 0.4\";");
    ASSERT_TRUE(d);
    GhostLight* light = makeGhost(d);
    // Red and green have keys but blue has none, so the datablock's plain colour is used for all
    // channels, alpha included.
    frame(light, 4000);
    EXPECT_FLOAT_EQ(light->mAnimationColour.red, 0.1f);
    EXPECT_FLOAT_EQ(light->mAnimationColour.alpha, 0.4f);

    // With blue keys, green (one key, shorter than red) is read at its last key, never past it.
    d->mBlueKeys = Con::intern("A");
    // Starts the channels over, so the next 4000 ms count from the beginning with the changed
    // keys.
    light->reset();
    frame(light, 4000);
    EXPECT_FLOAT_EQ(light->mAnimationColour.red, 1.0f);
    EXPECT_FLOAT_EQ(light->mAnimationColour.green, 1.0f);
    EXPECT_FLOAT_EQ(light->mAnimationColour.blue, 0.0f);
}

TEST_F(FxLightTest, RotationAndOffsetsAndTheObjectBox) {
    fxLightData* d = makeData("Mover", "AnimRotation = true; RotationKeys = \"\"; MinRotation = 33;"
                                       "AnimOffsets = true; OffsetKeys = \"AZ\"; StartOffset = \"-5 0 0\";"
                                       "EndOffset = \"5 0 10\"; OffsetTime = 2;");
    ASSERT_TRUE(d);
    GhostLight* light = makeGhost(d, Point3F(10, 0, 0));
    frame(light, 2000);
    EXPECT_FLOAT_EQ(light->mAnimationRotation, 33.0f) << "no keys: the minimum";
    // 2000 ms is the whole OffsetTime, so the last key applies: the end offset (5, 0, 10) is added
    // to the object's position (10, 0, 0).
    EXPECT_EQ(light->mAnimationPosition, Point3F(15, 0, 10));
    // The box is in object space. It covers both the object's origin and the offset light, with
    // half a unit of margin: 0 - 0.5 at the low end, 5 + 0.5 and 10 + 0.5 at the high end.
    EXPECT_EQ(light->getObjBox().min, Point3F(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(light->getObjBox().max, Point3F(5.5f, 0.5f, 10.5f));

    d->mUseRotation = false;
    d->mOffsetKeys = Con::intern("");
    light->reset();
    frame(light, 500);
    // With rotation off the angle is 0, and the minimum of 33 no longer applies.
    EXPECT_FLOAT_EQ(light->mAnimationRotation, 0.0f);
    EXPECT_EQ(light->mAnimationPosition, Point3F(10, 0, 0)) << "no offset keys: the object's position";
}

TEST_F(FxLightTest, CorrectionsLandInTheSharedDatablock) {
    fxLightData* d =
        makeData("Shared", "BlendMode = 3; FarDistance = -5; NearDistance = 10; ColourTime = 0.05; AnimColour = true;");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mBlendMode, 3) << "kept until a light takes the datablock";
    GhostLight* light = makeGhost(d);
    EXPECT_EQ(d->mBlendMode, 0) << "as specified: every light sharing it now reads 0";
    // The negative far distance becomes 0.001, and the near distance of 10, which lies beyond
    // that, becomes 0.
    EXPECT_FLOAT_EQ(d->mFarDistance, 0.001f);
    EXPECT_FLOAT_EQ(d->mNearDistance, 0.0f);
    const F32 rate = light->mColourChannel.rate;
    // The three keys \"AZA\" make two steps, so the channel moves 2 / 0.05 = 40 keys a second.
    EXPECT_FLOAT_EQ(rate, 2.0f / 0.05f);
    EXPECT_FLOAT_EQ(d->mColourTime, 0.05f);
    frame(light, 16);
    EXPECT_FLOAT_EQ(d->mColourTime, 0.1f) << "raised by the first animation step";
    EXPECT_FLOAT_EQ(light->mColourChannel.rate, rate) << "the rate waits for the next reset";
    light->reset();
    // The reset reads the corrected time: 2 / 0.1 = 20.
    EXPECT_FLOAT_EQ(light->mColourChannel.rate, 20.0f);
    EXPECT_STREQ(fxtest::eval("return Shared.BlendMode;"), "0");
}

TEST_F(FxLightTest, DatablockOfAnotherClassIsRefused) {
    fxtest::eval("datablock GameBaseData(Other) { category = \"x\"; };");
    auto* other = dynamic_cast<GameBaseData*>(Sim::findObject("Other"));
    ASSERT_TRUE(other);
    auto* light = new fxLight;
    light->setDataBlock(other);
    EXPECT_FALSE(light->registerObject());
    // Registration failed, so the sim does not hold the light and a plain delete is correct.
    delete light;
}

TEST_F(FxLightTest, UpdateCarriesTransformEnableAndIconSizeAndRestartsTheAnimation) {
    fxLightData* d = makeData("Net", "AnimRadius = true; MinRadius = 0; MaxRadius = 25;");
    ASSERT_TRUE(d);
    auto* server = new fxLight;
    server->setDataBlock(d);
    ASSERT_TRUE(server->registerObject());
    MatrixF at(true);
    at.setPosition(Point3F(4, 5, 6));
    server->setTransform(at);
    // These values differ from the ghost's own state, so finding them there later shows that the
    // update carried them.
    server->mIconSize = 2.5f;
    server->setEnable(false);

    U8 buffer[512] = {};
    BitStream out(buffer, sizeof(buffer));
    server->packUpdate(nullptr, fxLight::fxLightConfigChangeMask, &out);
    // GameBase's scale flag and scale come first, under the same bit.
    BitStream check(buffer, sizeof(buffer));
    EXPECT_TRUE(check.readFlag()) << "the scale goes with every update of this bit";

    GhostLight* ghost = makeGhost(d);
    // Puts the ghost's animation under way first; otherwise an elapsed time of 0 at the end would
    // prove nothing.
    frame(ghost, 1250);
    EXPECT_NEAR(ghost->mAnimationRadius, 12.5f, 1e-3f);
    BitStream in(buffer, sizeof(buffer));
    ghost->unpackUpdate(nullptr, &in);
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_EQ(ghost->getTransform().getPosition(), Point3F(4, 5, 6));
    EXPECT_FALSE(ghost->mEnable);
    EXPECT_FLOAT_EQ(ghost->mIconSize, 2.5f);
    EXPECT_FLOAT_EQ(ghost->mRadiusChannel.elapsed, 0.0f) << "the update restarted the animation";

    // Without the bit nothing of the light follows the flag.
    U8 quiet[64] = {};
    BitStream none(quiet, sizeof(quiet));
    server->packUpdate(nullptr, 0, &none);
    // At most a few flags may be written; a transform or an icon size would take far more than 8
    // bits.
    EXPECT_LE(none.getCurPos(), 8);
}

TEST_F(FxLightTest, ScriptMethodsRaiseTheBitOnlyOnTheServer) {
    fxLightData* d = makeData("Scripted");
    ASSERT_TRUE(d);
    auto* server = new TestLight;
    server->setDataBlock(d);
    ASSERT_TRUE(server->registerObject());
    server->assignName("Lamp");
    // Registration and naming may have raised bits of their own, so they are cleared to leave only
    // what the script call raises.
    server->clearMaskBits(~0u);
    fxtest::eval("Lamp.setEnable(false);");
    EXPECT_FALSE(server->mEnable);
    EXPECT_TRUE(server->getMaskBits() & fxLight::fxLightConfigChangeMask);
    fxtest::lines().clear();
    // Run in spite of the extra argument, this call would switch the light on. That it stays off
    // shows the method was not entered.
    fxtest::eval("Lamp.setEnable(1, 2);");
    EXPECT_FALSE(server->mEnable);
    EXPECT_FALSE(fxtest::lines().empty()) << "a wrong argument count is refused";

    GhostLight* ghost = makeGhost(d);
    // Cleared for the same reason, so that 0 at the end means neither setEnable nor reset raised a
    // bit on the client.
    ghost->clearMaskBits(~0u);
    ghost->setEnable(false);
    ghost->reset();
    EXPECT_EQ(ghost->getMaskBits(), 0u);
}

TEST_F(FxLightTest, GhostLeavesTheLightSetWhenRemoved) {
    fxLightData* d = makeData("Gone");
    ASSERT_TRUE(d);
    GhostLight* ghost = makeGhost(d);
    // The id is taken beforehand, because the pointer must not be used once deleteObject has run.
    const U32 id = ghost->getId();
    ASSERT_TRUE(Sim::gLightSet->isMember(ghost));
    ghost->deleteObject();
    EXPECT_FALSE(Sim::findObject(id));
    EXPECT_EQ(Sim::gLightSet->size(), 0u);
}

} // namespace
