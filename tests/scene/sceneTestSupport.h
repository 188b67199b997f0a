// Shared set-up of the scene tests: the script system started once with the scene classes, a
// fresh simulation per test, console lines captured, and a box-shaped test object.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/abstractPolyList.h"
#include "console/console.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"

namespace scenetest {

std::vector<std::string>& lines();
std::string transcript();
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
    bool buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) override {
        list->setTransform(&getTransform(), getScale());
        list->setObject(this);
        list->addBox(mObjBox);
        return true;
    }
    // The same segment test as the container's brute-force twin uses.
    static bool slab(const Box3F& box, const Point3F& s, const Point3F& e, F32& t, Point3F& normal);
};
