// A captured view (camera position, the four side planes of the view frustum in object space and
// a far distance) against which boxes are classified: culled, or the planes they still cross.
#pragma once

#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"

class SceneState;

class FrustrumCuller {
public:
    enum { FarBit = 0x40 };

    static SceneState* smSceneState;
    static Point3F smCamPos;
    static PlaneF smClipPlane[5];
    static S32 smNumClipPlanes;
    static F32 smFarDistance;
    // $lockFrustrum: while set, init keeps the previous view.
    static bool smLockFrustrum;

    static void registerVariables();
    // Captures the current GL view of state: the far distance is the client scene's sky's visible
    // distance (the state's visible distance without a sky); a flipped state negates the planes.
    static void init(SceneState* state);
    // -1 when the box is culled; else the mask of tested planes it crosses, plus FarBit.
    static S32 testBoxVisibility(const Box3F& box, S32 mask, F32 expand);
    static F32 getBoxDistance(const Box3F& box);
};
