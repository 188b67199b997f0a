// Shared set-up of the scene tests: the script system started once with the scene classes, a
// fresh simulation per test, console lines captured, and a box-shaped test object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <algorithm>
#include <vector>

#include "collision/abstractPolyList.h"
#include "console/console.h"
#include "scene/sceneObject.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/sim.h"
#include "sceneStartUp.h"

#include <algorithm>

// The identity rotation placed at p.
inline MatrixF at(const Point3F& p) {
    MatrixF m(true);
    m.setPosition(p);
    return m;
}

namespace scenetest {

void startUp();

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        startUp();
        Sim::init();
        lines().clear();
    }
    void TearDown() override { Sim::shutdown(); }
};

} // namespace scenetest

// A solid box: its object box answers ray casts and feeds its six faces to poly lists.
class TestBoxObject : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(TestBoxObject)

    TestBoxObject() { mTypeMask = 1; }
    TestBoxObject(const Box3F& box, U32 typeMask) {
        mObjBox = box;
        mTypeMask = typeMask;
        resetWorldBox();
    }
    void place(const MatrixF& m, const Point3F& scale) {
        mObjScale = scale;
        setTransform(m);
    }
    void setGlobal() { setGlobalBounds(); }

    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    bool prepRenderImage(SceneState* state, U32 key, U32, bool) override {
        setLastState(state, key);
        if (state->isObjectRendered(this))
            prepared.push_back(this);
        return false;
    }
    // The order in which objects were asked to prepare (and accepted the view).
    static std::vector<SceneObject*> prepared;

    bool buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) override {
        list->setTransform(&getTransform(), getScale());
        list->setObject(this);
        list->addBox(mObjBox);
        return true;
    }
    // The same segment test as the container's brute-force twin uses.
    static bool slab(const Box3F& box, const Point3F& s, const Point3F& e, F32& t, Point3F& normal);
};

// A zone manager whose box is cut into equal slabs along x, one zone per slab.
class BoxZoneManager : public TestBoxObject {
public:
    BoxZoneManager(const Box3F& box, U32 zones) : TestBoxObject(box, 1), mZones(zones) {}

    bool onSceneAdd(SceneGraph* graph) override {
        SceneObject::onSceneAdd(graph);
        graph->registerZones(this, mZones);
        return true;
    }
    void onSceneRemove() override {
        mSceneManager->unregisterZones(this);
        SceneObject::onSceneRemove();
    }
    U32 slabOf(F32 x) const {
        const Box3F& b = getWorldBox();
        const F32 w = (b.max.x - b.min.x) / F32(mZones);
        return std::min(mZones - 1, U32(std::max(0.0f, (x - b.min.x) / w)));
    }
    bool getOverlappingZones(SceneObject* obj, U32* zones, U32* count) override {
        const Box3F& b = getWorldBox();
        const Box3F& o = obj->getWorldBox();
        *count = 0;
        for (U32 z = slabOf(o.min.x); z <= slabOf(o.max.x) && *count < 128; z++)
            zones[(*count)++] = getZoneRangeStart() + z;
        return !b.isContained(o);
    }
    U32 getPointZone(const Point3F& p) override {
        if (!getWorldBox().isContained(p))
            return 0;
        return getZoneRangeStart() + slabOf(p.x);
    }
    // Like an interior seen from outside: every zone is seen through the whole view.
    bool prepRenderImage(SceneState* state, U32 key, U32, bool) override {
        setLastState(state, key);
        prepared.push_back(this);
        for (U32 z = 0; z < mZones; z++) {
            SceneState::ZoneState& zs = state->getZoneStateNC(getZoneRangeStart() + z);
            zs = state->getBaseZoneState();
            zs.render = true;
            zs.clipPlanesValid = false;
        }
        return false;
    }
    bool scopeObject(const Point3F& pos, F32, bool* table) override {
        for (U32 z = 0; z < mZones; z++)
            table[getZoneRangeStart() + z] = true;
        return getWorldBox().isContained(pos);
    }

private:
    U32 mZones;
};

