// Relighting: directional sunlight and cast shadows written into the block's light map in one
// sweep along the light's dominant horizontal axis (terrShadowSweep.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "console/console.h"
#include "core/bitOps.h"
#include "gfx/gBitmap.h"
#include "terrain/terrData.h"
#include "terrain/terrShadowSweep.h"

// Evaluates the plane equation: 0 on the plane, positive on the side the normal points to, and a
// true distance only for a unit normal.
F32 custom_dot(const Point4F& plane, const Point3F& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// For 8 the logarithm is 3 and the result 4: 8, 4, 2, 1, 0. Zero and negative values give 0
// without reaching the logarithm.
S32 getPower(S32 n) {
    return n > 0 ? getBinLog2(U32(n)) + 1 : 0;
}

namespace {

// Red goes to bits 1 to 5, green to 6 to 10, blue to 11 to 15, and bit 0 is set. Values above 1
// are capped, so they do not wrap to dark; 0.5 becomes 15.
U16 packTexel(const ColorF& c) {
    auto five = [](F32 v) { return U16(S32(31.0f * std::min(v, 1.0f))) & 31; };
    return U16((five(c.blue) << 11) | (five(c.green) << 6) | (five(c.red) << 1) | 1);
}

} // namespace

void TerrainBlock::relight(const ColorF& lightColor, const ColorF& ambient, const Point3F& lightDirection) {
    // A vertical light has no horizontal direction to sweep along, so the light map is left as it
    // was.
    if ((lightDirection.x == 0 && lightDirection.y == 0) || !lightMap || !file())
        return;
    const S32 level = std::clamp(Con::getIntVariable("$pref::sceneLighting::terrainGenerateLevel", 0), 0, 4);
    TerrainShadowSweep sweep(this, lightDirection, level);
    const S32 p = sweep.p, n = sweep.n;
    const S32 perTexel = 1 << level;
    const S32 step = sweep.step;
    const bool majorIsY = sweep.majorIsY;
    const S32 startTexelLine = step > 0 ? 0 : 511;

    std::vector<ColorF> accumulator(512);
    // Corner weights of every sub-sample: corners (0,0), (1,0), (1,1), (0,1) in (minor, major).
    std::vector<F32> weights(size_t(p) * p * 4);
    // Each weight is 1 minus the distance to the corner, at least 0. For p = 2 the first
    // sub-sample sits at (0.25, 0.25) and gets about 0.65, 0.21, 0 and 0.21. The sum need not be
    // 1, since the blended normal is normalized.
    for (S32 b = 0; b < p; b++)
        for (S32 a = 0; a < p; a++) {
            const F32 u = (a + 0.5f) / p, v = (b + 0.5f) / p;
            const F32 cu[4] = {0, 1, 1, 0}, cv[4] = {0, 0, 1, 1};
            for (S32 c = 0; c < 4; c++) {
                const F32 d = std::sqrt((u - cu[c]) * (u - cu[c]) + (v - cv[c]) * (v - cv[c]));
                weights[(size_t(b) * p + a) * 4 + c] = 1.0f - std::min(1.0f, d);
            }
        }

    // Pre-roll: the terrain behind the start (in the repeating block) casts its shadows first.
    sweep.seed();

    // Main pass.
    const std::vector<Point3F>& lineN = sweep.lineN;
    const std::vector<Point3F>& nextN = sweep.nextN;
    S32 texelLine = startTexelLine;
    for (S32 line = 0; line < n; line++) {
        const S32 squareLine = line / p, b = line % p;
        if (line % perTexel == 0)
            std::fill(accumulator.begin(), accumulator.end(), ColorF(0, 0, 0, 0));
        if (b == 0)
            sweep.loadLines(squareLine, true);
        for (S32 k = 0; k < n; k++) {
            const S32 sq = k / p, a = k % p;
            const F32 h = sweep.height(squareLine, sq, a, b);
            const F32 shadow = sweep.shadowFrom(k);
            ColorF& acc = accumulator[k >> level];
            // Ground below the shadow height gets ambient light only and passes that height on;
            // ground at or above it is lit and casts from its own height. Both branches set
            // curShadow[k], so no value of an older line survives the swap.
            if (h < shadow) {
                acc = acc + ambient;
                sweep.curShadow[k] = shadow;
                continue;
            }
            sweep.curShadow[k] = h;
            const F32* w = &weights[(size_t(b) * p + a) * 4];
            const S32 sq1 = (sq + 1) & 255;
            Point3F nrm = lineN[sq] * w[0] + lineN[sq1] * w[1] + nextN[sq1] * w[2] + nextN[sq] * w[3];
            nrm.normalize();
            // The direction points away from the light, so a surface facing it gives a negative
            // product: -0.6 adds 0.6 of the light colour.
            const F32 d = mDot(nrm, lightDirection);
            if (d < 0)
                acc = acc + ambient + lightColor * -d;
            else
                acc = acc + ambient;
        }
        // The line just finished becomes the previous one that the next line's shadows build on.
        std::swap(sweep.prevShadow, sweep.curShadow);
        if ((line + 1) % perTexel == 0) {
            for (S32 t = 0; t < 512; t++) {
                // The sweep runs along either axis, so line and position trade places here. Each
                // texel is stored low byte first.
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
