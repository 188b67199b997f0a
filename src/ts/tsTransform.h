// Packed rotations of shapes and the blends animation uses.
//
// Quat16 (files and default rotations), 8 bytes, each field S16 little-endian:
//   0 x*32767   2 y*32767   4 z*32767   6 w*32767
// Quat8 (per-keyframe rotations in memory only), 5 bytes, components are 10-bit two's complement
// values v standing for v/512:
//   0 bits 9..2 of x   1 of y   2 of z   3 of w
//   4 low two bits: x in 0-1, y in 2-3, z in 4-5, w in 6-7
#pragma once

#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "math/mQuat.h"
#include "platform/types.h"

class Stream;

struct Quat16 {
    S16 x = 0, y = 0, z = 0, w = 0;

    void identity() { x = y = z = 0, w = 32767; }
    QuatF& getQuatF(QuatF* q) const;
    // Truncates toward zero; no normalisation.
    void set(const QuatF& q);
    bool operator==(const Quat16& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool read(Stream* s);
    bool write(Stream* s) const;
};

struct Quat8 {
    S8 b[4] = {0, 0, 0, 0};
    U8 low = 0;

    S16 getX() const { return get(0); }
    S16 getY() const { return get(1); }
    S16 getZ() const { return get(2); }
    S16 getW() const { return get(3); }
    void setX(S16 v) { put(0, v); }
    void setY(S16 v) { put(1, v); }
    void setZ(S16 v) { put(2, v); }
    void setW(S16 v) { put(3, v); }
    void setX(F32 f) { put(0, fromFloat(f)); }
    void setY(F32 f) { put(1, fromFloat(f)); }
    void setZ(F32 f) { put(2, fromFloat(f)); }
    void setW(F32 f) { put(3, fromFloat(f)); }
    // Stores (0, 0, 0, -1): +1.0 cannot be held, and the negated quaternion is the same rotation.
    void identity() { b[0] = b[1] = b[2] = 0, b[3] = S8(-128), low = 0; }
    void set(const QuatF& q);
    void set(const Quat16& q);
    QuatF& getQuatF(QuatF* q) const;
    // The Quat16 that converts back to exactly this value (the writer's form of a key).
    Quat16 toQuat16() const;
    bool operator==(const Quat8& q) const {
        return low == q.low && b[0] == q.b[0] && b[1] == q.b[1] && b[2] == q.b[2] && b[3] == q.b[3];
    }
    // The five-byte form never reaches a stream.
    bool read(Stream*) { return true; }
    bool write(Stream*) const { return true; }

private:
    S16 get(int i) const { return S16((b[i] * 4) | ((low >> (2 * i)) & 3)); }
    void put(int i, S16 v) {
        b[i] = S8(v >> 2);
        low = U8((low & ~(3u << (2 * i))) | ((U32(v) & 3u) << (2 * i)));
    }
    static S16 fromFloat(F32 f) { return S16(S32(f * 512.0f)); }
};
static_assert(sizeof(Quat8) == 5, "Quat8 is five bytes");

struct TSScale {
    QuatF axes;
    Point3F factors{1.0f, 1.0f, 1.0f};

    void identity() {
        axes.set(0.0f, 0.0f, 0.0f, 1.0f);
        factors.set(1.0f, 1.0f, 1.0f);
    }
};

namespace TSTransform {
void interpolate(const Point3F& a, const Point3F& b, F32 t, Point3F* out);
F32 interpolate(F32 a, F32 b, F32 t);
// Normalised linear blend with a polynomial in place of 1/sqrt; takes the short way.
void interpolate(const QuatF& q1, const QuatF& q2, F32 t, QuatF* out);
void interpolate(const TSScale& a, const TSScale& b, F32 t, TSScale* out);
void setMatrix(const QuatF& q, MatrixF* m);
void setMatrix(const QuatF& q, const Point3F& p, MatrixF* m);
void applyScale(F32 s, MatrixF* m);
void applyScale(const Point3F& s, MatrixF* m);
void applyScale(const TSScale& s, MatrixF* m);
} // namespace TSTransform
