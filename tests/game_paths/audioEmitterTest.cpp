// Audio emitters and the ambient audio manager through the sound layer and its headless mixer:
// restarts and gaps heard in the mix, updates applied in place or by a restart, received values
// bounded, and the outside scale applied to the gains.
#include "pathTestSupport.h"

#include "../core_res/discFixture.h"
#include "audio/audio.h"
#include "audio/audioBuffer.h"
#include "audio/audioDataBlock.h"
#include "audio/audioHost.h"
#include "audio/kioal.h"
#include "collision/collision.h"
#include "console/console.h"
#include "game/mission/ambientAudioManager.h"
#include "game/mission/audioEmitter.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sdk/ax/AX.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"
#include "sdk/os/os.h"
#include "sim/sim.h"

#include <cmath>

using namespace pathtest;

namespace {

OSTime gNow = 0;
OSTime fakeTime() {
    return gNow;
}

std::string le(U32 v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i) & 0xFF);
    return s;
}

// 16-bit mono PCM WAV of a 1 kHz sine, `frames` samples at 32 kHz; a ramp grows from silence
// over the whole sound, so that plays that follow at once still show where each starts.
std::string toneWav(U32 frames, bool ramp = false) {
    std::string samples;
    for (U32 i = 0; i < frames; ++i) {
        const double amplitude = ramp ? 10000.0 * i / frames : 10000.0;
        samples += le(U16(S16(std::lround(amplitude * std::sin(2 * M_PI * 1000 * i / 32000)))), 2);
    }
    std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + le(1, 2) + le(1, 2) + le(32000, 4) + le(64000, 4) +
                       le(2, 2) + le(16, 2) + "data" + le(U32(samples.size()), 4) + samples;
    return "RIFF" + le(U32(body.size()), 4) + body;
}

// A building under the camera for the manager: a box from -50 to 50 below z = 0 whose roof
// answers the ray with a face; the face's outside visibility and the inside scale are set by tests.
class TestInterior : public SceneObject, public AmbientInterior {
public:
    TestInterior() {
        mNetFlags |= IsGhost;
        mTypeMask |= InteriorObjectType;
        mObjBox = Box3F(-50, -50, -10, 50, 50, 0);
    }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override {
        if (start.z < 0 || end.z > 0)
            return false;
        info->t = start.z / (start.z - end.z);
        info->object = this;
        info->face = face;
        return true;
    }
    SceneObject* getSceneObject() override { return this; }
    AudioProfile* getAudioProfile() const override { return profile; }
    bool inAlarmState() const override { return alarm; }
    AudioEnvironment* getAudioEnvironment() const override { return nullptr; }
    const MatrixF& getInteriorTransform() override { return getTransform(); }
    bool isSurfaceOutsideVisible(S32) override { return outsideVisible; }
    bool getPointInsideScale(const Point3F&, F32* scale) override {
        *scale = inside;
        return true;
    }
    S32 face = 3;
    bool outsideVisible = false;
    F32 inside = 0.5f;
    bool alarm = false;
    AudioProfile* profile = nullptr;
};

MatrixF gCamera(true);
bool cameraAt(MatrixF* mat) {
    *mat = gCamera;
    return true;
}

class AudioEmitterTest : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        startUp();
        writeFile("snd/tone.wav", toneWav(32000)); // 1 s
        writeFile("snd/blip.wav", toneWav(3200));  // 100 ms
        writeFile("snd/ramp.wav", toneWav(3200, true));
        remount();
        for (const char* ext : {".wav", ".ogg", ".dsp"})
            ResourceManager->registerExtension(ext, AudioBuffer::construct);
        Sim::init();
        log().clear();
        gNow = 1000 * OS_TIMER_CLOCK;
        OSHostSetTimeSource(fakeTime);
        audioStartup();
        AXHostCaptureMain(true);
        ASSERT_EQ(std::string(Con::evaluate("return OpenALInitDriver();", false, nullptr)), "1");
        gAmbientAudioManager.reset();
        AmbientAudioManager::smCameraTransform = cameraAt;
        gCamera.identity();
        mix.clear();
    }
    void TearDown() override {
        AmbientAudioManager::smCameraTransform = nullptr;
        gAmbientAudioManager.reset();
        audioShutdown();
        Sim::shutdown();
        OSHostSetTimeSource(nullptr);
        DiscFixture::TearDown();
    }
    // A server emitter from script fields, and its ghost made from the first update.
    AudioEmitter* makePair(const std::string& fields, AudioEmitter** serverSide = nullptr) {
        Con::evaluate(("new AudioEmitter(Src) { position = \"0 0 0\"; " + fields + " };").c_str(), false, nullptr);
        AudioEmitter* src = dynamic_cast<AudioEmitter*>(Sim::findObject("Src"));
        EXPECT_NE(src, nullptr);
        if (!src)
            return nullptr;
        if (serverSide)
            *serverSide = src;
        AudioEmitter* ghost = new Side<AudioEmitter>(true);
        send(src, ghost, AudioEmitter::InitialUpdateMask);
        EXPECT_TRUE(ghost->registerObject());
        Sim::getRootGroup()->addObject(ghost);
        return ghost;
    }
    void send(AudioEmitter* from, AudioEmitter* to, U32 mask) {
        BitStream out(buffer, sizeof(buffer));
        from->packUpdate(nullptr, mask, &out);
        BitStream in(buffer, S32(out.getPosition()));
        to->unpackUpdate(nullptr, &in);
    }
    // The clock, the simulation and the mix on by `ms` in 5 ms steps; the times (ms since the run
    // began) at which the tracked emitter restarted its sound.
    void run(U32 ms) {
        U32 handle = tracked ? tracked->getAudioHandle() : 0;
        for (U32 t = 0; t < ms; t += 5) {
            gNow += 5 * (OS_TIMER_CLOCK / 1000);
            Sim::advanceTime(5);
            if (tracked && tracked->getAudioHandle() != handle) {
                handle = tracked->getAudioHandle();
                restarts.push_back(t + 5);
            }
            DVDHostWaitIdle();
            audioClientUpdate();
            audioPumpFrames(5);
            U32 n = 0;
            const S16* p = AXHostCapturedMain(&n);
            mix.insert(mix.end(), p, p + n * 2);
        }
    }
    // Start times (ms into the mix) of every stretch of sound, from 5 ms windows; with `lengths`,
    // how long each stretch lasts.
    std::vector<U32> onsets(std::vector<U32>* lengths = nullptr) const {
        std::vector<U32> out;
        const size_t window = 32 * 5;
        bool on = false;
        for (size_t i = 0; i + window <= mix.size() / 2; i += window) {
            double sum = 0;
            for (size_t j = i; j < i + window; ++j)
                sum += double(mix[2 * j]) * mix[2 * j];
            const bool loud = std::sqrt(sum / window) > 500;
            if (loud && !on) {
                out.push_back(U32(i / 32));
                if (lengths)
                    lengths->push_back(0);
            }
            if (loud && lengths)
                lengths->back() += 5;
            on = loud;
        }
        return out;
    }
    U8 buffer[4096];
    std::vector<S16> mix;
    AudioEmitter* tracked = nullptr;
    std::vector<U32> restarts;
};

} // namespace

// loopCount 2 with no gaps: three plays, each restart as soon as the last has stopped. The voice
// state is polled every 50 ms until the play ends; the polls do not use up restarts.
TEST_F(AudioEmitterTest, LoopCountTwoPlaysThreeTimesWhateverThePolls) {
    // Held as a preloaded profile holds it, so that every restart starts at once.
    Resource<AudioBuffer> keep = AudioBuffer::find("snd/ramp.wav");
    ASSERT_TRUE(bool(keep));
    ASSERT_NE(keep->getALBuffer(), 0u);
    AudioEmitter* ghost = makePair("fileName = \"snd/ramp.wav\"; loopCount = 2; is3D = false;");
    ASSERT_NE(ghost, nullptr);
    ASSERT_NE(ghost->getAudioHandle(), 0u);
    run(1500);
    std::vector<U32> lengths;
    const std::vector<U32> starts = onsets(&lengths);
    std::string seen;
    for (U32 s : starts)
        seen += std::to_string(s) + " ";
    ASSERT_EQ(starts.size(), 3u) << seen << " loops left " << ghost->getLoopCount();
    for (size_t i = 1; i < starts.size(); ++i) {
        // The sound layer sees a voice end at its next update, at most 125 ms later.
        EXPECT_GE(starts[i] - starts[i - 1], 100u) << i;
        EXPECT_LE(starts[i] - starts[i - 1], 100u + 125u + 50u + 10u) << i;
    }
    // No play is cut short by the next: a restart waits while the sound layer still plays one,
    // including a play that waits for the layer's next update to begin.
    for (U32 length : lengths)
        EXPECT_GE(length, 90u);
    EXPECT_EQ(ghost->getLoopCount(), 0);
}

// Kept as specified: gaps 100 to 300 restart a 1 s sound 1,200 to 1,400 ms after each start
// (the minimum gap counts twice). A play is heard from the sound layer's next update on (within
// 125 ms), so the mix shows the same spacing give or take that.
TEST_F(AudioEmitterTest, GapsRestartTwelveToFourteenHundredMsAfterEachStart) {
    AudioEmitter* ghost = makePair("fileName = \"snd/tone.wav\"; minLoopGap = 100; maxLoopGap = 300; is3D = false;");
    ASSERT_NE(ghost, nullptr);
    tracked = ghost;
    run(8000);
    ASSERT_GE(restarts.size(), 5u);
    U32 last = 0;
    for (U32 at : restarts) {
        EXPECT_GE(at - last, 1200u) << at;
        // One 50 ms poll when the layer has not yet seen the last play end.
        EXPECT_LE(at - last, 1400u + 50u + 5u) << at;
        last = at;
    }
    const std::vector<U32> starts = onsets();
    ASSERT_GE(starts.size(), 5u);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_GE(starts[i] - starts[i - 1], 1200u - 130u) << i;
        EXPECT_LE(starts[i] - starts[i - 1], 1400u + 50u + 130u) << i;
    }
}

// Endless looping without gaps is the sound layer's: no loop event.
TEST_F(AudioEmitterTest, PlainLoopIsTheSoundLayers) {
    AudioEmitter* ghost = makePair("fileName = \"snd/blip.wav\"; is3D = false;");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->getEventId(), 0u);
    EXPECT_NE(ghost->getAudioHandle() & AUDIOHANDLE_LOOPING_BIT, 0u);
    run(500);
    EXPECT_EQ(onsets().size(), 1u); // one unbroken sound
}

// A volume change is applied to the playing source; an isLooping change restarts it. A type of
// 40 received is stored as 0. The first update of an all-default emitter sends no bodies.
TEST_F(AudioEmitterTest, InPlaceAndRestartUpdates) {
    AudioEmitter* src = nullptr;
    AudioEmitter* ghost = makePair("fileName = \"snd/tone.wav\"; is3D = false;", &src);
    ASSERT_NE(ghost, nullptr);
    const U32 handle = ghost->getAudioHandle();
    ASSERT_NE(handle, 0u);

    src->inspectPreApply();
    Con::evaluate("Src.volume = 0.5;", false, nullptr);
    src->inspectPostApply();
    // The apply step also sets the transform again, which turns the cone to the forward axis.
    EXPECT_EQ(src->getDirtyFields(), U32(AudioEmitter::Volume | AudioEmitter::ConeVector));
    send(src, ghost, AudioEmitter::DirtyUpdateMask);
    EXPECT_EQ(ghost->getAudioHandle(), handle);
    F32 gain = 0;
    alxGetSourcef(handle, AL_GAIN_LINEAR, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);

    src->inspectPreApply();
    Con::evaluate("Src.isLooping = false; Src.type = 40;", false, nullptr);
    src->inspectPostApply();
    send(src, ghost, AudioEmitter::DirtyUpdateMask);
    EXPECT_NE(ghost->getAudioHandle(), handle);
    EXPECT_NE(ghost->getAudioHandle(), 0u);
    EXPECT_FALSE(ghost->getDescription().isLooping);
    EXPECT_EQ(ghost->getDescription().type, 0);

    // Defaults only: flags, the transform, the file name and the feedback byte.
    AudioEmitter* plain = nullptr;
    Con::evaluate("new AudioEmitter(Plain) { fileName = \"snd/tone.wav\"; };", false, nullptr);
    plain = dynamic_cast<AudioEmitter*>(Sim::findObject("Plain"));
    ASSERT_NE(plain, nullptr);
    BitStream out(buffer, sizeof(buffer));
    plain->packUpdate(nullptr, AudioEmitter::InitialUpdateMask, &out);
    BitStream sizeOnly(buffer, sizeof(buffer));
    sizeOnly.writeAffineTransform(plain->getTransform());
    const U32 transformBits = sizeOnly.getPosition() * 8;
    // 2 flags, transform, 2 flags, file name flag + string, 16 section flags, one byte.
    EXPECT_LE(out.getPosition() * 8, 2 + transformBits + 2 + 1 + 8 * (1 + 13) + 8 + 16 + 8 + 16);
}

// Outdoors the scale is 1; over a building at half depth it is 0.5 and every outside-ambient
// emitter's gain halves in the one pass, others untouched; an unchanged scale sets nothing.
TEST_F(AudioEmitterTest, OutsideScaleFollowsTheCamera) {
    AudioEmitter* outside = makePair("fileName = \"snd/tone.wav\"; volume = 0.8; is3D = false;");
    Con::evaluate("Src.delete();", false, nullptr);
    AudioEmitter* inside = makePair("fileName = \"snd/tone.wav\"; volume = 0.6; outsideAmbient = false; is3D = false;");
    ASSERT_NE(outside, nullptr);
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(outside->isOutsideAmbient());
    EXPECT_FALSE(inside->isOutsideAmbient());
    EXPECT_EQ(gAmbientAudioManager.getEmitterCount(), 2u);

    gCamera.setColumn(3, Point3F(0, 0, 10));
    gAmbientAudioManager.update();
    EXPECT_EQ(gAmbientAudioManager.getOutsideScale(), 1.0f);
    F32 gain = 0;
    alxGetSourcef(outside->getAudioHandle(), AL_GAIN_LINEAR, &gain);
    EXPECT_FLOAT_EQ(gain, 0.8f);

    TestInterior* building = new TestInterior;
    ASSERT_TRUE(building->registerObject());
    Sim::getRootGroup()->addObject(building);
    building->addToScene();
    gAmbientAudioManager.update();
    EXPECT_EQ(gAmbientAudioManager.getOutsideScale(), 0.5f);
    EXPECT_EQ(gAmbientAudioManager.getInterior(), building);
    alxGetSourcef(outside->getAudioHandle(), AL_GAIN_LINEAR, &gain);
    EXPECT_FLOAT_EQ(gain, 0.4f);
    alxGetSourcef(inside->getAudioHandle(), AL_GAIN_LINEAR, &gain);
    EXPECT_FLOAT_EQ(gain, 0.6f);

    // A new emitter registered at 0.5 gets half its volume at once.
    Con::evaluate("Src.delete();", false, nullptr);
    AudioEmitter* late = makePair("fileName = \"snd/tone.wav\"; volume = 1; is3D = false;");
    alxGetSourcef(late->getAudioHandle(), AL_GAIN_LINEAR, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);

    // Standing on an outside-visible surface counts as outdoors.
    building->outsideVisible = true;
    gAmbientAudioManager.update();
    EXPECT_EQ(gAmbientAudioManager.getOutsideScale(), 1.0f);
    EXPECT_EQ(gAmbientAudioManager.getInterior(), nullptr);

    // A hit on something that is not a building: the message, the scale kept.
    building->outsideVisible = false;
    gAmbientAudioManager.update();
    building->deleteObject();
    gAmbientAudioManager.update();
    EXPECT_EQ(gAmbientAudioManager.getInterior(), nullptr);
    EXPECT_EQ(gAmbientAudioManager.getOutsideScale(), 1.0f);

    // Deleting an emitter unregisters it.
    inside->deleteObject();
    EXPECT_EQ(gAmbientAudioManager.getEmitterCount(), 2u);
}

// The building's loop plays at 1 - scale and stops when the building goes; the alarm swaps it
// for the power-down one-shot.
TEST_F(AudioEmitterTest, BuildingLoopAndAlarm) {
    Con::evaluate("datablock AudioDescription(Loop) { isLooping = true; volume = 1; };"
                  "datablock AudioProfile(Hum) { filename = \"snd/tone.wav\"; description = Loop; };"
                  "datablock AudioDescription(Once) { volume = 1; };"
                  "datablock AudioProfile(Down) { filename = \"snd/blip.wav\"; description = Once; };"
                  "setPowerAudioProfiles(Down, Down); setPowerAudioProfiles(Down, NoSuchThing);",
                  false, nullptr);
    TestInterior* building = new TestInterior;
    building->profile = dynamic_cast<AudioProfile*>(Sim::findObject("Hum"));
    ASSERT_NE(building->profile, nullptr);
    ASSERT_TRUE(building->registerObject());
    Sim::getRootGroup()->addObject(building);
    building->addToScene();
    gCamera.setColumn(3, Point3F(0, 0, 10));
    gAmbientAudioManager.update(); // entering: the loop starts
    const U32 loop = gAmbientAudioManager.getInteriorAudioHandle();
    ASSERT_NE(loop, 0u);
    gAmbientAudioManager.update(); // the gain is set from the next update
    F32 gain = 0;
    alxGetSourcef(loop, AL_GAIN_LINEAR, &gain);
    EXPECT_FLOAT_EQ(gain, 0.5f);

    building->alarm = true;
    Con::evaluate("setPowerAudioProfiles(Down, Down);", false, nullptr);
    gAmbientAudioManager.update();
    EXPECT_EQ(gAmbientAudioManager.getInteriorAudioHandle(), 0u);
    EXPECT_NE(gAmbientAudioManager.getPowerAudioHandle(), 0u);

    building->deleteObject();
    gAmbientAudioManager.update();
    EXPECT_EQ(gAmbientAudioManager.getInteriorAudioHandle(), 0u);
    EXPECT_EQ(gAmbientAudioManager.getPowerAudioHandle(), 0u);
    EXPECT_EQ(gAmbientAudioManager.getInterior(), nullptr);
}

TEST_F(AudioEmitterTest, ServerValidationAndBadFiles) {
    Con::evaluate("new AudioEmitter(V) { volume = 3; loopCount = -7; minLoopGap = 500; maxLoopGap = 100;"
                  " ReferenceDistance = -2; maxDistance = -5; coneInsideAngle = 400; coneOutsideAngle = 10;"
                  " coneOutsideVolume = 2; coneVector = \"0 0 5\"; };",
                  false, nullptr);
    AudioEmitter* v = dynamic_cast<AudioEmitter*>(Sim::findObject("V"));
    ASSERT_NE(v, nullptr);
    const Audio::Description& d = v->getDescription();
    EXPECT_EQ(d.volume, 1.0f);
    EXPECT_EQ(d.loopCount, -1);
    EXPECT_EQ(d.minLoopGap, 500);
    EXPECT_EQ(d.maxLoopGap, 500);
    EXPECT_EQ(d.referenceDistance, 0.0f);
    EXPECT_FLOAT_EQ(d.maxDistance, 0.01f);
    EXPECT_EQ(d.coneInsideAngle, 360);
    EXPECT_EQ(d.coneOutsideAngle, 360);
    EXPECT_EQ(d.coneOutsideVolume, 1.0f);
    EXPECT_EQ(d.coneVector, Point3F(0, 0, 1));

    log().clear();
    AudioEmitter* silent = makePair("is3D = false;");
    ASSERT_NE(silent, nullptr);
    EXPECT_TRUE(logHas("AudioEmitter::update: invalid audio filename!"));
    EXPECT_TRUE(logHas("AudioEmitter::onAdd: client failed initial update!"));
    EXPECT_EQ(silent->getAudioHandle(), 0u);
}
