// A shadow receiver for tests and benches: one square facing up at z = 0, centred on the origin,
// given to the poly list and never drawn. Counts how often its polygons were asked for.
#pragma once

#include "collision/abstractPolyList.h"
#include "scene/objectTypes.h"
#include "scene/sceneObject.h"

class FlatReceiver : public SceneObject {
public:
    explicit FlatReceiver(F32 half) : mHalf(half) {
        setTypeMask(StaticObjectType);
        setObjBox(Box3F(Point3F(-half, -half, -0.3f), Point3F(half, half, 0.0f)));
        setTransform(MatrixF(true));
    }
    bool buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) override {
        const MatrixF identity(true);
        list->setTransform(&identity, Point3F(1, 1, 1));
        list->setObject(this);
        // Wound clockwise seen from above: the plane faces up.
        const U32 base = list->addPoint(Point3F(-mHalf, -mHalf, 0));
        list->addPoint(Point3F(-mHalf, mHalf, 0));
        list->addPoint(Point3F(mHalf, mHalf, 0));
        list->addPoint(Point3F(mHalf, -mHalf, 0));
        list->begin(0, 0);
        for (U32 i = 0; i < 4; ++i)
            list->vertex(base + i);
        list->plane(base, base + 1, base + 2);
        list->end();
        ++built;
        return true;
    }

    U32 built = 0;

private:
    F32 mHalf;
};
