// Streamed sounds on a library source, pumped like the sound layer does: an update every 125 ms
// of rendered audio. The decoded sound is measured in the mix.
#include "audio/kioal.h"
#include "audio/oggMixedStreamSource.h"
#include "audio/vorbisStreamSource.h"
#include "audio/wavStreamSource.h"
#include "audioTestSupport.h"
#include "../core_res/discFixture.h"

#include <fstream>
#include <iterator>
#include <memory>

namespace {

// 125 ms of output.
constexpr U32 kUpdateFrames = 42;

std::string fixtureBytes(const char* name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/audio/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Low byte first: le(0x1234, 2) gives 34 12. Bits above the requested width are dropped.
std::string le(U32 v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char(v >> (8 * i) & 0xFF);
    return s;
}

// The RIFF size counts everything after itself, from WAVE on. extra goes between fmt and data and
// must bring its own id and length. For 2 channels of 16 bits at 22050 Hz the derived fmt fields
// are 88,200 bytes a second and 4 bytes a frame.
std::string wavFile(U32 channels, U32 bits, U32 rate, const std::string& samples, const std::string& extra = "") {
    std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
                      le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2);
    std::string body = "WAVE" + fmt + extra + "data" + le(U32(samples.size()), 4) + samples;
    return "RIFF" + le(U32(body.size()), 4) + body;
}

// Channel c gets (c + 1) times the frequency, so 500 gives 500 Hz on the left and 1000 Hz on the
// right, and swapped channels can be told apart.
std::string tone16(double freq, U32 rate, U32 frames, U32 channels) {
    std::string s;
    for (U32 i = 0; i < frames; ++i)
        for (U32 c = 0; c < channels; ++c)
            s += le(U16(S16(std::lround(10000 * std::sin(2 * M_PI * freq * (c + 1) * i / rate)))), 2);
    return s;
}

class StreamTest : public DiscFixture {
  protected:
    AudioDevice dev;
    U32 source = 0;
    void SetUp() override {
        DiscFixture::SetUp();
        audioScriptStartUp();
        writeFile("m/tone.ogg", fixtureBytes("tone-mono.ogg"));
        writeFile("m/stereo.ogg", fixtureBytes("tone-stereo.ogg"));
        // The LIST chunk stands between fmt and data, so the reader has to step over a chunk it
        // doesn't play. short.wav is 10,000 one-byte samples at 8 kHz, 1.25 seconds; deep.wav has
        // 24-bit samples and is there to be refused.
        writeFile("m/tone.wav", wavFile(2, 16, 22050, tone16(500, 22050, 22050, 2), "LIST" + le(4, 4) + "abcd"));
        writeFile("m/short.wav", wavFile(1, 8, 8000, std::string(10000, char(200))));
        writeFile("m/deep.wav", wavFile(1, 24, 8000, std::string(9000, 'x')));
        remount();
        ResourceManager->searchPath("m");
        dev.open();
        alGenSources(1, &source);
    }
    // The streams are locals of the test body, so they are destroyed before this runs and still
    // find the device open.
    void TearDown() override {
        dev.close();
        DiscFixture::TearDown();
    }
    // Only prepares the stream; the test calls initStream itself. Streams made in one test share
    // the fixture's single source, so only the latest one initialised is run.
    template <class T> std::unique_ptr<T> stream(const char* name, bool looping = false) {
        auto s = std::make_unique<T>(name);
        s->mSource = source;
        s->mDescription.isLooping = looping;
        s->mDescription.isStreaming = true;
        return s;
    }
    // Updates and renders for `updates` audio updates; returns the mix.
    static std::vector<S16> run(AudioStreamSource* s, U32 updates) {
        std::vector<S16> all;
        for (U32 i = 0; i < updates; ++i) {
            // The update comes first so that finished pieces are refilled before the next stretch
            // is rendered. 42 frames of 96 samples are 4,032 samples, 126 ms at 32 kHz.
            s->updateBuffers();
            std::vector<S16> part = renderFrames(kUpdateFrames);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    static int state(U32 src) {
        int v = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &v);
        return v;
    }
    // Frames whose left sample is not silent.
    static size_t audibleFrames(const std::vector<S16>& mix) {
        // Measures the span from the first loud frame to the last, so the zero crossings between
        // them count too: loud frames 10 and 12 give 3. When a rendered mix has no loud frame,
        // first stays past last and the result is 0.
        size_t first = mix.size(), last = 0;
        for (size_t i = 0; i < mix.size() / 2; ++i)
            if (std::abs(mix[2 * i]) > 200)
                first = std::min(first, i), last = i;
        return first > last ? 0 : last - first + 1;
    }
};

TEST_F(StreamTest, FactoryChoosesTheClassByName) {
    struct Case {
        const char* name;
        const char* kind;
    } cases[] = {{"oggMixedStream", "mixed"}, {"OGGMIXEDSTREAM", "mixed"}, {"music.WAV", "wav"},
                 {"oggMixedStream.ogg", "vorbis"}, {"ogg", nullptr}, {"song.mp3", nullptr}, {nullptr, nullptr}};
    for (const Case& c : cases) {
        std::unique_ptr<AudioStreamSource> s(AudioStreamSourceFactory::getNewInstance(c.name));
        const char* kind = !s                                          ? nullptr
                           : dynamic_cast<OggMixedStreamSource*>(s.get()) ? "mixed"
                           : dynamic_cast<WavStreamSource*>(s.get())       ? "wav"
                                                                          : "vorbis";
        EXPECT_STREQ(kind, c.kind) << (c.name ? c.name : "null");
    }
}

TEST_F(StreamTest, StreamsKeepTheirOwnCopyOfTheName) {
    std::string name = "m/tone.ogg";
    auto s = stream<VorbisStreamSource>(name.c_str());
    // Overwrites the caller's text after construction; a stream that had kept the pointer would
    // now try to open another name.
    name.assign("x/garbage.ogg");
    EXPECT_TRUE(s->initStream());
}

TEST_F(StreamTest, VorbisPlaysOutAtItsPitchAndFinishes) {
    auto s = stream<VorbisStreamSource>("m/tone.ogg");
    ASSERT_TRUE(s->initStream());
    EXPECT_EQ(s->mQueuedCount, 2); // 44,100 bytes: one full piece and the rest
    EXPECT_TRUE(s->mEndOfFile);
    EXPECT_NEAR(s->getTotalTime(), 1.0f, 1e-4);
    // 14 updates are about 1.76 seconds, long enough for the one-second file to run out and the
    // source to stop.
    std::vector<S16> mix = run(s.get(), 14);
    EXPECT_TRUE(s->mFinished);
    EXPECT_NEAR(channelFrequency(mix, 0), 440.0, 1.0);
    EXPECT_NEAR(double(audibleFrames(mix)), 32000.0, 32000 * 0.01); // one second, once
    EXPECT_EQ(state(source), AL_STOPPED);
}

TEST_F(StreamTest, LoopingVorbisRewindsAndKeepsPlaying) {
    auto s = stream<VorbisStreamSource>("m/stereo.ogg", true);
    ASSERT_TRUE(s->initStream());
    std::vector<S16> mix = run(s.get(), 24); // three seconds of a half-second file
    EXPECT_FALSE(s->mFinished);
    EXPECT_EQ(state(source), AL_PLAYING);
    size_t last = mix.size() / 2;
    // Measured over the second half, after the file has already gone round a few times, so a
    // faulty rewind would show in the pitch. The last 4,000 frames must still be loud, which shows
    // that the sound has not run dry.
    EXPECT_NEAR(channelFrequency(mix, 0, last / 2), 440.0, 2.0);
    EXPECT_NEAR(channelFrequency(mix, 1, last / 2), 660.0, 2.0);
    EXPECT_GT(channelRms(mix, 0, last - 4000), 12000 / M_SQRT2 * 0.9);
}

TEST_F(StreamTest, SeekingMovesThePlayPositionAndRespectsTheState) {
    auto s = stream<VorbisStreamSource>("m/tone.ogg");
    ASSERT_TRUE(s->initStream());
    // Set by hand to show that a refused seek still clears the end-of-file mark.
    s->mEndOfFile = true;
    EXPECT_FALSE(s->seekToTime(0.5f)); // the source has not started
    EXPECT_FALSE(s->mEndOfFile);
    run(s.get(), 2);
    ASSERT_EQ(state(source), AL_PLAYING);
    ASSERT_TRUE(s->seekToTime(0.5f));
    EXPECT_EQ(state(source), AL_PLAYING);
    EXPECT_GE(s->getElapsedTime(), 0.5f);
    ASSERT_TRUE(s->seekToTime(99.0f)); // lands a millisecond before the end
    EXPECT_GE(s->getElapsedTime(), 0.999f - 1e-3);
    run(s.get(), 2);
    EXPECT_EQ(state(source), AL_STOPPED);
    EXPECT_TRUE(s->mFinished);
    EXPECT_FALSE(s->seekToTime(0.1f));

    auto p = stream<VorbisStreamSource>("m/stereo.ogg");
    ASSERT_TRUE(p->initStream());
    run(p.get(), 1);
    // A seek rebuilds the queue, which must leave a paused source paused but with pieces ready to
    // resume.
    alSourcePause(source);
    ASSERT_TRUE(p->seekToTime(0.25f));
    EXPECT_EQ(state(source), AL_PAUSED);
    int queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_GT(queued, 0);
}

// A seek empties the source's queue and queues the pieces it reads anew, so the stream counts
// those pieces, not the ones it had before: a stream sought into its last piece still finishes.
// Deviation: keeping the old count would leave it waiting for pieces that are no longer queued.
TEST_F(StreamTest, DeviationASeekCountsThePiecesItQueued) {
    auto s = stream<VorbisStreamSource>("m/tone.ogg");
    ASSERT_TRUE(s->initStream());
    ASSERT_EQ(s->mQueuedCount, 2);
    run(s.get(), 1);
    // A tenth of a second is 4,410 bytes, which fits in one piece. The four updates below render
    // about half a second, enough to reach the end.
    ASSERT_TRUE(s->seekToTime(0.9f)); // the last tenth of a second: one piece
    EXPECT_EQ(s->mQueuedCount, 1);
    int queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 1);
    run(s.get(), 4);
    EXPECT_TRUE(s->mFinished);
    EXPECT_EQ(state(source), AL_STOPPED);
}

TEST_F(StreamTest, WavStreamsPlayTheirChunksInTheVoicesOrder) {
    auto s = stream<WavStreamSource>("m/tone.wav");
    ASSERT_TRUE(s->initStream());
    EXPECT_EQ(s->mFormat, AL_FORMAT_STEREO16);
    std::vector<S16> mix = run(s.get(), 12);
    EXPECT_NEAR(channelFrequency(mix, 0), 500.0, 1.0);
    EXPECT_NEAR(channelFrequency(mix, 1), 1000.0, 2.0);
    // Frames 1,000 to 30,000 lie inside the one-second tone, clear of its start and end, so no
    // silence lowers the measured level.
    EXPECT_NEAR(rmsOf(channelOf(mix.data(), 30000, 2, 0), 1000), 10000 / M_SQRT2, 10000 * 0.03);
    EXPECT_TRUE(s->mFinished);

    auto small = stream<WavStreamSource>("m/short.wav", true);
    ASSERT_TRUE(small->initStream());
    EXPECT_EQ(small->mFormat, AL_FORMAT_MONO8);
    EXPECT_EQ(small->mQueuedCount, 1);
    EXPECT_TRUE(small->mEndOfFile);
    // Cleared so that the last line is the one logged by the call below.
    sLog.clear();
    EXPECT_EQ(small->getTotalTime(), -1.0f);
    EXPECT_EQ(sLog.back(), "GetTotalTime not implemented in WaveStreams yet");
    EXPECT_FALSE(small->seekToTime(1.0f));

    // Looping, the 1.25 s file goes round for as long as it is fed.
    std::vector<S16> looped = run(small.get(), 32);
    EXPECT_FALSE(small->mFinished);
    EXPECT_EQ(state(source), AL_PLAYING);
    // 8-bit samples are centred on 128, so the constant 200 becomes (200 - 128) x 256 = 18,432.
    // Only the last 3,000 of about four seconds of frames are measured, long after a single pass
    // would have ended.
    EXPECT_GT(rmsOf(channelOf(looped.data(), U32(looped.size() / 2), 2, 0), looped.size() / 2 - 3000), 5000.0);

    auto deep = stream<WavStreamSource>("m/deep.wav");
    EXPECT_FALSE(deep->initStream());
    auto missing = stream<WavStreamSource>("m/none.wav");
    EXPECT_FALSE(missing->initStream());
}

TEST_F(StreamTest, FreeStreamLeavesTheSourceStoppedAndEmpty) {
    auto s = stream<VorbisStreamSource>("m/tone.ogg");
    ASSERT_TRUE(s->initStream());
    run(s.get(), 2);
    s->freeStream();
    EXPECT_EQ(state(source), AL_STOPPED);
    int queued = -1;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);
    EXPECT_FALSE(s->mBuffersCreated);
    ASSERT_TRUE(s->initStream()); // back on a voice, from the start
    EXPECT_EQ(s->mQueuedCount, 2);
    EXPECT_FALSE(s->mFinished);
}

TEST_F(StreamTest, MixedStreamHandsOutBuffersThenRecyclesProcessedOnes) {
    auto s = stream<OggMixedStreamSource>("oggMixedStream");
    EXPECT_EQ(s->GetAvailableBuffer(), 0u);
    ASSERT_TRUE(s->initStream());
    std::vector<U8> pcm = consoleSamples(std::vector<S16>(1000, 1000));
    U32 first = 0;
    for (U32 i = 0; i < OggMixedStreamSource::kBufferCount; ++i) {
        U32 b = s->GetAvailableBuffer();
        ASSERT_NE(b, 0u);
        // The first name is kept because processed buffers are handed out again oldest first.
        if (i == 0)
            first = b;
        alBufferData(b, AL_FORMAT_MONO16, pcm.data(), U32(pcm.size()), 32000);
        ASSERT_TRUE(s->QueueBuffer(b));
    }
    alSourcePlay(source); // queued on a stopped source, they counted as processed until now
    EXPECT_EQ(s->GetAvailableBuffer(), 0u);
    renderFrames(8); // the ring has now taken more than one buffer's 1,000 samples
    EXPECT_EQ(s->GetAvailableBuffer(), first);
    EXPECT_EQ(s->getTotalTime(), 1.0f);
    EXPECT_EQ(s->getElapsedTime(), 0.0f);
    EXPECT_FALSE(s->seekToTime(0.5f));
}

} // namespace
