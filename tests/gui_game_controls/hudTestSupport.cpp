/*
 * Gives the HUD controls a game to read, held in one static Game. install() resets it and hands
 * GuiHud and Gui callbacks that look up game() at each call, so fields a test changes afterwards
 * take effect at once. Objects passed to the per-object callbacks are cast unchecked to Shape, so
 * they must be Shapes. HudTest installs before each test and uninstalls after it.
 */
#include "hudTestSupport.h"

#include "gui/guiServices.h"
#include "math/mConstants.h"

#include <cmath>

namespace hudtest {

Game& game() {
    static Game g;
    return g;
}

Shape* castRay(const Point3F& start, const Point3F& end, U32 mask) {
    const Point3F d = end - start;
    const F32 len = d.len();
    // A zero-length segment has no direction; leaving here avoids dividing by zero below.
    if (len == 0.0f)
        return nullptr;
    const Point3F dir = d * (1.0f / len);
    Shape* best = nullptr;
    F32 bestT = len;
    for (Shape* s : game().world) {
        if (s->collisionOff > 0 || !(s->getType() & mask))
            continue;
        // Entry of the segment into the sphere.
        const Point3F m = start - s->transform.getPosition();
        const F32 b = mDot(m, dir);
        const F32 c = m.lenSquared() - s->radius * s->radius;
        const F32 disc = b * b - c;
        if (disc < 0.0f)
            continue;
        F32 t = -b - std::sqrt(disc);
        // The entry lies behind the start. From the centre of a sphere of radius 0.5, c is -0.25
        // and t is -0.5, so the hit counts at 0; from 2 units past the centre, c is 3.75 and -1
        // rejects it.
        if (t < 0.0f)
            t = c <= 0.0f ? 0.0f : -1.0f;
        // bestT starts at the segment's length, so spheres entered beyond its end are missed; on a
        // tie the later shape in world wins.
        if (t >= 0.0f && t <= bestT) {
            bestT = t;
            best = s;
        }
    }
    return best;
}

void install() {
    game() = Game();
    GuiHudGame g;
    g.controlObject = []() -> SimObject* { return game().control; };
    g.isFirstPerson = [] { return game().firstPerson; };
    g.controlCameraTransform = [](MatrixF* m) {
        *m = game().camera;
        return game().hasCamera;
    };
    g.controlCameraFov = [](F32* degrees) {
        *degrees = game().fovDegrees;
        return game().hasCamera;
    };
    g.ghosts = [](Vector<SimObject*>* out) {
        for (SimObject* o : game().ghosts)
            out->push_back(o);
    };
    g.damageValue = [](SimObject* o) { return static_cast<Shape*>(o)->damage; };
    g.energyValue = [](SimObject* o) { return static_cast<Shape*>(o)->energy; };
    g.shapeName = [](SimObject* o) { return static_cast<Shape*>(o)->name; };
    g.renderTransform = [](SimObject* o, MatrixF* m) { *m = static_cast<Shape*>(o)->transform; };
    g.renderEyeTransform = [](SimObject* o, MatrixF* m) { *m = static_cast<Shape*>(o)->eye; };
    g.objectMount = [](SimObject* o) -> SimObject* { return static_cast<Shape*>(o)->mount; };
    g.velocity = [](SimObject* o, Point3F* v) { *v = static_cast<Shape*>(o)->velocity; };
    g.disableCollision = [](SimObject* o) { static_cast<Shape*>(o)->collisionOff++; };
    g.enableCollision = [](SimObject* o) { static_cast<Shape*>(o)->collisionOff--; };
    g.castRay = [](const Point3F& start, const Point3F& end, U32 mask) -> SimObject* {
        // Recorded before the cast, so rays that hit nothing are logged too.
        game().rays.push_back({start, end, mask});
        return castRay(start, end, mask);
    };
    GuiHud::setGame(g);
    GuiScene scene;
    scene.visibleDistance = [](F32* d) {
        *d = game().visibleDistance;
        return true;
    };
    Gui::setScene(scene);
}

void uninstall() {
    GuiHud::setGame({});
    Gui::setScene({});
    game() = Game();
}

bool View::processCameraQuery(CameraQuery* q) {
    q->nearPlane = 0.1f;
    q->farPlane = game().visibleDistance;
    q->fov = game().fovDegrees * M_PI_F / 180.0f;
    q->cameraMatrix = game().camera;
    return true;
}

} // namespace hudtest

void HudTest::SetUp() {
    GameControlTest::SetUp();
    hudtest::install();
}

void HudTest::TearDown() {
    hudtest::uninstall();
    GameControlTest::TearDown();
    // Shapes are freed last, after uninstall() has dropped the game's raw pointers to them.
    mShapes.clear();
}

hudtest::Shape* HudTest::shape(U32 typeMask) {
    // Each shape is allocated on its own, so returned pointers survive growth of the vector; the
    // test itself adds the shape to world or ghosts.
    mShapes.push_back(std::make_unique<hudtest::Shape>(typeMask));
    return mShapes.back().get();
}
