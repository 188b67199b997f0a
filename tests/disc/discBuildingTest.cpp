// The generated building placed by a disc's mission and drawn through the game view, from outside
// and from inside its first room, then deleted by its own scheduled call while in view; its
// methods handed objects that are not buildings.
#include "discRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

const std::string kData = std::string(BRASK_TEST_DATA) + "/interior_draw/";

TEST(BuildingDisc, ThePlacedBuildingFromOutsideAndFromItsFirstRoomMatchesItsPictures) {
    TempDir dir;
    const fs::path disc = dir.path / "disc";
    fs::copy(kData + "disc", disc, fs::copy_options::recursive);
    std::vector<std::string> shots[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path out = dir.path / ("out" + std::to_string(run));
        fs::create_directories(out);
        std::string transcript;
        ASSERT_EQ(discRun::run("--disc '" + disc.string() + "' --write-dir '" + out.string() + "' --log --frames 600",
                               transcript),
                  0)
            << transcript;
        // The shared lighting textures are on no test disc.
        std::vector<std::string> faults = scriptFaults(transcript);
        std::erase_if(faults, [](const std::string& line) {
            return line.rfind("Could not locate texture: common/lighting/", 0) == 0;
        });
        EXPECT_EQ(faults, std::vector<std::string>{}) << transcript;
        // Objects that are not buildings are refused by name.
        EXPECT_NE(transcript.find("main.cs (30): InteriorInstance::setAlarmMode - called without an object."),
                  std::string::npos)
            << transcript;
        EXPECT_NE(transcript.find("main.cs (31): InteriorInstance::getNumDetailLevels - called without an object."),
                  std::string::npos)
            << transcript;
        EXPECT_EQ(after(transcript, "levels "), std::vector<std::string>{"2"}) << transcript;
        EXPECT_EQ(linesStartingWith(transcript, "outside").size(), 1u) << transcript;
        EXPECT_EQ(linesStartingWith(transcript, "inside").size(), 1u) << transcript;
        EXPECT_EQ(after(transcript, "falling "), std::vector<std::string>{"House"}) << transcript;
        EXPECT_EQ(after(transcript, "gone "), std::vector<std::string>{"0"}) << transcript;
        EXPECT_TRUE(matchesGoldenPng(out / "outside.png", kData + "buildingOutside.png"));
        EXPECT_TRUE(matchesGoldenPng(out / "inside.png", kData + "buildingInside.png"));
        shots[run] = {readFile(out / "outside.png"), readFile(out / "inside.png"), readFile(out / "gone.png")};
    }
    EXPECT_EQ(shots[0], shots[1]) << "the same disc draws the same pictures";
}

} // namespace
