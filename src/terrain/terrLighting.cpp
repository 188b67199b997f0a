// Relighting: directional sunlight and cast shadows written into the block's light map in one
// sweep along the light's dominant horizontal axis, carrying for every sample the height of the
// shadow surface cast by the terrain behind it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "console/console.h"
#include "core/bitOps.h"
#include "gfx/gBitmap.h"
#include "terrain/terrData.h"

F32 custom_dot(const Point4F& plane, const Point3F& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

S32 getPower(S32 n) {
    return n > 0 ? getBinLog2(U32(n)) + 1 : 0;
}

namespace {

U16 packTexel(const ColorF& c) {
    auto five = [](F32 v) { return U16(S32(31.0f * std::min(v, 1.0f))) & 31; };
    return U16((five(c.blue) << 11) | (five(c.green) << 6) | (five(c.red) << 1) | 1);
}

} // namespace

void TerrainBlock::relight(const ColorF& lightColor, const ColorF& ambient, const Point3F& lightDirection) {
    if ((lightDirection.x == 0 && lightDirection.y == 0) || !lightMap || !file())
        return;
    const S32 level = std::clamp(Con::getIntVariable("$pref::sceneLighting::terrainGenerateLevel", 0), 0, 4);
    const S32 p = 1 << (level + 1);
    const S32 n = 256 * p;
    const S32 perTexel = 1 << level;

    // Sweep set-up: the major axis steps from line to line, the minor axis runs along a line.
    const F32 dx = lightDirection.x, dy = lightDirection.y, dz = lightDirection.z;
    bool majorIsY;
    S32 step;
    F32 slope, rise;
    if (std::fabs(dx) < std::fabs(dy)) {
        majorIsY = true;
        step = dy > 0 ? 1 : -1;
        slope = dy > 0 ? dx / dy : -dx / dy;
        rise = dy > 0 ? dz / dy : -dz / dy;
    } else {
        majorIsY = false;
        step = dx > 0 ? 1 : -1;
        slope = dx > 0 ? dy / dx : -dy / dx;
        rise = dx > 0 ? dz / dx : -dz / dx;
    }
    const S32 startLine = step > 0 ? 0 : 255;
    const S32 startTexelLine = step > 0 ? 0 : 511;
    rise = rise * F32(squareSize) / F32(p);
    S32 offset = -1;
    if (slope < 0) {
        slope = -slope;
        offset = 1;
    }

    // Sample (minor i, major line m) of the terrain.
    auto sampleIndex = [&](S32 i, S32 m) {
        return majorIsY ? terrainIndex(U32(i), U32(m)) : terrainIndex(U32(m), U32(i));
    };
    auto heightAt = [&](S32 i, S32 m) { return heightMap[sampleIndex(i, m)] * 0.03125f; };
    auto normalAt = [&](S32 i, S32 m) {
        const S32 x = majorIsY ? i : m, y = majorIsY ? m : i;
        Point3F nrm(0, 0, 1);
        getNormal(Point2F(F32((x & 255) * squareSize), F32((y & 255) * squareSize)), &nrm, true);
        return nrm;
    };

    std::vector<F32> prevShadow(n), curShadow(n);
    std::vector<F32> lineH(256), nextH(256);
    std::vector<Point3F> lineN(256), nextN(256);
    std::vector<ColorF> accumulator(512);
    // Corner weights of every sub-sample: corners (0,0), (1,0), (1,1), (0,1) in (minor, major).
    std::vector<F32> weights(size_t(p) * p * 4);
    for (S32 b = 0; b < p; b++)
        for (S32 a = 0; a < p; a++) {
            const F32 u = (a + 0.5f) / p, v = (b + 0.5f) / p;
            const F32 cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
            for (S32 c = 0; c < 4; c++) {
                const F32 d = std::sqrt((u - cu[c]) * (u - cu[c]) + (v - cv[c]) * (v - cv[c]));
                weights[(size_t(b) * p + a) * 4 + c] = 1.0f - std::min(1.0f, d);
            }
        }

    auto loadLines = [&](S32 squareLine, bool normals) {
        const S32 m = startLine + squareLine * step, mn = m + step;
        for (S32 i = 0; i < 256; i++) {
            lineH[i] = heightAt(i, m);
            nextH[i] = heightAt(i, mn);
            if (normals) {
                lineN[i] = normalAt(i, m);
                nextN[i] = normalAt(i, mn);
            }
        }
    };
    // Terrain height at sub-sample (a, b) of square sq of the loaded lines.
    auto terrainHeight = [&](S32 squareLine, S32 sq, S32 a, S32 b) {
        const S32 sq1 = (sq + 1) & 255;
        const F32 minorThis = (lineH[sq1] - lineH[sq]) / p, minorNext = (nextH[sq1] - nextH[sq]) / p;
        const F32 major0 = (nextH[sq] - lineH[sq]) / p, major1 = (nextH[sq1] - lineH[sq1]) / p;
        const S32 m = startLine + squareLine * step;
        const S32 sx = majorIsY ? sq : m, sy = majorIsY ? m : sq;
        if (((sx ^ sy) & 1) == 0) {
            if (a < b)
                return lineH[sq] + b * major0 + a * minorNext;
            return lineH[sq] + a * minorThis + b * major1;
        }
        if (a < p - b)
            return lineH[sq] + a * minorThis + b * major0;
        return nextH[sq] + a * minorNext - (p - b) * major1;
    };
    auto stepShadow = [&](S32 k) {
        return rise + (1.0f - slope) * prevShadow[k] + slope * prevShadow[(k + offset + n) % n];
    };

    // Pre-roll: the terrain behind the start (in the repeating block) casts its shadows first.
    loadLines(0, false);
    for (S32 k = 0; k < n; k++)
        prevShadow[k] = terrainHeight(0, k / p, k % p, 0);
    for (S32 line = 1; line < n; line++) {
        const S32 squareLine = (line / p) & 255, b = line % p;
        if (b == 0)
            loadLines(squareLine, false);
        for (S32 k = 0; k < n; k++) {
            const F32 h = terrainHeight(squareLine, k / p, k % p, b);
            curShadow[k] = std::max(stepShadow(k), h);
        }
        std::swap(prevShadow, curShadow);
    }

    // Main pass.
    S32 texelLine = startTexelLine;
    for (S32 line = 0; line < n; line++) {
        const S32 squareLine = line / p, b = line % p;
        if (line % perTexel == 0)
            std::fill(accumulator.begin(), accumulator.end(), ColorF(0, 0, 0, 0));
        if (b == 0)
            loadLines(squareLine, true);
        for (S32 k = 0; k < n; k++) {
            const S32 sq = k / p, a = k % p;
            const F32 h = terrainHeight(squareLine, sq, a, b);
            const F32 shadow = stepShadow(k);
            ColorF& acc = accumulator[k >> level];
            if (h < shadow) {
                acc = acc + ambient;
                curShadow[k] = shadow;
                continue;
            }
            curShadow[k] = h;
            const F32* w = &weights[(size_t(b) * p + a) * 4];
            const S32 sq1 = (sq + 1) & 255;
            Point3F nrm = lineN[sq] * w[0] + lineN[sq1] * w[1] + nextN[sq1] * w[2] + nextN[sq] * w[3];
            nrm.normalize();
            const F32 d = mDot(nrm, lightDirection);
            if (d < 0)
                acc = acc + ambient + lightColor * -d;
            else
                acc = acc + ambient;
        }
        std::swap(prevShadow, curShadow);
        if ((line + 1) % perTexel == 0) {
            for (S32 t = 0; t < 512; t++) {
                const S32 tx = majorIsY ? t : texelLine, ty = majorIsY ? texelLine : t;
                U8* texel = lightMap->getAddress(tx & 511, ty & 511);
                const U16 v = packTexel(accumulator[t]);
                texel[0] = U8(v);
                texel[1] = U8(v >> 8);
            }
            texelLine += step;
        }
    }
}
