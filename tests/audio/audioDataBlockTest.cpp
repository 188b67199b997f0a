// The audio datablocks: validation when added, bit-exact packing through the bit stream, the
// ranged encodings, the class checks on ids from the wire and the four console types.
#include "audio/audioDataBlock.h"
#include "audioTestSupport.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gLines;

class AudioDataBlockTest : public ::testing::Test {
  protected:
    // The script system starts once per process, but the sink is installed on each call. Clearing
    // the lines after Sim::init keeps start-up output from satisfying a later logged() check.
    void SetUp() override {
        audioScriptStartUp([](const char* line) { gLines.push_back(line); });
        Sim::init();
        gLines.clear();
    }
    void TearDown() override { Sim::shutdown(); }

    // The result of findObject is ignored because obj starts as null, so the name of an object
    // that was refused comes back as null and a test can check for that.
    template <class T> static T* named(const char* name) {
        T* obj = nullptr;
        Sim::findObject(name, obj);
        return obj;
    }
    static std::string field(const char* object, const char* name) {
        return Con::evaluatef("return %s.%s;", object, name);
    }
    static bool logged(const char* text) {
        for (const std::string& l : gLines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Packs `from`, unpacks into `to`, packs `to` again: both packings are returned.
    template <class T> static std::pair<std::vector<U8>, std::vector<U8>> roundTrip(T* from, T* to, S32* bits) {
        // Both buffers start zeroed so that the unused bits of the last byte match and the two
        // packings can be compared as whole bytes.
        U8 a[512] = {}, b[512] = {};
        BitStream sa(a, sizeof a), sb(b, sizeof b);
        from->packData(&sa);
        *bits = sa.getCurPos();
        // Reading needs its own stream from bit 0, since sa now stands at the end of what it
        // wrote. unpackData must take exactly as many bits as packData wrote, or whatever follows
        // it in a stream would be misread.
        BitStream read(a, sizeof a);
        to->unpackData(&read);
        EXPECT_EQ(read.getCurPos(), *bits);
        to->packData(&sb);
        EXPECT_EQ(sb.getCurPos(), *bits);
        return {std::vector<U8>(a, a + sa.getPosition()), std::vector<U8>(b, b + sb.getPosition())};
    }
};

// Out-of-range values are corrected when the datablock is added, not refused: volume 1.5 becomes
// 1, loopCount -7 becomes -1, a maximum gap of 100 below a minimum of 500 is raised to 500, and
// type 32 falls back to 0 while 31 stays. Far and Flat hold the same odd distances and cones, but
// only Far is 3D, so only Far is changed.
TEST_F(AudioDataBlockTest, DescriptionsAreCorrectedWhenAdded) {
    Con::evaluate("datablock AudioDescription(Loud) { volume = 1.5; loopCount = -7; minLoopGap = 500;"
                  " maxLoopGap = 100; type = 32; };"
                  "datablock AudioDescription(Gaps) { minLoopGap = -20; maxLoopGap = 0; type = 31; };"
                  "datablock AudioDescription(Far) { is3D = true; referenceDistance = 5; maxDistance = 3;"
                  " coneInsideAngle = 180; coneOutsideAngle = 90; coneVector = \"0 0 5\"; };"
                  "datablock AudioDescription(Flat) { referenceDistance = 5; maxDistance = 3;"
                  " coneInsideAngle = 180; coneOutsideAngle = 90; coneVector = \"0 0 5\"; };");
    const Audio::Description& loud = *named<AudioDescription>("Loud")->getDescription();
    EXPECT_EQ(loud.volume, 1.0f);
    EXPECT_EQ(loud.loopCount, -1);
    EXPECT_EQ(loud.maxLoopGap, 500);
    EXPECT_EQ(loud.minLoopGap, 500);
    EXPECT_EQ(loud.type, 0);
    const Audio::Description& gaps = *named<AudioDescription>("Gaps")->getDescription();
    EXPECT_EQ(gaps.minLoopGap, 0);
    EXPECT_EQ(gaps.maxLoopGap, 0);
    EXPECT_EQ(gaps.type, 31);
    const Audio::Description& far = *named<AudioDescription>("Far")->getDescription();
    // A maxDistance of 3, inside the reference distance of 5, is moved to 0.01 beyond it. The
    // outside cone of 90 is widened to the inside 180, and the vector is scaled to unit length.
    EXPECT_FLOAT_EQ(far.maxDistance, 5.01f);
    EXPECT_EQ(far.coneOutsideAngle, 180);
    EXPECT_EQ(far.coneVector.z, 1.0f);
    const Audio::Description& flat = *named<AudioDescription>("Flat")->getDescription();
    EXPECT_EQ(flat.maxDistance, 3.0f);
    EXPECT_EQ(flat.coneOutsideAngle, 90);
    EXPECT_EQ(flat.coneVector.z, 5.0f);
}

TEST_F(AudioDataBlockTest, DescriptionPacksBitExactlyWithTheChannelInFiveBits) {
    Con::evaluate("datablock AudioDescription(A) { volume = 0.5; isLooping = true; loopCount = 3; minLoopGap = 10;"
                  " maxLoopGap = 20; isStreaming = true; is3D = true; referenceDistance = 2; maxDistance = 40;"
                  " coneInsideAngle = 90; coneOutsideAngle = 270; coneOutsideVolume = 0.25;"
                  " coneVector = \"0 1 0\"; environmentLevel = 0.5; type = 29; kiomote = true; };"
                  "datablock AudioDescription(B) { volume = 1; };");
    // B sets only its volume in the script, so the matching values checked on it below have come
    // over the stream.
    AudioDescription* a = named<AudioDescription>("A");
    AudioDescription* b = named<AudioDescription>("B");
    S32 bits = 0;
    auto [first, second] = roundTrip(a, b, &bits);
    EXPECT_EQ(first, second);
    // 6 + 1 + 96 + 1 + 1 + (64 + 18 + 6 + 17 for the 8-bit normal + 32) + 5 + 1
    EXPECT_EQ(bits, 248);
    const Audio::Description& d = *b->getDescription();
    EXPECT_EQ(d.type, 29); // a channel above 7 arrives intact
    EXPECT_TRUE(d.kiomote && d.isLooping && d.isStreaming && d.is3D);
    EXPECT_EQ(d.loopCount, 3);
    EXPECT_EQ(d.maxDistance, 40.0f);
    EXPECT_EQ(d.coneOutsideAngle, 270);
    // Six bits give 63 steps, so 0.5 x 63 = 31.5 lands on 31 or 32 and returns as about 0.492 or
    // 0.508, within one step of 0.5.
    EXPECT_NEAR(d.volume, 0.5f, 1.0f / 63);
    EXPECT_NEAR(d.coneVector.y, 1.0f, 0.01f);
}

TEST_F(AudioDataBlockTest, EnvironmentShortFormAndRangedFields) {
    Con::evaluate("datablock AudioEnvironment(Room) { useRoom = true; room = CAVE; };"
                  "datablock AudioEnvironment(Custom) { useRoom = false; roomHF = -5000; reflections = 9000;"
                  " reverb = 2000; roomRolloffFactor = 10; decayTime = 0.05; environmentSize = 100;"
                  " airAbsorption = -50; flags = 63; };"
                  "datablock AudioEnvironment(Into) { flags = 0; };");
    AudioEnvironment* room = named<AudioEnvironment>("Room");
    AudioEnvironment* into = named<AudioEnvironment>("Into");
    EXPECT_EQ(room->mRoom, 8);
    S32 bits = 0;
    auto [a, b] = roundTrip(room, into, &bits);
    // With a preset room the leading flag and five bits for the room number are all that is sent;
    // the other fields stay out of the stream.
    EXPECT_EQ(bits, 6);
    EXPECT_EQ(a, b);
    EXPECT_EQ(into->mRoom, 8);

    AudioEnvironment* custom = named<AudioEnvironment>("Custom");
    // The custom form is read by hand to see the raw steps. The three fields ahead of the rolloff
    // take 14, 15 and 14 bits and are read just to advance; the comma operator keeps those reads
    // in order.
    U8 buf[128] = {};
    BitStream out(buf, sizeof buf);
    custom->packData(&out);
    BitStream in(buf, sizeof buf);
    in.readFlag();
    in.readInt(14), in.readInt(15), in.readInt(14);
    // These fields map their range onto 0 to 255: 10 is the top of the rolloff range and gives
    // 255, while a decayTime of 0.05 is clamped to step 0, which unpacks as 0.1 below.
    EXPECT_EQ(in.readInt(8), 255); // roomRolloffFactor 10
    EXPECT_EQ(in.readInt(8), 0);   // decayTime 0.05, below its range
    roundTrip(custom, into, &bits);
    EXPECT_EQ(into->mRoomHF, -5000);
    EXPECT_EQ(into->mReflections, 9000);
    EXPECT_EQ(into->mReverb, 2000);
    EXPECT_EQ(into->mRoomRolloffFactor, 10.0f);
    EXPECT_FLOAT_EQ(into->mDecayTime, 0.1f);
    EXPECT_EQ(into->mEnvironmentSize, 100.0f);
    EXPECT_NEAR(into->mAirAbsorption, -50.0f, 0.1f);
    EXPECT_EQ(into->mFlags, 63);
}

TEST_F(AudioDataBlockTest, SampleEnvironmentCarriesItsUnnamedMember) {
    Con::evaluate("datablock AudioSampleEnvironment(S) { direct = 500; directHF = -100; room = -10000;"
                  " obstruction = 1; occlusionRoomRatio = 10; outsideVolumeHF = -3; flags = 5; };"
                  "datablock AudioSampleEnvironment(T) { flags = 0; };");
    AudioSampleEnvironment* s = named<AudioSampleEnvironment>("S");
    AudioSampleEnvironment* t = named<AudioSampleEnvironment>("T");
    // This member is set in C++, not by the script text above, so -77 reaches T only if packData
    // includes it.
    s->mRoomHF = -77;
    S32 bits = 0;
    auto [a, b] = roundTrip(s, t, &bits);
    EXPECT_EQ(a, b);
    EXPECT_EQ(bits, 14 * 5 + 9 + 8 + 9 + 8 + 9 + 9 + 9 + 3);
    EXPECT_EQ(t->mRoomHF, -77);
    EXPECT_EQ(t->mDirect, 500);
    EXPECT_EQ(t->mOcclusionRoomRatio, 10.0f);
    EXPECT_EQ(t->mFlags, 5);
}

TEST_F(AudioDataBlockTest, ProfilePacksIdsAndChecksTheirClassOnArrival) {
    Con::evaluate("datablock AudioDescription(D) { volume = 1; };"
                  "datablock AudioSampleEnvironment(E) { flags = 0; };"
                  "datablock AudioProfile(P) { filename = \"snd/click.wav\"; description = D; environment = E;"
                  " preload = true; };"
                  "datablock AudioProfile(Bare) { preload = false; };"
                  "datablock AudioProfile(Q) { preload = false; };");
    AudioProfile* p = named<AudioProfile>("P");
    AudioProfile* q = named<AudioProfile>("Q");
    EXPECT_EQ(p->mDescriptionObject, named<AudioDescription>("D"));
    S32 bits = 0;
    auto [a, b] = roundTrip(p, q, &bits);
    EXPECT_EQ(a, b);
    EXPECT_EQ(q->mDescriptionObject, p->mDescriptionObject);
    EXPECT_EQ(q->mDescriptionId, p->mDescriptionObject->getId());
    EXPECT_EQ(q->mSampleEnvironment, p->mSampleEnvironment);
    EXPECT_TRUE(q->mPreload);
    EXPECT_STREQ(q->mFilename, p->mFilename);

    AudioProfile* bare = named<AudioProfile>("Bare");
    // q still points at D from the round trip above, so unpacking a profile without a description
    // has to reset the pointer to null, not leave it as it was.
    roundTrip(bare, q, &bits);
    EXPECT_EQ(q->mDescriptionObject, nullptr);
    U8 scratch[16] = {};
    BitStream empty(scratch, sizeof scratch);
    empty.writeString("");
    EXPECT_EQ(bits, 3 + empty.getCurPos()); // three clear flags and an empty name

    // An id of another class from the wire is not taken as a description.
    U8 buf[64] = {};
    // The packet is written by hand in packData's order: flag and description id, flag and
    // environment id, the preload flag, the name. Ids are sent less 3 in 10 bits, so 3 goes as 0
    // and 1026 is the highest that fits. Both ids belong to live objects of the wrong class: a
    // profile where a description is expected, and a description where an environment is.
    BitStream out(buf, sizeof buf);
    out.writeFlag(true);
    out.writeInt(S32(bare->getId() - 3), 10);
    out.writeFlag(true);
    out.writeInt(S32(named<AudioDescription>("D")->getId() - 3), 10);
    out.writeFlag(false);
    out.writeString("x");
    BitStream in(buf, sizeof buf);
    q->unpackData(&in);
    EXPECT_EQ(q->mDescriptionObject, nullptr);
    EXPECT_EQ(q->mSampleEnvironment, nullptr);
}

// A profile sends its description as an id, so it accepts only one made with the datablock
// keyword. The refusal also keeps Net itself from being added, which is why its lookup gives null.
TEST_F(AudioDataBlockTest, ProfileRefusesAPlainObjectDescription) {
    Con::evaluate("new AudioDescription(Plain) { volume = 1; };"
                  "datablock AudioProfile(Net) { description = Plain; };");
    EXPECT_TRUE(logged("AudioProfile: data dataBlock not networkable (use datablock to create)."));
    EXPECT_EQ(named<AudioProfile>("Net"), nullptr);
}

TEST_F(AudioDataBlockTest, PointerTypesTakeNamesOrIdsOfTheirClassOnly) {
    Con::evaluate("datablock AudioDescription(D) { volume = 1; };"
                  "datablock AudioProfile(P) { description = D; };"
                  "datablock AudioProfile(Other) { preload = false; };");
    EXPECT_EQ(field("P", "description"), "D");
    gLines.clear();
    Con::evaluate("P.description = \"\";");
    EXPECT_EQ(named<AudioProfile>("P")->mDescriptionObject, nullptr);
    EXPECT_TRUE(gLines.empty());
    Con::evaluatef("P.description = %u;", named<AudioDescription>("D")->getId());
    EXPECT_EQ(named<AudioProfile>("P")->mDescriptionObject, named<AudioDescription>("D"));
    // Other exists but is a profile. The assignment leaves null, not the previous D, and logs a
    // message.
    Con::evaluate("P.description = Other;");
    EXPECT_EQ(named<AudioProfile>("P")->mDescriptionObject, nullptr);
    EXPECT_TRUE(logged("Object 'Other' is not a member of the 'AudioDescription' data block class"));
    ConsoleBaseType* type = ConsoleBaseType::getType(TypeAudioProfilePtr);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->isDatablock());
    EXPECT_STREQ(type->getTypeClassName(), "AudioProfile");
    // setData writes through the address it is given, so a local pointer can stand in for a field.
    // With two arguments it must log and leave ptr alone.
    AudioProfile* ptr = named<AudioProfile>("Other");
    const char* two[2] = {"a", "b"};
    type->setData(&ptr, 2, two, nullptr, 0);
    EXPECT_EQ(ptr, named<AudioProfile>("Other"));
    EXPECT_TRUE(logged("Cannot set multiple args to a single pointer."));
}

} // namespace
