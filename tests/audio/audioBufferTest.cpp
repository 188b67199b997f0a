// Sound files on a scratch disc turned into library buffers: the three forms, the name rules,
// WAV chunk parsing and its refusals, .dsp headers, Ogg decoding, asynchronous loads, lengths.
#include "audio/audioBuffer.h"
#include "audio/kioal.h"
#include "audioDiscFixture.h"
#include "tools/dspenc/dspEncoder.h"

#include <fstream>
#include <iterator>

namespace {

// Builds small WAV, .dsp and Ogg files on a scratch disc, has them turned into library buffers,
// and checks the result by the buffer's properties, its length in milliseconds and the sound
// rendered from it. The helpers down to riff put WAV files together from the inside out, so that a
// test can damage one part and leave the rest valid. Files are written first, then the disc is
// mounted, then a resource is found by name. Finding and loading are separate: a file with bad
// contents is still found, and only getALBuffer answers 0 for it.
std::string le16(U32 v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)};
}
// Low half first, so 0x12345678 is stored as the bytes 78 56 34 12.
std::string le32(U32 v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// The size field counts the body without the padding byte. For "abc" it says 3 although four bytes
// follow, and a reader has to skip the fourth to find the next chunk. The tag must have at least
// four characters.
std::string chunk(const char* tag, const std::string& body) {
    std::string c = std::string(tag, 4) + le32(U32(body.size())) + body;
    if (body.size() & 1)
        c += '\0';
    return c;
}

// The byte rate and block size are derived from the other values: 16-bit mono at 22050 gives 44100
// bytes a second and 2 bytes a block. The body is 16 bytes, so the whole chunk takes 24.
std::string fmtChunk(U32 tag, U32 channels, U32 rate, U32 bits) {
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                             le16(channels * bits / 8) + le16(bits));
}

// The size covers "WAVE" and the chunks, but not the eight bytes of tag and size before them.
std::string riff(const std::string& chunks) {
    return "RIFF" + le32(U32(chunks.size() + 4)) + "WAVE" + chunks;
}

std::string pcm16(const std::vector<S16>& s) {
    std::string out;
    for (S16 v : s)
        out += le16(U16(v));
    return out;
}

std::string bytesOf(const std::vector<U8>& v) {
    return std::string(v.begin(), v.end());
}

class AudioBufferTest : public AudioDiscFixture {
protected:
    // The search paths are added again after each remount. Tests write their files before calling
    // this.
    void mount() {
        remount();
        for (const char* dir : {"s", "snd", "music", "pack"})
            ResourceManager->searchPath(dir);
    }
    // A bare name is placed in the folder "s", so "m.dsp" becomes "s/m.dsp"; a name with a slash
    // is used as it stands.
    static std::string disc(const char* name) {
        return name[0] && std::strchr(name, '/') ? name : std::string("s/") + name;
    }
    static int bufferi(U32 b, int param) {
        int v = 0;
        alGetBufferi(b, param, &v);
        return v;
    }
    // Plays a buffer once on a new source and renders `frames` frames.
    static std::vector<S16> play(U32 buffer, U32 frames) {
        // The source lives only for this call. It is stopped and deleted before returning, so one
        // rendering does not sound into the next.
        U32 s = 0;
        alGenSources(1, &s);
        alSourcei(s, AL_BUFFER, int(buffer));
        alSourcePlay(s);
        std::vector<S16> out = renderFrames(frames);
        alSourceStop(s);
        alDeleteSources(1, &s);
        return out;
    }
};

TEST_F(AudioBufferTest, FindTriesDspThenOggThenWavWhateverTheExtension) {
    std::vector<S16> tone = sineWave(1000, 32000, 320, 8000);
    writeFile("snd/x.dsp", bytesOf(dspEncodeFile({tone}, 32000)));
    writeFile("snd/x.wav", riff(fmtChunk(1, 1, 32000, 16) + chunk("data", pcm16(tone))));
    writeFile("snd/ab.ogg", "not read");
    mount();
    // x.wav exists and is asked for by name, yet x.dsp wins each time, because the extension in
    // the request does not decide which form is tried first. The last five characters of the
    // stored name are compared, the length of "x.dsp".
    for (const char* asked : {"snd/x.wav", "snd/x.ogg", "snd/x.xyz"}) {
        Resource<AudioBuffer> r = AudioBuffer::find(disc(asked).c_str());
        ASSERT_TRUE(bool(r)) << asked;
        EXPECT_STREQ(r->mFilename + std::strlen(r->mFilename) - 5, "x.dsp") << asked;
    }
    // Short names lose their last character: a name "snd/ab" leads to snd/adsp, snd/aogg, snd/awav.
    EXPECT_FALSE(bool(AudioBuffer::find(disc("snd/missing.wav").c_str())));
    EXPECT_FALSE(bool(AudioBuffer::find("")));
    EXPECT_FALSE(bool(AudioBuffer::find(std::string(2000, 'a').c_str())));
}

// Decided: a wave file must say "RIFF" and "WAVE" where the format puts them; either one wrong
// and no buffer is made from it.
TEST_F(AudioBufferTest, WaveIdentifiersOtherThanRiffAndWaveAreRefusedByDecision) {
    // The headers are written by hand here because riff always puts in the right identifiers. The
    // three files differ in nothing else.
    const std::string body = fmtChunk(1, 1, 22050, 16) + chunk("data", std::string(200, '\0'));
    writeFile("s/good.wav", "RIFF" + le32(U32(body.size() + 4)) + "WAVE" + body);
    writeFile("s/rifx.wav", "RIFX" + le32(U32(body.size() + 4)) + "WAVE" + body);
    writeFile("s/wavx.wav", "RIFF" + le32(U32(body.size() + 4)) + "WAVX" + body);
    mount();
    EXPECT_NE(AudioBuffer::find(disc("good.wav").c_str())->getALBuffer(), 0u);
    for (const char* refused : {"rifx.wav", "wavx.wav"}) {
        Resource<AudioBuffer> r = AudioBuffer::find(disc(refused).c_str());
        ASSERT_TRUE(bool(r)) << refused;
        EXPECT_EQ(r->getALBuffer(), 0u) << refused;
    }
}

TEST_F(AudioBufferTest, WavFormatsAndTheirPlayback) {
    // 22050 samples at 22050 a second last exactly one second, hence the length of 1000 checked
    // below.
    std::vector<S16> tone = sineWave(1000, 22050, 22050, 10000);
    std::string stereo8;
    // 8-bit WAV samples are unsigned with silence at 128, so the left channel climbs to 227 while
    // the right falls to 29.
    for (size_t i = 0; i < 100; ++i)
        stereo8 += std::string{char(128 + i), char(128 - i)};
    // The LIST body has an odd length, so the samples are found only if the reader steps over its
    // padding byte.
    writeFile("s/mono16.wav", riff(fmtChunk(1, 1, 22050, 16) + chunk("LIST", "abc") + chunk("data", pcm16(tone))));
    writeFile("s/stereo8.wav", riff(fmtChunk(1, 2, 11025, 8) + chunk("data", stereo8)));
    writeFile("s/adpcm.wav", riff(fmtChunk(2, 1, 22050, 4) + chunk("data", std::string(100, 'x'))));
    writeFile("s/deep.wav", riff(fmtChunk(1, 1, 22050, 24) + chunk("data", std::string(300, 'x'))));
    writeFile("s/early.wav", riff(chunk("data", pcm16(tone)) + fmtChunk(1, 1, 22050, 16)));
    // The data chunk is added after riff has counted its size, and it claims almost 2 GiB with
    // only four bytes present.
    writeFile("s/long.wav", riff(fmtChunk(1, 1, 22050, 16)) + "data" + le32(0x7FFFFFF0) + "abcd");
    writeFile("s/notriff.wav", "RIFX" + le32(20) + "WAVE" + fmtChunk(1, 1, 22050, 16));
    mount();

    U32 mono = AudioBuffer::find(disc("mono16.wav").c_str())->getALBuffer();
    ASSERT_NE(mono, 0u);
    EXPECT_EQ(bufferi(mono, AL_BITS), 16);
    EXPECT_EQ(bufferi(mono, AL_FREQUENCY), 22050);
    EXPECT_EQ(alxGetWaveLen(mono), 1000u);
    std::vector<S16> out = play(mono, 200);
    // A sine's RMS is its amplitude divided by the square root of two, here about 7071, with 200
    // allowed either way.
    EXPECT_NEAR(channelRms(out, 0), 10000 / M_SQRT2, 10000 * 0.02);
    EXPECT_NEAR(channelFrequency(out, 0), 1000.0, 1.0);

    U32 st = AudioBuffer::find(disc("stereo8.wav").c_str())->getALBuffer();
    ASSERT_NE(st, 0u);
    EXPECT_EQ(bufferi(st, AL_CHANNELS), 2);
    EXPECT_EQ(bufferi(st, AL_BITS), 8);

    // Cleared so that the "24-bit" message can come only from the files refused below.
    sLog.clear();
    for (const char* refused : {"adpcm.wav", "deep.wav", "early.wav", "long.wav", "notriff.wav"}) {
        Resource<AudioBuffer> r = AudioBuffer::find(disc(refused).c_str());
        ASSERT_TRUE(bool(r)) << refused;
        EXPECT_EQ(r->getALBuffer(), 0u) << refused;
        EXPECT_EQ(r->mALBuffer, 0u) << refused;
    }
    bool toldDepth = false;
    for (const std::string& line : sLog)
        toldDepth |= line.find("24-bit") != std::string::npos;
    EXPECT_TRUE(toldDepth);
}

// A file cut short inside a chunk after its complete samples plays those samples; one cut short
// inside its samples, or before them, does not play.
// Sound files larger than the reader holds are refused by name and give no buffer: a WAV whose
// samples run to 100 MiB, and one just past the bound. One at the bound plays.
TEST_F(AudioBufferTest, SoundFilesTooLargeToHoldAreRefusedByName) {
    // The RIFF header of 12 bytes and the format chunk of 24 make these 36 bytes. wavOf replaces
    // the first eight to set its own size: 28 bytes kept, 8 of data header and the samples give
    // samples + 36, and the whole file is samples + 44.
    const std::string head = riff(fmtChunk(1, 1, 22050, 16)).substr(0, 36);
    auto wavOf = [&](U64 samples) {
        return "RIFF" + le32(U32(samples + 36)) + head.substr(8) + "data" + le32(U32(samples));
    };
    writeSparseFile("s/huge.wav", wavOf(100u << 20), (100ull << 20) + 44);
    // Two bytes past 16 MiB, one whole 16-bit sample. The message for this file gives the size of
    // the samples, 16777218, while the one for huge.wav gives the size of the whole file,
    // 104857600 + 44.
    writeSparseFile("s/over.wav", wavOf((16u << 20) + 2), (16ull << 20) + 46);
    writeSparseFile("s/edge.wav", wavOf(16u << 20), (16ull << 20) + 44);
    mount();
    const struct {
        const char* name;
        bool plays;
        const char* logged;
    } cases[] = {
        {"huge.wav", false, "s/huge.wav is 104857644 bytes"}, // refused by the disc layer
        {"over.wav", false, "s/over.wav is 16777218 bytes"},
        {"edge.wav", true, ""},
    };
    for (const auto& c : cases) {
        sLog.clear();
        Resource<AudioBuffer> r = AudioBuffer::find(disc(c.name).c_str());
        ASSERT_TRUE(bool(r)) << c.name;
        EXPECT_EQ(r->getALBuffer() != 0, c.plays) << c.name;
        std::string log;
        for (const std::string& line : sLog)
            log += line + "\n";
        // An empty text is found in any log, so for edge.wav this checks nothing and the buffer
        // test above decides.
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
    }
}

TEST_F(AudioBufferTest, WavCutShortAfterItsSamplesPlaysWhatIsWhole) {
    std::vector<S16> tone = sineWave(1000, 22050, 22050, 10000);
    std::string whole = fmtChunk(1, 1, 22050, 16) + chunk("data", pcm16(tone));
    // Chunks claiming more bytes than the file has left.
    std::string cutList = "LIST" + le32(400) + "abcd";
    // Claims 44100 bytes of samples but holds 200.
    std::string cutData = "data" + le32(U32(tone.size() * 2)) + pcm16(std::vector<S16>(100, 1));
    writeFile("s/tail.wav", riff(whole + cutList));
    writeFile("s/tail2.wav", riff(whole + "sm"));      // not even a chunk header
    writeFile("s/twodata.wav", riff(whole + cutData)); // a second data chunk, cut short
    writeFile("s/cutdata.wav", riff(fmtChunk(1, 1, 22050, 16) + cutData));
    // The LIST chunk claims 1 GiB, so the complete data chunk behind it counts as part of its body
    // and is not reached.
    writeFile("s/cutfirst.wav", riff(fmtChunk(1, 1, 22050, 16) + "LIST" + le32(1u << 30) + chunk("data", pcm16(tone))));
    mount();
    for (const char* name : {"tail.wav", "tail2.wav", "twodata.wav"}) {
        U32 b = AudioBuffer::find(disc(name).c_str())->getALBuffer();
        ASSERT_NE(b, 0u) << name;
        // Still the full second: in twodata.wav the broken second data chunk must neither replace
        // the first nor spoil it.
        EXPECT_EQ(alxGetWaveLen(b), 1000u) << name;
        EXPECT_NEAR(channelFrequency(play(b, 200), 0), 1000.0, 1.0) << name;
    }
    for (const char* name : {"cutdata.wav", "cutfirst.wav"})
        EXPECT_EQ(AudioBuffer::find(disc(name).c_str())->getALBuffer(), 0u) << name;
}

TEST_F(AudioBufferTest, DspHeadersChooseMonoOrStereoAndShortFilesAreRefused) {
    std::vector<S16> tone = sineWave(1000, 16000, 1600, 8000);
    std::vector<U8> mono = dspEncodeFile({tone}, 16000);
    std::vector<U8> stereo = dspEncodeFile({tone, tone}, 16000);
    std::vector<U8> mode0 = stereo;
    // Only this byte differs from the stereo file, and the result must still have two channels.
    mode0[13] = 0;
    writeFile("s/m.dsp", bytesOf(mono));
    writeFile("s/s.dsp", bytesOf(stereo));
    writeFile("s/z.dsp", bytesOf(mode0));
    // 20 bytes end inside the header, so there is nothing to decode.
    writeFile("s/short.dsp", bytesOf(std::vector<U8>(mono.begin(), mono.begin() + 20)));
    mount();
    U32 m = AudioBuffer::find(disc("m.dsp").c_str())->getALBuffer();
    ASSERT_NE(m, 0u);
    EXPECT_EQ(bufferi(m, AL_CHANNELS), 1);
    EXPECT_EQ(bufferi(m, AL_FREQUENCY), 16000);
    std::vector<S16> out = play(m, 30);
    EXPECT_NEAR(channelFrequency(out, 0), 1000.0, 2.0);
    EXPECT_EQ(bufferi(AudioBuffer::find(disc("s.dsp").c_str())->getALBuffer(), AL_CHANNELS), 2);
    EXPECT_EQ(bufferi(AudioBuffer::find(disc("z.dsp").c_str())->getALBuffer(), AL_CHANNELS), 2);
    EXPECT_EQ(AudioBuffer::find(disc("short.dsp").c_str())->getALBuffer(), 0u);
}

TEST_F(AudioBufferTest, OggDecodesWholeAtItsOwnRate) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/audio/tone-mono.ogg", std::ios::binary);
    writeFile("music/tone.ogg", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    writeFile("music/junk.ogg", std::string(3000, 'j'));
    mount();
    U32 b = AudioBuffer::find(disc("music/tone.ogg").c_str())->getALBuffer();
    ASSERT_NE(b, 0u);
    // 44100 bytes are 22050 16-bit samples, one second at the file's own rate.
    EXPECT_EQ(bufferi(b, AL_SIZE), 44100);
    EXPECT_EQ(bufferi(b, AL_FREQUENCY), 22050);
    std::vector<S16> out = play(b, 200);
    EXPECT_NEAR(channelFrequency(out, 0), 440.0, 1.0);
    // Ogg Vorbis is lossy, so the level may be off by 5 percent, where the WAV test allows 2.
    EXPECT_NEAR(channelRms(out, 0), 12000 / M_SQRT2, 12000 * 0.05);
    EXPECT_EQ(AudioBuffer::find(disc("music/junk.ogg").c_str())->getALBuffer(), 0u);
}

TEST_F(AudioBufferTest, AsynchronousLoadCompletesIntoALibraryBuffer) {
    writeFile("s/a.wav", riff(fmtChunk(1, 1, 22050, 16) + chunk("data", pcm16(std::vector<S16>(22050, 5)))));
    mount();
    Resource<AudioBuffer> r = AudioBuffer::find(disc("a.wav").c_str());
    ASSERT_TRUE(bool(r));
    // The calls go in a fixed order: begin, ask until finished, then end. The buffer is looked at
    // only after endAsyncLoad has succeeded.
    ASSERT_TRUE(r->beginAsyncLoad());
    EXPECT_TRUE(r->isLoading());
    EXPECT_FALSE(r->beginAsyncLoad()); // one load at a time
    while (!r->isAsyncLoadFinished()) {
    }
    ASSERT_TRUE(r->endAsyncLoad());
    EXPECT_NE(r->mALBuffer, 0u);
    EXPECT_EQ(alxGetWaveLen(r->mALBuffer), 1000u);
    // Once the buffer exists, a new request succeeds at once and starts no load, so isLoading
    // stays false.
    EXPECT_TRUE(r->beginAsyncLoad()); // the data are there already
    EXPECT_FALSE(r->isLoading());
}

TEST_F(AudioBufferTest, ArchiveMembersLoadOnlyAtOnce) {
    if (!haveZipTools())
        GTEST_SKIP() << "zip is not installed";
    // 800 one-byte samples at 8000 a second give the 100 milliseconds expected at the end. The
    // folder "build" is not among the search paths; the file is asked for as a member of the
    // archive.
    writeFile("build/z.wav", riff(fmtChunk(1, 1, 8000, 8) + chunk("data", std::string(800, char(128)))));
    ASSERT_TRUE(zip("build", "../pack.zip z.wav"));
    mount();
    ResourceObject* archive = ResourceManager->createResource(nullptr, StringTable->insert("pack.zip"));
    archive->zipName = archive->name;
    ASSERT_TRUE(ResourceManager->scanZip(archive));
    Resource<AudioBuffer> r = AudioBuffer::find("pack/z.wav");
    ASSERT_TRUE(bool(r));
    // Refusing the asynchronous load must leave the resource usable, as getALBuffer then loads it
    // directly.
    EXPECT_FALSE(r->beginAsyncLoad());
    EXPECT_NE(r->getALBuffer(), 0u);
    EXPECT_EQ(alxGetWaveLen(r->mALBuffer), 100u);
}

TEST_F(AudioBufferTest, WaveLengthOfABufferWithoutDataIsAnError) {
    U32 b = 0;
    alGenBuffers(1, &b);
    sLog.clear();
    // The buffer has a valid name but no samples yet, so the length is 0 and the log says why.
    EXPECT_EQ(alxGetWaveLen(b), 0u);
    ASSERT_FALSE(sLog.empty());
    EXPECT_NE(sLog.back().find("alxGetWaveLen: invalid buffer"), std::string::npos);
    EXPECT_EQ(alxGetWaveLen(0xFFFFFFFF), 0u);
    // Five megabytes at one sample a second: longer than the result can say, not a wrapped number.
    std::vector<U8> data(5u << 20, 128);
    // 5242880 samples at one a second are 5242880000 milliseconds, more than the 4294967295 that
    // 32 bits hold, so the result stays at that maximum.
    alBufferData(b, AL_FORMAT_MONO8, data.data(), U32(data.size()), 1);
    EXPECT_EQ(alxGetWaveLen(b), 0xFFFFFFFFu);
}

} // namespace
