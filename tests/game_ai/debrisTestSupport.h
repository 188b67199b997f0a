// Shared set-up of the debris tests: the effects tests' object model and connection to a server,
// with the debris classes and launchers, the generated shapes of tests/data/game on the disc,
// and flat client-side ground of a chosen type (interior, terrain, water, shape) that rays hit.
#pragma once

#include "../game_fx/fxTestSupport.h"
#include "game/items/debris.h"

#include <vector>

// A horizontal plane at height z over a square, of the given type, seen by client rays.
class DebrisGround : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(DebrisGround)
    DebrisGround() { mNetFlags |= IsGhost; }
    bool onAdd() override;
    void onRemove() override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    U32 type = InteriorObjectType;
};

namespace debristest {

using fxtest::eval;
using fxtest::log;
using fxtest::logHas;

class DebrisFixture : public fxtest::FxTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Ground at height z from -100 to 100 in x and y.
    DebrisGround* ground(F32 z, U32 type = InteriorObjectType);
    // A 4 x 4 patch round (x, 0) at height z.
    DebrisGround* groundAt(F32 x, F32 z, U32 type);
    DebrisGround* water(F32 z) { return ground(z, WaterObjectType); }
    U32 explosionCount() const;
    U32 debrisCount() const;
    std::vector<SimObjectPtr<Debris>> debrisPieces() const;

    FxConnection* mConnection = nullptr;
};

} // namespace debristest
