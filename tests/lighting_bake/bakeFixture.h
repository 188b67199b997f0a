// Shared set-up of the baking tests with placed buildings: the interior classes registered before
// the first test, the generated two-room building of the scene-lighting disc on the scratch disc,
// a server scene graph for zones, and instances registered with the light-map manager by hand.
#pragma once

#include <string>
#include <vector>

#include "../terrain/terrainTestSupport.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "math/mMatrix.h"

namespace baketest {

// An instance whose light-map handle the test hands to the light-map manager.
class BakedInstance : public InteriorInstance {
public:
    void setFile(const char* name) { mInteriorFileName = StringTable->insert(name); }
    U32& lmHandle() { return mLMHandle; }
};

class BakeTest : public terraintest::TerrainTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The building placed at `at` with `scale`, each detail level and the instance registered with
    // the light-map manager; null when the add failed.
    BakedInstance* place(const MatrixF& at, const Point3F& scale = Point3F(1, 1, 1));

    std::vector<BakedInstance*> mPlaced;
};

} // namespace baketest
