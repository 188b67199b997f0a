// The host voice library measured: a tone played on a voice comes out of the mix with the level
// its volumes give and the frequency its sample rate gives.
#include "sdk/ax/AX.h"
#include "sdk/ax/AXAdpcm.h"
#include "signalMeasure.h"
#include "tools/dspenc/dspEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// The voice reads data by address while it runs, so data must not be resized or destroyed before
// the last frame is rendered.
struct Voice {
    std::vector<U8> data; // what the voice reads, big-endian as on the console
    AXVPB* vpb = nullptr;
};

// The high byte goes first: 0x1234 becomes 0x12, 0x34. The cast to U16 keeps the sign out of the
// shift, so -2 becomes 0xFF, 0xFE.
std::vector<U8> bigEndian16(const std::vector<S16>& s) {
    std::vector<U8> out(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        out[2 * i] = U8(U16(s[i]) >> 8);
        out[2 * i + 1] = U8(s[i]);
    }
    return out;
}

// Starts the voice library with capture of the main mix on. A test sets up a voice, changes its
// parameter block if needed, then renders frames and measures them. Tests that loop over cases
// also call SetUp and TearDown themselves, so AXInit and AXQuit must each bear being called twice
// in a row.
class AXMix : public ::testing::Test {
  protected:
    void SetUp() override {
        AXInit();
        AXHostCaptureMain(true);
    }
    void TearDown() override {
        AXHostCaptureMain(false);
        // Keeps an effect registered by one test from running in the next.
        AXRegisterAuxACallback(nullptr, nullptr);
        AXQuit();
    }

    AXVPB* playPcm16(Voice& v, const std::vector<S16>& samples, double rate, bool loop) {
        v.data = bigEndian16(samples);
        v.vpb = AXAcquireVoice(31, nullptr, nullptr);
        EXPECT_NE(v.vpb, nullptr);
        // PCM16 addresses count 16-bit samples, not bytes, hence the halving. The end address is
        // that of the last sample itself: 32000 samples end at start + 31999. A loop goes back to
        // start.
        U64 start = AXHostByteAddress(v.data.data()) / 2;
        AXPBADDR addr{U16(loop), AX_PB_FORMAT_PCM16, start, start + samples.size() - 1, start};
        AXSetVoiceAddr(v.vpb, &addr);
        // The ratio is source samples per output sample at 32000 Hz: 48000 gives 1.5 and 8000
        // gives 0.25.
        AXSetVoiceSrcRatio(v.vpb, F32(rate / 32000.0));
        setMain(v.vpb, 0x8000, 0x8000);
        AXSetVoiceState(v.vpb, AX_PB_STATE_RUN);
        return v.vpb;
    }

    // Volume words are fractions of 0x8000, which is unity. Both sides are switched on, so the
    // words alone set the level.
    static void setMain(AXVPB* vpb, U16 l, U16 r) {
        vpb->pb.mix.vL = l;
        vpb->pb.mix.vR = r;
        vpb->pb.mixerCtrl = AX_PB_MIXCTRL_L | AX_PB_MIXCTRL_R;
    }

    // Returns left and right samples interleaved; n counts pairs, hence n * 2 values. A second
    // call gives only the frames rendered since the first, which the aux test relies on when it
    // compares the sound before and after its effect.
    std::vector<S16> render(U32 frames) {
        AXHostRunFrames(frames);
        U32 n = 0;
        const S16* p = AXHostCapturedMain(&n);
        return std::vector<S16>(p, p + n * 2);
    }
};

constexpr double kAmp = 10000.0;
// A sine's RMS is its peak divided by the square root of 2, here about 7071.
constexpr double kSineRms = kAmp / M_SQRT2;

TEST_F(AXMix, ToneAtUnityKeepsItsLevelAndFrequencyOnBothSides) {
    Voice v;
    playPcm16(v, sineWave(1000, 32000, 32000, kAmp), 32000, true);
    // 200 frames of 96 samples are 19200, or 0.6 s, so the one-second tone does not reach its loop
    // point.
    std::vector<S16> out = render(200);
    for (U32 c = 0; c < 2; ++c) {
        std::vector<double> x = channelOf(out.data(), U32(out.size() / 2), 2, c);
        EXPECT_NEAR(rmsOf(x), kSineRms, kSineRms * 0.01);
        EXPECT_NEAR(frequencyOf(x, 32000), 1000.0, 1.0);
    }
}

TEST_F(AXMix, VolumeWordsScaleTheLevelAndSplitTheSides) {
    // The wanted fraction is the word over 0x8000 if that side is on in ctrl, else 0: 0x6000 gives
    // 0.75. In the third row the left word is at unity but its switch is off, so the left must be
    // silent.
    struct Case {
        U16 l, r;
        U32 ctrl;
        double wantL, wantR; // fraction of the source level
    } cases[] = {
        {0x4000, 0x4000, AX_PB_MIXCTRL_L | AX_PB_MIXCTRL_R, 0.5, 0.5},
        {0x8000, 0x0000, AX_PB_MIXCTRL_L | AX_PB_MIXCTRL_R, 1.0, 0.0},
        {0x8000, 0x8000, AX_PB_MIXCTRL_R, 0.0, 1.0},
        {0x2000, 0x6000, AX_PB_MIXCTRL_L | AX_PB_MIXCTRL_R, 0.25, 0.75},
    };
    for (const Case& c : cases) {
        // A new start for each row, so the looping voice of the row before is not still in the
        // mix.
        SetUp();
        Voice v;
        playPcm16(v, sineWave(500, 32000, 6400, kAmp), 32000, true);
        v.vpb->pb.mix.vL = c.l;
        v.vpb->pb.mix.vR = c.r;
        v.vpb->pb.mixerCtrl = c.ctrl;
        std::vector<S16> out = render(100);
        EXPECT_NEAR(rmsOf(channelOf(out.data(), U32(out.size() / 2), 2, 0)), kSineRms * c.wantL, kSineRms * 0.01);
        EXPECT_NEAR(rmsOf(channelOf(out.data(), U32(out.size() / 2), 2, 1)), kSineRms * c.wantR, kSineRms * 0.01);
        TearDown();
    }
}

TEST_F(AXMix, SampleRateConversionKeepsTheFrequency) {
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0}) {
        SetUp();
        Voice v;
        // One second of source holds 440 whole periods, and 300 frames play only 0.9 s of it.
        playPcm16(v, sineWave(440, rate, U32(rate), kAmp), rate, true);
        std::vector<S16> out = render(300);
        std::vector<double> x = channelOf(out.data(), U32(out.size() / 2), 2, 0);
        // Measured against the output rate of 32000, not the source rate. If the ratio were
        // ignored, the 48000 Hz source would be heard at 440 * 32000 / 48000 = 293 Hz.
        EXPECT_NEAR(frequencyOf(x, 32000), 440.0, 0.5) << rate;
        EXPECT_NEAR(rmsOf(x), kSineRms, kSineRms * 0.03) << rate;
        TearDown();
    }
}

TEST_F(AXMix, AuxSendsReturnThroughTheAuxCallback) {
    Voice v;
    playPcm16(v, sineWave(1000, 32000, 3200, kAmp), 32000, true);
    // Assigning the whole word also drops the main switches that playPcm16 set, so the tone can
    // reach the main mix only by way of the aux bus.
    v.vpb->pb.mixerCtrl = AX_PB_MIXCTRL_AUXA;
    v.vpb->pb.mix.vAuxAL = 0x8000;
    v.vpb->pb.mix.vAuxAR = 0x8000;
    // With no callback registered, the aux bus comes back into the main mix unchanged.
    std::vector<S16> plain = render(100);
    EXPECT_NEAR(rmsOf(channelOf(plain.data(), U32(plain.size() / 2), 2, 0)), kSineRms, kSineRms * 0.01);
    // An effect on the aux bus that halves the left side and mutes the right.
    AXRegisterAuxACallback(
        [](S32* l, S32* r, void*) {
            // The callback edits the bus in place, one frame of each side per call.
            for (U32 i = 0; i < AX_FRAME_SAMPLES; ++i) {
                l[i] /= 2;
                r[i] = 0;
            }
        },
        nullptr);
    std::vector<S16> fx = render(100);
    EXPECT_NEAR(rmsOf(channelOf(fx.data(), U32(fx.size() / 2), 2, 0)), kSineRms / 2, kSineRms * 0.01);
    EXPECT_EQ(rmsOf(channelOf(fx.data(), U32(fx.size() / 2), 2, 1)), 0.0);
}

TEST_F(AXMix, RemoteRoutingReachesOnlyThatRemote) {
    Voice v;
    playPcm16(v, sineWave(1000, 32000, 3200, kAmp), 32000, true);
    // Silences the main mix, so what the remote hears cannot come from there.
    setMain(v.vpb, 0, 0);
    v.vpb->pb.remote = 1;
    v.vpb->pb.rmtMixerCtrl = 1u << 8;
    // Index 2 is the remote read below, at half volume.
    v.vpb->pb.rmtMix.vMain[2] = 0x4000;
    std::vector<S16> main = render(50);
    EXPECT_EQ(rmsOf(channelOf(main.data(), U32(main.size() / 2), 2, 0)), 0.0);
    // Remote sound is mono, with one sample for each main pair: 50 * 96 = 4800.
    std::vector<S16> r(50 * AX_FRAME_SAMPLES);
    ASSERT_EQ(AXRmtGetSamples(2, r.data(), U32(r.size())), r.size());
    EXPECT_NEAR(rmsOf(channelOf(r.data(), U32(r.size()), 1, 0)), kSineRms / 2, kSineRms * 0.01);
    std::vector<S16> other(100);
    ASSERT_EQ(AXRmtGetSamples(0, other.data(), 100), 100u);
    EXPECT_EQ(rmsOf(channelOf(other.data(), 100, 1, 0)), 0.0);
}

TEST_F(AXMix, OneShotStopsAtItsEndAndLoopsKeepGoing) {
    Voice once, loop;
    playPcm16(once, sineWave(1000, 32000, 1000, kAmp), 32000, false);
    playPcm16(loop, sineWave(1000, 32000, 1000, kAmp), 32000, true);
    // 960 samples are still inside the 1000-sample tone; two more frames make 1152, past its end.
    AXHostRunFrames(10); // 960 samples
    EXPECT_EQ(once.vpb->pb.state, AX_PB_STATE_RUN);
    AXHostRunFrames(2);
    EXPECT_EQ(once.vpb->pb.state, AX_PB_STATE_STOP);
    EXPECT_EQ(loop.vpb->pb.state, AX_PB_STATE_RUN);
}

TEST_F(AXMix, Pcm8IsSignedBytesScaledTo16Bits) {
    Voice v;
    // An amplitude of 100 keeps every sample inside the signed byte range of -128 to 127.
    std::vector<S16> s = sineWave(1000, 32000, 3200, 100);
    v.data.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        v.data[i] = U8(S8(s[i]));
    v.vpb = AXAcquireVoice(31, nullptr, nullptr);
    // PCM8 addresses count bytes, so there is no halving as in playPcm16.
    U64 start = AXHostByteAddress(v.data.data());
    AXPBADDR addr{1, AX_PB_FORMAT_PCM8, start, start + s.size() - 1, start};
    AXSetVoiceAddr(v.vpb, &addr);
    setMain(v.vpb, 0x8000, 0x8000);
    AXSetVoiceState(v.vpb, AX_PB_STATE_RUN);
    std::vector<S16> out = render(100);
    // A byte of 100 plays as 100 * 256 = 25600.
    EXPECT_NEAR(rmsOf(channelOf(out.data(), U32(out.size() / 2), 2, 0)), 100 * 256 / M_SQRT2, 100 * 256 * 0.02);
}

// Plays a channel block made by our encoder on a voice, the way the emulation sets it up.
std::vector<double> playAdpcm(const std::vector<U8>& block, U32 samples, bool loop, U32 frames, AXVPB** out) {
    AXVPB* vpb = AXAcquireVoice(31, nullptr, nullptr);
    auto be16 = [&](size_t at) { return U16(block[at] << 8 | block[at + 1]); };
    // ADPCM addresses count nibbles, two to a byte. The sound data follows a 64-byte header.
    U64 a = (AXHostByteAddress(block.data()) + 64) * 2;
    // A frame is 16 nibbles: 2 of header, then 14 samples. The end is the nibble of the last
    // sample: for 14 samples it is a + 13 + 2 = a + 15, the end of the first frame; for 15 it is a
    // + 16 + 2 = a + 18, the first sample of the second.
    U64 end = a + 16 * ((samples - 1) / 14) + (samples - 1) % 14 + 2;
    AXPBADDR addr{U16(loop), AX_PB_FORMAT_ADPCM, a + 2, end, a + 2};
    AXSetVoiceAddr(vpb, &addr);
    AXPBADPCM adpcm{};
    // Sixteen big-endian coefficients from byte 4 fill eight pairs: i = 5 reads byte 14 into
    // a[2][1].
    for (int i = 0; i < 16; ++i)
        adpcm.a[i / 2][i % 2] = be16(4 + 2 * i);
    // Playback starts at a + 2, behind the first frame's header, so the voice has to be given that
    // frame's value here.
    adpcm.pred_scale = be16(38);
    AXSetVoiceAdpcm(vpb, &adpcm);
    // The loop goes back to the very start, so it takes the same starting value and a zero
    // history.
    AXPBADPCMLOOP lp{adpcm.pred_scale, 0, 0};
    AXSetVoiceAdpcmLoop(vpb, &lp);
    vpb->pb.mix.vL = vpb->pb.mix.vR = 0x8000;
    vpb->pb.mixerCtrl = 3;
    AXSetVoiceState(vpb, AX_PB_STATE_RUN);
    AXHostRunFrames(frames);
    U32 n = 0;
    const S16* p = AXHostCapturedMain(&n);
    if (out)
        *out = vpb;
    return channelOf(p, n, 2, 0);
}

TEST_F(AXMix, AdpcmOfOurEncoderRoundTripsWithinTheCodecError) {
    const U32 n = 9600;
    std::vector<S16> src = sineWave(1000, 32000, n, 12000);
    std::vector<U8> block = dspEncodeChannel(src.data(), n);
    ASSERT_EQ(block.size(), 64 + adpcmFrameBytes(n));
    AXVPB* vpb = nullptr;
    // 9600 / 96 = 100 frames, just enough to play every sample once.
    std::vector<double> out = playAdpcm(block, n, false, n / AX_FRAME_SAMPLES, &vpb);
    double signal = 0, noise = 0;
    for (U32 i = 0; i + 2 < n; ++i) {
        signal += double(src[i]) * src[i];
        // Compares sample by sample with no shift, so even a delay of one sample would count as
        // noise.
        noise += (out[i] - src[i]) * (out[i] - src[i]);
    }
    // 30 dB means the signal has over 1000 times the power of the error.
    EXPECT_GT(10 * std::log10(signal / noise), 30.0);
    EXPECT_NEAR(frequencyOf(out, 32000), 1000.0, 1.0);
    AXHostRunFrames(2);
    EXPECT_EQ(vpb->pb.state, AX_PB_STATE_STOP);
}

TEST_F(AXMix, AdpcmEndAddressLandsOnTheLastSampleForEveryFrameShape) {
    // Lengths around the 14-sample frame: a single sample, full frames (14, 28), one sample into
    // the next (15, 29), and 100 = 7 * 14 + 2.
    for (U32 n : {1u, 14u, 15u, 28u, 29u, 100u}) {
        SetUp();
        // A constant level well above the threshold of 1000 lets each played sample be counted.
        std::vector<S16> src(n, 3000);
        std::vector<U8> block = dspEncodeChannel(src.data(), n);
        AXVPB* vpb = nullptr;
        // Two frames are 192 samples, more than the longest case, so silence must follow the
        // sound.
        std::vector<double> out = playAdpcm(block, n, false, 2, &vpb);
        EXPECT_EQ(vpb->pb.state, AX_PB_STATE_STOP) << n;
        // Every sample that the block holds was heard, and nothing after it.
        U32 heard = 0;
        for (double x : out)
            heard += std::fabs(x) > 1000;
        EXPECT_EQ(heard, n) << n;
        TearDown();
    }
}

TEST_F(AXMix, LoopingAdpcmPlaysOnForEver) {
    // 224 samples are 7 periods of 32 and also 16 full ADPCM frames.
    const U32 n = 224;
    std::vector<S16> src = sineWave(1000, 32000, n, 8000); // whole periods, so the loop is seamless
    std::vector<U8> block = dspEncodeChannel(src.data(), n);
    AXVPB* vpb = nullptr;
    // 100 frames play 9600 samples, over 42 times round the loop.
    std::vector<double> out = playAdpcm(block, n, true, 100, &vpb);
    EXPECT_EQ(vpb->pb.state, AX_PB_STATE_RUN);
    EXPECT_NEAR(frequencyOf(out, 32000), 1000.0, 2.0);
    EXPECT_NEAR(rmsOf(out, out.size() / 2), 8000 / M_SQRT2, 8000 * 0.05);
}

TEST_F(AXMix, DroppedVoiceCallsItsOwnerAndIsFree) {
    // Static, because a lambda passed as a plain function pointer cannot capture a local.
    static void* dropped = nullptr;
    AXVPB* vpb = AXAcquireVoice(31, [](void* v) { dropped = v; }, nullptr);
    ASSERT_NE(vpb, nullptr);
    EXPECT_EQ(AXHostVoicesInUse(), 1u);
    AXHostDropVoice(vpb);
    // The owner is called before AXHostDropVoice returns, with the voice itself as the argument.
    EXPECT_EQ(dropped, vpb);
    EXPECT_EQ(AXHostVoicesInUse(), 0u);
}

TEST_F(AXMix, AllVoicesTakenGivesNull) {
    for (U32 i = 0; i < AX_MAX_VOICES; ++i)
        ASSERT_NE(AXAcquireVoice(31, nullptr, nullptr), nullptr);
    // The extra request has the same priority as the voices held, and gets null instead of taking
    // one of them.
    EXPECT_EQ(AXAcquireVoice(31, nullptr, nullptr), nullptr);
}

TEST_F(AXMix, WavOutputHoldsTheMixWithAValidHeader) {
    // mkstemp writes the unique name into this array, so it must be writable. The sound goes to a
    // second file with .wav added, and both are removed at the end.
    char path[] = "/tmp/axmixXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string wav = std::string(path) + ".wav";
    ASSERT_TRUE(AXHostOpenWav(wav.c_str()));
    Voice v;
    playPcm16(v, sineWave(1000, 32000, 3200, kAmp), 32000, true);
    AXHostRunFrames(100);
    // Close first, so that the whole file is on disk before it is read.
    AXHostCloseWav();
    std::ifstream in(wav, std::ios::binary);
    std::vector<U8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A 44-byte header, then 100 * 96 pairs of 4 bytes: 38444 in all.
    ASSERT_EQ(bytes.size(), 44u + 100 * AX_FRAME_SAMPLES * 4);
    auto le32 = [&](size_t at) { return U32(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
    // The size at byte 4 leaves out the first 8 bytes, the one at byte 40 counts the samples
    // alone, and byte 24 holds the rate.
    EXPECT_EQ(le32(4), bytes.size() - 8);
    EXPECT_EQ(le32(24), 32000u);
    EXPECT_EQ(le32(40), bytes.size() - 44);
    // WAV samples are little-endian, unlike the data a voice reads.
    std::vector<S16> s((bytes.size() - 44) / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = S16(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
    EXPECT_NEAR(rmsOf(channelOf(s.data(), U32(s.size() / 2), 2, 1)), kSineRms, kSineRms * 0.01);
    // The remote names are built from path without .wav. Removing a name that does not exist only
    // returns an error, which is ignored.
    for (U32 r = 0; r < AX_REMOTE_COUNT; ++r)
        std::remove((std::string(path) + ".remote" + std::to_string(r) + ".wav").c_str());
    std::remove(wav.c_str());
    std::remove(path);
}

} // namespace

#include "sdk/os/hostConfig.h"

namespace {

TEST(HostOptions, WavNamesTheHeadlessSoundOutput) {
    HostConfig config;
    std::string error;
    const char* args[] = {"brask", "--wav", "out.wav"};
    ASSERT_EQ(parseHostOptions(3, args, config, error), HostParse::Run);
    EXPECT_EQ(config.wav, "out.wav");
    const char* empty[] = {"brask", "--wav="};
    EXPECT_EQ(parseHostOptions(2, empty, config, error), HostParse::Error);
    // The count is 2, so the parser must report the missing value without reading past the array.
    const char* missing[] = {"brask", "--wav"};
    EXPECT_EQ(parseHostOptions(2, missing, config, error), HostParse::Error);
}

} // namespace
