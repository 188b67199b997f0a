// The HUDs over a real local game: a disc connects to its own server, which gives the client a
// player (then, in a second run, a hover vehicle) as its control object, with a named and damaged
// player standing ahead. Each HUD must draw what it reads of that game; the checks look at the
// pixels each one owns, so the 3-D scene under them may change without failing them.
#include <gtest/gtest.h>

#include "discRun.h"
#include "sdk/vi/VIScreenshot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Colours the HUDs are given, none of which the scene shows.
struct Rgb {
    U8 r, g, b;
};
constexpr Rgb kMagenta{255, 0, 255}, kCyan{0, 255, 255}, kYellow{255, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kGreen{0, 255, 0}, kRed{255, 0, 0};

const char* const kHudScript = R"($GUI::fontCacheDirectory = "fonts";
new GuiControlProfile(GuiDefaultProfile) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; };
function resetCanvas() {}
createCanvas("HUDs");
datablock PlayerData(Hero) { shapeFile = "figure.dts"; maxDamage = 100; };
datablock HoverVehicleData(Skimmer) { shapeFile = "rbox.dts"; mass = 10; dragForce = 0.01; };
new TSStatic(Floor) { shapeName = "rground.dts"; };
new Player(Me) { dataBlock = Hero; position = "0 0 0.1"; };
new Player(Target) { dataBlock = Hero; position = "0 6 0.1"; };
Me.setDamageLevel(25);
Target.setDamageLevel(50);
Target.setShapeName("Target");
// High above the floor: it falls, so it always has a speed.
new HoverVehicle(Ride) { dataBlock = Skimmer; position = "0 -20 30"; };

new GameTSCtrl(View) { extent = "640 480";
    new GuiShapeNameHud(Names) { position = "100 60"; extent = "440 300"; frameColor = "0 0 1 1"; textColor = "1 1 1 1"; };
    new GuiClockHud(Clock) { position = "280 20"; extent = "80 24"; };
    new GuiCrossHairHud(Cross) { position = "280 200"; extent = "80 80"; damageFrameColor = "1 0 1 1"; damageFillColor = "0 1 1 1"; };
    new GuiHealthBarHud(Health) { position = "20 440"; extent = "200 20"; frameColor = "1 0 1 1"; damageFillColor = "1 1 0 1"; };
    new GuiSpeedometerHud(Speed) { position = "500 340"; extent = "100 100"; maxSpeed = 1; length = 40; };
};
Canvas.setContent(View);
Clock.setTime(3725);

function onExit() {}
function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnect(%this) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence) {
    $server = %this;
    %this.setControlObject($control);
    %this.activateGhosting();
}
new GameConnection(Local);
%refused = Local.connectLocal();
echo("connected" @ (%refused $= "" ? "" : ": " @ %refused));
function finish() {
    echo("control: " @ $server.getControlObject().getName());
    quit();
}
schedule(3000, 0, finish);
)";

class Shot {
public:
    bool read(const fs::path& path) { return viReadPng(path.string(), mRgba, mWidth, mHeight); }
    // The picture goes through the video encoder, which shifts colours a little and blurs
    // vertical edges: a pixel matches within a small distance, and the checks keep off the
    // columns next to an edge.
    bool is(int x, int y, Rgb c) const {
        if (x < 0 || y < 0 || U32(x) >= mWidth || U32(y) >= mHeight)
            return false;
        const U8* p = &mRgba[(size_t(y) * mWidth + size_t(x)) * 4];
        return std::abs(p[0] - c.r) <= 16 && std::abs(p[1] - c.g) <= 16 && std::abs(p[2] - c.b) <= 16;
    }
    // Pixels of the colour in the rectangle [x0, x1) x [y0, y1).
    int count(int x0, int y0, int x1, int y1, Rgb c) const {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += is(x, y, c);
        return n;
    }

private:
    std::vector<U8> mRgba;
    U32 mWidth = 0, mHeight = 0;
};

// Runs the disc with the named object as the control object; the last frame is read into `shot`.
void runWithControl(const std::string& control, Shot& shot) {
    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const fs::path disc = temp.path / "disc";
    const fs::path source(BRASK_SOURCE_DIR);
    fs::create_directories(disc / "fonts");
    fs::copy_file(source / "disc/fonts/DejaVu Sans 14 (ansi).uft", disc / "fonts/DejaVu Sans 14 (ansi).uft");
    for (const char* file : {"player/figure.dts", "base.body.png", "rground.dts", "rbox.dts"})
        fs::copy_file(source / "tests/data/game" / file, disc / fs::path(file).filename());
    std::ofstream(disc / "hud.cs") << kHudScript;
    std::ofstream(disc / "main.cs") << "$control = " << control << ";\nexec(\"hud.cs\");\n";
    const fs::path path = temp.path / "last.png";
    std::string out;
    ASSERT_EQ(discRun::run("--disc '" + disc.string() + "' --log --frames 600 --shot '" + path.string() + "'", out), 0)
        << out;
    EXPECT_NE(out.find("connected\n"), std::string::npos) << out;
    EXPECT_NE(out.find("control: " + control + "\n"), std::string::npos) << out;
    for (const std::string& fault : discRun::scriptFaults(out))
        ADD_FAILURE() << fault;
    ASSERT_TRUE(shot.read(path));
}

} // namespace

TEST(HudGameDisc, APlayerUnderControlGetsItsHealthTheTargetsDamageBarTheNameWithItsFrameAndTheClock) {
    Shot shot;
    ASSERT_NO_FATAL_FAILURE(runWithControl("Me", shot));

    // Health bar: 25 of 100 damage (as the ghost gets it, in six bits) leaves about three
    // quarters of 200 pixels filled from the left, inside its outline.
    const int filled = shot.count(20, 450, 220, 451, kYellow);
    EXPECT_GE(filled, 145);
    EXPECT_LE(filled, 155);
    EXPECT_TRUE(shot.is(30, 450, kYellow) && shot.is(160, 441, kYellow) && shot.is(160, 458, kYellow));
    EXPECT_EQ(shot.count(180, 441, 218, 459, kYellow), 0);
    EXPECT_EQ(shot.count(22, 440, 218, 441, kMagenta), 196);
    EXPECT_EQ(shot.count(22, 459, 218, 460, kMagenta), 196);

    // Cross-hair: the ray from the eye meets the target, half damaged: a 50 x 4 outline 32
    // pixels under the centre, filled over trunc(49 x 0.5) = 24 of its inner pixels.
    EXPECT_EQ(shot.count(297, 272, 343, 273, kMagenta), 46);
    EXPECT_EQ(shot.count(322, 275, 343, 276, kMagenta), 21);
    EXPECT_EQ(shot.count(296, 273, 344, 275, kCyan), 24 * 2);
    EXPECT_TRUE(shot.is(296, 273, kCyan) && shot.is(319, 274, kCyan));
    EXPECT_FALSE(shot.is(320, 273, kCyan));

    // Shape names: the frame round the control and the target's name over the middle of the view.
    EXPECT_EQ(shot.count(102, 60, 538, 61, kBlue), 436);
    EXPECT_EQ(shot.count(102, 359, 538, 360, kBlue), 436);
    EXPECT_GT(shot.count(280, 180, 360, 240, kWhite), 40);
    EXPECT_EQ(shot.count(101, 61, 539, 180, kWhite), 0);

    // The clock counts on from 02:05 in its green frame.
    EXPECT_EQ(shot.count(282, 20, 358, 21, kGreen), 76);
    EXPECT_EQ(shot.count(282, 43, 358, 44, kGreen), 76);
    EXPECT_GT(shot.count(281, 21, 359, 43, kGreen), 8);

    // No vehicle is controlled: no needle.
    EXPECT_EQ(shot.count(500, 340, 600, 440, kRed), 0);
}

TEST(HudGameDisc, AVehicleUnderControlTurnsTheSpeedometerNeedle) {
    Shot shot;
    ASSERT_NO_FATAL_FAILURE(runWithControl("Ride", shot));

    // Falling faster than its top speed of 1, the needle lies at the top speed's angle (0
    // degrees): an outline from 5 pixels behind the dial's centre (550, 390) to 40 ahead, 3 each
    // side of it.
    EXPECT_GT(shot.count(546, 386, 591, 395, kRed), 80);
    EXPECT_TRUE(shot.is(570, 387, kRed) && shot.is(570, 393, kRed));
    EXPECT_FALSE(shot.is(570, 390, kRed));
    // Nothing where it points at speed 0 (200 degrees: left and a little down).
    EXPECT_EQ(shot.count(500, 391, 545, 440, kRed), 0);
    // A vehicle is no player: no health bar.
    EXPECT_EQ(shot.count(20, 440, 220, 460, kYellow), 0);
}
