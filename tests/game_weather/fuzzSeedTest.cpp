// The fuzz target's packed seed: each weather reader's input as the writers make it, one record
// per reader, kept equal to what the writers produce now (BRASK_UPDATE_GOLDENS=1 rewrites it).
#include "weatherTestSupport.h"

#include "console/console.h"
#include "sim/sim.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using weathertest::WeatherTest;

namespace {

// Builds the packed seed file for the weather fuzz target from the real writers and compares it
// with the copy on disk. Each object or event writes itself into a bit stream, and record()
// appends the result as a kind byte, a length byte and the data. The comparison covers the whole
// file, so the order of the records matters as much as their content.
class FuzzSeedTest : public WeatherTest {};

template <class Write> void record(std::vector<U8>& out, U8 kind, Write&& write) {
    // Zeroed so that the unused bits of the last byte are the same on each run. It is larger than
    // the 255 limit, so a record somewhat too long is reported and not cut off.
    U8 buffer[512] = {};
    BitStream stream(buffer, sizeof(buffer));
    write(stream);
    // Rounds the bit position up to whole bytes: 9 bits take 2.
    const S32 bytes = (stream.getCurPos() + 7) / 8;
    // The length has to fit in one byte. A failure returns from this function alone, so the record
    // is left out and the test goes on as failed.
    ASSERT_LE(bytes, 255) << "kind " << int(kind);
    out.push_back(kind);
    out.push_back(U8(bytes));
    out.insert(out.end(), buffer, buffer + bytes);
}

TEST_F(FuzzSeedTest, PackedSeedMatchesTheWriters) {
    std::vector<U8> seed;
    LightningData stormData;
    stormData.strikeTextures[0] = Con::intern("bolt");
    record(seed, 0, [&](BitStream& s) { stormData.packData(&s); });
    TestLightning storm;
    storm.setScale(Point3F(300, 200, 100));
    storm.boltStartRadius = 7;
    // All mask bits are set, so the complete state is written.
    record(seed, 1, [&](BitStream& s) { storm.packUpdate(nullptr, ~0u, &s); });
    // The events below point at this storm, so it gets its index before they are packed.
    storm.setNetIndex(1);
    // Two strikes of the same kind: the middle (0.5, 0.5) and the corner (1, 0).
    for (F32 f : {0.5f, 1.0f}) {
        LightningStrikeEvent event;
        event.mLightning = &storm;
        event.mStrikePoint[0] = f;
        event.mStrikePoint[1] = 1 - f;
        record(seed, 2, [&](BitStream& s) { event.pack(nullptr, &s); });
    }
    WeatherLightningData skyData;
    skyData.strikeTextureNames[0] = Con::intern("bolt");
    skyData.flashTextureNames[0] = Con::intern("flash");
    record(seed, 3, [&](BitStream& s) { skyData.packData(&s); });
    TestWeatherLightning sky;
    sky.setScale(Point3F(400, 400, 150));
    record(seed, 4, [&](BitStream& s) { sky.packUpdate(nullptr, ~0u, &s); });
    sky.setNetIndex(2);
    WeatherLightningStrikeEvent skyEvent;
    skyEvent.mLightning = &sky;
    skyEvent.mStrikePoint[0] = 0.25f;
    record(seed, 5, [&](BitStream& s) { skyEvent.pack(nullptr, &s); });
    PrecipitationData rainData;
    rainData.dropTexture = Con::intern("drops");
    record(seed, 6, [&](BitStream& s) { rainData.packData(&s); });
    TestPrecipitation rain;
    rain.mNumDrops = 40;
    record(seed, 7, [&](BitStream& s) { rain.packUpdate(nullptr, ~0u, &s); });
    rain.mStormEndPct = 0.5f;
    rain.mStormTotalTime = 100;
    // A second record of kind 7, this time with the storm bit alone, so the seed also holds a
    // partial update.
    record(seed, 7, [&](BitStream& s) { rain.packUpdate(nullptr, Precipitation::StormMask, &s); });

    const std::string path = std::string(BRASK_TEST_DATA) + "/../../fuzz/seeds/game_weather_fuzz/packed";
    // The variable just has to exist; its value is not looked at. The file is then rewritten and
    // the comparison skipped.
    if (std::getenv("BRASK_UPDATE_GOLDENS")) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()), seed.size());
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<U8> kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, seed);
}

} // namespace
