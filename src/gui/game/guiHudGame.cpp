/*
 * Holds the one table of game hooks and wraps each hook in a function that supplies a fallback
 * when it is null. HUD controls call these wrappers and need no null checks on the hooks
 * themselves. The visible distance is the exception: it comes from the GUI's scene services, not
 * from this table.
 */
#include "gui/game/guiHudGame.h"

#include "gui/guiServices.h"

namespace {
GuiHudGame gGame;
} // namespace

namespace GuiHud {

void setGame(const GuiHudGame& game) {
    // The table is copied whole, so the caller's need not outlive the call, and a hook left null
    // in the new table switches the earlier one off.
    gGame = game;
}

const GuiHudGame& game() {
    return gGame;
}

SimObject* controlObject() {
    return gGame.controlObject ? gGame.controlObject() : nullptr;
}

bool isFirstPerson() {
    return gGame.isFirstPerson && gGame.isFirstPerson();
}

bool controlCameraTransform(MatrixF* transform) {
    // Without a hook the caller's matrix is untouched, so the result must be checked before using
    // it.
    return gGame.controlCameraTransform && gGame.controlCameraTransform(transform);
}

bool controlCameraFov(F32* degrees) {
    return gGame.controlCameraFov && gGame.controlCameraFov(degrees);
}

void ghosts(Vector<SimObject*>* out) {
    // Clearing first means that without a hook the caller gets an empty list, not its old entries.
    out->clear();
    if (gGame.ghosts)
        gGame.ghosts(out);
}

F32 damageValue(SimObject* shape) {
    // Zero damage reads as full health in callers that compute 1 - damage, whereas the zero energy
    // fallback reads as empty.
    return gGame.damageValue ? gGame.damageValue(shape) : 0.0f;
}

F32 energyValue(SimObject* shape) {
    return gGame.energyValue ? gGame.energyValue(shape) : 0.0f;
}

const char* shapeName(SimObject* shape) {
    return gGame.shapeName ? gGame.shapeName(shape) : nullptr;
}

MatrixF renderTransform(SimObject* shape) {
    // Starting from the identity gives the caller a usable matrix even without a hook.
    MatrixF m(true);
    if (gGame.renderTransform)
        gGame.renderTransform(shape, &m);
    return m;
}

MatrixF renderEyeTransform(SimObject* shape) {
    MatrixF m(true);
    if (gGame.renderEyeTransform)
        gGame.renderEyeTransform(shape, &m);
    return m;
}

SimObject* objectMount(SimObject* shape) {
    return gGame.objectMount ? gGame.objectMount(shape) : nullptr;
}

Point3F velocity(SimObject* vehicle) {
    Point3F v(0.0f, 0.0f, 0.0f);
    if (gGame.velocity)
        gGame.velocity(vehicle, &v);
    return v;
}

void disableCollision(SimObject* object) {
    if (gGame.disableCollision)
        gGame.disableCollision(object);
}

void enableCollision(SimObject* object) {
    if (gGame.enableCollision)
        gGame.enableCollision(object);
}

SimObject* castRay(const Point3F& start, const Point3F& end, U32 mask) {
    return gGame.castRay ? gGame.castRay(start, end, mask) : nullptr;
}

F32 visibleDistance() {
    const GuiScene& scene = Gui::scene();
    F32 d = 0.0f;
    if (!scene.visibleDistance || !scene.visibleDistance(&d))
        return 0.0f;
    return d;
}

} // namespace GuiHud
