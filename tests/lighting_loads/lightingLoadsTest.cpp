// The mission lighting cache is read inside a load scope at its door: each allocation of the read
// failing in turn refuses the cache by its file's name (the scene is then lit afresh, as for a
// damaged cache) and leaves the heaps where they were.
#include "../loads_data/loadsFixture.h"

#include "light/lightManager.h"
#include "lighting/persistInfo.h"
#include "lighting/sceneLighting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/lighting_bake/ml/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LightingLoads : public LoadsFixture {
protected:
    void SetUp() override {
        LoadsFixture::SetUp();
        mVertex = SceneLighting::smUseVertexLighting;
        mQuality = LightManager::lkLightingProfileQuality;
        LightManager::lkLightingProfileQuality = 0;
    }
    void TearDown() override {
        SceneLighting::smUseVertexLighting = mVertex;
        LightManager::lkLightingProfileQuality = mQuality;
        LoadsFixture::TearDown();
    }
    bool mVertex = false;
    S32 mQuality = 0;
};

} // namespace

// The cache is the write directory's, as the game writes it. (Before, the cache was read outside
// every scope: the sweep found no allocation to fail.)
TEST_F(LightingLoads, FailureInjectionOverALightingCache) {
    const struct {
        const char* file;
        bool vertexLighting;
        U32 chunks;
    } cases[] = {
        {"interior-alarm.ml", true, 2},
        {"interior-plain.ml", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty());
        // A cache the game wrote: the write directory's copy is read before the disc's.
        useWriteDir();
        std::filesystem::create_directories(mWrite / "missions");
        std::ofstream(mWrite / "missions" / "lit.ml", std::ios::binary) << bytes;
        mountAll();
        SceneLighting::smUseVertexLighting = c.vertexLighting;
        std::unique_ptr<PersistInfo> info;
        U32 refusedByName = 0;
        sQuiet = true;
        const loadSweep::Result r = loadSweep::sweep(
            [&] {
                info = std::make_unique<PersistInfo>();
                sQuietLines = 0;
                const SceneLighting::CacheRead read = SceneLighting::readCache("missions/lit.ml", *info);
                // The written file's own read may refuse its bytes by the file's name and answer
                // that there is no cache.
                const std::string last = sLastLine;
                const bool named = last.find("missions/lit.ml: not enough memory for ") != std::string::npos;
                if (read == SceneLighting::CacheRead::Refused || read == SceneLighting::CacheRead::Missing)
                    refusedByName += named;
                const bool whole = read == SceneLighting::CacheRead::Read && info->mChunks.size() == c.chunks;
                EXPECT_TRUE(whole || read == SceneLighting::CacheRead::Refused || named) << int(read);
                if (!whole)
                    info.reset();
                return whole;
            },
            [&] { info.reset(); });
        sQuiet = false;
        report(c.file, r);
        EXPECT_EQ(r.refused, r.allocations);
        EXPECT_EQ(refusedByName, r.refused);
    }
}
