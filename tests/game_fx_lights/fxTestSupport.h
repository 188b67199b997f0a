// Shared set-up of the effect tests: the object model with the game and effect classes, a fresh
// simulation per test with the console captured, both effect clocks under the test's hand, and
// a light manager double that records every light handed to it.
#pragma once

#include "../scene/sceneStartUp.h"
#include "game/fx/fxFoliageReplicator.h"
#include "game/fx/fxLight.h"
#include "game/fx/fxRenderObject.h"
#include "game/fx/fxShapeReplicator.h"
#include "game/fx/fxSunLight.h"
#include "game/shapes/shapeBaseImageData.h"
#include "scene/sceneState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fxtest {

using scenetest::lines;
using scenetest::transcript;

void startUp();
// The classes of the effects tests, for a start-up of their own.
void registerClasses();
const char* eval(const char* script);
bool hasLine(const std::string& text);

// The clocks every effect reads while a test runs.
extern U32 realNow;
extern U32 virtualNow;

// Records the lights registered through the game layer's light route, with a copy of each
// record as it was when handed over.
struct RecordingLights : public ShapeImageServices {
    std::vector<LightInfo*> lights;
    std::vector<LightInfo> copies;
    void registerGlobalLight(void*, LightInfo* light) override {
        lights.push_back(light);
        copies.push_back(*light);
    }
};

class FxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    RecordingLights recorded;
};

} // namespace fxtest

// An animated light whose dirty bits a test can read.
class TestLight : public fxLight {
    typedef fxLight Parent;

public:
    DECLARE_CLASS_RECORD(TestLight)
    U32 getMaskBits() const { return mDirtyMask; }
};

// An animated light as a client holds it.
class GhostLight : public TestLight {
    typedef TestLight Parent;

public:
    DECLARE_CLASS_RECORD(GhostLight)
    GhostLight() { mNetFlags |= IsGhost; }
};

// A sun flare whose dirty bits a test can read, as server object or ghost.
class TestSun : public fxSunLight {
    typedef fxSunLight Parent;

public:
    DECLARE_CLASS_RECORD(TestSun)
    U32 getMaskBits() const { return mDirtyMask; }
    void makeGhost() { mNetFlags |= IsGhost; }
    // The sort types of the passes drawn, in order.
    std::vector<S32> passes;
    void renderObject(SceneState* state, SceneRenderImage* image) override {
        passes.push_back(image->sortType);
        Parent::renderObject(state, image);
    }
};

// A render test square, as a ghost when asked.
class TestSquare : public fxRenderObject {
    typedef fxRenderObject Parent;

public:
    DECLARE_CLASS_RECORD(TestSquare)
    U32 getMaskBits() const { return mDirtyMask; }
    void makeGhost() { mNetFlags |= IsGhost; }
};

// A foliage replicator as a client holds it.
class TestFoliage : public fxFoliageReplicator {
    typedef fxFoliageReplicator Parent;

public:
    DECLARE_CLASS_RECORD(TestFoliage)
    TestFoliage() { mNetFlags |= IsGhost; }
};

// A shape replicator whose ghost flag a test sets.
class TestShapeReplicator : public fxShapeReplicator {
    typedef fxShapeReplicator Parent;

public:
    DECLARE_CLASS_RECORD(TestShapeReplicator)
    void makeGhost() { mNetFlags |= IsGhost; }
};
