// The mission lighting cache file against fixtures written by tools/ml-fixtures/make-ml.py with
// Python's zlib: what is refused, what is read, and a write read back bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "../scene/sceneStartUp.h"
#include "core/memStream.h"
#include "gfx/gBitmap.h"
#include "light/lightManager.h"
#include "lighting/persistInfo.h"
#include "lighting/sceneLighting.h"

namespace {

// A file that cannot be opened gives an empty string rather than an error, so callers check the
// bytes or the outcome of the read.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/lighting_bake/ml/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps a cache's bytes, the stream over them and the parsed result together, and parses in the
// constructor, so a test only has to look at ok and info. The stream is given a pointer into
// bytes; declaring bytes first makes it outlive the stream.
struct Read {
    std::string bytes;
    std::unique_ptr<MemStream> stream;
    PersistInfo info;
    bool ok = false;
    explicit Read(std::string data) : bytes(std::move(data)) {
        // The last two arguments open the stream for reading only; the writers further down pass
        // them the other way round.
        stream = std::make_unique<MemStream>(U32(bytes.size()), bytes.data(), true, false);
        ok = info.read(*stream);
    }
};

// Both settings are globals that tests here change. SetUp saves them and starts each test from
// light maps on and quality 0; TearDown puts the saved values back, so a test may change them
// freely, even if it stops at a failed ASSERT.
class CacheFile : public ::testing::Test {
protected:
    void SetUp() override {
        mVertex = SceneLighting::smUseVertexLighting;
        mQuality = LightManager::lkLightingProfileQuality;
        SceneLighting::smUseVertexLighting = false;
        LightManager::lkLightingProfileQuality = 0;
    }
    void TearDown() override {
        SceneLighting::smUseVertexLighting = mVertex;
        LightManager::lkLightingProfileQuality = mQuality;
    }
    bool mVertex = false;
    S32 mQuality = 0;
};

TEST_F(CacheFile, RefusesWhatDoesNotFitTheLayout) {
    const struct {
        const char* file;
        bool ok;
    } cases[] = {
        {"terrain.ml", true},
        {"version16.ml", false},
        {"version18.ml", false},
        {"nochunks.ml", false},
        {"interior-first.ml", false},
        {"two-missions.ml", false},
        {"type3.ml", false},
        {"terrain256.ml", false},
        {"terrain-rgba.ml", false},
        {"truncated.ml", false},
        {"interior-alarm.ml", true},
        {"interior-plain.ml", true},
        {"interior-bad-images.ml", false},
        {"interior-overflow.ml", false},
    };
    for (const auto& c : cases) {
        const std::string bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        Read read(bytes);
        EXPECT_EQ(read.ok, c.ok) << c.file;
        // Every prefix of a good file is refused cleanly too.
        if (c.ok)
            for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 97) {
                // The first cut is the empty file, and the step is more than a 97th of the size,
                // so a file of any length costs at most 97 reads. The whole length is never tried,
                // which is why each read here must fail.
                Read part(bytes.substr(0, cut));
                EXPECT_FALSE(part.ok) << c.file << " cut at " << cut;
            }
    }
}

namespace {

// Least significant byte first, whatever the host's own order: 17 becomes 11 00 00 00 in
// hexadecimal.
std::string u32(U32 v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Raw deflate of `head`, then `zeros` zero bytes, then `tail`, fed a megabyte at a time.
std::string deflated(const std::string& head, U64 zeros, const std::string& tail) {
    // Zeroing the struct leaves the allocator pointers null, which makes zlib use its own.
    z_stream z{};
    // The negative window size asks for raw deflate data, without zlib's header and checksum.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    std::vector<char> buffer(1 << 16);
    // One block of zeros is fed again and again, so a section of 64 MB is never held in memory
    // uncompressed.
    const std::string block(1 << 20, '\0');
    auto feed = [&](const char* data, size_t size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(size);
        // A full output buffer means zlib may still hold data, so the loop goes on until a call
        // leaves room and all input is used. The body runs at least once, which matters for an
        // empty tail: Z_FINISH must still be passed to end the stream.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    // The last round takes only what is left, so the unsigned count ends exactly at zero:
    // 67,108,860 zeros are 63 full blocks and one of 1,048,572.
    for (; zeros > 0; zeros -= std::min<U64>(zeros, block.size()))
        feed(block.data(), size_t(std::min<U64>(zeros, block.size())), Z_NO_FLUSH);
    feed(tail.data(), tail.size(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A cache of the mission chunk and one interior chunk of one detail level: the given PNG light
// maps, then `colours` vertex colours of zeros.
std::string interiorCache(const std::vector<std::string>& images, U32 colours) {
    std::string maps = u32(1) + u32(U32(images.size())) + u32(U32(images.size()));
    for (U32 i = 0; i < images.size(); ++i)
        maps += u32(i);
    maps += u32(U32(images.size()));
    for (const std::string& image : images)
        maps += image;
    // The section is deflated before the file is put together, because the length written in front
    // of it is that of the compressed bytes. Twelve bytes of head come before the colours, at four
    // bytes each.
    const std::string vertex = deflated(u32(0) + u32(1) + u32(colours), U64(colours) * 4, "");
    return u32(17) + u32(2) + u32(0) + u32(5) + u32(1) + u32(7) + u32(U32(maps.size())) + maps +
           u32(U32(vertex.size())) + vertex;
}

// A single colour compresses to very little, so a small file can announce a large decoded image.
std::string blackPNG(U32 width, U32 height) {
    GBitmap bitmap(width, height, false, GBitmap::RGB);
    // Clears the pixels as one run of three bytes each, which relies on the rows lying end to end
    // without padding.
    std::memset(bitmap.getAddress(0, 0), 0, size_t(width) * height * 3);
    std::vector<char> buffer(8 << 20);
    MemStream out(U32(buffer.size()), buffer.data(), false, true);
    EXPECT_TRUE(bitmap.writePNG(out));
    return std::string(buffer.data(), out.getPosition());
}

} // namespace

// What a cache holds once decoded must fit a quarter of MEM2: light maps that decode to more (three
// 4096 x 2048 maps in 86 KB), or vertex colours of deflated zeros (16,777,215 in 77 KB), are
// refused before they are decoded, with a message, and the mission is then relit.
TEST_F(CacheFile, CachesDecodingBeyondTheirBudgetAreRefusedFirst) {
    const std::string big = blackPNG(4096, 2048), small = blackPNG(512, 512);
    // The figure in a light map message is the size of one map, not of the sum: 4096 x 2048 x 3 =
    // 25,165,824 and 512 x 512 x 3 = 786,432. Twenty-two small maps come to 17,301,504 bytes and
    // are refused; twenty with 100,000 colours come to 16,128,640 and pass, so the limit lies
    // between. A null message marks the case that must be read.
    const struct {
        const char* what;
        std::vector<std::string> images;
        U32 colours;
        const char* message;
    } cases[] = {
        {"three large maps", {big, big, big}, 0, "its light maps need 25165824 bytes"},
        {"twenty-two small maps", std::vector<std::string>(22, small), 0, "its light maps need 786432 bytes"},
        {"16,777,215 colours", {small}, 16777215, "its vertex colours need 67108860 bytes"},
        {"twenty small maps and 100,000 colours", std::vector<std::string>(20, small), 100000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a message left by an earlier read could satisfy the search below.
        scenetest::lines().clear();
        Read read(interiorCache(c.images, c.colours));
        EXPECT_EQ(read.ok, c.message == nullptr);
        if (c.message) {
            EXPECT_NE(scenetest::transcript().find(c.message), std::string::npos) << scenetest::transcript();
        }
    }
}

TEST_F(CacheFile, TerrainLexelsComeFromTheImageWithBitZeroSet) {
    Read read(fixture("terrain.ml"));
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.info.mChunks.size(), 2u);
    EXPECT_EQ(read.info.mChunks[0]->mCRC, 0x1234ABCDu ^ 17u);
    auto* terrain = dynamic_cast<PersistInfo::TerrainChunk*>(read.info.mChunks[1]);
    ASSERT_TRUE(terrain && terrain->mLightMap);
    EXPECT_EQ(terrain->mCRC, 0xC0FFEE01u);
    for (U32 y = 0; y < 512; y += 13)
        for (U32 x = 0; x < 512; x += 7) {
            // The same pattern the fixture's image was made with, five bits a channel. At x = 7, y
            // = 13 it gives r = 30, g = 14, b = 10, and the lexel is 0xF395: red from bit 11,
            // green from bit 6, blue from bit 1, and bit 0 set.
            const U32 r = (x * 7 + y) % 32, g = (x + y * 3) % 32, b = (x ^ y) % 32;
            ASSERT_EQ(terrain->mLightMap[x + 512 * y], U16((r << 11) | (g << 6) | (b << 1) | 1)) << x << "," << y;
        }
}

TEST_F(CacheFile, InteriorChunksWithAndWithoutAlarmColours) {
    Read alarm(fixture("interior-alarm.ml"));
    ASSERT_TRUE(alarm.ok);
    // The trailing bytes inside the vertex section were skipped: the file was read to its end.
    EXPECT_EQ(alarm.stream->getPosition(), alarm.bytes.size());
    auto* chunk = dynamic_cast<PersistInfo::InteriorChunk*>(alarm.info.mChunks[1]);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->mCRC, 0x0BADF00Du);
    EXPECT_TRUE(chunk->mHasAlarmState);
    ASSERT_EQ(chunk->mVertexCounts.size(), 2u);
    ASSERT_EQ(chunk->mNormalVertexColors.size(), 5u);
    ASSERT_EQ(chunk->mAlarmVertexColors.size(), 5u);
    // Level 0 is marked same-as-normal; level 1 carries its own alarm colours.
    EXPECT_EQ(chunk->mAlarmVertexColors[1].red, chunk->mNormalVertexColors[1].red);
    // The colours of all levels lie end to end in one array: index 1 is still level 0, index 2
    // already level 1.
    EXPECT_EQ(chunk->mNormalVertexColors[2].red, 11);
    EXPECT_EQ(chunk->mAlarmVertexColors[2].red, 201);
    ASSERT_EQ(chunk->mLightMaps.size(), 1u);
    EXPECT_EQ(chunk->mLightMaps[0]->getWidth(), 4u);
    EXPECT_EQ(chunk->mLightMaps[0]->getAddress(2, 3)[0], 120);

    Read plain(fixture("interior-plain.ml"));
    ASSERT_TRUE(plain.ok);
    chunk = dynamic_cast<PersistInfo::InteriorChunk*>(plain.info.mChunks[1]);
    EXPECT_FALSE(chunk->mHasAlarmState);
    // Without an alarm state the array stays empty instead of repeating the normal colours, so
    // mHasAlarmState has to be checked before indexing it.
    EXPECT_TRUE(chunk->mAlarmVertexColors.empty());
}

// The same file is refused when light maps are in use. Here their section is passed over by its
// stored length, so the bad images are never decoded and the vertex colours behind them are still
// found.
TEST_F(CacheFile, VertexLightingSkipsTheLightMapsBySize) {
    SceneLighting::smUseVertexLighting = true;
    Read read(fixture("interior-bad-images.ml"));
    ASSERT_TRUE(read.ok);
    auto* chunk = dynamic_cast<PersistInfo::InteriorChunk*>(read.info.mChunks[1]);
    EXPECT_TRUE(chunk->mLightMaps.empty());
    EXPECT_EQ(chunk->mNormalVertexColors.size(), 5u);
}

TEST_F(CacheFile, WritingThenReadingGivesBackEveryBit) {
    for (S32 quality : {0, 1}) {
        LightManager::lkLightingProfileQuality = quality;
        PersistInfo out;
        auto* mission = new PersistInfo::MissionChunk;
        mission->mCRC = 99;
        auto* terrain = new PersistInfo::TerrainChunk;
        terrain->mCRC = 7;
        terrain->mLightMap = new U16[512 * 512];
        // Scattered values reach all the channels' bits. Bit 0 is forced on because reading always
        // sets it: i = 2 gives 0x3C6E, which would come back as 0x3C6F and fail the comparison.
        for (U32 i = 0; i < 512 * 512; ++i)
            terrain->mLightMap[i] = U16((i * 2654435761u) >> 16) | 1;
        auto* interior = new PersistInfo::InteriorChunk;
        interior->mCRC = 8;
        interior->mLightMapCounts.push_back(2);
        // Indices out of order, so that a reader numbering the maps itself would be noticed.
        interior->mLightMapIndices.push_back(3);
        interior->mLightMapIndices.push_back(0);
        // Adding k makes the two maps differ, so a mix-up between them shows in the comparison of
        // the second one.
        for (U32 k = 0; k < 2; ++k) {
            auto* bitmap = new GBitmap(8, 4, false, GBitmap::RGB);
            for (U32 b = 0; b < 8 * 4 * 3; ++b)
                bitmap->getAddress(0, 0)[b] = U8(b * 7 + k);
            interior->mLightMaps.push_back(bitmap);
        }
        interior->mHasAlarmState = true;
        interior->mVertexCounts.push_back(3);
        interior->mVertexCounts.push_back(2);
        // The first three colours are level 0, with alarm equal to normal; the last two are level
        // 1, with alarm colours of their own. One chunk thus covers both ways a level can be
        // stored.
        for (U32 i = 0; i < 5; ++i) {
            interior->mNormalVertexColors.push_back(ColorI(U8(i), U8(i * 2), U8(i * 3), 255));
            interior->mAlarmVertexColors.push_back(i < 3 ? interior->mNormalVertexColors[i] : ColorI(9, 9, 9, 9));
        }
        // The order matters: the mission chunk leads, and the checks below expect the terrain at
        // index 1 and the interior at index 2.
        out.mChunks.push_back(mission);
        out.mChunks.push_back(terrain);
        out.mChunks.push_back(interior);

        std::vector<char> buffer(4 << 20);
        MemStream writer(U32(buffer.size()), buffer.data(), false, true);
        ASSERT_TRUE(out.write(writer));
        const std::string bytes(buffer.data(), writer.getPosition());
        Read back(bytes);
        ASSERT_TRUE(back.ok) << "quality " << quality;
        ASSERT_EQ(back.info.mChunks.size(), 3u);
        auto* t = dynamic_cast<PersistInfo::TerrainChunk*>(back.info.mChunks[1]);
        ASSERT_TRUE(t);
        EXPECT_EQ(std::memcmp(t->mLightMap, terrain->mLightMap, 512 * 512 * 2), 0);
        auto* i = dynamic_cast<PersistInfo::InteriorChunk*>(back.info.mChunks[2]);
        ASSERT_TRUE(i);
        EXPECT_EQ(i->mLightMapIndices[0], 3u);
        ASSERT_EQ(i->mLightMaps.size(), 2u);
        EXPECT_EQ(std::memcmp(i->mLightMaps[1]->getAddress(0, 0), interior->mLightMaps[1]->getAddress(0, 0), 96), 0);
        ASSERT_EQ(i->mAlarmVertexColors.size(), 5u);
        EXPECT_EQ(i->mAlarmVertexColors[4].red, 9);
        EXPECT_EQ(i->mNormalVertexColors[4].blue, 12);
        // Written again, the same bytes.
        std::vector<char> again(4 << 20);
        MemStream writer2(U32(again.size()), again.data(), false, true);
        // Comparing whole files also covers stored fields that are not checked one by one above.
        ASSERT_TRUE(back.info.write(writer2));
        EXPECT_EQ(std::string(again.data(), writer2.getPosition()), bytes);
    }
}

} // namespace

// The cache's name keeps whole characters of the mission file's name: at most 255 of them.
TEST(CacheFileName, TakesTheFirst255WholeCharactersCutAtTheMissionSuffix) {
    std::string e255;
    for (int i = 0; i < 255; ++i)
        e255 += "\xC3\xA9"; // é
    // The name is limited to 255 characters first and cut at the first ".mis" after that. So
    // "a.mission.mis" keeps only "a", while 253 letters and ".mis" are limited to the letters and
    // ".m", where no suffix is found, and ".ml" is simply added.
    const struct {
        std::string mission;
        std::string name;
    } cases[] = {
        {"missions/hill.mis", "missions/hill.ml"},
        {"missions/hill", "missions/hill.ml"},
        {"a.mission.mis", "a.ml"},
        {"", ".ml"},
        // 255 two-byte characters (510 bytes) are kept whole; the 256th is not.
        {e255 + "\xC3\xA9.mis", e255 + ".ml"},
        // Bytes 255 and 256 of the name make one character: it is kept, not cut in half.
        {std::string(254, 'a') + "\xC3\xA9" + "b", std::string(254, 'a') + "\xC3\xA9" + ".ml"},
        // The ".mis" past the first 255 characters is not seen.
        {std::string(253, 'm') + ".mis", std::string(253, 'm') + ".m.ml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mission.substr(0, 20));
        // Room for the longest result here: 510 bytes of two-byte characters, ".ml" and the
        // terminator make 514.
        char out[1024];
        SceneLighting::cacheFileName(c.mission.c_str(), out, sizeof(out));
        EXPECT_EQ(std::string(out), c.name);
    }
}
