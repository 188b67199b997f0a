// The audio-library emulation: records, errors, queues and the source state machine, then the
// voice side measured in the rendered mix.
#include "audio/kioalInternal.h"
#include "audioTestSupport.h"
#include "tools/dspenc/dspEncoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test opens its own device and context, and the tests reach the library's internal records
// through g_context.
class Kioal : public ::testing::Test {
  protected:
    AudioDevice dev;
    void SetUp() override { dev.open(); }
    void TearDown() override { dev.close(); }

    // The odd start value shows through when a query is refused, since a refused query leaves its
    // output alone.
    static int sourcei(U32 src, int param) {
        int v = -12345;
        alGetSourcei(src, param, &v);
        return v;
    }
    static U32 genSource() {
        U32 s = 0;
        alGenSources(1, &s);
        return s;
    }
    // Errors are not read here. They stay pending, so a test can check the upload with alGetError
    // afterwards.
    static U32 bufferWith(int format, const std::vector<U8>& data, U32 rate = 32000) {
        U32 b = 0;
        alGenBuffers(1, &b);
        alBufferData(b, format, data.data(), U32(data.size()), rate);
        return b;
    }
    // Walks the context's source list to reach the internal record behind a name, for fields the
    // tests can't get from the public calls. An unknown name gives null.
    static TKioalSource* record(U32 name) {
        for (TKioalSource* s = g_context->sources; s; s = s->next)
            if (s->name == name)
                return s;
        return nullptr;
    }
};

TEST_F(Kioal, NewSourceIsInitialWithNothingQueuedAndNamesCountUp) {
    U32 a = genSource(), b = genSource();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(sourcei(a, AL_SOURCE_STATE), AL_INITIAL);
    EXPECT_EQ(sourcei(a, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(sourcei(a, AL_BUFFERS_PROCESSED), 0);
    U32 b1 = 0, b2 = 0;
    alGenBuffers(1, &b1);
    alDeleteBuffers(1, &b1);
    alGenBuffers(1, &b2);
    EXPECT_GT(b2, b1); // never reused
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(Kioal, BufferDataConvertsToThePlanarVoiceLayout) {
    // Stereo 16-bit frames L0 R0 L1 R1 become L0 L1 | R0 R1.
    U8 stereo[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    U32 b = bufferWith(AL_FORMAT_STEREO16, std::vector<U8>(stereo, stereo + 8));
    int bits = 0, channels = 0, size = 0, freq = 0;
    alGetBufferi(b, AL_BITS, &bits);
    alGetBufferi(b, AL_CHANNELS, &channels);
    alGetBufferi(b, AL_SIZE, &size);
    alGetBufferi(b, AL_FREQUENCY, &freq);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(freq, 32000);
    // A new buffer is put at the head of the list, so the head is the one just made.
    TKioalBuffer* rec = g_context->buffers;
    const U8 planar[8] = {1, 2, 5, 6, 3, 4, 7, 8};
    EXPECT_EQ(std::memcmp(rec->channelData[0], planar, 8), 0);
    EXPECT_EQ(rec->channelData[1], rec->channelData[0] + 4);
    // Unsigned 8-bit becomes signed.
    U32 m = bufferWith(AL_FORMAT_MONO8, {0x00, 0x80, 0xFF});
    TKioalBuffer* mono = g_context->buffers;
    EXPECT_EQ(mono->name, m);
    // Flipping the top bit moves the centre from 0x80 to 0: 0x00 becomes 0x80 (-128), 0x80 becomes
    // 0 and 0xFF becomes 0x7F (127).
    EXPECT_EQ(mono->channelData[0][0], 0x80);
    EXPECT_EQ(mono->channelData[0][1], 0x00);
    EXPECT_EQ(mono->channelData[0][2], 0x7F);
    EXPECT_EQ(mono->voiceFormat, 25);
}

TEST_F(Kioal, BufferDataErrors) {
    U32 b = bufferWith(AL_FORMAT_MONO16, {0, 1, 0, 2});
    // A rate of 0 is an error, but a size of 0 is passed over silently; both leave the first 4
    // bytes of data in place.
    alBufferData(b, AL_FORMAT_MONO16, "\0\0", 2, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alBufferData(b, AL_FORMAT_MONO16, "\0\0", 0, 8000);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    int size = 0;
    alGetBufferi(b, AL_SIZE, &size);
    EXPECT_EQ(size, 4);
    // A buffer on a queue keeps its data.
    U32 s = genSource();
    alSourceQueueBuffers(s, 1, &b);
    alBufferData(b, AL_FORMAT_MONO16, "\0\0", 2, 8000);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetBufferi(b, AL_SIZE, &size);
    EXPECT_EQ(size, 4);
    // An unknown format changes nothing at all.
    U32 c = bufferWith(AL_FORMAT_MONO16, {0, 1, 0, 2});
    alBufferData(c, 0x1234, "\0\0\0\0\0\0", 6, 8000);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alGetBufferi(c, AL_SIZE, &size);
    EXPECT_EQ(size, 4);
    int freq = 0;
    alGetBufferi(c, AL_FREQUENCY, &freq);
    EXPECT_EQ(freq, 32000);
}

// Data that holds no whole sample in a channel is refused in every format, like an ADPCM block
// claiming no samples: a looping source on it would wrap round its queue for ever in the frame.
TEST_F(Kioal, DataWithoutAWholeSamplePerChannelIsRefused) {
    // A whole sample per channel takes 2 bytes for mono 16-bit and stereo 8-bit and 4 for stereo
    // 16-bit, so each size here is short by at least one byte.
    struct Case {
        int format;
        U32 size;
    } cases[] = {{AL_FORMAT_MONO16, 1}, {AL_FORMAT_STEREO8, 1}, {AL_FORMAT_STEREO16, 1}, {AL_FORMAT_STEREO16, 3}};
    for (const Case& c : cases) {
        // Starting from 3 bytes of 8-bit data means that a half-applied upload would show in the
        // size or in the bits.
        U32 b = bufferWith(AL_FORMAT_MONO8, {1, 2, 3});
        alBufferData(b, c.format, "\x10\x20\x30", c.size, 8000);
        EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << std::hex << c.format << " " << c.size;
        int size = 0, bits = 0;
        alGetBufferi(b, AL_SIZE, &size);
        alGetBufferi(b, AL_BITS, &bits);
        EXPECT_EQ(size, 3); // the old data stays
        EXPECT_EQ(bits, 8);
    }
    // One sample per channel is enough, and plays looping without holding up the frames.
    U32 s = genSource();
    alSourcei(s, AL_BUFFER, int(bufferWith(AL_FORMAT_STEREO8, {0x90, 0x70})));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    renderFrames(20);
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(Kioal, AdpcmSampleCountIsCheckedAgainstTheData) {
    std::vector<S16> tone = sineWave(1000, 32000, 100, 5000);
    std::vector<U8> block = dspEncodeChannel(tone.data(), 100);
    U32 b = bufferWith(AL_FORMAT_ADPCM_MONO, block);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    int bits = 0;
    alGetBufferi(b, AL_BITS, &bits);
    EXPECT_EQ(bits, 4);
    // A block claiming more samples than its frames hold is refused.
    std::vector<U8> lying = block;
    // The sample count opens the block, high byte first, so setting its third byte turns 0x64 into
    // 0x1064: 4,196 samples claimed by data that holds 100.
    lying[2] = 0x10;
    U32 bad = 0;
    alGenBuffers(1, &bad);
    alBufferData(bad, AL_FORMAT_ADPCM_MONO, lying.data(), U32(lying.size()), 32000);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alBufferData(bad, AL_FORMAT_ADPCM_MONO, block.data(), 40, 32000); // shorter than its header
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    int channels = -1;
    alGetBufferi(bad, AL_CHANNELS, &channels);
    EXPECT_EQ(channels, 0);
}

TEST_F(Kioal, QueueCountsAndStates) {
    U32 s = genSource();
    U32 b[2] = {bufferWith(AL_FORMAT_MONO16, std::vector<U8>(4000)), bufferWith(AL_FORMAT_MONO16, std::vector<U8>(4000))};
    alSourceQueueBuffers(s, 2, b);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_PROCESSED), 2); // a queue on an idle source counts as played
    alSourcePlay(s);
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_PROCESSED), 0);
    EXPECT_EQ(sourcei(s, AL_BUFFER), int(b[0]));
    U32 out[2] = {};
    // Nothing has been played through yet, so taking a buffer off is refused and the queue keeps
    // both.
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_QUEUED), 2);
    // Stopping marks the whole queue as processed, which is what lets a caller take it back.
    // Buffers come off in the order they went on.
    alSourceStop(s);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_PROCESSED), 2);
    alSourceUnqueueBuffers(s, 2, out);
    EXPECT_EQ(out[0], b[0]);
    EXPECT_EQ(out[1], b[1]);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(Kioal, StaticAndStreamingSourcesRefuseTheOtherKind) {
    U32 s = genSource();
    U32 b = bufferWith(AL_FORMAT_MONO16, std::vector<U8>(2000));
    // AL_BUFFER makes the source static, and a static source takes no queue. Even clearing the
    // buffer is refused while it plays, so the one entry stays.
    alSourcei(s, AL_BUFFER, int(b));
    alSourceQueueBuffers(s, 1, &b);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_QUEUED), 1);
}

TEST_F(Kioal, PlayStopPauseTransitions) {
    U32 s = genSource();
    alSourcePlay(s); // nothing queued
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_STOPPED);
    U32 t = genSource();
    // Stop and pause have no effect on a source that has not played: it stays initial instead of
    // becoming stopped or paused.
    alSourceStop(t);
    EXPECT_EQ(sourcei(t, AL_SOURCE_STATE), AL_INITIAL);
    U32 b = bufferWith(AL_FORMAT_MONO16, std::vector<U8>(20000));
    alSourcei(t, AL_BUFFER, int(b));
    alSourcePause(t);
    EXPECT_EQ(sourcei(t, AL_SOURCE_STATE), AL_INITIAL);
    alSourcePlay(t);
    alSourcePause(t);
    EXPECT_EQ(sourcei(t, AL_SOURCE_STATE), AL_PAUSED);
    alSourcePlay(t);
    EXPECT_EQ(sourcei(t, AL_SOURCE_STATE), AL_PLAYING);
    // The bad name stands after the good one, so a call that worked through the list without
    // checking it first would already have stopped t.
    U32 both[2] = {t, 9999};
    alSourceStopv(2, both);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_EQ(sourcei(t, AL_SOURCE_STATE), AL_PLAYING);
    alSourceStop(t);
    EXPECT_EQ(sourcei(t, AL_SOURCE_STATE), AL_STOPPED);
}

TEST_F(Kioal, PlayvChecksEveryNameFirst) {
    U32 s = genSource();
    U32 b = bufferWith(AL_FORMAT_MONO16, std::vector<U8>(200));
    alSourcei(s, AL_BUFFER, int(b));
    U32 list[2] = {s, 4242};
    alSourcePlayv(2, list);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_INITIAL);
}

TEST_F(Kioal, UnknownNamesAreRefusedWithoutChange) {
    int v = 7;
    alGetSourcei(777, AL_SOURCE_STATE, &v);
    EXPECT_EQ(v, 7);
    // Reading the error also clears it, so each check below stands for the call just before it.
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alSourcef(777, AL_GAIN, 0.5f);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alBufferData(777, AL_FORMAT_MONO16, "ab", 2, 8000);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    U32 s = genSource();
    alSourcei(s, AL_BUFFER, 778);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    U32 bogus = 779;
    alSourceQueueBuffers(s, 1, &bogus);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_QUEUED), 0);
}

TEST_F(Kioal, ListenerAndContextCalls) {
    // Listener calls differ on a parameter they don't take: this one reports an invalid name,
    // while the three-float call below ignores it without an error.
    alListenerf(AL_GAIN_LINEAR, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
    alListener3f(0x9999, 1, 2, 3);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alListener3f(AL_POSITION, 1, 2, 3);
    float x = 0, y = 0, z = 0;
    alGetListener3f(AL_POSITION, &x, &y, &z);
    EXPECT_EQ(x + y + z, 6.0f);
    alDistanceModel(AL_INVERSE_DISTANCE);
    alDistanceModel(0xD007);
    EXPECT_EQ(g_context->distanceModel, AL_INVERSE_DISTANCE);
    EXPECT_STREQ(alGetString(AL_VENDOR), "Zorvik Games");
    EXPECT_STREQ(alGetString(AL_EXTENSIONS), "");
    EXPECT_EQ(alGetString(0x1234), nullptr);
    // The name is matched without regard to case, and the second argument limits which names can
    // be found: with 0x100 AL_GAIN is not among them and the result is -1.
    EXPECT_EQ(getEnum("al_gain", 0x1 | 0x20 | 0x80), AL_GAIN);
    EXPECT_EQ(getEnum("AL_GAIN", 0x100), -1);
    EXPECT_EQ(getEnum("AL_VENDOR", 0x4 | 0x10), AL_VENDOR);
    alcMakeContextCurrent(nullptr);
    alListenerf(AL_GAIN, 1.0f);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    alcMakeContextCurrent(dev.context);
}

TEST_F(Kioal, DisconnectStopsTheSourcesOfABufferSoItCanBeDeleted) {
    U32 s = genSource();
    U32 b = bufferWith(AL_FORMAT_MONO16, std::vector<U8>(20000));
    alSourcei(s, AL_BUFFER, int(b));
    alSourcePlay(s);
    // A buffer still on a queue can't be deleted. alDisconnectBuffer stops the source and empties
    // its queue, after which the same delete succeeds.
    alDeleteBuffers(1, &b);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    alDisconnectBuffer(b);
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_QUEUED), 0);
    alDeleteBuffers(1, &b);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsBuffer(b));
    renderFrames(4); // nothing reads the freed data
}

// ---- the voice side ----

struct MixCase {
    const char* what;
    float pos[3];
    bool relative;
    float ref, rolloff, gain, minGain, maxGain;
    U16 want;
};

// The expected word is gain x ref / (ref + rolloff x (distance - ref)) x 32768, cut to a whole
// number. Distance 2 gives 1/2 and 16384; a relative source at (3, 4, 0) is 5 away, so 0.2 gives
// 6553.6 and then 6553. Distances below the reference count as the reference. The gain is held
// between its minimum and maximum, so 0.5 rises to 0.8 and gives 26214; a gain of 3 would be 98304
// and saturates at 65535.
TEST_F(Kioal, MonoVolumeWordsFollowGainAndInverseDistance) {
    const MixCase cases[] = {
        {"distance 2", {2, 0, 0}, false, 1, 1, 1, 0, 1, 16384},
        {"distance 0.5 is not louder", {0.5f, 0, 0}, false, 1, 1, 1, 0, 1, 32768},
        {"distance 0", {0, 0, 0}, false, 1, 1, 1, 0, 1, 32768},
        {"no rolloff", {50, 0, 0}, false, 1, 0, 1, 0, 1, 32768},
        {"gain above max", {0, 0, 0}, false, 1, 1, 3, 0, 4, 65535},
        {"gain below min", {0, 0, 0}, false, 1, 1, 0.5f, 0.8f, 1, 26214},
        {"relative near", {0, 0, 1}, true, 1, 1, 1, 0, 1, 32768},
        {"relative 5 away", {3, 4, 0}, true, 1, 1, 1, 0, 1, 6553},
    };
    alDistanceModel(AL_INVERSE_DISTANCE);
    alListener3f(AL_POSITION, 0, 0, 0);
    for (const MixCase& c : cases) {
        U32 s = genSource();
        U32 b = bufferWith(AL_FORMAT_MONO16, std::vector<U8>(4000));
        alSourcei(s, AL_BUFFER, int(b));
        alSourcefv(s, AL_POSITION, c.pos);
        alSourcei(s, AL_SOURCE_RELATIVE, c.relative);
        alSourcef(s, AL_REFERENCE_DISTANCE, c.ref);
        alSourcef(s, AL_ROLLOFF_FACTOR, c.rolloff);
        alSourcef(s, AL_GAIN, c.gain);
        alSourcef(s, AL_MIN_GAIN, c.minGain);
        alSourcef(s, AL_MAX_GAIN, c.maxGain);
        alSourcePlay(s);
        AXVPB* v = record(s)->voice[0];
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(v->pb.mix.vL, c.want) << c.what;
        EXPECT_EQ(v->pb.mix.vR, c.want) << c.what;
        EXPECT_EQ(v->pb.mixerCtrl, 3u) << c.what;
        alSourceStop(s);
    }
}

TEST_F(Kioal, RemoteRoutingAndStereoSplit) {
    U32 s = genSource();
    alSourcei(s, AL_BUFFER, int(bufferWith(AL_FORMAT_MONO16, std::vector<U8>(4000))));
    alSourcei(s, AL_REMOTE_SPEAKER_0, 1);
    alSourcei(s, AL_REMOTE_SPEAKER_2, 1);
    alSourcef(s, AL_GAIN, 0.5f);
    alSourcePlay(s);
    AXPB& pb = record(s)->voice[0]->pb;
    EXPECT_EQ(pb.mix.vL + pb.mix.vR, 0);
    EXPECT_EQ(pb.mixerCtrl, 0u);
    // Routing to remote speakers takes the sound off the main mix altogether. Each remote has four
    // control bits, so speakers 0 and 2 give 0x001 | 0x100 = 0x101, and gain 0.5 gives 16384 on
    // just those two.
    EXPECT_EQ(pb.rmtMixerCtrl, 0x101u);
    EXPECT_EQ(pb.rmtMix.vMain[0], 16384);
    EXPECT_EQ(pb.rmtMix.vMain[2], 16384);
    EXPECT_EQ(pb.rmtMix.vMain[1], 0);

    U32 st = genSource();
    alSourcei(st, AL_BUFFER, int(bufferWith(AL_FORMAT_STEREO16, std::vector<U8>(4000))));
    alDistanceModel(AL_INVERSE_DISTANCE);
    alSource3f(st, AL_POSITION, 100, 0, 0); // stereo is never attenuated
    alSourcePlay(st);
    TKioalSource* r = record(st);
    // A stereo source holds two voices: voice 0 plays only to the left and voice 1 only to the
    // right, each at full level despite the distance of 100.
    ASSERT_NE(r->voice[1], nullptr);
    EXPECT_EQ(r->voice[0]->pb.mix.vL, 32768);
    EXPECT_EQ(r->voice[0]->pb.mix.vR, 0);
    EXPECT_EQ(r->voice[1]->pb.mix.vL, 0);
    EXPECT_EQ(r->voice[1]->pb.mix.vR, 32768);
}

// alSourcePlay fills the whole 1,536-byte ring, leaving 464 of the 2,000 bytes. Refilling one
// 768-byte half uses those and adds 768 - 464 = 304 bytes of silence. The next half makes 1,072,
// still under a full ring, so the source keeps playing out the real data; the third makes 1,840
// and stops it.
TEST_F(Kioal, PcmRingRefillsCountProcessedBytesAndStopAfterAWholeRingOfSilence) {
    U32 s = genSource();
    alSourcei(s, AL_BUFFER, int(bufferWith(AL_FORMAT_MONO16, std::vector<U8>(2000))));
    alSourcePlay(s);
    TKioalSource* r = record(s);
    EXPECT_EQ(r->queueCurrent->position, 1536u);
    sourceFillBuffer(r, 0);
    EXPECT_EQ(r->silentBytes, 304u);
    EXPECT_EQ(r->processedCount, 1u);
    sourceFillBuffer(r, 1);
    EXPECT_EQ(r->silentBytes, 1072u);
    EXPECT_EQ(r->state, AL_PLAYING);
    sourceFillBuffer(r, 0);
    EXPECT_EQ(r->state, AL_STOPPED);
    // By the end of the next rendered frame the stopped source has also given its voice back.
    renderFrames(1);
    EXPECT_EQ(r->voice[0], nullptr);
    EXPECT_EQ(AXHostVoicesInUse(), 0u);
}

TEST_F(Kioal, LoopingPcmWrapsAndNeverStops) {
    U32 s = genSource();
    // 1,000 bytes are less than the 1,536-byte ring, so the first fill already wraps. A looping
    // buffer is not counted as processed, however often it has been played.
    alSourcei(s, AL_BUFFER, int(bufferWith(AL_FORMAT_MONO16, std::vector<U8>(1000))));
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    renderFrames(200);
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_PROCESSED), 0);
}

TEST_F(Kioal, ToneThroughTheLibraryHasTheLevelAndPitchTheRulesGive) {
    const double amp = 12000, rms = amp / M_SQRT2;
    // One second at 1,000 Hz is a whole number of cycles, so the loop joins without a click that
    // would disturb level or pitch.
    std::vector<S16> tone = sineWave(1000, 22050, 22050, amp);
    U32 b = bufferWith(AL_FORMAT_MONO16, consoleSamples(tone), 22050);
    alDistanceModel(AL_INVERSE_DISTANCE);
    U32 s = genSource();
    alSourcei(s, AL_BUFFER, int(b));
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    std::vector<S16> near = renderFrames(100);
    EXPECT_NEAR(channelRms(near, 0), rms, rms * 0.02);
    EXPECT_NEAR(channelRms(near, 1), rms, rms * 0.02);
    EXPECT_NEAR(channelFrequency(near, 0), 1000.0, 1.0);
    alSource3f(s, AL_POSITION, 0, 2, 0); // distance 2: half amplitude
    std::vector<S16> far = renderFrames(100);
    // The first frame is left out of the level because the volume changes there; 1 / (1 + 1)
    // halves the amplitude.
    EXPECT_NEAR(channelRms(far, 0, AX_FRAME_SAMPLES), rms / 2, rms * 0.02);
    EXPECT_NEAR(channelFrequency(far, 0), 1000.0, 1.0);
    // Stereo: a tone on the left only stays on the left.
    std::vector<S16> silence(tone.size(), 0);
    U32 st = genSource();
    // s is stopped, and below one frame is rendered and thrown away before measuring, because the
    // right channel must be exactly 0 and the mono tone sounds on both sides.
    alSourceStop(s);
    alSourcei(st, AL_BUFFER, int(bufferWith(AL_FORMAT_STEREO16, consoleSamples(tone, &silence), 22050)));
    alSourcei(st, AL_LOOPING, 1);
    alSourcePlay(st);
    renderFrames(1);
    std::vector<S16> split = renderFrames(100);
    EXPECT_NEAR(channelRms(split, 0), rms, rms * 0.02);
    EXPECT_EQ(channelRms(split, 1), 0.0);
}

TEST_F(Kioal, AdpcmSourcePlaysInPlaceAndStopsAtItsEnd) {
    std::vector<S16> tone = sineWave(500, 32000, 3200, 9000);
    U32 once = bufferWith(AL_FORMAT_ADPCM_MONO, dspEncodeChannel(tone.data(), U32(tone.size())));
    U32 s = genSource();
    alSourcei(s, AL_BUFFER, int(once));
    alSourcePlay(s);
    // 30 frames are 2,880 samples, so the measured stretch ends before the tone does; the 5 frames
    // after it pass the end.
    std::vector<S16> out = renderFrames(30);
    EXPECT_NEAR(channelRms(out, 0), 9000 / M_SQRT2, 9000 * 0.05);
    EXPECT_NEAR(channelFrequency(out, 0), 500.0, 1.0);
    renderFrames(5); // 3200 samples = 33.3 frames
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_STOPPED);
    U32 l = genSource();
    // The same buffer may sit on a second source. Looping, 100 frames carry it round about three
    // times.
    alSourcei(l, AL_BUFFER, int(once));
    alSourcei(l, AL_LOOPING, 1);
    alSourcePlay(l);
    renderFrames(100);
    EXPECT_EQ(sourcei(l, AL_SOURCE_STATE), AL_PLAYING);
}

TEST_F(Kioal, LostVoiceStopsTheSourceWithEverythingProcessed) {
    U32 s = genSource();
    U32 b[2] = {bufferWith(AL_FORMAT_MONO16, std::vector<U8>(4000)), bufferWith(AL_FORMAT_MONO16, std::vector<U8>(4000))};
    alSourceQueueBuffers(s, 2, b);
    alSourcePlay(s);
    // Takes the voice away from outside the source. The source must notice: it stops, counts both
    // buffers as processed though neither was played through, and gives up its place in
    // g_voiceCount.
    AXHostDropVoice(record(s)->voice[0]);
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_STOPPED);
    EXPECT_EQ(sourcei(s, AL_BUFFERS_PROCESSED), 2);
    EXPECT_EQ(g_voiceCount, 0u);
}

TEST_F(Kioal, NoFreeVoiceLeavesThePlayingSourceWaitingForTheNextRefresh) {
    // Holding every voice at priority 31 leaves the source nothing to acquire, yet alSourcePlay
    // still sets it playing.
    std::vector<AXVPB*> taken;
    while (AXVPB* v = AXAcquireVoice(31, nullptr, nullptr))
        taken.push_back(v);
    U32 s = genSource();
    alSourcei(s, AL_BUFFER, int(bufferWith(AL_FORMAT_MONO16, std::vector<U8>(4000))));
    alSourcePlay(s);
    EXPECT_EQ(record(s)->voice[0], nullptr);
    renderFrames(3); // the callback skips it
    EXPECT_EQ(sourcei(s, AL_SOURCE_STATE), AL_PLAYING);
    AXFreeVoice(taken.back());
    // Playing a source that is already playing makes it try for a voice again, and the one just
    // freed is there to take.
    alSourcePlay(s);
    EXPECT_NE(record(s)->voice[0], nullptr);
}

} // namespace
