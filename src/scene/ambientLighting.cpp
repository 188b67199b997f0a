// The ambient colour of a scene object, sampled from the interior surface or the terrain light
// map under it, and the resolution of its light-group names.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gfx/gBitmap.h"
#include "net/netConnection.h"
#include "platform/platformTime.h"
#include "platform/profiler.h"
#include "scene/objectTypes.h"
#include "scene/sceneEnvironment.h"
#include "sim/sim.h"
#include "sim/simSet.h"

// True only around the ray cast in getLightingAmbientColor, which sets it just before the cast and
// clears it straight after.
bool SceneInterior::smLightingCastRays = false;
U32 (*SceneObject::smAmbientClock)() = Platform::getVirtualMilliseconds;
// While this is null findLights adds no object at all, so it has to be set before light groups are
// resolved.
bool (*SceneObject::smIsLightObject)(SimObject*) = nullptr;

namespace {

constexpr U32 kInteriorObjectType = 0x8;

F32 clamp01(F32 v) { return std::clamp(v, 0.0f, 1.0f); }

// A non-negative remainder, so texels left of the origin wrap into the map.
S32 wrapTexel(F32 coord) {
    // Floor comes before the remainder so that coordinates just below zero do not fold onto texel
    // 0: -0.5 floors to -1, whose remainder -1 becomes 511, while 512 becomes 0.
    const S64 t = S64(std::floor(coord));
    return S32(((t % 512) + 512) % 512);
}

// Blends the four texels around the hit point, which lie half a terrain square apart. The output
// is written only on success, so a missing map or a square size that is not positive leaves the
// caller's colour alone.
bool sampleTerrain(SceneTerrain* terrain, const Point3F& hit, ColorF& out) {
    const GBitmap* map = terrain->getLightMap();
    const F32 half = terrain->getSquareSize() / 2;
    if (!map || !(half > 0))
        return false;
    const Point3F origin = terrain->getTransform().getPosition();
    const F32 px = hit.x - origin.x, py = hit.y - origin.y;
    auto texel = [&](F32 dx, F32 dy) {
        ColorI c;
        // The wrap is to 512 whatever the size of the map, so the result is still checked against
        // the real width and height; a texel that cannot be read counts as black in the blend.
        const U32 tx = U32(wrapTexel((px + dx) / half)), ty = U32(wrapTexel((py + dy) / half));
        if (tx >= map->getWidth() || ty >= map->getHeight() || !map->getColorBGRA(tx, ty, c))
            return Point3F(0, 0, 0);
        return Point3F(clamp01(c.red / 31.0f), clamp01(c.green / 31.0f), clamp01(c.blue / 31.0f));
    };
    const Point3F c00 = texel(0, 0), c10 = texel(half, 0), c01 = texel(0, half), c11 = texel(half, half);
    // Subtracting the floor keeps the weights in 0 to 1 on both sides of the origin: with half 4
    // and px -3, -0.75 minus -1 gives 0.25.
    const F32 fx = px / half - std::floor(px / half), fy = py / half - std::floor(py / half);
    const Point3F bottom = c00 * (1 - fx) + c10 * fx, top = c01 * (1 - fx) + c11 * fx;
    const Point3F v = bottom * (1 - fy) + top * fy;
    out = ColorF(clamp01(v.x), clamp01(v.y), clamp01(v.z), 1);
    return true;
}

// Samples the lit vertex colours of the hit surface; false leaves the colour as it was.
bool sampleInterior(SceneInterior* interior, const RayInfo& info, ColorF& out, bool& sampled) {
    if (info.face < 0)
        return false;
    U32 w, n;
    U16 planeIndex;
    if (!interior->getSurface(U32(info.face), w, n, planeIndex))
        return false;
    // Triangles of the surface's strip, sized from the data.
    std::vector<U32> local;
    // Turns the strip into separate triangles. For n = 5 it yields 0 1 2, then 2 1 3, then 2 3 4
    // and stops; the swapped order in every second triangle keeps them all winding the same way,
    // which the inside test needs.
    for (U32 i = 2; i < n; i += 2) {
        local.insert(local.end(), {i - 2, i - 1, i});
        if (i + 1 == n)
            break;
        local.insert(local.end(), {i, i - 1, i + 1});
    }
    std::vector<U32> source(local.size());
    std::vector<Point3F> points(local.size());
    for (size_t j = 0; j < local.size(); j++) {
        source[j] = w + local[j];
        // Each index read from the data is checked before use, and a bad one ends the sample
        // before the colour or the sampled flag is touched.
        if (source[j] >= interior->getWindingCount())
            return false;
        const U32 pi = interior->getWindingIndex(source[j]);
        if (pi >= interior->getPointCount())
            return false;
        points[j] = interior->getPoint(pi);
    }
    // The low 15 bits are the plane's index and the top bit says that the surface faces the other
    // way, so 0x8003 means plane 3 with its normal flipped.
    const U32 plane = planeIndex & 0x7FFF;
    if (plane >= interior->getPlaneCount())
        return false;
    PlaneF N = interior->getPlane(plane);
    if (planeIndex & 0x8000)
        N.neg();
    Point3F hit;
    interior->getWorldTransform().mulP(info.point, &hit);
    hit.convolveInverse(interior->getScale());

    // A value equal to local.size() stands for no triangle found, and it also keeps the search
    // loop going until the first match.
    size_t tri = local.size();
    for (size_t t = 0; t + 2 < local.size() + 0 && tri == local.size(); t += 3) {
        bool inside = true;
        for (U32 k = 0; k < 3 && inside; k++) {
            const Point3F& a = points[t + k];
            const Point3F& b = points[t + (k + 1) % 3];
            // The point must lie on the inner side of all three edges as seen along the surface
            // normal. Zero is accepted, so a point on a shared edge goes to the first of the two
            // triangles.
            inside = mDot(N, mCross(hit - a, b - a)) >= 0;
        }
        if (inside)
            tri = t;
    }
    // Set before the check for a match: a point that falls in no triangle still counts as sampled,
    // with the colour kept from before.
    sampled = true;
    if (tri == local.size())
        return true;

    // Picks the axis along which the normal is longest, since dropping that axis flattens the
    // triangle least. Ties go to the later axis.
    U32 dom = 0;
    F32 best = std::fabs(N.x);
    if (std::fabs(N.y) >= best)
        dom = 1, best = std::fabs(N.y);
    if (std::fabs(N.z) >= best)
        dom = 2;
    const U32 o1 = dom == 0 ? 1 : 0, o2 = dom == 2 ? 1 : 2;
    (&hit.x)[dom] = 0;

    ColorF vc[3];
    for (U32 k = 0; k < 3; k++) {
        if (interior->getVertexColorCount() == 0 || source[tri + k] >= interior->getVertexColorCount()) {
            vc[k] = ColorF(1, 1, 1, 1);
        } else {
            const ColorI c = interior->getVertexColor(source[tri + k]);
            vc[k] = ColorF(c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f);
        }
    }
    ColorF result(0, 0, 0, 1);
    // Each channel is interpolated by putting its value in place of the dropped coordinate and
    // reading the height of the resulting plane at the hit point. With corners (0,0), (1,0), (0,1)
    // and reds 0, 1, 0, a hit at x = 0.25 reads 0.25.
    for (U32 ch = 0; ch < 3; ch++) {
        Point3F p[3] = {points[tri], points[tri + 1], points[tri + 2]};
        for (U32 k = 0; k < 3; k++)
            (&p[k].x)[dom] = (&vc[k].red)[ch];
        Point3F normal = mCross(p[0] - p[1], p[2] - p[1]);
        F32 offset;
        if (normal.lenSquared() == 0) {
            normal.set(0, 0, 1);
            offset = -p[1].z;
        } else {
            normal.normalize();
            offset = -mDot(normal, p[1]);
        }
        const F32 nd = (&normal.x)[dom];
        // A plane standing upright along the dropped axis has no single height there, so the
        // channel becomes 0 instead of dividing by zero.
        const F32 v = nd == 0 ? 0
                              : -(offset + (&normal.x)[o1] * (&hit.x)[o1] + (&normal.x)[o2] * (&hit.x)[o2]) / nd;
        (&result.red)[ch] = clamp01(v);
    }
    out = result;
    return true;
}

} // namespace

bool SceneObject::getLightingAmbientColor(ColorF* color) {
    PROFILE_SCOPE(GetLightingAmbientColor);
    LightingInfo& li = lightingInfo;
    if (li.dirty) {
        li.dirty = false;
        const Point3F centre = mRenderWorldBox.getCenter();
        // Keeps the downward ray, which starts at the object's own centre, from hitting the object
        // itself. It must be matched by the enableCollision call below.
        disableCollision();
        li.sampleValid = false;
        SceneInterior::smLightingCastRays = true;
        RayInfo info;
        info.face = -1;
        const bool hit = gClientContainer.castRay(centre, centre - Point3F(0, 0, 100),
                                                  TerrainObjectType | kInteriorObjectType, &info);
        SceneInterior::smLightingCastRays = false;
        if (hit) {
            if (auto* interior = dynamic_cast<SceneInterior*>(info.object)) {
                bool sampled = false;
                sampleInterior(interior, info, li.sampledColor, sampled);
                li.sampleValid = sampled;
            } else if (auto* terrain = dynamic_cast<SceneTerrain*>(info.object)) {
                li.sampleValid = sampleTerrain(terrain, info.point, li.sampledColor);
            }
        }
        enableCollision();
    }
    if (li.sampleValid) {
        const ColorF target = receiveLMLighting ? li.sampledColor : ColorF(0, 0, 0, 1);
        const U32 now = smAmbientClock();
        ColorF result = target;
        if (li.blendStarted) {
            // A channel moves by at most 0.2 per 100 ms, so 50 ms allows 0.1 and a full change
            // takes half a second. The unsigned subtraction stays right when the clock wraps.
            const F32 step = 0.2f * F32(U32(now - li.blendTime)) / 100.0f;
            for (U32 ch = 0; ch < 3; ch++) {
                const F32 prev = (&li.blendedColor.red)[ch], t = (&target.red)[ch];
                F32& r = (&result.red)[ch];
                if (t > prev)
                    r = std::max(std::min(prev + step, t), 0.0f);
                else if (t < prev)
                    r = std::max(std::min(prev - step, 1.0f), t);
                else
                    r = t;
            }
            result.alpha = target.alpha;
        }
        li.blendTime = now;
        li.blendStarted = true;
        li.blendedColor = result;
        *color = result;
    } else {
        // Without a sample the last blended colour is returned, and the next valid sample is taken
        // over at once, not faded in.
        li.blendStarted = false;
        *color = li.blendedColor;
    }
    return true;
}

void SceneObject::findLightGroup(NetConnection* connection) {
    lightGroupIds.clear();
    if (!lightGroupName || !*lightGroupName)
        return;
    const std::string names(lightGroupName);
    size_t start = 0;
    for (;;) {
        const size_t semi = names.find(';', start);
        // Empty names, as between the semicolons of "a;;b", are passed on too; findLights ignores
        // them.
        findLights(names.substr(start, semi == std::string::npos ? std::string::npos : semi - start).c_str(),
                   connection);
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
}

void SceneObject::findLights(const char* name, NetConnection* connection) {
    if (!name || !*name || !connection)
        return;
    SimObject* obj = Sim::findObject(name);
    if (!obj)
        return;
    auto add = [&](SimObject* o) {
        if (!smIsLightObject || !smIsLightObject(o))
            return;
        if (NetObject* net = dynamic_cast<NetObject*>(o)) {
            const S32 index = connection->getGhostIndex(net);
            if (index >= 0)
                lightGroupIds.push_back(index);
        }
    };
    // A group contributes its direct members only. Objects with a negative ghost index on this
    // connection are left out.
    if (SimGroup* group = dynamic_cast<SimGroup*>(obj)) {
        for (U32 i = 0; i < group->size(); i++)
            add((*group)[i]);
    } else {
        add(obj);
    }
}
