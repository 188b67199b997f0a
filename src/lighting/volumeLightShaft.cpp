/*
 * Builds a light shaft as quads: the foot rectangle first, then fins at fixed x, then fins at
 * fixed y. Each fin runs from the plane z = 0 to points pushed along the rays from a point
 * lpDistance behind it, so the shaft widens. The foot must come first, since depthWritesFrom marks
 * where it ends.
 */
#include "lighting/volumeLightShaft.h"

#include <algorithm>

S32 VolumeLightShaft::clampSubdivisions(S32 n) {
    return std::clamp(n, 0, kMaxSubdivisions);
}

void VolumeLightShaft::build(Vector<Vertex>& out, U32* depthWritesFrom) const {
    const F32 hx = xExtent * 0.5f, hy = yExtent * 0.5f, s = shootDistance;
    const S32 u = clampSubdivisions(subdivideU), v = clampSubdivisions(subdivideV);
    const Point3F light(0, 0, -lpDistance);
    // The foot takes full alpha; only the fins use the alpha of footColour.
    const ColorF foot(footColour.red, footColour.green, footColour.blue, 1.0f);
    auto push = [&](const Point3F& p, F32 tu, F32 tv, const ColorF& c) { out.push_back({p, Point2F(tu, tv), c}); };
    // The point S units beyond b on the ray from the light point through b.
    auto far = [&](const Point3F& b) {
        Point3F d = b - light;
        d.normalize();
        return b + d * s;
    };

    push(Point3F(-hx, -hy, 0), 0, 0, foot);
    push(Point3F(hx, -hy, 0), 1, 0, foot);
    push(Point3F(hx, hy, 0), 1, 1, foot);
    push(Point3F(-hx, hy, 0), 0, 1, foot);
    if (depthWritesFrom)
        *depthWritesFrom = out.size();
    // A zero U would divide by zero below, and it also leaves out the fins at fixed y, whatever V
    // is.
    if (u == 0)
        return;

    const ColorF& fc = footColour;
    const ColorF& tc = tailColour;
    // U steps make U + 1 fins: U = 2 with an extent of 6 puts them at x = 3, 0 and -3.
    for (S32 i = u; i >= 0; --i) {
        const F32 su = F32(i) / F32(u);
        const F32 x = F32(i) * xExtent / F32(u) - hx;
        const Point3F p1 = far(Point3F(x, -hy, 0)), p2 = far(Point3F(x, hy, 0));
        // The two quads of a fin meet at y = 0. Their outer ends mirror each other, so p1's x and
        // z serve both halves.
        push(Point3F(x, -hy, 0), su, 0, fc);
        push(Point3F(x, 0, 0), su, 0.5f, fc);
        push(Point3F(p1.x, 0, p1.z), su, 0.5f, tc);
        push(p1, su, 0, tc);
        push(Point3F(p1.x, 0, p1.z), su, 0.5f, tc);
        push(Point3F(x, 0, 0), su, 0.5f, fc);
        push(Point3F(x, hy, 0), su, 1, fc);
        push(p2, su, 1, tc);
    }
    // A zero V would divide by zero: the set across Y is left out.
    if (v == 0)
        return;
    for (S32 i = 0; i <= v; ++i) {
        const F32 sv = F32(i) / F32(v);
        const F32 y = F32(i) * yExtent / F32(v) - hy;
        const Point3F p1 = far(Point3F(-hx, y, 0)), p2 = far(Point3F(hx, y, 0));
        push(Point3F(-hx, y, 0), 0, sv, fc);
        push(Point3F(0, y, 0), 0.5f, sv, fc);
        push(Point3F(0, p1.y, p1.z), 0.5f, sv, tc);
        push(p1, 0, sv, tc);
        push(Point3F(0, p1.y, p1.z), 0.5f, sv, tc);
        push(Point3F(0, y, 0), 0.5f, sv, fc);
        push(Point3F(hx, y, 0), 1, sv, fc);
        push(p2, 1, sv, tc);
    }
}
