// The few things a shape asks of the game connection that controls it and of its moves.
#include "game/shapeBase.h"

bool ShapeBase::moveTrigger(const Move*, U32) {
    return false;
}

bool ShapeBase::connectionControlsInFirstPerson(GameConnection*, ShapeBase*) {
    return false;
}

bool ShapeBase::connectionControlCameraFov(NetConnection*, F32*) {
    return false;
}
