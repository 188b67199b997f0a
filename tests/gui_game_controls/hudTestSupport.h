// A game for the HUDs to read: shapes that carry the type bits of players, vehicles and walls,
// their damage, energy, names and transforms; a control object with its camera; ray casts that
// stop at spheres around the objects whose collision is on. A 3-D view looks along the same
// camera so that names project where the camera sees them.
#pragma once

#include "gameControlTestSupport.h"

#include "gui/game/guiHudGame.h"
#include "gui/guiTSControl.h"
#include "sim/simObject.h"

#include <memory>
#include <string>
#include <vector>

namespace hudtest {

class Shape : public SimObject {
public:
    explicit Shape(U32 typeMask) { mTypeMask = typeMask; }
    F32 damage = 0.0f;
    F32 energy = 0.0f;
    const char* name = nullptr;
    MatrixF transform{true};
    MatrixF eye{true};
    Point3F velocity{0.0f, 0.0f, 0.0f};
    Shape* mount = nullptr;
    // The sphere a ray stops at, around the transform's position.
    F32 radius = 0.5f;
    // Times collision is off; a ray passes through while above 0.
    S32 collisionOff = 0;
    void setPosition(const Point3F& p) {
        transform.setColumn(3, p);
        eye.setColumn(3, p);
    }
};

struct Game {
    Shape* control = nullptr;
    bool firstPerson = true;
    bool hasCamera = true;
    MatrixF camera{true};
    F32 fovDegrees = 90.0f;
    std::vector<SimObject*> ghosts;
    F32 visibleDistance = 100.0f;
    // Each ray cast, with the collision count of every shape at the time.
    struct Ray {
        Point3F start, end;
        U32 mask;
    };
    std::vector<Ray> rays;
    // The shapes rays can meet (ghosts need not be among them, walls need not be ghosts).
    std::vector<Shape*> world;
};
Game& game();
// Installs the game and the client scene's visible distance; a fresh game each time.
void install();
void uninstall();
// The first shape of the world along the segment whose collision is on and whose type meets the
// mask; null when none.
Shape* castRay(const Point3F& start, const Point3F& end, U32 mask);

// A 3-D view on the game's camera, with the game's field of view.
class View : public GuiTSCtrl {
public:
    bool processCameraQuery(CameraQuery* q) override;
};

} // namespace hudtest

class HudTest : public GameControlTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A shape kept by the test.
    hudtest::Shape* shape(U32 typeMask);
    // Sets the virtual clock and draws a frame.
    static void frameAt(U32 ms) { GameControlTest::frameAt(ms); }
    std::vector<std::unique_ptr<hudtest::Shape>> mShapes;
};
