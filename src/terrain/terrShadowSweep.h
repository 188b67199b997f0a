// The sweep that both ways of lighting a terrain with a directional light make: rows of samples
// advance along the light's dominant horizontal axis in the direction the light travels, the
// samples of a row run along the other axis in increasing order, and every sample carries the
// height of the shadow that the terrain behind it casts. The terrain repeats, so a first sweep
// over the whole block seeds the shadows that wrap around its edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "terrain/terrData.h"

class TerrainShadowSweep {
public:
    // `dir` points from the light and has a horizontal part; `level` (0 to 4) gives 2 << level
    // samples per square side.
    TerrainShadowSweep(TerrainBlock* block, const Point3F& dir, S32 level)
        : n(512 << level), p(n / 256), majorIsY(std::fabs(dir.x) < std::fabs(dir.y)), mBlock(block) {
        const F32 main = majorIsY ? dir.y : dir.x, other = majorIsY ? dir.x : dir.y;
        step = main > 0 ? 1 : -1;
        startLine = step > 0 ? 0 : 255;
        drop = dir.z / std::fabs(main) * (F32(block->squareSize) / F32(p));
        slope = other / std::fabs(main);
        if (slope < 0) {
            slope = -slope;
            offset = 1;
        }
        prevShadow.resize(size_t(n));
        curShadow.resize(size_t(n));
    }

    // Loads the heights, and with `normals` the vertex normals, of square row `squareLine` of the
    // sweep (counted from the start) and of the row after it.
    void loadLines(S32 squareLine, bool normals) {
        const S32 m = startLine + squareLine * step, mn = m + step;
        for (S32 i = 0; i < 256; i++) {
            lineH[i] = heightAt(i, m);
            nextH[i] = heightAt(i, mn);
            if (normals) {
                lineN[i] = normalAt(i, m);
                nextN[i] = normalAt(i, mn);
            }
        }
    }

    // The terrain height at sample (a along the row, b across it) of square sq of the loaded rows:
    // the plane of the square's triangle that holds the sample.
    F32 height(S32 squareLine, S32 sq, S32 a, S32 b) const {
        const S32 sq1 = (sq + 1) & 255;
        const F32 minorThis = (lineH[sq1] - lineH[sq]) / p, minorNext = (nextH[sq1] - nextH[sq]) / p;
        const F32 major0 = (nextH[sq] - lineH[sq]) / p, major1 = (nextH[sq1] - lineH[sq1]) / p;
        const S32 m = startLine + squareLine * step;
        const S32 sx = majorIsY ? sq : m, sy = majorIsY ? m : sq;
        if (((sx + sy) & 1) == 0) {
            if (a < b)
                return lineH[sq] + b * major0 + a * minorNext;
            return lineH[sq] + a * minorThis + b * major1;
        }
        if (a < p - b)
            return lineH[sq] + a * minorThis + b * major0;
        return nextH[sq] + a * minorNext - (p - b) * major1;
    }

    // The slopes, per sample, of the triangle that holds that sample: across the rows (towards the
    // next row) and along the row.
    void gradients(S32 squareLine, S32 sq, S32 a, S32 b, F32& across, F32& along) const {
        const S32 sq1 = (sq + 1) & 255;
        const F32 minorThis = (lineH[sq1] - lineH[sq]) / p, minorNext = (nextH[sq1] - nextH[sq]) / p;
        const F32 major0 = (nextH[sq] - lineH[sq]) / p, major1 = (nextH[sq1] - lineH[sq1]) / p;
        const S32 m = startLine + squareLine * step;
        const S32 sx = majorIsY ? sq : m, sy = majorIsY ? m : sq;
        const bool even = ((sx + sy) & 1) == 0;
        // Which of the square's two triangles holds the sample.
        const bool first = even ? a < b : a < p - b;
        across = first ? major0 : major1;
        along = first == even ? minorNext : minorThis;
    }

    // The height of the shadow that the previous row casts onto sample k of this one.
    F32 shadowFrom(S32 k) const {
        return drop + (1.0f - slope) * prevShadow[k] + slope * prevShadow[(k + offset + n) % n];
    }

    // The first sweep over all rows, from the first row's terrain: leaves in prevShadow the
    // shadow heights that the block casts onto its own first row across the edge.
    void seed() {
        loadLines(0, false);
        for (S32 k = 0; k < n; k++)
            prevShadow[k] = height(0, k / p, k % p, 0);
        for (S32 line = 1; line < n; line++) {
            const S32 squareLine = (line / p) & 255, b = line % p;
            if (b == 0)
                loadLines(squareLine, false);
            for (S32 k = 0; k < n; k++)
                curShadow[k] = std::max(shadowFrom(k), height(squareLine, k / p, k % p, b));
            std::swap(prevShadow, curShadow);
        }
    }

    const S32 n; // samples per row and rows per sweep
    const S32 p; // samples per square side
    const bool majorIsY;
    S32 step;      // +1 or -1: the direction rows advance in
    S32 startLine; // the first square row: 0 or 255
    F32 drop;      // height change of the light ray from row to row
    F32 slope;     // share of the neighbouring sample's shadow
    S32 offset = -1;
    std::vector<F32> prevShadow, curShadow;
    std::vector<F32> lineH = std::vector<F32>(256), nextH = std::vector<F32>(256);
    std::vector<Point3F> lineN = std::vector<Point3F>(256), nextN = std::vector<Point3F>(256);

private:
    // Sample i of square row m, in block coordinates.
    U32 sampleIndex(S32 i, S32 m) const {
        return majorIsY ? terrainIndex(U32(i & 255), U32(m & 255)) : terrainIndex(U32(m & 255), U32(i & 255));
    }
    F32 heightAt(S32 i, S32 m) const { return mBlock->heightMap[sampleIndex(i, m)] * 0.03125f; }
    Point3F normalAt(S32 i, S32 m) const {
        const S32 x = majorIsY ? i : m, y = majorIsY ? m : i;
        Point3F normal(0, 0, 1);
        mBlock->getNormal(Point2F(F32((x & 255) * mBlock->squareSize), F32((y & 255) * mBlock->squareSize)), &normal,
                          true);
        return normal;
    }

    TerrainBlock* mBlock;
};
