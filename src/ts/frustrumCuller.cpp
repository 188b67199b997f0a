/*
 * Reads the camera and frustum from the current GL state in init() and then classifies boxes
 * against them. All state is static, so one view is held at a time, and init() has to run before
 * the box tests. Boxes must be in the object space of the modelview that init() read.
 */
#include "ts/frustrumCuller.h"

#include "console/console.h"
#include "gfx/dgl.h"
#include "sim/consoleTypes.h"

#include <cmath>

Point3F FrustrumCuller::smCamPos;
PlaneF FrustrumCuller::smClipPlane[5];
S32 FrustrumCuller::smNumClipPlanes = 0;
F32 FrustrumCuller::smFarDistance = 0.0f;
bool FrustrumCuller::smLockFrustrum = false;

void FrustrumCuller::registerVariables() {
    Con::addVariable("$lockFrustrum", TypeBool, &smLockFrustrum);
}

void FrustrumCuller::init(F32 farDistance, bool flipped, PlaneBuilder builder) {
    if (smLockFrustrum)
        return;
    smFarDistance = farDistance;
    F64 f[6];
    dglGetFrustum(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    MatrixF camToObj;
    dglGetModelview(&camToObj);
    // Inverted, the modelview maps camera to object space, so its position is the camera's.
    camToObj.inverse();
    smCamPos = camToObj.getPosition();
    PlaneF planes[5];
    if (builder)
        builder(f, camToObj, smCamPos, planes);
    // The builder's first plane goes last: the four sides are the ones tested.
    smClipPlane[4] = planes[0];
    for (U32 i = 0; i < 4; ++i)
        smClipPlane[i] = planes[i + 1];
    smNumClipPlanes = 4;
    if (flipped)
        for (PlaneF& p : smClipPlane)
            p.set(-p.x, -p.y, -p.z, -p.d);
}

S32 FrustrumCuller::testBoxVisibility(const Box3F& box, S32 mask, F32 expand) {
    S32 result = 0;
    for (S32 i = 0; i < smNumClipPlanes; ++i) {
        if (!(mask & (1 << i)))
            continue;
        const PlaneF& p = smClipPlane[i];
        Point3F farCorner, nearCorner;
        for (U32 a = 0; a < 3; ++a) {
            // farCorner lies furthest along the plane's normal: if it is behind, so is the whole
            // box. expand delays the cull, not the crossing bit.
            farCorner[a] = p[a] > 0.0f ? box.max[a] : box.min[a];
            nearCorner[a] = p[a] > 0.0f ? box.min[a] : box.max[a];
        }
        if (mDot(p, farCorner) <= -(p.d + expand))
            return -1;
        if (mDot(p, nearCorner) <= -p.d)
            result |= 1 << i;
    }
    if (mask & FarBit) {
        const F32 dist = getBoxDistance(box);
        if (dist >= smFarDistance)
            return -1;
        // With far distance 100, a box 80 away measuring 10 in x and 15 in z gives 105 and sets
        // FarBit.
        if (dist + (box.max.x - box.min.x) + (box.max.z - box.min.z) > smFarDistance)
            result |= FarBit;
    }
    return result;
}

// Gaps of 3, 4 and 0 give 5; inside the box the distance is 0.
F32 FrustrumCuller::getBoxDistance(const Box3F& box) {
    Point3F gap;
    for (U32 a = 0; a < 3; ++a) {
        const F32 c = smCamPos[a];
        gap[a] = c < box.min[a] ? box.min[a] - c : c > box.max[a] ? c - box.max[a] : 0.0f;
    }
    return gap.len();
}
