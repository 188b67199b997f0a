// The fuzz target's packed seed: each reader's input as the writers make it, one record per
// reader, kept equal to what the writers produce now (BRASK_UPDATE_GOLDENS=1 rewrites it).
#include "fxTestSupport.h"

#include "core/bitStream.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using fxtest::FxTest;

namespace {

// Packs six effect classes with their own network writers and strings the results together as
// records in one byte vector. Each packet goes from a zeroed buffer through a fresh BitStream into
// record(), which adds a two-byte header. The finished vector is then either written to the seed
// file or compared with it byte for byte, so the order of the records matters as much as their
// contents.
class FuzzSeedTest : public FxTest {};

// Appends the kind, the byte count and then the payload. A failed check returns only from this
// helper, before anything is appended, and the caller carries on with a test already marked as
// failed.
void record(std::vector<U8>& out, U8 kind, BitStream& stream, const U8* buffer) {
    // The position counts bits, so it is rounded up to whole bytes: 9 bits give (9 + 7) / 8 = 2.
    const S32 bytes = (stream.getCurPos() + 7) / 8;
    // The length is stored in one byte, so a longer packet would have its count cut short.
    ASSERT_LE(bytes, 255) << "kind " << int(kind);
    out.push_back(kind);
    out.push_back(U8(bytes));
    out.insert(out.end(), buffer, buffer + bytes);
}

TEST_F(FuzzSeedTest, PackedSeedMatchesTheWriters) {
    std::vector<U8> seed;
    U8 buffer[512];

    fxLightData data;
    data.mUseColour = data.mUseBrightness = data.mUseRadius = data.mUseOffsets = data.mUseRotation = true;
    data.mSingleColourKeys = false;
    data.mGreenKeys = Con::intern("AZ");
    data.mFlareBitmap = Con::intern("flare");
    for (U8 kind : {0, 4}) {
        // The last byte is copied whole even if the stream ends part-way through it. Zeroing keeps
        // leftovers of an earlier packet out of its spare bits, so the seed is the same on each
        // run.
        std::fill(std::begin(buffer), std::end(buffer), 0);
        BitStream stream(buffer, sizeof(buffer));
        data.packData(&stream);
        record(seed, kind, stream, buffer);
    }

    TestLight light;
    light.mIconSize = 3;
    std::fill(std::begin(buffer), std::end(buffer), 0);
    BitStream lightStream(buffer, sizeof(buffer));
    light.packUpdate(nullptr, ~0u, &lightStream);
    record(seed, 1, lightStream, buffer);

    fxSunLight sun;
    sun.mUseColour = sun.mUseSize = sun.mUseAzimuth = sun.mUseElevation = true;
    for (U8 kind : {2, 6}) {
        std::fill(std::begin(buffer), std::end(buffer), 0);
        BitStream stream(buffer, sizeof(buffer));
        sun.packUpdate(nullptr, ~0u, &stream);
        record(seed, kind, stream, buffer);
    }

    fxRenderObject square;
    std::fill(std::begin(buffer), std::end(buffer), 0);
    BitStream squareStream(buffer, sizeof(buffer));
    square.packUpdate(nullptr, ~0u, &squareStream);
    record(seed, 3, squareStream, buffer);

    fxFoliageReplicator foliage;
    foliage.mFieldData.mFoliageFile = Con::intern("grass");
    foliage.mFieldData.mSeed = 5;
    foliage.mFieldData.mSwayOn = foliage.mFieldData.mLightOn = true;
    std::fill(std::begin(buffer), std::end(buffer), 0);
    BitStream foliageStream(buffer, sizeof(buffer));
    foliage.packUpdate(nullptr, ~0u, &foliageStream);
    record(seed, 4, foliageStream, buffer);

    fxShapeReplicator shapes;
    shapes.mFieldData.mShapeFile = Con::intern("tstatic.dts");
    shapes.mFieldData.mSeed = 9;
    shapes.mFieldData.mShapeCount = 3;
    shapes.mFieldData.mShapeRetries = 2;
    shapes.mFieldData.mOffsetZ = -1;
    std::fill(std::begin(buffer), std::end(buffer), 0);
    BitStream shapesStream(buffer, sizeof(buffer));
    shapes.packUpdate(nullptr, fxShapeReplicator::ReplicationMask, &shapesStream);
    record(seed, 5, shapesStream, buffer);

    const std::string path = std::string(BRASK_TEST_DATA) + "/../../fuzz/seeds/game_fx_lights_fuzz/packed";
    // Only the presence of the variable counts, not its value; the update run returns without
    // comparing anything.
    if (std::getenv("BRASK_UPDATE_GOLDENS")) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()), seed.size());
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    // Stream buffer iterators hand over raw bytes; formatted reading would skip those that look
    // like white space.
    const std::vector<U8> kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, seed);
}

} // namespace
