// Chunk tessellation into the vertex cache: each chunk's points and triangles, its edges matched to
// its neighbours' so no cracks open between levels, the commander map's flat chunks, and the
// clipping of triangles at the far distance.
#include "terrain/terrRender.h"

#include "platform/frameAllocator.h"
#include "scene/sceneGraph.h"
#include "terrain/render/terrRenderInternal.h"
#include "terrain/terrData.h"

#include <algorithm>
#include <cstring>
#include <new>

using TerrainRenderInternal::frameNew;

// Turns terrain chunks into vertices and index records in one cache that is emptied and refilled
// batch by batch. allocVertexCache takes the frame's memory, startBatch empties it, and the chunk
// renderers append to it. A record is a mode, an index count and that many indices; mXFIndexPtr
// and mXFIndexCount both mark the end of the buffer and must move together. Edges and corners
// shared by chunks carry the number of the batch they were last written in, which decides whether
// they are copied again.
ChunkCornerPoint* TerrainRender::mXFVertices = nullptr;
U16* TerrainRender::mXFIndexBuffer = nullptr;
U32 TerrainRender::mXFPointCount = 0;
U32 TerrainRender::mXFIndexCount = 0;
U16* TerrainRender::mXFIndexPtr = nullptr;
U32 TerrainRender::mXFIndex = 0;
LightTriangle* TerrainRender::mCurrLightTris = nullptr;

namespace {

// Coordinates wrap at 256 both ways, so x = -1 reads column 255 and the height field repeats.
// Heights are stored in steps of 1/32: a stored 320 gives 10.0. mCurrentBlock must be set first.
F32 gridHeight(S32 x, S32 y) {
    return F32(TerrainRender::mCurrentBlock->heightMap[terrainIndex(U32(x) & 255, U32(y) & 255)]) / 32.0f;
}

// Distance and fog coordinates of a vertex from its position.
void finishVertex(ChunkCornerPoint* v) {
    const Point3F d(v->x - TerrainRender::mCamPos.x, v->y - TerrainRender::mCamPos.y, v->z - TerrainRender::mCamPos.z);
    v->distance = d.len();
    v->color = 0;
    v->texS = 0;
    if (gClientSceneGraph)
        gClientSceneGraph->getFogCoordPair(v->distance, v->z, v->fogS, v->fogT);
    else
        v->fogS = v->fogT = 0;
}

void gridVertex(ChunkCornerPoint* v, S32 x, S32 y) {
    v->x = F32(x * TerrainRender::mSquareSize);
    v->y = F32(y * TerrainRender::mSquareSize);
    v->z = gridHeight(x, y);
    finishVertex(v);
}

// Relies on an EdgePoint starting with the fields of a ChunkCornerPoint in the same layout, as
// does the memcpy in emitCornerPoint.
const ChunkCornerPoint* asVertex(const EdgePoint* p) {
    return reinterpret_cast<const ChunkCornerPoint*>(p);
}

// The point a fraction of the way along a-b: position and fog interpolated, distance from the new
// position.
void onSegment(ChunkCornerPoint* v, const ChunkCornerPoint& a, const ChunkCornerPoint& b) {
    // Both weights are one half, so this is the midpoint. Fog is averaged, not looked up afresh,
    // to match what the undivided segment would interpolate there.
    v->x = (a.x + b.x) * 0.5f;
    v->y = (a.y + b.y) * 0.5f;
    v->z = (a.z + b.z) * 0.5f;
    const Point3F d(v->x - TerrainRender::mCamPos.x, v->y - TerrainRender::mCamPos.y, v->z - TerrainRender::mCamPos.z);
    v->distance = d.len();
    v->color = 0;
    v->texS = 0;
    v->fogS = (a.fogS + b.fogS) * 0.5f;
    v->fogT = (a.fogT + b.fogT) * 0.5f;
}

// Clockwise ring around a quarter centre, starting at the corner offset (-1, 1).
const S32 kRing[8][2] = {{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};

} // namespace

// The batch number restarts at 0 and startBatch raises it before use, so 0 stays free to mean "not
// yet written" on edges and corners. The light triangle list is cleared here, not in startBatch,
// because it gathers over the whole frame.
void TerrainRender::allocVertexCache() {
    mXFVertices = frameNew<ChunkCornerPoint>(VertexCacheSize);
    mXFIndexBuffer = frameNew<U16>(IndexBufferSize);
    mXFIndex = 0;
    mXFPointCount = 0;
    mXFIndexCount = 0;
    mXFIndexPtr = mXFIndexBuffer;
    mCurrLightTris = nullptr;
}

// Raising the batch number makes the stamps on shared points and edges out of date at once, so
// they are copied again when next used.
void TerrainRender::startBatch() {
    ++mXFIndex;
    mXFPointCount = 0;
    mXFIndexCount = 0;
    mXFIndexPtr = mXFIndexBuffer;
}

// Chunks that share a corner share its vertex: the first call in a batch copies it and stores the
// index, later calls return that index.
U32 TerrainRender::emitCornerPoint(EdgePoint* p) {
    if (p->xfIndex != mXFIndex) {
        std::memcpy(&mXFVertices[mXFPointCount], p, sizeof(ChunkCornerPoint));
        p->pointIndex = mXFPointCount++;
        p->xfIndex = mXFIndex;
    }
    return p->pointIndex;
}

void TerrainRender::addEdge(ChunkEdge* edge) {
    // A single point sits in pt[1], the middle slot; three points fill pt[0] to pt[2] from p1 to
    // p2 and get consecutive indices.
    edge->pointIndex = mXFPointCount;
    if (edge->pointCount == 1)
        mXFVertices[mXFPointCount++] = edge->pt[1];
    else
        for (U32 i = 0; i < edge->pointCount; ++i)
            mXFVertices[mXFPointCount++] = edge->pt[i];
}

U32 TerrainRender::constructPoint(int x, int y) {
    gridVertex(&mXFVertices[mXFPointCount], x, y);
    return mXFPointCount++;
}

// Works out an edge's inner points once for both chunks that share it, so they use the same
// vertices. Levels run from -1, the finest, to 2, the coarsest. The finer chunk sets the number of
// points (3, 1 or 0), the coarser one where they lie. x, y is the grid position of p1 and dx, dy
// one step towards p2. At least one of c1 and c2 must be set, and the vertices of p1 and p2 filled
// in.
void TerrainRender::fixEdge(ChunkEdge* edge, int x, int y, int dx, int dy) {
    S32 m, M;
    F32 g;
    if (edge->c1 && edge->c2) {
        m = std::min(edge->c1->subDivLevel, edge->c2->subDivLevel);
        M = std::max(edge->c1->subDivLevel, edge->c2->subDivLevel);
        if (edge->c1->subDivLevel == edge->c2->subDivLevel)
            g = std::max(edge->c1->growFactor, edge->c2->growFactor);
        else
            g = edge->c1->subDivLevel > edge->c2->subDivLevel ? edge->c1->growFactor : edge->c2->growFactor;
    } else {
        const EmitChunk* c = edge->c1 ? edge->c1 : edge->c2;
        m = M = c->subDivLevel;
        g = c->growFactor;
    }
    edge->pointCount = 0;
    if (m == 2)
        return;

    const ChunkCornerPoint& a = *asVertex(edge->p1);
    const ChunkCornerPoint& b = *asVertex(edge->p2);
    ChunkCornerPoint& mid = edge->pt[1];
    if (M == 2) {
        onSegment(&mid, a, b);
    } else {
        gridVertex(&mid, x + 2 * dx, y + 2 * dy);
        if (M == 1) {
            const F32 h = mid.z;
            // Slides the midpoint from its own height to the straight line as g goes from 0 to 1.
            // With ends at 12 and 16, h = 10 and g = 0.5, it lands at 12. At g = 1 it is where
            // level 2 puts it.
            mid.z = h + g * ((a.z + b.z) * 0.5f - h);
            mid.fogS += g * ((a.fogS + b.fogS) * 0.5f - mid.fogS);
            mid.fogT += g * ((a.fogT + b.fogT) * 0.5f - mid.fogT);
        }
    }
    if (m >= 0) {
        edge->pointCount = 1;
        return;
    }
    edge->pointCount = 3;
    // The coarser side bends at the midpoint at most, so the quarter points are laid on the two
    // half segments.
    if (M >= 0) {
        onSegment(&edge->pt[0], a, mid);
        onSegment(&edge->pt[2], mid, b);
        return;
    }
    gridVertex(&edge->pt[0], x + dx, y + dy);
    gridVertex(&edge->pt[2], x + 3 * dx, y + 3 * dy);
    if (g != 0) {
        const ChunkCornerPoint* ends[2] = {&a, &b};
        for (U32 k = 0; k < 2; ++k) {
            ChunkCornerPoint& q = edge->pt[k * 2];
            ChunkCornerPoint mean;
            onSegment(&mean, *ends[k], mid);
            q.z += g * (mean.z - q.z);
            q.fogS += g * (mean.fogS - q.fogS);
            q.fogT += g * (mean.fogT - q.fogT);
        }
    }
}

// Writes shared edges and corners first, then the centre and the inner points the level calls for,
// then the triangles. local maps a grid position to its vertex index; a fan skips an absent point
// and spans the gap. Lights come last because clip may rewrite or remove records.
void TerrainRender::renderChunkOutline(EmitChunk* chunk) {
    const S32 x = chunk->x, y = chunk->y;
    // Top and bottom both run towards +x, left and right both towards -y, so the two chunks on a
    // shared edge read its stored points in the same order.
    ChunkEdge* edges[4] = {chunk->top, chunk->right, chunk->bottom, chunk->left};
    // Start (local) and direction of each edge.
    static const S32 starts[4][4] = {{0, 4, 1, 0}, {4, 4, 0, -1}, {0, 0, 1, 0}, {0, 4, 0, -1}};
    // Vertex indices of the chunk's 5 x 5 grid points; -1 where the level has none.
    S32 local[5][5];
    for (auto& row : local)
        for (S32& v : row)
            v = -1;
    for (U32 e = 0; e < 4; ++e) {
        ChunkEdge* edge = edges[e];
        const S32 sx = starts[e][0], sy = starts[e][1], dx = starts[e][2], dy = starts[e][3];
        // The points are computed once, while the stamp is still 0, but copied into the cache
        // again for each batch that uses the edge.
        if (edge->xfIndex != mXFIndex) {
            if (edge->xfIndex == 0)
                fixEdge(edge, x + sx, y + sy, dx, dy);
            addEdge(edge);
            edge->xfIndex = mXFIndex;
        }
        if (edge->pointCount == 1)
            local[sx + 2 * dx][sy + 2 * dy] = S32(edge->pointIndex);
        else
            for (U32 k = 0; k < edge->pointCount; ++k)
                local[sx + S32(k + 1) * dx][sy + S32(k + 1) * dy] = S32(edge->pointIndex + k);
    }
    local[0][4] = S32(emitCornerPoint(chunk->top->p1));
    local[4][4] = S32(emitCornerPoint(chunk->top->p2));
    local[4][0] = S32(emitCornerPoint(chunk->right->p2));
    local[0][0] = S32(emitCornerPoint(chunk->bottom->p1));
    const U32 centre = constructPoint(x + 2, y + 2);
    local[2][2] = S32(centre);
    const F32 g = chunk->growFactor;

    const U32 firstRecord = mXFIndexCount;
    // Opens a record whose count put raises index by index. Mode 6 is GL_TRIANGLE_FAN and 4 is
    // GL_TRIANGLES, handed to GL unchanged by renderXFCache.
    auto beginRecord = [&](U16 mode) {
        U16* head = mXFIndexPtr;
        head[0] = mode;
        head[1] = 0;
        mXFIndexPtr += 2;
        mXFIndexCount += 2;
        return U32(head - mXFIndexBuffer);
    };
    auto put = [&](U32 start, S32 index) {
        *mXFIndexPtr++ = U16(index);
        ++mXFIndexCount;
        ++mXFIndexBuffer[start + 1];
    };
    auto endFan = [&](U32 start) {
        // clip moves the end of the buffer, so it has to run before another record is begun.
        if (chunk->farClip)
            clip(start);
    };

    static const S32 quarter[4][3] = {{1, 3, 0}, {3, 3, 2}, {3, 1, 4}, {1, 1, 6}}; // centre, ring start
    auto quadrantBits = [&](S32 qx, S32 qy) {
        // One bit a square, column + 4 * row. The quarter around (3, 1) covers columns 2 and 3 of
        // rows 0 and 1: bits 2, 3, 6 and 7.
        U32 bits = 0;
        for (S32 r = qy - 1; r <= qy; ++r)
            for (S32 c = qx - 1; c <= qx; ++c)
                bits |= 1u << (c + 4 * r);
        return bits;
    };

    if (chunk->subDivLevel >= 1) {
        static const S32 outline[16][2] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {4, 3}, {4, 2}, {4, 1},
                                           {4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}};
        // The outline runs clockwise seen from above, matching the front face renderBlock sets,
        // and repeats its first corner to close the fan.
        const U32 rec = beginRecord(6);
        put(rec, S32(centre));
        for (const auto& o : outline)
            if (local[o[0]][o[1]] >= 0)
                put(rec, local[o[0]][o[1]]);
        put(rec, local[0][4]);
        endFan(rec);
    } else {
        const ChunkCornerPoint c = mXFVertices[centre];
        for (const auto& q : quarter) {
            const S32 qx = q[0], qy = q[1];
            const S32 cx = qx + kRing[q[2]][0], cy = qy + kRing[q[2]][1];
            ChunkCornerPoint& v = mXFVertices[mXFPointCount];
            gridVertex(&v, x + qx, y + qy);
            if (chunk->subDivLevel == 0) {
                // At g = 1 the quarter centre lies on the line from the chunk's corner to its
                // centre, which is a fan edge at level 1, so changing level causes no jump there.
                const F32 mean = (mXFVertices[local[cx][cy]].z + c.z) * 0.5f;
                v.z += g * (mean - v.z);
                finishVertex(&v);
            }
            local[qx][qy] = S32(mXFPointCount++);
        }
        if (chunk->subDivLevel == -1) {
            // Inner points between the centre and each edge midpoint.
            static const S32 inner[4][4] = {{2, 3, 2, 4}, {3, 2, 4, 2}, {2, 1, 2, 0}, {1, 2, 0, 2}};
            for (const auto& in : inner) {
                ChunkCornerPoint& v = mXFVertices[mXFPointCount];
                gridVertex(&v, x + in[0], y + in[1]);
                const F32 mean = (mXFVertices[local[in[2]][in[3]]].z + c.z) * 0.5f;
                v.z += g * (mean - v.z);
                finishVertex(&v);
                local[in[0]][in[1]] = S32(mXFPointCount++);
            }
        }
        for (const auto& q : quarter) {
            const S32 qx = q[0], qy = q[1];
            const U32 bits = quadrantBits(qx, qy);
            const U32 empty = chunk->emptyFlags & bits;
            // At level 0 a partly empty quarter is still drawn whole; single squares are cut out
            // at level -1.
            if (empty == bits)
                continue;
            auto ringAt = [&](S32 j) {
                const auto& o = kRing[(q[2] + j) & 7];
                return local[qx + o[0]][qy + o[1]];
            };
            if (chunk->subDivLevel == -1 && empty) {
                // Even ring steps are the corners of the four squares, odd steps the points
                // between them. A kept square becomes two triangles, six indices. At level -1 the
                // ring has no gaps, so no index needs testing for -1.
                const U32 rec = beginRecord(4);
                for (S32 j = 0; j < 8; j += 2) {
                    const auto& o = kRing[(q[2] + j) & 7];
                    const S32 col = qx + (o[0] < 0 ? -1 : 0), row = qy + (o[1] < 0 ? -1 : 0);
                    if (chunk->emptyFlags & (1u << (col + 4 * row)))
                        continue;
                    put(rec, local[qx][qy]);
                    put(rec, ringAt(j - 1));
                    put(rec, ringAt(j));
                    put(rec, local[qx][qy]);
                    put(rec, ringAt(j));
                    put(rec, ringAt(j + 1));
                }
                continue;
            }
            const U32 rec = beginRecord(6);
            put(rec, local[qx][qy]);
            for (S32 j = 0; j < 8; ++j)
                if (ringAt(j) >= 0)
                    put(rec, ringAt(j));
            put(rec, ringAt(0));
            endFan(rec);
        }
    }

    // Light triangles of every record this chunk wrote.
    if (!mEnableTerrainDynLights || !chunk->lightMask)
        return;
    for (U32 i = 0; i < 32 && i < mDynamicLightCount; ++i) {
        if (!(chunk->lightMask & (1u << i)))
            continue;
        for (U32 r = firstRecord; r < mXFIndexCount;) {
            const U16 mode = mXFIndexBuffer[r], n = mXFIndexBuffer[r + 1];
            const U16* ix = mXFIndexBuffer + r + 2;
            auto tri = [&](U16 a, U16 b, U16 c) {
                // A light triangle that frame memory cannot hold is left out: the ground is drawn
                // unlit there this frame rather than the frame stopping on a full allocator.
                if (FrameAllocator::getFree() < sizeof(LightTriangle) + 16)
                    return;
                // Positions are copied, not indexed, because later batches overwrite the vertex
                // cache before these triangles are drawn.
                LightTriangle* t = new (frameNew<LightTriangle>()) LightTriangle{};
                t->p1.set(mXFVertices[a].x, mXFVertices[a].y, mXFVertices[a].z);
                t->p2.set(mXFVertices[b].x, mXFVertices[b].y, mXFVertices[b].z);
                t->p3.set(mXFVertices[c].x, mXFVertices[c].y, mXFVertices[c].z);
                t->texture = chunk->texture;
                t->next = mCurrLightTris;
                mCurrLightTris = t;
                buildLightTri(t, &mTerrainLights[i]);
            };
            if (mode == 6)
                for (U16 k = 1; k + 1 < n; ++k)
                    tri(ix[0], ix[k], ix[k + 1]);
            else
                for (U16 k = 0; k + 2 < n; k += 3)
                    tri(ix[k], ix[k + 1], ix[k + 2]);
            r += 2 + n;
        }
    }
}

// Covers 64 x 64 squares with 8 x 8 fans. Rows of nine cell corners alternate with rows of eight
// fan centres: 81 + 64 = 145 vertices, and 64 records of 8 entries. Edge matching, far clipping
// and light triangles play no part here.
void TerrainRender::renderChunkCommander(EmitChunk* chunk) {
    const S32 x = chunk->x, y = chunk->y;
    // Row j (0, 4, ..., 64): nine points on rows that are multiples of 8, else eight.
    U32 rowStart[17];
    for (S32 j = 0, r = 0; j <= 64; j += 4, ++r) {
        rowStart[r] = mXFPointCount;
        if (j % 8 == 0)
            for (S32 i = 0; i <= 64; i += 8)
                constructPoint(x + i, y + j);
        else
            for (S32 i = 4; i <= 60; i += 8)
                constructPoint(x + i, y + j);
    }
    auto corner = [&](S32 c, S32 k) { return U16(rowStart[2 * k] + U32(c)); };
    for (S32 k = 0; k < 8; ++k)
        for (S32 c = 0; c < 8; ++c) {
            U16* p = mXFIndexPtr;
            p[0] = 6;
            p[1] = 6;
            p[2] = U16(rowStart[2 * k + 1] + U32(c));
            p[3] = corner(c, k);
            p[4] = corner(c, k + 1);
            p[5] = corner(c + 1, k + 1);
            p[6] = corner(c + 1, k);
            p[7] = corner(c, k);
            mXFIndexPtr += 8;
            mXFIndexCount += 8;
        }
}

// Appends the point where the distance, taken as linear along p-q, reaches the limit: 90 and 110
// with a limit of 100 give t = 0.5. The two distances must differ, which holds because clip passes
// one point from each side.
U32 TerrainRender::clipPoint(const ChunkCornerPoint* p, const ChunkCornerPoint* q, F32 distance) {
    const F32 t = (distance - p->distance) / (q->distance - p->distance);
    ChunkCornerPoint& v = mXFVertices[mXFPointCount];
    v.x = p->x + (q->x - p->x) * t;
    v.y = p->y + (q->y - p->y) * t;
    v.z = p->z + (q->z - p->z) * t;
    v.color = 0;
    v.texS = 0;
    v.distance = distance;
    v.fogS = p->fogS + (q->fogS - p->fogS) * t;
    v.fogT = p->fogT + (q->fogT - p->fogT) * t;
    return mXFPointCount++;
}

// Cuts the newest record, a closed fan, at mFarDistance. It must run before doTexGens overwrites
// the distances. With the centre in range the result is still a fan; otherwise it becomes a
// triangle list, or the record is removed if nothing remains.
void TerrainRender::clip(U32 start) {
    U16* rec = mXFIndexBuffer + start;
    const U16 n = rec[1];
    const U16 centre = rec[2];
    // The outline without its closing repeat.
    U16 outline[64];
    const U32 wn = U32(n) - 2;
    for (U32 k = 0; k < wn; ++k)
        outline[k] = rec[3 + k];
    const F32 far = mFarDistance;
    const ChunkCornerPoint* V = mXFVertices;
    auto crossing = [&](U16 p, U16 q) { return U16(clipPoint(&V[p], &V[q], far)); };

    U16 out[192];
    U32 count = 0;
    if (V[centre].distance <= far) {
        auto inside = [&](U16 w) { return V[w].distance <= far; };
        for (U32 k = 0; k < wn; ++k) {
            const U16 a = outline[k], b = outline[(k + 1) % wn];
            // Cut from the inside point outwards whichever way the outline runs. A neighbour walks
            // the shared edge in the opposite direction, and the same operand order gives it
            // exactly the same position.
            if (inside(a) != inside(b))
                out[count++] = inside(a) ? crossing(a, b) : crossing(b, a);
            out[count++] = inside(b) ? b : crossing(centre, b);
        }
        rec[1] = U16(count + 2);
        rec[2] = centre;
        for (U32 k = 0; k < count; ++k)
            rec[3 + k] = out[k];
        rec[3 + count] = out[0];
        mXFIndexPtr = rec + 2 + rec[1];
        mXFIndexCount = start + 2 + rec[1];
        return;
    }
    // Strictly less here, since a point exactly at the limit would add a triangle without area.
    auto inside = [&](U16 w) { return V[w].distance < far; };
    for (U32 k = 0; k < wn; ++k) {
        const U16 a = outline[k], b = outline[(k + 1) % wn];
        const bool ia = inside(a), ib = inside(b);
        if (ia && ib) {
            // The part in range has four sides, so it takes two triangles, both keeping the
            // clockwise order.
            const U16 sa = crossing(a, centre), sb = crossing(b, centre);
            const U16 tris[6] = {sb, sa, a, b, sb, a};
            for (U16 v : tris)
                out[count++] = v;
        } else if (ib) {
            const U16 sb = crossing(b, centre), xab = crossing(b, a);
            const U16 tris[3] = {b, sb, xab};
            for (U16 v : tris)
                out[count++] = v;
        } else if (ia) {
            const U16 sa = crossing(a, centre), xab = crossing(a, b);
            const U16 tris[3] = {a, xab, sa};
            for (U16 v : tris)
                out[count++] = v;
        }
    }
    if (!count) {
        mXFIndexPtr = rec;
        mXFIndexCount = start;
        return;
    }
    rec[0] = 4;
    rec[1] = U16(count);
    for (U32 k = 0; k < count; ++k)
        rec[2 + k] = out[k];
    mXFIndexPtr = rec + 2 + count;
    mXFIndexCount = start + 2 + count;
}
