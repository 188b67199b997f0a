// The sample disc's game screen in 3-D as its default camera shows it: golden pictures of the start
// position, of 1.e4 e5 and of that position from Black's side with the scene's clock; and, with
// the pieces in flat colours, each piece drawn where the projection of its shape standing at its
// square's transform puts it, computed in Eigen from the shape generator's description.
#include "discRun.h"
#include "sdk/vi/VIScreenshot.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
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
    std::string cleaned = text;
    for (char& c : cleaned)
        if (c == ',' || c == '[' || c == ']')
            c = ' ';
    std::istringstream in(cleaned);
    for (double v; in >> v;)
        out.push_back(v);
    return out;
}

// Runs the shots disc at one stage and compares its last frame with the golden.
void expectStageMatches(const std::string& stage, const std::string& golden) {
    TempDir dir;
    const fs::path disc = dir.path / "disc";
    assembleDisc(disc, BRASK_DISC, kData + "sceneShotsDisc/main.cs");
    std::ofstream(disc / "stage.cs") << "$Shots::stage = \"" << stage << "\";\n";
    const fs::path shot = dir.path / "shot.png";
    std::string transcript;
    ASSERT_EQ(run("--disc '" + disc.string() + "' --log --flash '" + (dir.path / "flash").string() +
                      "' --frames 90 --shot '" + shot.string() + "'",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    EXPECT_EQ(after(transcript, "stage ").size(), 1u) << transcript;
    EXPECT_TRUE(matchesGoldenPng(shot, kData + golden)) << stage;
}

// ---- the reference projection ----

// The text of the bracketed list that follows `key` in a JSON text, brackets included.
std::string listAfter(const std::string& json, const std::string& key, size_t from = 0) {
    const size_t at = json.find("\"" + key + "\"", from);
    if (at == std::string::npos)
        return "";
    const size_t open = json.find('[', at);
    int depth = 0;
    for (size_t i = open; i < json.size(); i++) {
        depth += json[i] == '[' ? 1 : json[i] == ']' ? -1 : 0;
        if (depth == 0)
            return json.substr(open, i + 1 - open);
    }
    return "";
}

using Triangle = std::array<Eigen::Vector3d, 3>;

// The triangles of a piece's shape as its generator describes it: the lathe of its profile and
// its boxes.
std::vector<Triangle> pieceTriangles(const std::string& kind) {
    std::ifstream in(std::string(CHESS_DESCRIPTION_DIR) + "/" + kind + ".json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    std::vector<Triangle> out;
    const std::vector<double> profile = numbers(listAfter(json, "profile"));
    const size_t segAt = json.find("\"segments\"");
    if (profile.size() < 4 || segAt == std::string::npos)
        return out;
    const int segments = std::stoi(json.substr(json.find(':', segAt) + 1));
    auto ring = [&](size_t k, int s) {
        const double a = 2 * M_PI * s / segments;
        return Eigen::Vector3d(profile[2 * k] * std::cos(a), profile[2 * k] * std::sin(a), profile[2 * k + 1]);
    };
    for (size_t k = 0; k + 1 < profile.size() / 2; k++)
        for (int s = 0; s < segments; s++) {
            out.push_back({ring(k, s), ring(k + 1, s), ring(k, s + 1)});
            out.push_back({ring(k + 1, s), ring(k + 1, s + 1), ring(k, s + 1)});
        }
    // Each box once: the smaller detail shares the larger one's.
    for (size_t at = json.find("\"box\""); at != std::string::npos; at = json.find("\"box\"", at + 1)) {
        const std::vector<double> size = numbers(listAfter(json, "size", at));
        const std::vector<double> centre = numbers(listAfter(json, "center", at));
        if (size.size() != 3 || centre.size() != 3)
            continue;
        const Eigen::Vector3d c(centre[0], centre[1], centre[2]), h(size[0] / 2, size[1] / 2, size[2] / 2);
        auto corner = [&](int i) {
            return Eigen::Vector3d(c.x() + (i & 1 ? h.x() : -h.x()), c.y() + (i & 2 ? h.y() : -h.y()),
                                   c.z() + (i & 4 ? h.z() : -h.z()));
        };
        // Two triangles on each of the six faces.
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        for (const auto& f : faces) {
            out.push_back({corner(f[0]), corner(f[1]), corner(f[2])});
            out.push_back({corner(f[0]), corner(f[2]), corner(f[3])});
        }
    }
    return out;
}

// A transform text (position, axis, angle) as a placement. The engine's matrix for an axis and
// angle is the transpose of Eigen's: the same axis turned by the negated angle.
Eigen::Isometry3d transformOf(const std::vector<double>& t) {
    Eigen::Isometry3d m = Eigen::Isometry3d::Identity();
    m.translate(Eigen::Vector3d(t[0], t[1], t[2]));
    m.rotate(Eigen::AngleAxisd(-t[6], Eigen::Vector3d(t[3], t[4], t[5]).normalized()));
    return m;
}

struct View {
    double x, y, w, h, fov;
    Eigen::Isometry3d camera;
    // A world point on the canvas (continuous: pixel i spans [i, i + 1)). The camera looks along
    // its y axis with x to the right and z up; the field of view spans the view's width.
    Eigen::Vector2d project(const Eigen::Vector3d& world) const {
        const Eigen::Vector3d c = camera.inverse() * world;
        const double halfW = std::tan(fov * M_PI / 360), halfH = halfW * h / w;
        return {x + (c.x() / (c.y() * halfW) + 1) * w / 2, y + (1 - c.z() / (c.y() * halfH)) * h / 2};
    }
};

// The centroid of the pixels whose centres the projected triangles cover, with their count.
Eigen::Vector2d coverageCentroid(const std::vector<Triangle>& triangles, const Eigen::Isometry3d& at, const View& view,
                                 int& count) {
    std::vector<char> covered(640 * 480, 0);
    for (const Triangle& t : triangles) {
        const Eigen::Vector2d a = view.project(at * t[0]), b = view.project(at * t[1]), c = view.project(at * t[2]);
        const double area = (b - a).x() * (c - a).y() - (b - a).y() * (c - a).x();
        if (std::fabs(area) < 1e-12)
            continue;
        const int x0 = std::max(0, int(std::floor(std::min({a.x(), b.x(), c.x()}))));
        const int x1 = std::min(639, int(std::ceil(std::max({a.x(), b.x(), c.x()}))));
        const int y0 = std::max(0, int(std::floor(std::min({a.y(), b.y(), c.y()}))));
        const int y1 = std::min(479, int(std::ceil(std::max({a.y(), b.y(), c.y()}))));
        for (int y = y0; y <= y1; y++)
            for (int x = x0; x <= x1; x++) {
                const Eigen::Vector2d p(x + 0.5, y + 0.5);
                auto edge = [&](const Eigen::Vector2d& u, const Eigen::Vector2d& v) {
                    return ((v - u).x() * (p - u).y() - (v - u).y() * (p - u).x()) / area;
                };
                if (edge(a, b) >= 0 && edge(b, c) >= 0 && edge(c, a) >= 0)
                    covered[size_t(y) * 640 + size_t(x)] = 1;
            }
    }
    Eigen::Vector2d sum(0, 0);
    count = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (covered[size_t(y) * 640 + size_t(x)]) {
                sum += Eigen::Vector2d(x + 0.5, y + 0.5);
                count++;
            }
    return count ? Eigen::Vector2d(sum / count) : sum;
}

// The centroid of the pixels where a shot differs from the shot without the piece.
Eigen::Vector2d drawnCentroid(const std::vector<U8>& shot, const std::vector<U8>& empty, int& count) {
    Eigen::Vector2d sum(0, 0);
    count = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const size_t i = (size_t(y) * 640 + size_t(x)) * 4;
            const int d = std::abs(shot[i] - empty[i]) + std::abs(shot[i + 1] - empty[i + 1]) +
                          std::abs(shot[i + 2] - empty[i + 2]);
            if (d > 24) {
                sum += Eigen::Vector2d(x + 0.5, y + 0.5);
                count++;
            }
        }
    return count ? Eigen::Vector2d(sum / count) : sum;
}

// A flat-coloured texture in place of a piece texture of the disc.
void writeFlat(const fs::path& path, U8 r, U8 g, U8 b) {
    std::vector<U8> rgba(64 * 64 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = 255;
    }
    ASSERT_TRUE(viWritePng(path.string(), rgba.data(), 64, 64));
}

// Runs a disc of shots (its entry script from the test data) that keeps its pictures in
// DIR/shots, with the pieces' textures in flat colours when asked.
void runShotsDisc(const std::string& script, bool flat, const TempDir& dir, std::string& transcript) {
    const fs::path disc = dir.path / "disc";
    assembleDisc(disc, BRASK_DISC, kData + script);
    if (flat) {
        for (const char* name : {"piece.png", "piece-box.png"})
            writeFlat(disc / "shapes" / name, 240, 60, 200);
        for (const char* name : {"piece-black.png", "piece-black-box.png"})
            writeFlat(disc / "shapes" / name, 40, 200, 240);
    }
    fs::create_directories(dir.path / "shots");
    ASSERT_EQ(run("--disc '" + disc.string() + "' --log --flash '" + (dir.path / "flash").string() + "' --write-dir '" +
                      (dir.path / "shots").string() + "' --frames 600",
                  transcript),
              0)
        << transcript;
    EXPECT_EQ(scriptFaults(transcript), Lines{}) << transcript;
    ASSERT_EQ(after(transcript, "END").size(), 1u) << transcript;
}

} // namespace

TEST(SampleDiscSceneView, TheStartPositionFromTheDiscsCamera) {
    expectStageMatches("start", "sceneStart.png");
}

TEST(SampleDiscSceneView, AfterE4E5FromTheDiscsCamera) {
    expectStageMatches("e4e5", "sceneE4E5.png");
}

TEST(SampleDiscSceneView, AfterE4E5FromBlacksSide) {
    expectStageMatches("black", "sceneE4E5Black.png");
}

// Each of the 32 pieces alone, in a flat colour on the hidden board: the centroid of its pixels
// lies within 1.5 pixels of the centroid of its shape's triangles, from the generator's
// description, standing at its square's transform and projected through the camera in Eigen.
TEST(SampleDiscSceneView, EachPieceIsDrawnWhereItsSquareProjects) {
    TempDir dir;
    const fs::path shots = dir.path / "shots";
    std::string transcript;
    runShotsDisc("sceneCentroidDisc/main.cs", true, dir, transcript);
    if (HasFatalFailure())
        return;

    const Lines viewLine = after(transcript, "view ");
    const Lines cameraLine = after(transcript, "camera ");
    ASSERT_EQ(viewLine.size(), 1u) << transcript;
    ASSERT_EQ(cameraLine.size(), 1u) << transcript;
    std::vector<double> v = numbers(viewLine[0].substr(0, viewLine[0].find(',')));
    const std::vector<double> fov = numbers(viewLine[0].substr(viewLine[0].find("fov ") + 4));
    const std::vector<double> camera = numbers(cameraLine[0]);
    ASSERT_EQ(v.size(), 4u);
    ASSERT_EQ(fov.size(), 1u);
    ASSERT_EQ(camera.size(), 7u);
    const View view{v[0], v[1], v[2], v[3], fov[0], transformOf(camera)};

    std::vector<U8> empty;
    U32 w = 0, h = 0;
    ASSERT_TRUE(viReadPng((shots / "empty.png").string(), empty, w, h));
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    const std::map<char, std::string> kinds = {{'p', "pawn"}, {'n', "knight"}, {'b', "bishop"},
                                               {'r', "rook"}, {'q', "queen"},  {'k', "king"}};
    std::map<std::string, std::vector<Triangle>> shapes;
    int checked = 0;
    for (const std::string& line : after(transcript, "piece ")) {
        std::istringstream in(line);
        std::string square, letter;
        in >> square >> letter;
        const std::vector<double> t = numbers(line.substr(square.size() + letter.size() + 2));
        ASSERT_EQ(t.size(), 7u) << line;
        const std::string kind = kinds.at(char(std::tolower(letter[0])));
        if (!shapes.count(kind))
            shapes[kind] = pieceTriangles(kind);
        ASSERT_FALSE(shapes[kind].empty()) << kind;
        int want = 0, drawn = 0;
        const Eigen::Vector2d expected = coverageCentroid(shapes[kind], transformOf(t), view, want);
        std::vector<U8> shot;
        ASSERT_TRUE(viReadPng((shots / ("piece-" + square + ".png")).string(), shot, w, h)) << square;
        const Eigen::Vector2d got = drawnCentroid(shot, empty, drawn);
        EXPECT_GT(drawn, 100) << square;
        EXPECT_NEAR(double(drawn), double(want), 0.15 * want) << square;
        EXPECT_LE((got - expected).norm(), 1.5)
            << square << " drawn at " << got.transpose() << ", projected at " << expected.transpose();
        checked++;
    }
    EXPECT_EQ(checked, 32);
}

namespace {

// The shots of the silhouette disc: each white piece alone on e1 through the game's camera, and
// the scene with none, 640 by 480 RGBA.
struct PieceShots {
    std::vector<U8> empty;
    std::map<std::string, std::vector<U8>> piece; // by letter
};

void shootWhitePieces(bool flat, PieceShots& out) {
    TempDir dir;
    const fs::path shots = dir.path / "shots";
    std::string transcript;
    runShotsDisc("silhouetteDisc/main.cs", flat, dir, transcript);
    if (::testing::Test::HasFatalFailure())
        return;
    U32 w = 0, h = 0;
    ASSERT_TRUE(viReadPng((shots / "empty.png").string(), out.empty, w, h));
    ASSERT_EQ(w * h, 640u * 480u);
    for (const std::string& letter : after(transcript, "shot ")) {
        ASSERT_TRUE(viReadPng((shots / ("piece-" + letter + ".png")).string(), out.piece[letter], w, h)) << letter;
        ASSERT_EQ(w * h, 640u * 480u);
    }
    ASSERT_EQ(out.piece.size(), 6u) << transcript;
}

// The pixels where a shot differs from the empty scene.
std::vector<char> maskOf(const std::vector<U8>& shot, const std::vector<U8>& empty) {
    std::vector<char> mask(640 * 480, 0);
    for (size_t p = 0; p < mask.size(); p++) {
        const size_t i = p * 4;
        mask[p] = std::abs(shot[i] - empty[i]) + std::abs(shot[i + 1] - empty[i + 1]) +
                      std::abs(shot[i + 2] - empty[i + 2]) >
                  24;
    }
    return mask;
}

} // namespace

// Each white piece alone on e1, seen through the game screen's camera at 640 by 480: drawn in a
// flat colour, the silhouettes of every two kinds differ in at least a third of the pixels
// either covers (1 - intersection over union of the two masks); drawn in their own material,
// each piece's outline (its pixels within two of the background) is darker than the rest of it
// by at least a fifth, so that the piece's shape shows on the pale squares.
TEST(SampleDiscSceneView, EveryTwoWhitePiecesDifferInSilhouetteAndTheirMaterialShowsTheOutline) {
    PieceShots flat, own;
    shootWhitePieces(true, flat);
    if (HasFatalFailure())
        return;
    std::map<std::string, std::vector<char>> masks;
    for (const auto& [letter, shot] : flat.piece) {
        masks[letter] = maskOf(shot, flat.empty);
        EXPECT_GT(std::count(masks[letter].begin(), masks[letter].end(), 1), 300) << letter;
    }
    for (auto a = masks.begin(); a != masks.end(); ++a)
        for (auto b = std::next(a); b != masks.end(); ++b) {
            size_t both = 0, either = 0;
            for (size_t p = 0; p < a->second.size(); p++) {
                both += a->second[p] && b->second[p];
                either += a->second[p] || b->second[p];
            }
            const double differing = 1.0 - double(both) / double(either);
            RecordProperty(a->first + b->first, std::to_string(differing));
            EXPECT_GE(differing, 1.0 / 3) << a->first << " and " << b->first << " differ in " << differing;
        }

    shootWhitePieces(false, own);
    if (HasFatalFailure())
        return;
    for (const auto& [letter, mask] : masks) {
        const std::vector<U8>& shot = own.piece[letter];
        double outline = 0, inner = 0;
        int outlineCount = 0, innerCount = 0;
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                if (!mask[size_t(y) * 640 + size_t(x)])
                    continue;
                bool edge = false;
                for (int dy = -2; dy <= 2 && !edge; dy++)
                    for (int dx = -2; dx <= 2 && !edge; dx++) {
                        const int u = x + dx, v = y + dy;
                        edge = u < 0 || v < 0 || u >= 640 || v >= 480 || !mask[size_t(v) * 640 + size_t(u)];
                    }
                const size_t i = (size_t(y) * 640 + size_t(x)) * 4;
                const double luma = 0.299 * shot[i] + 0.587 * shot[i + 1] + 0.114 * shot[i + 2];
                (edge ? outline : inner) += luma;
                (edge ? outlineCount : innerCount)++;
            }
        ASSERT_GT(outlineCount, 0) << letter;
        ASSERT_GT(innerCount, 0) << letter;
        const double contrast = 1.0 - (outline / outlineCount) / (inner / innerCount);
        RecordProperty(letter + "Outline", std::to_string(contrast));
        EXPECT_GE(contrast, 0.2) << letter << ": outline darker by " << contrast;
    }
}
