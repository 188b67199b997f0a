// The datablocks of destruction effects as the shape objects name them: an explosion and the
// debris thrown when a shape is destroyed. What they hold and how they play belongs to the effects
// layer, which fills these classes in and installs its ShapeBaseServices; until then they carry
// nothing of their own, and a destroyed shape makes no explosion.
#pragma once

#include "game/gameBase.h"

class ExplosionData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(ExplosionData)
};

class DebrisData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(DebrisData)
};
