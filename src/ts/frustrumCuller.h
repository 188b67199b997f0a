// A captured view (camera position, the four side planes of the view frustum in object space and
// a far distance) against which boxes are classified: culled, or the planes they still cross.
#pragma once

#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"

class FrustrumCuller {
public:
    enum { FarBit = 0x40 };
    // Builds the object-space frustum planes from the GL frustum, the inverted modelview and the
    // camera position: the first plane, then the four sides. The scene layer supplies it.
    typedef void (*PlaneBuilder)(const F64 frustum[6], const MatrixF& camToObj, const Point3F& camPos,
                                 PlaneF out[5]);

    static Point3F smCamPos;
    static PlaneF smClipPlane[5];
    static S32 smNumClipPlanes;
    static F32 smFarDistance;
    // $lockFrustrum: while set, init keeps the previous view.
    static bool smLockFrustrum;

    static void registerVariables();
    // Captures the current GL view; `flipped` negates the planes (a mirrored scene state).
    static void init(F32 farDistance, bool flipped, PlaneBuilder builder);
    // -1 when the box is culled; else the mask of tested planes it crosses, plus FarBit.
    static S32 testBoxVisibility(const Box3F& box, S32 mask, F32 expand);
    static F32 getBoxDistance(const Box3F& box);
};
