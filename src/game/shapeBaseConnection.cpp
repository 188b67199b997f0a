// The few things a shape asks of the game connection that controls it and of its moves.
#include "game/shapeBase.h"

#include "game/processList.h"
#include "net/netConnection.h"

bool ShapeBase::moveTrigger(const Move*, U32) {
    return false;
}

bool ShapeBase::connectionControlsInFirstPerson(GameConnection*, ShapeBase*) {
    return false;
}

bool ShapeBase::connectionControlCameraFov(NetConnection*, F32*) {
    return false;
}

U32 ShapeBase::connectionId(GameConnection* con) {
    const GameConnectionHooks& hooks = gameConnectionHooks();
    NetConnection* net = con && hooks.asNetConnection ? hooks.asNetConnection(con) : nullptr;
    return net ? net->getId() : 0;
}

namespace {
F32 gGlobalShadowDetail = 1.0f;
}

void ShapeBase::setGlobalShadowDetailLevel(F32 level) {
    gGlobalShadowDetail = level;
}
F32 ShapeBase::getGlobalShadowDetailLevel() {
    return gGlobalShadowDetail;
}
