// Orientation and direction helpers for camera, effect and AI code.
#pragma once

#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mRandom.h"

namespace MathUtils {

// Private generator of these helpers, seeded with 0xDEADBEEF.
extern MRandomLCG lkRandom;

// An orientation whose column 1 (forward) is dir; dir itself is not normalised.
MatrixF createOrientFromDir(Point3F& dir);
// yaw in [0, 2pi) from +y towards +x; pitch from the larger horizontal component.
void getAnglesFromVector(Point3F& vec, F32& yaw, F32& pitch);
void getVectorFromAngles(Point3F& vec, F32& yaw, F32& pitch);
// axis leaned away by theta and spun about itself by phi, both drawn in the given degree ranges.
Point3F randomDir(Point3F& axis, F32 thetaMin, F32 thetaMax, F32 phiMin = 0.0f, F32 phiMax = 360.0f);
// Bounds of box scaled per axis and then transformed by m.
void transformBoundingBox(const Box3F& box, const MatrixF& m, Point3F scale, Box3F& out);

} // namespace MathUtils
