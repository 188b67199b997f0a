// The game screen with its board in 3-D as a player meets it: moves made by pointing at the board
// through the scene's camera, and the pieces' ghosts standing on their squares.
#include "discRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

using Lines = std::vector<std::string>;

const std::string kData = std::string(BRASK_TEST_DATA) + "/sampleDisc/";

std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (double v; in >> v;)
        out.push_back(v);
    return out;
}

// Checks every "scene: ghost on SQUARE at TRANSFORM, square TRANSFORM" line from the player's
// first move on (the position set up before the ghosts exist has none): the client's ghost of
// each moved piece stands where its square's transform puts it. Returns how many there were.
int ghostsOnTheirSquares(const std::string& transcript) {
    int ghosts = 0;
    bool played = false;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        played = played || line.rfind("player white ", 0) == 0;
        if (!played || line.rfind("scene: ghost on ", 0) != 0)
            continue;
        ghosts++;
        const size_t at = line.find(" at "), square = line.find(", square ");
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_NE(square, std::string::npos) << line;
        if (at == std::string::npos || square == std::string::npos)
            continue;
        const std::vector<double> ghost = numbers(line.substr(at + 4, square - at - 4));
        const std::vector<double> want = numbers(line.substr(square + 9));
        EXPECT_EQ(ghost.size(), 7u) << line;
        EXPECT_EQ(want.size(), 7u) << line;
        for (size_t i = 0; i < 3 && i < ghost.size() && i < want.size(); i++)
            EXPECT_NEAR(ghost[i], want[i], 1e-4) << line;
    }
    return ghosts;
}

} // namespace

// From 1.e4 d5: exd5, d3 and Nc3, every move by pointing at the 3-D board (the pointer's square found by
// a ray from the camera through the board): each moved piece's ghost stands at its square's
// transform on the client, and each capture takes the piece away.
TEST(SampleDiscScene, MovesByPointerPutTheGhostsOnTheirSquaresAndCapturesTakePiecesAway) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "sceneDisc/main.cs");
    std::string transcript;
    ASSERT_EQ(run(discArgs(dir.path / "disc", dir.path / "flash", "scene-moves.txt", 660), transcript), 0)
        << transcript;
    EXPECT_EQ(after(transcript, "scene "), Lines{"1, view GameTSCtrl, camera Camera"}) << transcript;
    EXPECT_EQ(after(transcript, "under e2's centre: "), Lines{"e2, off the board: []"}) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "player white "), (Lines{"e4d5", "d2d3", "b1c3"})) << transcript;
    EXPECT_EQ(after(transcript, "engine black ").size(), 3u) << transcript;
    const Lines scene = after(transcript, "scene: ");
    auto has = [&](const std::string& line) { return std::find(scene.begin(), scene.end(), line) != scene.end(); };
    for (const char* line : {"P e4 to d5", "taken p on d5", "P d2 to d3", "N b1 to c3"})
        EXPECT_TRUE(has(line)) << line << "\n" << transcript;
    EXPECT_GE(ghostsOnTheirSquares(transcript), 4) << transcript;
}

// A path camera as the client's control object: it flies from behind White along spline knots,
// calls back at the knot it passes, stops at its target halfway to the next and the view draws
// the set from there.
TEST(SampleDiscScene, APathCameraFliesRoundTheSetAndTheViewDrawsItWhereItStops) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "pathCameraDisc/main.cs");
    const fs::path shot = dir.path / "shot.png";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + (dir.path / "flash").string() +
                      "' --frames 600 --shot '" + shot.string() + "'",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(after(transcript, "path camera at knot "), Lines{"1"}) << transcript;
    EXPECT_EQ(after(transcript, "stopped at "), Lines{"11.0625 -4.3125 8"}) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_TRUE(matchesGoldenPng(shot, kData + "pathCamera.png"));
}

// What the 2-D board showed on its squares stands on the 3-D squares: the king in check, the
// picked piece with its free and taking targets, the last move and the square cursor, each mark
// at its square's transform; the labels' middles within a pixel of where the frame shows beside
// their squares, from White's side and turned from Black's; the promotion strip over the view's
// top, clear of the square; the pointer put on the cursor's square; a dragged piece following the
// pointer over the board and going back to its square when let go.
TEST(SampleDiscScene, TheBoardsMarksLabelsCursorAndDragStandOnThe3DSquares) {
    TempDir dir;
    assembleDisc(dir.path / "disc", BRASK_DISC, kData + "sceneMarksDisc/main.cs");
    std::string transcript;
    ASSERT_EQ(run("--disc '" + (dir.path / "disc").string() + "' --log --flash '" + (dir.path / "flash").string() +
                      "' --frames 200",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(between(transcript), readFile(kData + "sceneMarksDisc/expected.txt")) << transcript;
}

// The shipped disc as a player meets it, from its main menu: three moves by pointer at the
// squares' points on the 3-D board (1.e4 c5 2.d4 cxd4 3.Qxd4 at the disc's first level), each
// answered by the engine; both captures take the piece away, and every moved piece's ghost stands
// at its square's transform.
TEST(SampleDiscScene, TheShippedDiscPlaysThreeMovesByPointerOnThe3DBoard) {
    TempDir flash;
    std::string transcript;
    ASSERT_EQ(run(discArgs(BRASK_DISC, flash.path, "scene-disc-moves.txt", 700), transcript), 0) << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "player white "), (Lines{"e2e4", "d2d4", "d1d4"})) << transcript;
    const Lines replies = after(transcript, "engine black ");
    ASSERT_EQ(replies.size(), 3u) << transcript;
    EXPECT_EQ(replies[1], "c5d4") << transcript;
    const Lines scene = after(transcript, "scene: ");
    for (const char* line : {"P e2 to e4", "P d2 to d4", "taken P on d4", "Q d1 to d4", "taken p on d4"})
        EXPECT_NE(std::find(scene.begin(), scene.end(), line), scene.end()) << line << "\n" << transcript;
    EXPECT_GE(ghostsOnTheirSquares(transcript), 5) << transcript;
}
