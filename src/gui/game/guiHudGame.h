// What the HUD controls read of the game: the client's control object and its camera, the shapes
// ghosted to the client, and ray casts in the client container. The game layer sits above this
// one and installs the table at start-up. A table nobody installed answers as if there were no
// game connection: no control object, no ghosts, nothing hit.
#pragma once

#include "core/tVector.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "platform/types.h"
#include "scene/objectTypes.h"

class SimObject;

namespace HudObjectTypes {
// What blocks the line of sight to a target or a name.
constexpr U32 LineOfSight = TerrainObjectType | InteriorObjectType | ShapeBaseObjectType;
} // namespace HudObjectTypes

// Objects passed in and out are shapes of the game layer (ShapeBase and its subclasses) unless
// said otherwise. Every hook may be null.
struct GuiHudGame {
    // The control object of the client's game connection; null without a connection or when the
    // connection controls nothing.
    SimObject* (*controlObject)() = nullptr;
    // Whether the connection shows the first-person view.
    bool (*isFirstPerson)() = nullptr;
    // The control camera's transform (position and axes; forward is the second column) and its
    // field of view in degrees; false when there is none.
    bool (*controlCameraTransform)(MatrixF* transform) = nullptr;
    bool (*controlCameraFov)(F32* degrees) = nullptr;
    // The objects ghosted into the connection, any class.
    void (*ghosts)(Vector<SimObject*>* out) = nullptr;

    F32 (*damageValue)(SimObject* shape) = nullptr;
    F32 (*energyValue)(SimObject* shape) = nullptr;
    // The text of the shape's name string; null when it has none.
    const char* (*shapeName)(SimObject* shape) = nullptr;
    void (*renderTransform)(SimObject* shape, MatrixF* transform) = nullptr;
    void (*renderEyeTransform)(SimObject* shape, MatrixF* transform) = nullptr;
    // The object the shape is mounted on, or null.
    SimObject* (*objectMount)(SimObject* shape) = nullptr;
    // A vehicle's velocity.
    void (*velocity)(SimObject* vehicle, Point3F* velocity) = nullptr;

    // Collision of any scene object, turned off around a cast that must not hit it. Calls nest:
    // an object turned off twice is on again after the second enable.
    void (*disableCollision)(SimObject* object) = nullptr;
    void (*enableCollision)(SimObject* object) = nullptr;
    // Casts a ray in the client container against objects whose type mask meets `mask`; the
    // object hit first, or null.
    SimObject* (*castRay)(const Point3F& start, const Point3F& end, U32 mask) = nullptr;
};

namespace GuiHud {

void setGame(const GuiHudGame& game);
const GuiHudGame& game();

// Conveniences over the table: a missing hook answers nothing, zero or false.
SimObject* controlObject();
bool isFirstPerson();
bool controlCameraTransform(MatrixF* transform);
bool controlCameraFov(F32* degrees);
void ghosts(Vector<SimObject*>* out);
F32 damageValue(SimObject* shape);
F32 energyValue(SimObject* shape);
const char* shapeName(SimObject* shape);
// The shape's render transform and its eye's; the identity without a hook.
MatrixF renderTransform(SimObject* shape);
MatrixF renderEyeTransform(SimObject* shape);
SimObject* objectMount(SimObject* shape);
Point3F velocity(SimObject* vehicle);
void disableCollision(SimObject* object);
void enableCollision(SimObject* object);
SimObject* castRay(const Point3F& start, const Point3F& end, U32 mask);
// The client scene graph's visible distance; 0 without one.
F32 visibleDistance();

} // namespace GuiHud
