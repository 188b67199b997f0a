// The sample disc's sound effects opened by the audio layer from a disc and played through the
// voice library: each is 16-bit mono, has a sensible length and is heard.
#include "audio/kioal.h"
#include "../audio/audioDiscFixture.h"

#include <fstream>
#include <iterator>

namespace {

// Copies six sound files from the sample disc's folder into the fixture's disc, remounts it, then
// takes each one through the resource lookup, its OpenAL buffer and a rendered mix. All the files
// are written before the single remount, and the lookups come after it. The log is read once, at
// the end.
class DiscSoundTest : public AudioDiscFixture {};

TEST_F(DiscSoundTest, EverySoundLoadsAsSixteenBitMonoAndPlays) {
    struct Case {
        const char* name;
        U32 minMs, maxMs;
    };
    // Length bounds in milliseconds, both ends included: a "move" of 40 ms passes and one of 39
    // fails.
    const Case cases[] = {{"move", 40, 400},   {"capture", 60, 500},  {"check", 150, 1000},
                          {"gameend", 400, 3000}, {"click", 10, 200}, {"denied", 150, 1000}};
    for (const Case& c : cases) {
        std::ifstream in(std::string(DISC_DIR) + "/sounds/" + c.name + ".wav", std::ios::binary);
        ASSERT_TRUE(in) << c.name;
        writeFile(std::string("sounds/") + c.name + ".wav",
                  std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    remount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Resource<AudioBuffer> buffer = AudioBuffer::find((std::string("sounds/") + c.name + ".wav").c_str());
        ASSERT_TRUE(bool(buffer));
        const U32 al = buffer->getALBuffer();
        ASSERT_NE(al, 0u);
        int bits = 0, channels = 0;
        alGetBufferi(al, AL_BITS, &bits);
        alGetBufferi(al, AL_CHANNELS, &channels);
        EXPECT_EQ(bits, 16);
        EXPECT_EQ(channels, 1);
        const U32 ms = alxGetWaveLen(al);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);

        U32 source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_BUFFER, int(al));
        alSourcePlay(source);
        // Rendered between play and stop, since the level is measured on what the playing source
        // adds to the mix.
        const std::vector<S16> mix = renderFrames(2);
        alSourceStop(source);
        alDeleteSources(1, &source);
        EXPECT_GT(channelRms(mix, 0), 100.0);
    }
    // "rror" matches both "Error" and "error", so either spelling in the log fails the test.
    EXPECT_EQ(takeLog().find("rror"), std::string::npos);
}

} // namespace
