/*
 * Turns directions into orientations and angles and back, picks random directions and bounds
 * transformed boxes. Orientation and random directions share sideOf for a perpendicular axis.
 */
#include "math/mathUtils.h"

#include <cmath>

#include "math/mQuat.h"

namespace MathUtils {

// Shared state: each randomDir call draws twice, theta then phi, so results depend on the order of
// calls.
MRandomLCG lkRandom(S32(0xDEADBEEF));

namespace {

// dir x (0, 0, 1), or (0, -1, 0) when that is (nearly) zero.
Point3F sideOf(const Point3F& dir) {
    // The product is (dir.y, -dir.x, 0), so only a nearly vertical dir, with x and y both within
    // 0.01, needs the fallback.
    Point3F side = mCross(dir, Point3F(0.0f, 0.0f, 1.0f));
    const bool zero = side.x * side.x <= 0.0001f && side.y * side.y <= 0.0001f && side.z * side.z <= 0.0001f;
    if (zero)
        return {0.0f, -1.0f, 0.0f};
    if (side.len() > 0.0001f)
        side.normalize();
    return side;
}

} // namespace

MatrixF createOrientFromDir(Point3F& dir) {
    const Point3F x = sideOf(dir);
    const Point3F z = mCross(x, dir);
    MatrixF m(true);
    m.setColumn(0, x);
    m.setColumn(1, dir);
    m.setColumn(2, z);
    return m;
}

void getAnglesFromVector(Point3F& vec, F32& yaw, F32& pitch) {
    yaw = std::atan2(vec.x, vec.y);
    // atan2 returns negative angles for negative x: (-1, 0, 0) gives -pi/2, stored as 3pi/2.
    if (yaw < 0.0f)
        yaw += M_2PI_F;
    const F32 ax = std::fabs(vec.x), ay = std::fabs(vec.y);
    pitch = std::atan2(std::fabs(vec.z), ax > ay ? ax : ay);
    if (vec.z < 0.0f)
        pitch = -pitch;
}

void getVectorFromAngles(Point3F& vec, F32& yaw, F32& pitch) {
    const MatrixF rz(Point3F(0.0f, 0.0f, yaw));
    const MatrixF rx(Point3F(-pitch, 0.0f, 0.0f));
    MatrixF m;
    m.mul(rz, rx);
    m.mulV(Point3F(0.0f, 1.0f, 0.0f), &vec);
}

Point3F randomDir(Point3F& axis, F32 thetaMin, F32 thetaMax, F32 phiMin, F32 phiMax) {
    const Point3F side = sideOf(axis);
    const F32 degToRad = 0.01745329238474369f;
    const F32 theta = (thetaMin + (thetaMax - thetaMin) * lkRandom.randF()) * degToRad;
    const F32 phi = (phiMin + (phiMax - phiMin) * lkRandom.randF()) * degToRad;

    Point3F result = axis;
    MatrixF rot;
    // Leaning must come before the spin, since turning axis about itself first would leave phi
    // without effect.
    AngAxisF(side, theta).setMatrix(&rot);
    rot.mulV(result);
    AngAxisF(axis, phi).setMatrix(&rot);
    rot.mulV(result);
    return result;
}

void transformBoundingBox(const Box3F& box, const MatrixF& m, Point3F scale, Box3F& out) {
    Point3F centre = box.getCenter();
    centre.convolve(scale);
    m.mulP(centre);
    // Starts from the transformed centre, which lies within the result, so extend only has to grow
    // it.
    out.min = out.max = centre;
    for (U32 i = 0; i < 8; ++i) {
        // The bits of i pick the corner: i = 5 takes max x, min y and max z.
        Point3F corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                       (i & 4) ? box.max.z : box.min.z);
        corner.convolve(scale);
        m.mulP(corner);
        out.extend(corner);
    }
}

} // namespace MathUtils
