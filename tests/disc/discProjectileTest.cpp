// A projectile fired by a disc's script over the generated rough terrain, drawn through the game
// view: in flight with its trail and the light it throws on the ground, then its own explosion
// where it strikes. Two runs side by side give the same pictures, byte for byte.
#include "discRun.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace discRun;

namespace {

const std::string kData = std::string(BRASK_TEST_DATA);

// The disc: its script and textures, the lake disc's terrain materials, the generated terrain and
// the generated bolt shape with its texture.
void assemble(const fs::path& disc) {
    fs::copy(kData + "/game/projectileDisc", disc, fs::copy_options::recursive);
    fs::create_directories(disc / "terrains");
    fs::copy(kData + "/terrain/lakeDisc/terrains", disc / "terrains", fs::copy_options::recursive);
    fs::copy_file(kData + "/terrain/rough-v3.ter", disc / "terrains" / "rough.ter");
    fs::copy_file(kData + "/game/sbolt.dts", disc / "sbolt.dts");
    fs::copy_file(kData + "/game/base.body.png", disc / "base.body.png");
}

struct Outcome {
    int status = -1;
    std::string transcript;
};

Outcome play(const fs::path& disc, const fs::path& out) {
    fs::create_directories(out);
    Outcome r;
    r.status =
        run("--disc '" + disc.string() + "' --write-dir '" + out.string() + "' --log --frames 1200", r.transcript);
    return r;
}

TEST(ProjectileDisc, InFlightWithTrailAndLightAndItsExplosionMatchTheirPicturesOnEveryRun) {
    TempDir dir;
    const fs::path disc = dir.path / "disc";
    assemble(disc);
    auto first = std::async(std::launch::async, [&] { return play(disc, dir.path / "out1"); });
    auto second = std::async(std::launch::async, [&] { return play(disc, dir.path / "out2"); });
    const Outcome a = first.get(), b = second.get();
    for (const Outcome* r : {&a, &b}) {
        ASSERT_EQ(r->status, 0) << r->transcript;
        EXPECT_EQ(scriptFaults(r->transcript), std::vector<std::string>{}) << r->transcript;
        // Fired, shot in flight, exploded on the ground, shot again.
        const std::vector<std::string> steps = {"fired", "flight", "explode", "burst", "end"};
        std::vector<std::string> seen;
        for (const std::string& line : linesStartingWith(r->transcript, ""))
            for (const std::string& step : steps)
                if (line == step)
                    seen.push_back(line);
        EXPECT_EQ(seen, steps) << r->transcript;
    }
    for (const char* shot : {"flight.png", "burst.png"}) {
        SCOPED_TRACE(shot);
        EXPECT_EQ(readFile(dir.path / "out1" / shot), readFile(dir.path / "out2" / shot));
    }
    EXPECT_TRUE(matchesGoldenPng(dir.path / "out1" / "flight.png", kData + "/game/projectileInFlight.png"));
    EXPECT_TRUE(matchesGoldenPng(dir.path / "out1" / "burst.png", kData + "/game/projectileExplosion.png"));
}

} // namespace
