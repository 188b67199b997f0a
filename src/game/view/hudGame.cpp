/*
 * Answers the HUD's questions about the game through small functions gathered in one table. Each
 * looks up the server connection, casts a plain SimObject, or asks the client's container or scene
 * graph, and falls back to null, false, zero or an untouched output when there is nothing to ask.
 * No answer is cached, so a changed connection or control object shows at the next call.
 */
#include "game/view/hudGame.h"

#include "collision/collision.h"
#include "game/connection/gameConnection.h"
#include "game/shapes/shapeBase.h"
#include "gui/game/guiHudGame.h"
#include "gui/guiServices.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"

namespace {

// Null both when there is no connection and when it is not a game connection.
GameConnection* serverConnection() {
    return dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
}

ShapeBase* shapeOf(SimObject* object) {
    return dynamic_cast<ShapeBase*>(object);
}

SimObject* controlObject() {
    GameConnection* con = serverConnection();
    return con ? con->getControlObject() : nullptr;
}

bool isFirstPerson() {
    GameConnection* con = serverConnection();
    return con && con->isFirstPerson();
}

bool controlCameraTransform(MatrixF* transform) {
    GameConnection* con = serverConnection();
    // A step of 0 reads the camera without moving its blend on, unlike the 3-D view's own query.
    return con && con->getControlCameraTransform(0.0f, transform);
}

bool controlCameraFov(F32* degrees) {
    GameConnection* con = serverConnection();
    return con && con->getControlCameraFov(degrees);
}

// Appends to the list without emptying it first.
void ghosts(Vector<SimObject*>* out) {
    GameConnection* con = serverConnection();
    if (!con)
        return;
    for (SimObject* object : *con)
        out->push_back(object);
}

F32 damageValue(SimObject* object) {
    ShapeBase* shape = shapeOf(object);
    return shape ? shape->getDamageValue() : 0.0f;
}

F32 energyValue(SimObject* object) {
    ShapeBase* shape = shapeOf(object);
    return shape ? shape->getEnergyValue() : 0.0f;
}

const char* shapeName(SimObject* object) {
    ShapeBase* shape = shapeOf(object);
    return shape ? shape->getShapeName() : nullptr;
}

// Leaves the output as it was when the object is not a ShapeBase, so the caller should set it
// beforehand; the eye transform below works the same way.
void renderTransform(SimObject* object, MatrixF* transform) {
    if (ShapeBase* shape = shapeOf(object))
        *transform = shape->getRenderTransform();
}

void renderEyeTransform(SimObject* object, MatrixF* transform) {
    if (ShapeBase* shape = shapeOf(object))
        shape->getRenderEyeTransform(transform);
}

SimObject* objectMount(SimObject* object) {
    ShapeBase* shape = shapeOf(object);
    return shape ? shape->getObjectMount() : nullptr;
}

void velocity(SimObject* object, Point3F* velocity) {
    // Any SceneObject will do here, not only shapes.
    if (auto* scene = dynamic_cast<SceneObject*>(object))
        *velocity = scene->getVelocity();
}

// Whoever calls this has to call enableCollision() on the same object afterwards.
void disableCollision(SimObject* object) {
    if (auto* scene = dynamic_cast<SceneObject*>(object))
        scene->disableCollision();
}

void enableCollision(SimObject* object) {
    if (auto* scene = dynamic_cast<SceneObject*>(object))
        scene->enableCollision();
}

SimObject* castRay(const Point3F& start, const Point3F& end, U32 mask) {
    RayInfo info;
    // The hit record is read only when the ray hit something.
    return gClientContainer.castRay(start, end, mask, &info) ? info.object : nullptr;
}

bool clientVisibleDistance(F32* distance) {
    if (!gClientSceneGraph)
        return false;
    *distance = gClientSceneGraph->getVisibleDistanceMod();
    return true;
}

} // namespace

void installHudGame() {
    // Built from scratch, so the whole table is replaced.
    GuiHudGame game;
    game.controlObject = controlObject;
    game.isFirstPerson = isFirstPerson;
    game.controlCameraTransform = controlCameraTransform;
    game.controlCameraFov = controlCameraFov;
    game.ghosts = ghosts;
    game.damageValue = damageValue;
    game.energyValue = energyValue;
    game.shapeName = shapeName;
    game.renderTransform = renderTransform;
    game.renderEyeTransform = renderEyeTransform;
    game.objectMount = objectMount;
    game.velocity = velocity;
    game.disableCollision = disableCollision;
    game.enableCollision = enableCollision;
    game.castRay = castRay;
    GuiHud::setGame(game);
    // The scene services are copied, changed in one entry and set again, which keeps the other
    // entries as they were.
    GuiScene scene = Gui::scene();
    scene.visibleDistance = clientVisibleDistance;
    Gui::setScene(scene);
}
