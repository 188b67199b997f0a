// Script functions over the text forms of vectors ("x y z"), rotations ("x y z angle") and
// transforms ("px py pz ax ay az angle", angle in radians), plus random numbers, polynomial
// roots and scalar arithmetic.
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "math/mConstants.h"
#include "math/mMathFn.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "math/mQuat.h"
#include "math/mRandom.h"
#include "math/mSolver.h"
#include "platform/platformTime.h"
#include "sim/scriptNumber.h"
#include "sim/textConvert.h"

#include <cmath>
#include <cstdio>

namespace {

// Reading stops at the first field that is not a number, and the fields not reached stay zero: "1
// 2" gives (1, 2, 0) and "1 x 3" gives (1, 0, 0).
Point3F scanVector(const char* text) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    std::sscanf(text, "%g %g %g", &v[0], &v[1], &v[2]);
    return {v[0], v[1], v[2]};
}

// The %g form keeps six significant digits, so 1234567 comes out as 1.23457e+06 and chained script
// calls work on rounded values.
const char* vectorText(const Point3F& v) {
    return Con::formatReturnBuffer(256, "%g %g %g", double(v.x), double(v.y), double(v.z));
}

F32 dot(const Point3F& a, const Point3F& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A transform text as a matrix: the axis-angle rotation with the position as translation.
MatrixF scanTransform(const char* text) {
    // Slots 0 to 2 are the position, 3 to 5 the axis and 6 the angle, which is used as radians
    // without conversion.
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    std::sscanf(text, "%g %g %g %g %g %g %g", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    MatrixF m;
    AngAxisF(Point3F(v[3], v[4], v[5]), v[6]).setMatrix(&m);
    // Set after the rotation, so that the position is what finally stands in the translation
    // column.
    m.setColumn(3, Point3F(v[0], v[1], v[2]));
    return m;
}

} // namespace

// Referenced by MathTypes::registerTypes so that the records below are always linked in.
void mathLinkScriptFunctions() {}

ConsoleFunction(VectorAdd, const char*, 3, 3, "") {
    return vectorText(scanVector(argv[1]) + scanVector(argv[2]));
}

ConsoleFunction(VectorSub, const char*, 3, 3, "") {
    return vectorText(scanVector(argv[1]) - scanVector(argv[2]));
}

ConsoleFunction(VectorScale, const char*, 3, 3, "") {
    return vectorText(scanVector(argv[1]) * textToFloat(argv[2]));
}

ConsoleFunction(VectorNormalize, const char*, 2, 2, "") {
    Point3F v = scanVector(argv[1]);
    // A zero vector has no direction to scale to length one, so it is returned as it came.
    if (v.len() != 0.0f)
        m_point3F_normalize(&v.x);
    return vectorText(v);
}

ConsoleFunction(VectorDot, F32, 3, 3, "") {
    return dot(scanVector(argv[1]), scanVector(argv[2]));
}

ConsoleFunction(VectorCross, const char*, 3, 3, "") {
    Point3F a = scanVector(argv[1]);
    Point3F b = scanVector(argv[2]);
    // The order of the arguments sets the sign: "1 0 0" with "0 1 0" gives "0 0 1", and swapping
    // them gives "0 0 -1" in value.
    return vectorText(Point3F(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x));
}

ConsoleFunction(VectorDist, F32, 3, 3, "") {
    return (scanVector(argv[2]) - scanVector(argv[1])).len();
}

ConsoleFunction(VectorLen, F32, 2, 2, "") {
    return scanVector(argv[1]).len();
}

// Takes "x y z angle" with the angle in radians, unlike MatrixCreate, and writes the three columns
// of the rotation one after the other. An identity rotation would give "1 0 0 0 1 0 0 0 1".
ConsoleFunction(VectorOrthoBasis, const char*, 2, 2, "") {
    float v[4] = {0, 0, 0, 0};
    std::sscanf(argv[1], "%g %g %g %g", &v[0], &v[1], &v[2], &v[3]);
    MatrixF m;
    AngAxisF(Point3F(v[0], v[1], v[2]), v[3]).setMatrix(&m);
    Point3F c0 = m.getColumn3F(0), c1 = m.getColumn3F(1), c2 = m.getColumn3F(2);
    return Con::formatReturnBuffer(256, "%g %g %g %g %g %g %g %g %g", double(c0.x), double(c0.y), double(c0.z),
                                   double(c1.x), double(c1.y), double(c1.z), double(c2.x), double(c2.y), double(c2.z));
}

// Joins a position and a rotation into a transform text without building a matrix. The axis passes
// through as given, not normalized; only the angle changes, from degrees to radians, so "0 0 1 90"
// ends the result with 1.5708.
ConsoleFunction(MatrixCreate, const char*, 3, 3, "") {
    Point3F pos = scanVector(argv[1]);
    float r[4] = {0, 0, 0, 0};
    std::sscanf(argv[2], "%g %g %g %g", &r[0], &r[1], &r[2], &r[3]);
    return Con::formatReturnBuffer(255, "%g %g %g %g %g %g %g", double(pos.x), double(pos.y), double(pos.z),
                                   double(r[0]), double(r[1]), double(r[2]), double(M_PI_F * r[3] / 180.0f));
}

// The three angles go to QuatF as they are, with no conversion from degrees. The position part of
// the resulting transform is always zero.
ConsoleFunction(MatrixCreateFromEuler, const char*, 2, 2, "") {
    QuatF q(scanVector(argv[1]));
    AngAxisF aa(q);
    return Con::formatReturnBuffer(255, "0 0 0 %g %g %g %g", double(aa.axis.x), double(aa.axis.y), double(aa.axis.z),
                                   double(aa.angle));
}

// Goes from text to matrices and back to a position with an axis and angle. The arguments are not
// interchangeable, because matrix products depend on their order.
ConsoleFunction(MatrixMultiply, const char*, 3, 3, "") {
    MatrixF a = scanTransform(argv[1]);
    MatrixF b = scanTransform(argv[2]);
    MatrixF product;
    product.mul(a, b);
    Point3F pos = product.getPosition();
    AngAxisF aa(product);
    // Works in place on the three consecutive floats that start at x, so that the axis is written
    // at unit length.
    m_point3F_normalize(&aa.axis.x);
    return Con::formatReturnBuffer(255, "%g %g %g %g %g %g %g", double(pos.x), double(pos.y), double(pos.z),
                                   double(aa.axis.x), double(aa.axis.y), double(aa.axis.z), double(aa.angle));
}

ConsoleFunction(MatrixMulVector, const char*, 3, 3, "") {
    MatrixF m = scanTransform(argv[1]);
    Point3F v = scanVector(argv[2]);
    Point3F out;
    m.mulV(v, &out);
    return vectorText(out);
}

ConsoleFunction(MatrixMulPoint, const char*, 3, 3, "") {
    MatrixF m = scanTransform(argv[1]);
    Point3F p = scanVector(argv[2]);
    Point3F out;
    m.mulP(p, &out);
    return vectorText(out);
}

// Averages the two corners axis by axis: "0 0 0 2 4 6" gives "1 2 3". Which corner comes first
// makes no difference.
ConsoleFunction(getBoxCenter, const char*, 2, 2, "") {
    float v[6] = {0, 0, 0, 0, 0, 0};
    std::sscanf(argv[1], "%g %g %g %g %g %g", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return vectorText(Point3F((v[0] + v[3]) / 2.0f, (v[1] + v[4]) / 2.0f, (v[2] + v[5]) / 2.0f));
}

ConsoleFunction(setRandomSeed, void, 1, 2, "") {
    // Without an argument the seed comes from the clock; a given seed makes the sequence
    // repeatable, and a negative one wraps into the unsigned range.
    U32 seed = argc > 1 ? U32(textToInt(argv[1])) : Platform::getRealMilliseconds();
    MRandomLCG::setGlobalRandSeed(seed);
}

ConsoleFunction(getRandomSeed, S32, 1, 1, "") {
    return gRandGen.getSeed();
}

// The ranges are worked out in 64 bits: the full S32 range has 2^32 values, which would wrap
// a 32-bit modulus to zero.
ConsoleFunction(getRandom, F32, 1, 3, "") {
    if (argc == 1)
        return gRandGen.randF();
    // One draw serves both integer forms below, so each call advances the generator by one randI.
    U64 r = gRandGen.randI();
    if (argc == 2) {
        S64 n = textToInt(argv[1]);
        // Both ends are included: for 5 the remainder by 6 gives 0 to 5.
        if (n >= 0)
            return F32(S64(r % U64(n + 1)));
        // A negative limit counts up to zero: for -5 the remainder by 1 + 5 = 6 gives 0 to 5, and
        // adding -5 gives -5 to 0.
        return F32(n + S64(r % U64(1 - n)));
    }
    S64 a = textToInt(argv[1]);
    S64 b = textToInt(argv[2]);
    S64 low = a < b ? a : b;
    // The limits may come in either order: 10 and 3 give low 3 and span 8, so the result runs from
    // 3 to 10. The added one includes the upper limit and keeps the modulus above zero when both
    // are equal.
    S64 span = (a < b ? b - a : a - b) + 1;
    return F32(low + S64(r % U64(span)));
}

ConsoleFunction(mSolveQuadratic, const char*, 4, 4, "") {
    F32 x[2] = {0, 0};
    U32 n = mSolveQuadratic(textToFloat(argv[1]), textToFloat(argv[2]), textToFloat(argv[3]), x);
    // The solver's return value comes first, then both root slots, so the text has a fixed number
    // of fields; a slot the solver leaves alone prints as 0. The cubic and quartic functions
    // follow the same form.
    return Con::formatReturnBuffer(256, "%d %g %g", int(n), double(x[0]), double(x[1]));
}

ConsoleFunction(mSolveCubic, const char*, 5, 5, "") {
    F32 x[3] = {0, 0, 0};
    U32 n = mSolveCubic(textToFloat(argv[1]), textToFloat(argv[2]), textToFloat(argv[3]), textToFloat(argv[4]), x);
    return Con::formatReturnBuffer(256, "%d %g %g %g", int(n), double(x[0]), double(x[1]), double(x[2]));
}

ConsoleFunction(mSolveQuartic, const char*, 6, 6, "") {
    F32 x[4] = {0, 0, 0, 0};
    U32 n = mSolveQuartic(textToFloat(argv[1]), textToFloat(argv[2]), textToFloat(argv[3]), textToFloat(argv[4]),
                          textToFloat(argv[5]), x);
    return Con::formatReturnBuffer(256, "%d %g %g %g %g", int(n), double(x[0]), double(x[1]), double(x[2]),
                                   double(x[3]));
}

// Rounds toward minus infinity, so -1.5 gives -2, where a plain cast would give -1. Converting an
// out-of-range float to an integer is undefined in C++, hence the helper.
ConsoleFunction(mFloor, S32, 2, 2, "") {
    return ScriptNumber::saturateToS32(std::floor(textToFloat(argv[1])));
}

ConsoleFunction(mCeil, S32, 2, 2, "") {
    return ScriptNumber::saturateToS32(std::ceil(textToFloat(argv[1])));
}

ConsoleFunction(mFloatLength, const char*, 3, 3, "") {
    S32 n = textToInt(argv[2]);
    // A writable array, since its third character is replaced by the digit count: a count of 2
    // makes "%.2f", and 3.14159 becomes "3.14".
    char fmt[] = "%.0f";
    // The count must stay a single character, so anything outside 0 to 9, negative counts
    // included, is taken as 9.
    fmt[2] = char('0' + (n >= 0 && n <= 9 ? n : 9));
    char* buffer = Con::getReturnBuffer(255);
    std::snprintf(buffer, 255, fmt, double(textToFloat(argv[1])));
    return buffer;
}

ConsoleFunction(mAbs, F32, 2, 2, "") {
    return std::fabs(textToFloat(argv[1]));
}
// A negative input gives NaN rather than an error, as do mLog below zero and mAsin and mAcos
// outside -1 to 1.
ConsoleFunction(mSqrt, F32, 2, 2, "") {
    return std::sqrt(textToFloat(argv[1]));
}
ConsoleFunction(mLog, F32, 2, 2, "") {
    return std::log(textToFloat(argv[1]));
}
// Angles are in radians here and in the other trigonometric functions; scripts holding degrees
// convert with mDegToRad first.
ConsoleFunction(mSin, F32, 2, 2, "") {
    return std::sin(textToFloat(argv[1]));
}
ConsoleFunction(mCos, F32, 2, 2, "") {
    return std::cos(textToFloat(argv[1]));
}
ConsoleFunction(mTan, F32, 2, 2, "") {
    return std::tan(textToFloat(argv[1]));
}
ConsoleFunction(mAsin, F32, 2, 2, "") {
    return std::asin(textToFloat(argv[1]));
}
ConsoleFunction(mAcos, F32, 2, 2, "") {
    return std::acos(textToFloat(argv[1]));
}
ConsoleFunction(mPow, F32, 3, 3, "") {
    return std::pow(textToFloat(argv[1]), textToFloat(argv[2]));
}
// Takes y and then x, so the signs of both choose the quadrant: 1 and -1 give 2.35619, where the
// ratio alone would give -0.785398.
ConsoleFunction(mAtan, F32, 3, 3, "") {
    return std::atan2(textToFloat(argv[1]), textToFloat(argv[2]));
}
ConsoleFunction(mRadToDeg, F32, 2, 2, "") {
    return 180.0f * textToFloat(argv[1]) / M_PI_F;
}
ConsoleFunction(mDegToRad, F32, 2, 2, "") {
    return M_PI_F * textToFloat(argv[1]) / 180.0f;
}
