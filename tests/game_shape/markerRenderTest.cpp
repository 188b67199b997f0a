// A path marker on screen: the editor puts it in the scene, where it draws as a green wedge of line
// triangles, and takes it out again. Drawn through a scene graph by the software graphics processor.
#include "shapeTestSupport.h"

#include "../ts/shapeRenderStartUp.h"
#include "GoldenImage.h"
#include "glTestSupport.h"

#include "game/mission/path.h"
#include "gfx/dgl.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sim/sim.h"

#include <cmath>
#include <memory>

using namespace shapetest;

namespace {

constexpr U32 kWidth = 320, kHeight = 240;
constexpr F32 kHalfWidth = 0.5f; // of the camera's near plane, per unit of its distance

// A marker as a client holds it: the scene the client draws searches the client's objects.
class ClientMarker : public Marker {
public:
    ClientMarker() { mNetFlags |= IsGhost; }
};

class MarkerRenderTest : public ShapeTest {
protected:
    void SetUp() override {
        ShapeTest::SetUp();
        rendering.start();
        graph = std::make_unique<SceneGraph>(true);
        graph->setVisibleDistance(100.0f);
        graph->setFogDistance(100.0f);
        graph->addObjectToScene(&root);
        savedClientGraph = gClientSceneGraph;
        gClientSceneGraph = graph.get();
    }
    void TearDown() override {
        gClientSceneGraph = savedClientGraph;
        graph->removeObjectFromScene(&root);
        graph.reset();
        ShapeTest::TearDown();
        rendering.stop();
    }

    std::vector<U8> frame() {
        const MatrixF view = chessScene::camera(eye, target, kWidth, kHeight, kHalfWidth);
        dglLoadMatrix(&view);
        graph->renderScene(0xFFFFFFFF);
        TSShapeInstance::resetRenderState();
        return gltest::shown(kWidth, kHeight);
    }
    // Where a world point lands on the picture (pixels from the top left).
    Point2F project(const Point3F& p) const {
        const MatrixF view = chessScene::lookFrom(eye, target);
        Point3F c;
        view.mulP(p, &c);
        const F32 scale = F32(kWidth) / 2 / kHalfWidth;
        return Point2F(kWidth / 2.0f + c.x / c.y * scale, kHeight / 2.0f - c.z / c.y * scale);
    }
    static bool green(const std::vector<U8>& px, S32 x, S32 y) {
        if (x < 0 || y < 0 || x >= S32(kWidth) || y >= S32(kHeight))
            return false;
        const U8* p = &px[(size_t(y) * kWidth + size_t(x)) * 4];
        return p[1] > 200 && p[0] < 80 && p[2] < 80;
    }
    static U32 greenCount(const std::vector<U8>& px) {
        U32 n = 0;
        for (S32 y = 0; y < S32(kHeight); ++y)
            for (S32 x = 0; x < S32(kWidth); ++x)
                n += green(px, x, y);
        return n;
    }
    static bool greenNear(const std::vector<U8>& px, const Point2F& at, S32 reach = 2) {
        for (S32 dy = -reach; dy <= reach; ++dy)
            for (S32 dx = -reach; dx <= reach; ++dx)
                if (green(px, S32(std::floor(at.x)) + dx, S32(std::floor(at.y)) + dy))
                    return true;
        return false;
    }

    chessScene::ShapeRendering rendering;
    std::unique_ptr<SceneGraph> graph;
    SceneGraph* savedClientGraph = nullptr;
    SceneRoot root;
    Point3F eye = Point3F(0.5f, -4.0f, 3.0f), target = Point3F(0, 0, 0.2f);
};

} // namespace

// Turned a quarter to the left, scaled by 4 and lifted by 0.2: the wedge's corners, tip and the
// middles of its edges are drawn in green where they project, and nothing green lies outside the
// wedge's box on screen. Out of the editor it is gone from the picture.
TEST_F(MarkerRenderTest, TheEditorShowsTheWedgeAndTakesItAway) {
    auto* marker = new ClientMarker;
    MatrixF placed(Point3F(0, 0, F32(M_PI) / 2));
    placed.setPosition(Point3F(0, 0, 0.2f));
    marker->setTransform(placed);
    marker->setScale(Point3F(4, 4, 4));
    ASSERT_TRUE(marker->registerObject());
    Sim::getRootGroup()->addObject(marker);

    // Not in the scene until the editor asks.
    EXPECT_EQ(greenCount(frame()), 0u);

    marker->onEditorEnable();
    const std::vector<U8> px = frame();
    EXPECT_TRUE(matchesGolden("marker_wedge", px, kWidth, kHeight, 2));

    static const Point3F kWedge[4] = {{-1, -1, 0}, {0, 1, 0}, {1, -1, 0}, {0, -0.75f, 0.5f}};
    static const U32 kEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    Point3F world[4];
    F32 left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (U32 i = 0; i < 4; ++i) {
        Point3F local = kWedge[i] * 0.25f;
        local.convolve(marker->getScale());
        placed.mulP(local, &world[i]);
        const Point2F at = project(world[i]);
        EXPECT_TRUE(greenNear(px, at)) << "corner " << i << " at " << at.x << "," << at.y;
        left = std::fmin(left, at.x), right = std::fmax(right, at.x);
        top = std::fmin(top, at.y), bottom = std::fmax(bottom, at.y);
    }
    for (const auto& e : kEdges) {
        const Point2F at = project((world[e[0]] + world[e[1]]) * 0.5f);
        EXPECT_TRUE(greenNear(px, at)) << "edge " << e[0] << "-" << e[1] << " at " << at.x << "," << at.y;
    }
    U32 inside = 0, outside = 0;
    for (S32 y = 0; y < S32(kHeight); ++y)
        for (S32 x = 0; x < S32(kWidth); ++x)
            if (green(px, x, y))
                ++(x + 1 >= left - 1 && x <= right + 1 && y + 1 >= top - 1 && y <= bottom + 1 ? inside : outside);
    EXPECT_GT(inside, 100u);
    EXPECT_EQ(outside, 0u);
    // Lines only: the middle of the floor triangle (0, 2, 1) is not filled.
    const Point2F middle = project((world[0] + world[1] + world[2]) * (1.0f / 3));
    EXPECT_FALSE(greenNear(px, middle, 1));

    marker->onEditorDisable();
    EXPECT_EQ(greenCount(frame()), 0u);
    marker->deleteObject();
}
