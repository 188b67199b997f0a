// A lake in a hollow of the generated rough terrain, under a sky, drawn through the game view as a
// disc's scripts set it up: the client's water block finds the client's terrain, builds its
// depth textures from it (the shore fades where the ground comes up) and the view draws the
// surface from above and from below.
#include "discRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

const std::string kTerrain = std::string(BRASK_TEST_DATA) + "/terrain/";

TEST(LakeDisc, TheLakeOverTheTerrainFromAboveAndFromBelowMatchesItsPictures) {
    TempDir dir;
    const fs::path disc = dir.path / "disc";
    fs::copy(kTerrain + "lakeDisc", disc, fs::copy_options::recursive);
    fs::create_directories(disc / "sky");
    fs::copy(kTerrain + "sky", disc / "sky", fs::copy_options::recursive);
    fs::copy_file(kTerrain + "rough-v3.ter", disc / "terrains" / "rough.ter");
    const fs::path out = dir.path / "out";
    fs::create_directories(out);
    std::string transcript;
    ASSERT_EQ(run("--disc '" + disc.string() + "' --write-dir '" + out.string() + "' --log --frames 600", transcript),
              0)
        << transcript;
    // The terrain's dynamic-light texture is on no test disc; the lake has no dynamic light.
    std::vector<std::string> faults = scriptFaults(transcript);
    std::erase(faults, "Could not locate texture: common/lighting/lightFalloffMono");
    EXPECT_EQ(faults, std::vector<std::string>{}) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "above").size(), 1u) << transcript;
    EXPECT_EQ(linesStartingWith(transcript, "below").size(), 1u) << transcript;
    EXPECT_TRUE(matchesGoldenPng(out / "above.png", kTerrain + "lakeAbove.png"));
    EXPECT_TRUE(matchesGoldenPng(out / "below.png", kTerrain + "lakeBelow.png"));
}

} // namespace
