// The few things a shape asks of the game connection that controls it and of its moves.
#include "game/shapes/shapeBase.h"

#include "game/connection/gameConnection.h"
#include "game/moveManager.h"

// Reads move triggers and connection state on behalf of shapes, and holds one global shadow detail
// level that its setter passes on to an optional hook.
bool ShapeBase::moveTrigger(const Move* move, U32 index) {
    return index < MaxTriggerKeys && move->trigger[index];
}

bool ShapeBase::connectionControlsInFirstPerson(GameConnection* con, ShapeBase* obj) {
    return con->getControlObject() == obj && con->isFirstPerson();
}

bool ShapeBase::connectionControlCameraFov(NetConnection* con, F32* fov) {
    // The cast gives null for a null or different connection; the answer is then false and fov is
    // left alone.
    GameConnection* gc = dynamic_cast<GameConnection*>(con);
    return gc && gc->getControlCameraFov(fov);
}

U32 ShapeBase::connectionId(GameConnection* con) {
    return con ? con->getId() : 0;
}

namespace {
F32 gGlobalShadowDetail = 1.0f;
}

void ShapeBase::setGlobalShadowDetailLevel(F32 level) {
    // Stored first, so a hook that reads the level back gets the new one.
    gGlobalShadowDetail = level;
    if (ShapeBaseServices::smShadowDetailChanged)
        ShapeBaseServices::smShadowDetailChanged(level);
}
F32 ShapeBase::getGlobalShadowDetailLevel() {
    return gGlobalShadowDetail;
}
