/*
 * Holds the scene tests' box ray test and their start-up entry. A cast clips the segment against
 * the object-space box and, on a hit, fills in the fraction, face normal and object.
 */
#include "sceneTestSupport.h"

#include "net/netConnection.h"
#include "sim/consoleObject.h"
#include "sim/mathTypes.h"
#include "sim/simObjectModel.h"

IMPLEMENT_CLASS_RECORD(TestBoxObject);

std::vector<SceneObject*> TestBoxObject::prepared;

bool TestBoxObject::slab(const Box3F& box, const Point3F& s, const Point3F& e, F32& t, Point3F& normal) {
    F32 t0 = 0, t1 = 1;
    S32 axis = -1;
    F32 sign = 0;
    for (U32 i = 0; i < 3; i++) {
        const F32 d = e[i] - s[i];
        // A segment parallel to these two faces has no crossing to compute; if it lies between
        // them, the other axes decide.
        if (d == 0) {
            if (s[i] < box.min[i] || s[i] > box.max[i])
                return false;
            continue;
        }
        // From x -3 to 1 against a box from -1 to 1, a is 0.5 and b is 1: entry halfway, normal
        // along -x.
        F32 a = (box.min[i] - s[i]) / d, b = (box.max[i] - s[i]) / d;
        F32 n = -1;
        if (a > b) {
            std::swap(a, b);
            n = 1;
        }
        if (a > t0) {
            t0 = a;
            axis = S32(i);
            sign = n;
        }
        t1 = std::min(t1, b);
        if (t0 > t1)
            return false;
    }
    if (axis < 0)
        return false; // starts inside
    t = t0;
    normal.set(0, 0, 0);
    (&normal.x)[axis] = sign;
    return true;
}

bool TestBoxObject::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    F32 t;
    Point3F n;
    if (!slab(mObjBox, start, end, t, n))
        return false;
    info->t = t;
    info->normal = n;
    info->object = this;
    return true;
}

namespace scenetest {

void startUp() {
    startSceneLevel([] { AbstractClassRep::registerClassRep(&TestBoxObject::dynClassRep); });
}

} // namespace scenetest
