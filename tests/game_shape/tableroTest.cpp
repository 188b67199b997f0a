// The chess board's square transforms (a small dummy shape, and the sample disc's generated board
// against its generator's description composed in Eigen) and the pieces' datablock.
#include "shapeTestSupport.h"

#include "collision/clippedPolyList.h"
#include "core/res/resManager.h"
#include "game/shapes/tablero.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"
#include "ts/tsShape.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

using namespace shapetest;

namespace {

// Takes an expression, not a statement, and answers with the last line logged; a marker text
// stands for no output at all.
std::string one(const std::string& script) {
    const std::vector<std::string> lines = eval("echo(" + script + ");");
    return lines.empty() ? std::string("<nothing>") : lines.back();
}

// Seven numbers of a transform text.
std::vector<F32> numbers(const std::string& text) {
    // Reading stops at the first thing that is not a number, and an empty text gives an empty
    // list. Callers therefore check for seven entries before they index.
    std::vector<F32> out;
    std::istringstream in(text);
    F32 v;
    while (in >> v)
        out.push_back(v);
    return out;
}

// The rotation that an axis-angle names, as the engine builds it.
Eigen::Matrix3f rotationOf(const std::vector<F32>& t) {
    // Entries 3 to 5 are the axis and entry 6 is the angle in radians; the first three, the
    // position, are not used.
    Eigen::Vector3f axis(t[3], t[4], t[5]);
    return Eigen::AngleAxisf(t[6], axis.normalized()).toRotationMatrix();
}

void remount(const char* folder) {
    // The old manager goes before another folder is mounted. The new one knows no file types yet,
    // so the shape reader has to be registered again, or .dts files would not load.
    if (ResourceManager)
        ResManager::destroy();
    ASSERT_TRUE(DVDHostMount(folder));
    ResManager::create();
    ResourceManager->registerExtension(".dts", constructTSShape);
}

class TableroTest : public ShapeTest {
protected:
    void SetUp() override {
        ShapeTest::SetUp();
        // The board is turned by a zero angle, so in the tests that leave it there just its
        // position adds to a node's.
        eval("datablock TableroData(Board) { shapeFile = \"sbody.dts\"; tableroDummy = \"tdummy.dts\"; };"
             "new Tablero(B) { dataBlock = Board; };"
             "B.setTransform(\"10 20 0 0 0 1 0\");");
        board = dynamic_cast<Tablero*>(Sim::findObject("B"));
        ASSERT_NE(board, nullptr);
    }
    Tablero* board = nullptr;
};

} // namespace

// The node e-4 lies at (1.5, 0.5, 0) and A-1 at (-3.5, -3.5, 0) in the dummy shape; the board
// stands at (10, 20, 0).
TEST_F(TableroTest, SquareTexts) {
    // e4 is 10 + 1.5 = 11.5 and 20 + 0.5 = 20.5; a1 is 10 - 3.5 = 6.5 and 20 - 3.5 = 16.5. Letter
    // case and anything after the second character are ignored, so "e4+" still names e4, but "e-4"
    // has a hyphen where the rank belongs and gives nothing.
    const struct {
        const char* square;
        const char* expect;
    } cases[] = {
        {"e4", "11.5 20.5 0 1 0 0 0"},
        {"E4", "11.5 20.5 0 1 0 0 0"},
        {"e4+", "11.5 20.5 0 1 0 0 0"},
        {"a1", "6.5 16.5 0 1 0 0 0"},
        {"h8", ""},
        {"e", ""},
        {"", ""},
        {"e-4", ""},
    };
    // Each square is asked for directly and through script. The brackets keep an empty answer
    // recognisable in the echoed line.
    for (const auto& c : cases) {
        EXPECT_EQ(board->getCasillaTransform(c.square), c.expect) << c.square;
        EXPECT_EQ(one(std::string("\"[\" @ B.getCasillaTransform(\"") + c.square + "\") @ \"]\""),
                  std::string("[") + c.expect + "]")
            << c.square;
    }
}

// The board's own rotation and scale do not reach the squares: only its position does.
TEST_F(TableroTest, BoardRotationAndScaleAreNotAppliedToSquares_KeptAsSpecified) {
    // If the doubling reached the squares, e4 would land at 13 21 (10 + 2 × 1.5, 20 + 2 × 0.5)
    // even before any turn.
    eval("B.setTransform(\"10 20 0 0 0 1 1.5708\"); B.setScale(\"2 2 2\");");
    EXPECT_EQ(one("B.getCasillaTransform(\"e4\")"), "11.5 20.5 0 1 0 0 0");
    EXPECT_EQ(one("B.getDummyTransform(\"turned\")"), board->GetDummyTransform("turned"));
    // Had the board's quarter turn been added to the node's, the angle could not stay at 1.5708.
    const std::vector<F32> turned = numbers(board->GetDummyTransform("turned"));
    ASSERT_EQ(turned.size(), 7u);
    // The node's own quarter turn about z, not combined with the board's.
    EXPECT_NEAR(turned[6], 1.5708f, 1e-3f);
}

// Any node of the dummy shape answers, with its composed transform in the shape; a zero angle
// gives the axis (1, 0, 0).
TEST_F(TableroTest, DummyTransformOfAnyNodeAgreesWithEigen) {
    EXPECT_EQ(board->GetDummyTransform("dummy"), "10 20 0 1 0 0 0");
    EXPECT_EQ(board->GetDummyTransform("DUMMY"), "10 20 0 1 0 0 0");
    EXPECT_EQ(board->GetDummyTransform("nowhere"), "");
    // This call takes the node's own name with its hyphen, whereas the square lookup takes "e4"
    // for the same node.
    EXPECT_EQ(one("B.getDummyTransform(\"e-4\")"), "11.5 20.5 0 1 0 0 0");

    // turned: (0, 0, 2), a quarter turn about z (stored as the quaternion (0, 0, sin 45, cos 45));
    // tip: (1, 0, 0) below it. The engine's matrices rotate by the conjugate of Eigen's convention.
    const Eigen::Quaternionf q(std::cos(F32(M_PI) / 4), 0, 0, std::sin(F32(M_PI) / 4));
    Eigen::Affine3f turned = Eigen::Affine3f::Identity();
    // Eigen applies the later call to a point first, so a point is turned and then lifted, as a
    // node's rotation and translation are meant.
    turned.translate(Eigen::Vector3f(0, 0, 2));
    turned.rotate(q.conjugate());
    // The conjugate turns by -90 degrees, which takes (1, 0, 0) to (0, -1, 0); with the lift of 2,
    // tip lies at (0, -1, 2) in the shape and at (10, 19, 2) in the world.
    Eigen::Affine3f tip = turned * Eigen::Translation3f(1, 0, 0);
    const Eigen::Vector3f at(10, 20, 0);
    for (const auto& [name, node] : {std::pair<const char*, Eigen::Affine3f>{"turned", turned}, {"tip", tip}}) {
        const std::vector<F32> t = numbers(board->GetDummyTransform(name));
        ASSERT_EQ(t.size(), 7u) << name;
        const Eigen::Vector3f pos = at + node.translation();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t[U32(i)], pos[i], 1e-3f) << name << " " << i;
        // Undoes the conjugate for the comparison: the text names the turn in the opposite sense
        // to the Eigen matrix.
        const Eigen::Matrix3f expect = node.rotation().transpose();
        // isApprox measures the difference against the size of the whole matrix, not entry by
        // entry.
        EXPECT_TRUE(rotationOf(t).isApprox(expect, 1e-3f)) << name << "\n" << rotationOf(t) << "\n" << expect;
    }
}

TEST_F(TableroTest, TableroDummyStartsEmpty_Deviation) {
    TableroData data;
    // The default must be an empty text and not a null pointer, as the comparison below reads
    // through it.
    ASSERT_NE(data.tableroDummy, nullptr);
    EXPECT_STREQ(data.tableroDummy, "");
    char error[256] = "";
    EXPECT_FALSE(data.preload(true, error));
    EXPECT_STREQ(error, "ShapeBaseData: Couldn't load shape \"\"");
}

TEST_F(TableroTest, MissingDummyShapeFailsTheBoardDatablock) {
    eval("datablock TableroData(Broken) { shapeFile = \"sbody.dts\"; tableroDummy = \"nothere.dts\"; };");
    // A datablock that fails to preload is deleted again, so its name finds nothing.
    EXPECT_EQ(Sim::findObject("Broken"), nullptr);
    EXPECT_TRUE(logHas("ShapeBaseData: Couldn't load shape \"nothere.dts\""));
    // The board's own shape does not decide.
    eval("datablock TableroData(Bare) { shapeFile = \"nothere.dts\"; tableroDummy = \"tdummy.dts\"; };");
    EXPECT_NE(Sim::findObject("Bare"), nullptr);
}

TEST_F(TableroTest, PieceWithoutItsShapeIsAcceptedWithAWarning_Deviation) {
    // The search for "Whole" at the end covers everything since this clear, including the output
    // of the first script.
    log().clear();
    const std::vector<std::string> out = eval("datablock PiezaData(Ghostly) { shapeFile = \"missing-piece.dts\"; };"
                                              "$p = new Pieza() { dataBlock = Ghostly; };"
                                              "echo(isObject(Ghostly) SPC isObject($p));");
    EXPECT_EQ(out.back(), "1 1");
    bool warned = false;
    // Both names must be in the same line, so that the warning tells which datablock lacks which
    // file.
    for (const std::string& line : out)
        warned |= line.find("missing-piece.dts") != std::string::npos && line.find("Ghostly") != std::string::npos;
    EXPECT_TRUE(warned);
    eval("datablock PiezaData(Whole) { shapeFile = \"scap.dts\"; };");
    // A piece whose shape loads must leave no line naming it.
    EXPECT_FALSE(logHas("Whole"));
}

TEST_F(TableroTest, WrongObjectsAndNamesGiveEmptyTexts) {
    const std::vector<std::string> out = eval("$p = new Pieza() { dataBlock = Board; };"
                                              "echo(\"[\" @ Board.getCasillaTransform(\"e4\") @ \"]\");"
                                              "echo(\"[\" @ B.getDummyTransform(\"\") @ \"]\");");
    // The refused piece logs lines of its own, so the answers are counted from the end. The size
    // check also keeps the unsigned subtraction below from wrapping.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], "[]");
    EXPECT_EQ(out.back(), "[]");
    // A board whose datablock was deleted answers nothing.
    EXPECT_EQ(one("B.getCasillaTransform(\"e4\")"), "11.5 20.5 0 1 0 0 0");
    // The same question was answered just above, so the empty text afterwards is due to the
    // missing datablock. The board object itself is still there to be asked.
    eval("Board.delete();");
    EXPECT_EQ(one("\"[\" @ B.getCasillaTransform(\"e4\") @ \"]\""), "[]");
}

// The sample disc's generated board: every square's text at a world offset against the nodes of
// the generator's description, composed in Eigen.
TEST(GeneratedBoard, AllSquaresAgreeWithTheGeneratorsDescription) {
    // A plain test without the fixture, so it starts and shuts down the simulation and changes the
    // mounted folder itself.
    startUp();
    std::ifstream in(CHESS_DESCRIPTION_DIR "/board.json");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    const size_t nodesAt = json.find("\"nodes\"");
    ASSERT_NE(nodesAt, std::string::npos);
    // Cutting the text at the materials keeps their objects from being taken for nodes. If that
    // key were absent, the rest of the file would be searched.
    const size_t nodesEnd = json.find("\"materials\"", nodesAt);
    const std::string nodes = json.substr(nodesAt, nodesEnd - nodesAt);

    struct Node {
        std::string name;
        int parent;
        Eigen::Affine3f local;
    };
    std::vector<Node> list;
    // Matches an object with no braces inside it, so the nodes in the description have to stay
    // flat.
    const std::regex object(R"re(\{([^{}]*)\})re");
    const std::regex name(R"re("name":\s*"([^"]*)")re"), parent(R"re("parent":\s*(-?\d+))re");
    const std::regex vec(R"re("(t|r)":\s*\[([^\]]*)\])re");
    for (auto it = std::sregex_iterator(nodes.begin(), nodes.end(), object); it != std::sregex_iterator(); ++it) {
        const std::string body = (*it)[1];
        std::smatch m;
        // A node that gives no translation or rotation keeps the identity for it; a parent of -1
        // marks a root.
        Node n{"", -1, Eigen::Affine3f::Identity()};
        ASSERT_TRUE(std::regex_search(body, m, name));
        n.name = m[1];
        ASSERT_TRUE(std::regex_search(body, m, parent));
        n.parent = std::stoi(m[1]);
        Eigen::Vector3f t(0, 0, 0);
        Eigen::Quaternionf r = Eigen::Quaternionf::Identity();
        for (auto v = std::sregex_iterator(body.begin(), body.end(), vec); v != std::sregex_iterator(); ++v) {
            std::string values = (*v)[2];
            // Commas would stop the number reader after the first value.
            std::replace(values.begin(), values.end(), ',', ' ');
            const std::vector<F32> f = numbers(values);
            // The list's key and length decide its use: three numbers under "t" are a translation,
            // and four are a quaternion. The file stores x, y, z, w while Eigen's constructor
            // takes w first, hence the index order 3, 0, 1, 2.
            if ((*v)[1] == "t" && f.size() == 3)
                t = Eigen::Vector3f(f[0], f[1], f[2]);
            else if (f.size() == 4)
                r = Eigen::Quaternionf(f[3], f[0], f[1], f[2]).normalized();
        }
        n.local.translate(t);
        n.local.rotate(r.conjugate());
        list.push_back(n);
    }
    // The 64 squares and one further node.
    ASSERT_EQ(list.size(), 65u);

    Sim::init();
    remount(BRASK_SOURCE_DIR "/disc");
    eval("datablock TableroData(Real) { shapeFile = \"shapes/board.dts\"; tableroDummy = \"shapes/board.dts\"; };"
         "new Tablero(R) { dataBlock = Real; };"
         "R.setTransform(\"-12.25 40.5 3 0 0 1 0.3\");");
    Tablero* board = dynamic_cast<Tablero*>(Sim::findObject("R"));
    ASSERT_NE(board, nullptr);
    // The board is also turned by 0.3, which must not show in the squares, so its position alone
    // is used here.
    const Eigen::Vector3f at(-12.25f, 40.5f, 3);
    U32 squares = 0;
    for (const Node& n : list) {
        // Squares are the nodes named like "e-4": three characters with a hyphen in the middle.
        // Other nodes are passed over.
        if (n.name.size() != 3 || n.name[1] != '-')
            continue;
        Eigen::Affine3f world = n.local;
        // Climbs to the root, putting each parent's transform in front, so the result leads from
        // the node to the shape's space.
        for (int p = n.parent; p >= 0; p = list[U32(p)].parent)
            world = list[U32(p)].local * world;
        const std::string square = std::string(1, n.name[0]) + n.name[2];
        const std::string got = one("R.getCasillaTransform(\"" + square + "\")");
        const std::vector<F32> t = numbers(got);
        ASSERT_EQ(t.size(), 7u) << square << ": " << got;
        const Eigen::Vector3f pos = at + world.translation();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t[U32(i)], pos[i], 1e-5f) << square;
        EXPECT_TRUE(rotationOf(t).isApprox(Eigen::Matrix3f(world.rotation().transpose()), 1e-5f)) << square;
        ++squares;
    }
    // Without this count the test would pass even if the name filter let nothing through.
    EXPECT_EQ(squares, 64u);
    // The simulation goes down before the manager that loaded its shapes is destroyed. The test
    // folder is then mounted again, since startUp does not do so a second time.
    Sim::shutdown();
    remount(BRASK_TEST_DATA "/game");
}

// The sample disc's generated board has a collision detail: the slab under the squares. Its
// polygons (what the pieces' shadows are laid on) have their top at the playing surface, over the
// whole board with its frame, and nothing above it.
TEST(GeneratedBoard, HasACollisionDetailForShadowsToFallOn) {
    startUp();
    Sim::init();
    remount(BRASK_SOURCE_DIR "/disc");
    eval("datablock TableroData(Solid) { shapeFile = \"shapes/board.dts\"; tableroDummy = \"shapes/board.dts\"; };"
         "new Tablero(S) { dataBlock = Solid; };"
         "S.setTransform(\"2 3 1 0 0 1 0\");");
    Tablero* board = dynamic_cast<Tablero*>(Sim::findObject("S"));
    ASSERT_NE(board, nullptr);
    ASSERT_NE(board->getDataBlock(), nullptr);
    EXPECT_EQ(board->getDataBlock()->collisionDetails.size(), 1u);
    ClippedPolyList list;
    // The box and the sphere both hold the whole board, which spans -2.4 to 6.4 in x and -1.4 to
    // 7.4 in y, so the query cannot cut off an edge.
    const Box3F around(Point3F(-10, -10, -10), Point3F(10, 10, 10));
    EXPECT_TRUE(board->buildPolyList(&list, around, SphereF(Point3F(2, 3, 1), 20)));
    // Starts inside out, so the first vertex sets both corners.
    Box3F extent(Point3F(1e9f, 1e9f, 1e9f), Point3F(-1e9f, -1e9f, -1e9f));
    for (const ClippedPolyList::Vertex& v : list.vertexList) {
        extent.min.setMin(v.point);
        extent.max.setMax(v.point);
    }
    EXPECT_FALSE(list.polyList.empty());
    // The board stands at height 1, so the top of the slab lies at height 0 of the shape, level
    // with the squares.
    EXPECT_NEAR(extent.max.z, 1.0f, 1e-4f);
    // Half the width with the frame is 4.4, making the slab 8.8 on a side and centred on the
    // board's position.
    EXPECT_NEAR(extent.min.x, 2 - 4.4f, 1e-4f);
    EXPECT_NEAR(extent.max.x, 2 + 4.4f, 1e-4f);
    EXPECT_NEAR(extent.min.y, 3 - 4.4f, 1e-4f);
    EXPECT_NEAR(extent.max.y, 3 + 4.4f, 1e-4f);
    Sim::shutdown();
    remount(BRASK_TEST_DATA "/game");
}
