// The object view with the shape layer behind it: a piece from the sample disc drawn in the view,
// its skin, the orbit taken from the shape's bounds, and models that do not load.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "core/res/resManager.h"
#include "gfx/zuvEd.h"
#include "gui/game/guiObjectView.h"
#include "gui/game/shapes/objectViewShapes.h"
#include "sdk/vi/VIScreenshot.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<U8> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 16 x 16 PNG of two colours in 4-pixel checks.
std::vector<U8> checkedPng(const ColorI& a, const ColorI& b) {
    std::vector<U8> rgba(16 * 16 * 4);
    for (U32 y = 0; y < 16; y++)
        for (U32 x = 0; x < 16; x++) {
            const ColorI& c = ((x / 4 + y / 4) & 1) ? b : a;
            U8* p = &rgba[(y * 16 + x) * 4];
            p[0] = c.red, p[1] = c.green, p[2] = c.blue, p[3] = 255;
        }
    char path[] = "/tmp/brask-check-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    close(fd);
    viWritePng(path, rgba.data(), 16, 16);
    std::vector<U8> bytes = readFile(path);
    std::remove(path);
    return bytes;
}

const ColorI kIvory(240, 230, 200), kIvoryDark(210, 190, 150);
const ColorI kRed(220, 30, 30), kBlue(30, 40, 200);

// The colour nearest the middle of the view that is not the backdrop.
bool shows(const std::vector<U8>& shot, U32 w, const ColorI& c, const RectI& area) {
    for (S32 y = area.point.y; y < area.point.y + area.extent.y; y++)
        for (S32 x = area.point.x; x < area.point.x + area.extent.x; x++) {
            const U8* p = gametest::pixel(shot, w, x, y);
            if (std::abs(p[0] - c.red) < 12 && std::abs(p[1] - c.green) < 12 && std::abs(p[2] - c.blue) < 12)
                return true;
        }
    return false;
}

} // namespace

class ObjectViewShapesTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        registerShapeResources();
        TSShapeInstance::init();
        ObjectViewShapes::install();
        const std::string source = BRASK_SOURCE_DIR;
        for (const char* piece : {"pawn", "knight"})
            mDisc.writeFile(std::string("shapes/") + piece + ".dts",
                            readFile(source + "/disc/shapes/" + piece + ".dts"));
        mDisc.writeFile("shapes/skinknight.dts", readFile(source + "/tests/data/gui_game/shapes/skinknight.dts"));
        mDisc.writeFile("shapes/notashape.dts", checkedPng(kRed, kRed));
        for (const char* texture : {"shapes/piece.png", "shapes/piece-box.png"})
            mDisc.writeFile(texture, checkedPng(kIvory, kIvoryDark));
        mDisc.writeFile("shapes/base.piece.png", checkedPng(kRed, kRed));
        mDisc.writeFile("dark.piece.png", checkedPng(kBlue, kBlue));
        mDisc.remount();
        guitest::fake().virtualMs = 5000;
        run(R"(new GuiControl(Root) { profile = Backdrop; extent = "640 480";
                   new GuiObjectView(View) { position = "0 0"; extent = "200 200"; };
               };
               Canvas.setContent(Root);)");
        view = find<GuiObjectView>("View");
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override {
        run("if (isObject(View)) View.delete();");
        ObjectViewShapes::remove();
        GameControlTest::TearDown();
    }
    // A frame of its own: the copy-out of a swap clears colour and depth, as on the console.
    static void freshFrameAt(U32 ms) {
        zuvedSwapBuffers();
        frameAt(ms);
    }
    std::vector<U8> frame(U32 ms) {
        freshFrameAt(ms);
        return guitest::efb(200, 200);
    }
    GuiObjectView* view = nullptr;
};

TEST_F(ObjectViewShapesTest, APieceFromTheDiscShowsInTheView) {
    run(R"(View.setModel("shapes/pawn.dts", ""); View.resetAndStopRotate();)");
    ASSERT_TRUE(view->hasModel());
    Resource<TSShape> shape = ResourceManager->load("shapes/pawn.dts");
    ASSERT_TRUE(bool(shape));
    EXPECT_FLOAT_EQ(view->getOrbitDistance(), 1.85f * shape->radius);
    EXPECT_EQ(view->getOrbitPos(), shape->center);
    const std::vector<U8> shot = frame(5000);
    // The piece's own texture, found in the shape's folder, covers the middle of the view.
    EXPECT_TRUE(shows(shot, 200, kIvory, RectI(80, 80, 40, 40)) || shows(shot, 200, kIvoryDark, RectI(80, 80, 40, 40)));
    EXPECT_TRUE(looksLike("objectViewPawn", 200, 200));
}

TEST_F(ObjectViewShapesTest, TurningShowsThePieceFromAnotherSide) {
    run(R"(View.setModel("shapes/knight.dts", "");)");
    freshFrameAt(5000);
    EXPECT_TRUE(looksLike("objectViewKnight", 200, 200));
    // A quarter turn at 0.5 rad/s takes 3142 ms.
    freshFrameAt(5000 + 3142);
    EXPECT_NEAR(view->getAngle(), -1.571f, 1e-3f);
    EXPECT_TRUE(looksLike("objectViewKnightTurned", 200, 200));
    run("View.resetAndStopRotate();");
    frameAt(20000);
    EXPECT_EQ(view->getAngle(), 0.0f);
}

TEST_F(ObjectViewShapesTest, SkinReplacesOnlyBaseMaterials) {
    struct Case {
        const char* skin;
        ColorI seen;
    };
    // base.piece.png with the skin dark reads dark.piece.png; a skin with no texture keeps the
    // material's own, found in the shape's folder.
    const Case cases[] = {{"dark", kBlue}, {"missing", kRed}, {"", kRed}};
    for (const Case& c : cases) {
        run(std::string("View.setModel(\"shapes/skinknight.dts\", \"") + c.skin + "\"); View.resetAndStopRotate();");
        ASSERT_TRUE(view->hasModel()) << c.skin;
        const std::vector<U8> shot = frame(6000);
        EXPECT_TRUE(shows(shot, 200, c.seen, RectI(60, 60, 80, 80))) << c.skin;
    }
    // The skin belongs to the view's instance: another instance of the shape keeps its material.
    Resource<TSShape> shape = ResourceManager->load("shapes/skinknight.dts");
    ASSERT_TRUE(bool(shape));
    TSShapeInstance other(shape, true);
    EXPECT_STREQ(other.getMaterialList()->getMaterialName(0), "base.piece.png");
    EXPECT_EQ(other.getMaterialList()->getTexture(0), 0u);
}

TEST_F(ObjectViewShapesTest, ModelsThatDoNotLoadLeaveTheViewEmpty) {
    const std::vector<U8> empty = frame(5000);
    for (const char* path : {"shapes/missing.dts", "shapes/notashape.dts", "", "shapes"}) {
        run(std::string("View.setModel(\"shapes/pawn.dts\", \"\"); View.setModel(\"") + path + "\", \"dark\");");
        EXPECT_FALSE(view->hasModel()) << path;
        EXPECT_EQ(frame(5000), empty) << path;
    }
    // A model loaded, then the view put to sleep and woken: the model must be set again.
    run(R"(new GuiControl(Other); View.setModel("shapes/pawn.dts", ""); Canvas.setContent(Other); Canvas.setContent(Root);)");
    EXPECT_FALSE(view->hasModel());
}

// The sample disc's own textures for its pieces (turned parts and boxes), found beside the
// shapes: most of the piece's middle shows colours of those textures (a piece drawn untextured
// would not).
TEST_F(ObjectViewShapesTest, TheDiscTextureCoversItsPieces) {
    const std::string folder = std::string(BRASK_SOURCE_DIR) + "/disc/shapes/";
    std::vector<U8> texels;
    for (const char* name : {"piece.png", "piece-box.png"}) {
        std::vector<U8> one;
        U32 tw = 0, th = 0;
        ASSERT_TRUE(viReadPng(folder + name, one, tw, th)) << name;
        texels.insert(texels.end(), one.begin(), one.end());
        mDisc.writeFile(std::string("shapes/") + name, readFile(folder + name));
    }
    mDisc.remount();
    for (const char* piece : {"shapes/pawn.dts", "shapes/knight.dts"}) {
        run(std::string("View.setModel(\"") + piece + "\", \"\"); View.resetAndStopRotate();");
        ASSERT_TRUE(view->hasModel()) << piece;
        const std::vector<U8> shot = frame(5000);
        int inTexture = 0, total = 0;
        for (S32 y = 90; y < 110; y++)
            for (S32 x = 90; x < 110; x++, total++) {
                const U8* p = gametest::pixel(shot, 200, x, y);
                for (size_t t = 0; t < texels.size(); t += 4)
                    if (std::abs(p[0] - texels[t]) < 8 && std::abs(p[1] - texels[t + 1]) < 8 &&
                        std::abs(p[2] - texels[t + 2]) < 8) {
                        inTexture++;
                        break;
                    }
            }
        EXPECT_GT(inTexture * 2, total) << piece << ": " << inTexture << " of " << total;
    }
}
