// The water surface's walk: a quad tree over the rectangle's copies in the 3 x 3 terrain tiles
// round the camera, culled by the view planes and the reject pyramid, each visible wet block
// emitted in a form whose density follows its corners' distances and morphs so that neighbours
// never crack. Vertices and indices go to pools shared by every fluid and reused each frame.
#include "platform/loadTripwire.h"
#include "terrain/fluid.h"

#include <cmath>
#include <utility>
#include <vector>

// Turns one fluid's wet area into vertex and index lists for the drawing code to read afterwards.
// RunQuadTree resets the pool counters, descends from cell to cell and hands what survives to
// ProcessNode, which measures each block's corner distances; ProcessBlock then picks one of four
// builders from those. A builder first takes all its vertices through AcquireVertices, which also
// sets the base that AddTriangleIndices adds to block-local numbers. The pools are static, so the
// next walk, by whichever fluid, overwrites them: a walk's result has to be used before another
// starts.
fluid::vertex* fluid::m_pVertex = nullptr;
S32 fluid::m_VAllocated = 0;
S32 fluid::m_VUsed = 0;
S16* fluid::m_pIndex = nullptr;
// Write position in the index pool. It has to stay equal to m_pIndex + m_IUsed, so it is set again
// whenever the storage moves.
S16* fluid::m_pINext = nullptr;
S32 fluid::m_IAllocated = 0;
S32 fluid::m_IUsed = 0;
// Pool position of the latest block's first vertex: with 30 vertices used before it, a block's
// local index 4 is stored as 34.
U16 fluid::m_IOffset = 0;

// clang-format off
const S16 fluid::HighLODIndices[96] = {
    0, 1, 6,    6, 5, 0,       2, 7, 6,    6, 1, 2,       2, 3, 8,    8, 7, 2,       4, 9, 8,    8, 3, 4,
    6, 11, 10,  10, 5, 6,      6, 7, 12,   12, 11, 6,     8, 13, 12,  12, 7, 8,      8, 9, 14,   14, 13, 8,
    10, 11, 16, 16, 15, 10,    12, 17, 16, 16, 11, 12,    12, 13, 18, 18, 17, 12,    14, 19, 18, 18, 13, 14,
    16, 21, 20, 20, 15, 16,    16, 17, 22, 22, 21, 16,    18, 23, 22, 22, 17, 18,    18, 19, 24, 24, 23, 18,
};
// clang-format on

namespace {

// These vectors own the memory; m_pVertex and m_pIndex are plain pointers into it and go stale at
// a resize, so they are taken again there.
std::vector<fluid::vertex> gVertexStore;
std::vector<S16> gIndexStore;

// Set by each walk for its vertices: the surface's height at the eye, and the surface's height
// above the eye for the fog.
F32 sSurfaceAtEye = 0;
F32 sFogZ = 0;

// Counted in elements of either pool. It must be at least 3, because AddTriangleIndices grows once
// without a loop.
constexpr S32 PoolStep = 100;

// The edges of a transition block in the order they are refined: corner numbers.
struct Edge {
    S32 start, end;
};
// Counter-clockwise round the block seen from above, so that a triangle (centre, start, end) winds
// like those of the other forms.
constexpr Edge TransEdges[4] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};

// A transition block's vertices: corners and centre, and three more on each edge whose two
// corners are near.
S32 transVertexCount(const fluid::block& b) {
    // Called only when some corner is far, so at most two edges qualify: three near corners give 5
    // + 3 + 3 = 11, two adjacent ones 8, and a single one or two opposite ones 5.
    S32 count = 5;
    for (const Edge& edge : TransEdges)
        if (b.lod[edge.start] > 0 && b.lod[edge.end] > 0)
            count += 3;
    return count;
}

} // namespace

F32 fluid::ComputeLOD(F32 distance) {
    if (distance > 150)
        return 0;
    if (distance < 75)
        return 1;
    return (150 - distance) / 75;
}

// Bit i is set when the point lies on the negative side of plane i; a point on the plane counts as
// inside. Zero means inside all six.
U8 fluid::ComputeClipBits(F32 x, F32 y, F32 z) const {
    U8 bits = 0;
    for (S32 i = 0; i < 6; i++) {
        const PlaneF& p = m_ClipPlanes[i];
        if (p.x * x + p.y * y + p.z * z < -p.d)
            bits |= U8(1u << i);
    }
    return bits;
}

F32 fluid::DISTANCE(F32 x, F32 y, F32 z) const {
    const F32 dx = x - m_EyePos.x, dy = y - m_EyePos.y, dz = z - m_EyePos.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The returned pointer holds only until the next call, since growth may move the storage. A block
// must therefore ask for all its vertices at once, and add its triangles before another block
// acquires.
fluid::vertex* fluid::AcquireVertices(S32 count) {
    // A frame takes at most MaxFrameVertices; the vector grows to twice what it holds at most.
    Memory::EngineOwned own("the water vertex pool, grown by fixed steps to what one frame draws",
                            2 * U64(MaxFrameVertices + PoolStep) * sizeof(vertex));
    while (m_VUsed + count > m_VAllocated) {
        m_VAllocated += PoolStep;
        gVertexStore.resize(size_t(m_VAllocated));
        m_pVertex = gVertexStore.data();
    }
    m_IOffset = U16(m_VUsed);
    vertex* first = m_pVertex + m_VUsed;
    m_VUsed += count;
    return first;
}

// Takes block-local numbers, which is why AcquireVertices must have run for the same block first.
void fluid::AddTriangleIndices(S16 a, S16 b, S16 c) {
    if (m_IUsed + 3 > m_IAllocated) {
        // A block's triangles take fewer than four indices for each of its vertices (a full grid
        // 96 for 25), so a frame's stay below four for each vertex it may hold.
        Memory::EngineOwned own("the water index pool, grown by fixed steps to what one frame draws",
                                2 * U64(4 * MaxFrameVertices + PoolStep) * sizeof(S16));
        m_IAllocated += PoolStep;
        gIndexStore.resize(size_t(m_IAllocated));
        m_pIndex = gIndexStore.data();
        // The resize may have moved the indices, so the write position is rebuilt from the count.
        m_pINext = m_pIndex + m_IUsed;
    }
    *m_pINext++ = S16(a + m_IOffset);
    *m_pINext++ = S16(b + m_IOffset);
    *m_pINext++ = S16(c + m_IOffset);
    m_IUsed += 3;
}

void fluid::ReleaseVertexMemory() {
    // Swapping with an empty vector gives the capacity back, which clear() would not. With the
    // counters at 0 the next walk grows the pools from nothing.
    std::vector<vertex>().swap(gVertexStore);
    std::vector<S16>().swap(gIndexStore);
    m_pVertex = nullptr;
    m_pIndex = nullptr;
    m_pINext = nullptr;
    m_VAllocated = m_VUsed = 0;
    m_IAllocated = m_IUsed = 0;
    m_IOffset = 0;
}

// Depth-first walk with its own stack instead of recursion. m_Seconds must be set beforehand,
// because the wave height at the eye and at every vertex depends on it.
void fluid::RunQuadTree(bool& eyeSubmerged) {
    const F32 t = m_Seconds;
    const S32 blocksPerTile = m_FineBlocks ? 64 : 32;
    const F32 blockWidth = m_CellOffset[4];

    sFogZ = m_SurfaceHeight - m_EyePos.z;
    // The same wave formula as in SetupVert, taken at the eye. It must be stored before any vertex
    // is set up, since SetupVert compares the eye with it.
    sSurfaceAtEye =
        m_SurfaceHeight + m_WaveScale * (std::sin(0.05f * m_EyePos.y + t) + std::sin(0.05f * m_EyePos.x + t));
    eyeSubmerged = m_EyePos.z < sSurfaceAtEye && IsFluidAtXY(m_EyePos.x, m_EyePos.y);

    // Only the counts go back to 0; the capacity stays, so later frames seldom have to grow the
    // pools.
    m_VUsed = 0;
    m_IUsed = 0;
    m_pINext = m_pIndex;

    auto tileOf = [this](F32 eye) {
        const F32 width = F32(m_TerrainWidth ? m_TerrainWidth : 1);
        const F64 q = F64(eye) / F64(width);
        S32 tile = std::isfinite(q) && std::fabs(q) < 1e6 ? S32(q) : 0;
        // The cast truncates toward zero, so negative positions need one tile less: an eye at -100
        // with width 2048 gives 0, then -1.
        if (eye < 0)
            tile -= 1;
        return tile;
    };
    const S32 tx = tileOf(m_EyePos.x);
    const S32 ty = tileOf(m_EyePos.y);

    // 9 roots and 3 more per level at most.
    node stack[24];
    S32 top = 0;
    const F32 z = m_SurfaceHeight;
    for (S32 Y = ty - 1; Y <= ty + 1; Y++)
        for (S32 X = tx - 1; X <= tx + 1; X++) {
            node& n = stack[top++];
            n.level = 0;
            n.cellX = n.cellY = 0;
            // A tile's step and a root's size can differ: with fine blocks 32 units wide, roots
            // start 64 * 32 = 2048 apart but span 32 * 32 = 1024, the reach of the 32 x 32
            // pyramid.
            n.blockX = X * blocksPerTile;
            n.blockY = Y * blocksPerTile;
            n.minX = F32(n.blockX) * blockWidth + F32(m_OriginSquareX) * F32(m_SquareSize);
            n.minY = F32(n.blockY) * blockWidth + F32(m_OriginSquareY) * F32(m_SquareSize);
            n.maxX = n.minX + 32 * blockWidth;
            n.maxY = n.minY + 32 * blockWidth;
            n.clip[0] = ComputeClipBits(n.minX, n.minY, z);
            n.clip[1] = ComputeClipBits(n.maxX, n.minY, z);
            n.clip[2] = ComputeClipBits(n.minX, n.maxY, z);
            n.clip[3] = ComputeClipBits(n.maxX, n.maxY, z);
        }

    while (top > 0) {
        // Copied out, because the first child pushed below reuses this very slot.
        node n = stack[--top];
        // A bit common to all four corners means that one plane has the whole cell outside.
        // Corners outside different planes prove nothing, so such a cell goes on.
        if (n.clip[0] & n.clip[1] & n.clip[2] & n.clip[3])
            continue;
        if (GetRejectBit(n.level, n.cellX, n.cellY))
            continue;
        // Single blocks are settled here, before the accept test: m_AcceptBits has 44 bytes, and
        // level 5 would begin at offset 44.
        if (n.level == 5) {
            ProcessNode(n);
            continue;
        }
        // Emitting a cell whole needs both conditions: no corner outside any plane, and wet
        // throughout. Otherwise dry or unseen blocks would come along.
        if ((n.clip[0] | n.clip[1] | n.clip[2] | n.clip[3]) == 0 && GetAcceptBit(n.level, n.cellX, n.cellY)) {
            ProcessNode(n);
            continue;
        }
        // Side of a child in blocks: 16 under a root, 1 under a level 4 cell.
        const S32 half = 32 >> (n.level + 1);
        const F32 midX = n.minX + F32(half) * blockWidth;
        const F32 midY = n.minY + F32(half) * blockWidth;
        // Five new points are enough for four children, because neighbouring children share them
        // and the outer corners keep the parent's bits.
        const U8 bottomMid = ComputeClipBits(midX, n.minY, z);
        const U8 leftMid = ComputeClipBits(n.minX, midY, z);
        const U8 centre = ComputeClipBits(midX, midY, z);
        const U8 rightMid = ComputeClipBits(n.maxX, midY, z);
        const U8 topMid = ComputeClipBits(midX, n.maxY, z);
        // Each pop followed by four pushes adds three entries. Levels 0 to 4 can split, so the
        // stack peaks at 9 + 5 * 3 = 24, its exact size.
        auto child = [&](S32 dx, S32 dy, F32 x0, F32 y0, F32 x1, F32 y1, U8 c0, U8 c1, U8 c2, U8 c3) {
            node& c = stack[top++];
            c.level = n.level + 1;
            c.cellX = 2 * n.cellX + dx;
            c.cellY = 2 * n.cellY + dy;
            c.blockX = n.blockX + dx * half;
            c.blockY = n.blockY + dy * half;
            c.minX = x0;
            c.minY = y0;
            c.maxX = x1;
            c.maxY = y1;
            c.clip[0] = c0;
            c.clip[1] = c1;
            c.clip[2] = c2;
            c.clip[3] = c3;
        };
        // Popped in the order (1, 1), (0, 1), (1, 0), (0, 0).
        child(0, 0, n.minX, n.minY, midX, midY, n.clip[0], bottomMid, leftMid, centre);
        child(1, 0, midX, n.minY, n.maxX, midY, bottomMid, n.clip[1], centre, rightMid);
        child(0, 1, n.minX, midY, midX, n.maxY, leftMid, centre, n.clip[2], topMid);
        child(1, 1, midX, midY, n.maxX, n.maxY, centre, rightMid, topMid, n.clip[3]);
    }
}

// A cell taken at level 2 holds 8 x 8 blocks, one at level 5 a single block; no further culling is
// done per block.
void fluid::ProcessNode(node& n) {
    const S32 count = 32 >> n.level;
    const F32 blockWidth = m_CellOffset[4];
    const F32 z = m_SurfaceHeight;
    for (S32 i = 0; i < count; i++)
        for (S32 j = 0; j < count; j++) {
            block b;
            b.minX = n.minX + F32(j) * blockWidth;
            b.minY = n.minY + F32(i) * blockWidth;
            b.maxX = b.minX + blockWidth;
            b.maxY = b.minY + blockWidth;
            // Distances go to the still surface, not the waves, so blocks sharing a corner agree
            // on its detail weight.
            b.distance[0] = DISTANCE(b.minX, b.minY, z);
            b.distance[1] = DISTANCE(b.maxX, b.minY, z);
            b.distance[2] = DISTANCE(b.minX, b.maxY, z);
            b.distance[3] = DISTANCE(b.maxX, b.maxY, z);
            for (S32 k = 0; k < 4; k++)
                b.lod[k] = ComputeLOD(b.distance[k]);
            ProcessBlock(b);
        }
}

// Chooses the form from the corner weights alone: four far corners give the coarse fan, four near
// ones the grid, a mixture the transition. Neighbours see the same weights on their shared edge
// and so divide it alike.
void fluid::ProcessBlock(block& b) {
    const bool allNear = b.lod[0] > 0 && b.lod[1] > 0 && b.lod[2] > 0 && b.lod[3] > 0;
    const bool anyNear = b.lod[0] > 0 || b.lod[1] > 0 || b.lod[2] > 0 || b.lod[3] > 0;
    S32 needed = 5;
    if (allNear)
        needed = 25;
    else if (anyNear)
        needed = transVertexCount(b);
    // The renderer's indices are signed 16-bit: near the limit a block takes the coarse form,
    // and past it no more blocks are added.
    if (m_VUsed + needed > MaxFrameVertices) {
        // With 32750 vertices used, a grid would reach 32775 and is refused, but the coarse form
        // ends at 32755 and still fits.
        if (m_VUsed + 5 <= MaxFrameVertices)
            ProcessBlockLODLow(b);
        return;
    }
    if (allNear) {
        // At weight 1 in every corner the morph would leave each vertex where it is, so it is
        // skipped.
        if (b.lod[0] == 1 && b.lod[1] == 1 && b.lod[2] == 1 && b.lod[3] == 1)
            ProcessBlockLODHigh(b);
        else
            ProcessBlockLODMorph(b);
    } else if (anyNear) {
        ProcessBlockLODTrans(b);
    } else {
        ProcessBlockLODLow(b);
    }
}

// The four corners with the block's own distances, then the centre, as vertices 0 to 4.
void fluid::setupCornersAndCentre(block& b, vertex* v) {
    SetupVert(b.minX, b.minY, b.distance[0], &v[0]);
    SetupVert(b.maxX, b.minY, b.distance[1], &v[1]);
    SetupVert(b.minX, b.maxY, b.distance[2], &v[2]);
    SetupVert(b.maxX, b.maxY, b.distance[3], &v[3]);
    const F32 cx = b.minX + m_CellOffset[2], cy = b.minY + m_CellOffset[2];
    SetupVert(cx, cy, DISTANCE(cx, cy, m_SurfaceHeight), &v[4]);
}

// A fan of four triangles round the centre, the shape the morphing grid approaches as its weights
// fall.
void fluid::ProcessBlockLODLow(block& b) {
    setupCornersAndCentre(b, AcquireVertices(5));
    AddTriangleIndices(0, 1, 4);
    AddTriangleIndices(1, 3, 4);
    AddTriangleIndices(3, 2, 4);
    AddTriangleIndices(2, 0, 4);
}

namespace {

// The 5 x 5 grid of a near block; its four corners take the block's own corner distances.
fluid::vertex* setupGrid(fluid& f, fluid::block& b) {
    fluid::vertex* v = f.AcquireVertices(25);
    for (S32 r = 0; r < 5; r++)
        for (S32 c = 0; c < 5; c++) {
            const F32 x = b.minX + f.m_CellOffset[c], y = b.minY + f.m_CellOffset[r];
            F32 distance;
            // Corner at row 4, column 0 reads distance 2, the block's (minX, maxY) corner.
            if (r % 4 == 0 && c % 4 == 0)
                distance = b.distance[(r ? 2 : 0) + (c ? 1 : 0)];
            else
                distance = f.DISTANCE(x, y, f.m_SurfaceHeight);
            f.SetupVert(x, y, distance, &v[5 * r + c]);
        }
    return v;
}

void addHighTriangles(fluid& f) {
    for (S32 i = 0; i < 96; i += 3)
        f.AddTriangleIndices(fluid::HighLODIndices[i], fluid::HighLODIndices[i + 1], fluid::HighLODIndices[i + 2]);
}

// z, environment s and environment t move from their own values toward a target.
void blend(fluid::vertex* v, F32 z, F32 s, F32 t, F32 m) {
    // Weight 1 keeps the vertex's own value, weight 0 takes the target. x and y stay, so the
    // triangles never shift sideways.
    v->z = v->z * m + z * (1 - m);
    v->envS = v->envS * m + s * (1 - m);
    v->envT = v->envT * m + t * (1 - m);
}

} // namespace

void fluid::ProcessBlockLODHigh(block& b) {
    setupGrid(*this, b);
    addHighTriangles(*this);
}

// The edges go first, because the inner vertices aim at the edge midpoints already moved. An edge
// uses only its own two corner weights, which lets the block across it compute the same points.
void fluid::ProcessBlockLODMorph(block& b) {
    vertex* v = setupGrid(*this, b);
    InterpolateVerts(&v[0], &v[1], &v[2], &v[3], &v[4], b.lod[0], b.lod[1]);
    InterpolateVerts(&v[4], &v[9], &v[14], &v[19], &v[24], b.lod[1], b.lod[3]);
    InterpolateVerts(&v[24], &v[23], &v[22], &v[21], &v[20], b.lod[3], b.lod[2]);
    InterpolateVerts(&v[20], &v[15], &v[10], &v[5], &v[0], b.lod[2], b.lod[0]);
    // Inner vertices follow the farthest corner. At weight 0 they would lie on the coarse fan's
    // faces.
    F32 m = b.lod[0];
    for (S32 k = 1; k < 4; k++)
        m = std::min(m, b.lod[k]);
    // Each inner vertex moves toward the middle of an outer vertex and the centre.
    static const S32 inner[8][2] = {{6, 0}, {7, 2}, {8, 4}, {11, 10}, {13, 14}, {16, 20}, {17, 22}, {18, 24}};
    for (const auto& [index, outer] : inner) {
        const vertex& a = v[outer];
        const vertex& c = v[12];
        blend(&v[index], (a.z + c.z) / 2, (a.envS + c.envS) / 2, (a.envT + c.envT) / 2, m);
    }
    addHighTriangles(*this);
}

void fluid::ProcessBlockLODTrans(block& b) {
    vertex* v = AcquireVertices(transVertexCount(b));
    setupCornersAndCentre(b, v);

    // Slots 0 to 4 hold corners and centre; refined edges fill the rest in order. The test below
    // must match transVertexCount, or the block would write past its share.
    S32 next = 5;
    for (S32 e = 0; e < 4; e++) {
        const Edge& edge = TransEdges[e];
        if (!(b.lod[edge.start] > 0 && b.lod[edge.end] > 0)) {
            // One far end leaves the edge whole, as the neighbour does, so no vertex sits in the
            // middle of the other's edge.
            AddTriangleIndices(4, S16(edge.start), S16(edge.end));
            continue;
        }
        const S32 k = next;
        for (S32 q = 1; q <= 3; q++) {
            F32 x, y;
            switch (e) {
            case 0:
                x = b.minX + m_CellOffset[q];
                y = b.minY;
                break;
            case 1:
                x = b.maxX;
                y = b.minY + m_CellOffset[q];
                break;
            case 2:
                x = b.maxX - m_CellOffset[q];
                y = b.maxY;
                break;
            default:
                x = b.minX;
                y = b.maxY - m_CellOffset[q];
                break;
            }
            SetupVert(x, y, DISTANCE(x, y, m_SurfaceHeight), &v[next++]);
        }
        InterpolateVerts(&v[edge.start], &v[k], &v[k + 1], &v[k + 2], &v[edge.end], b.lod[edge.start], b.lod[edge.end]);
        AddTriangleIndices(4, S16(edge.start), S16(k));
        AddTriangleIndices(4, S16(k), S16(k + 1));
        AddTriangleIndices(4, S16(k + 1), S16(k + 2));
        AddTriangleIndices(4, S16(k + 2), S16(edge.end));
    }
}

void fluid::InterpolateVerts(vertex* a, vertex* p1, vertex* p2, vertex* p3, vertex* b, F32 lodA, F32 lodB) {
    // Neighbouring blocks walk a shared edge in opposite directions; always working from its
    // lower end makes both place its points to the same bit.
    if (b->x < a->x || (b->x == a->x && b->y < a->y)) {
        // Ends, outer points and weights must swap together, or a point would be blended toward
        // another point's place.
        std::swap(a, b);
        std::swap(p1, p3);
        std::swap(lodA, lodB);
    }
    vertex* points[3] = {p1, p2, p3};
    for (S32 k = 1; k <= 3; k++) {
        // Weights 1 and 0.2 give the three points 0.8, 0.6 and 0.4; each moves toward the straight
        // line between the ends.
        const F32 m = lodA + F32(k) * (lodB - lodA) / 4;
        const F32 f = F32(k) / 4;
        blend(points[k - 1], a->z + f * (b->z - a->z), a->envS + f * (b->envS - a->envS),
              a->envT + f * (b->envT - a->envT), m);
    }
}

void fluid::InterpolateVert(vertex* a, vertex* mid, vertex* b, F32 lod) {
    blend(mid, (a->z + b->z) / 2, (a->envS + b->envS) / 2, (a->envT + b->envT) / 2, lod);
}

// Fills everything but the specular colour, which CalcVertSpecular adds after the walk. The caller
// passes the distance so that shared corners use one value.
void fluid::SetupVert(F32 x, F32 y, F32 distance, vertex* v) {
    const F32 t = m_Seconds;
    v->x = x;
    v->y = y;
    F32 z = m_SurfaceHeight + m_WaveScale * (std::sin(0.05f * x + t) + std::sin(0.05f * y + t));

    // Near the eye the surface keeps clear of the camera.
    if (distance < m_CellOffset[2]) {
        // The side is judged by the surface at the eye: from above, the water is held at least
        // 0.25 below the eye, from below at least 0.25 above it.
        const bool above = m_EyePos.z > sSurfaceAtEye;
        const F32 limit = above ? m_EyePos.z - 0.25f : m_EyePos.z + 0.25f;
        if (above ? z > limit : z < limit) {
            if (distance < m_CellOffset[1]) {
                z = limit;
            } else {
                // Fades the limit out with distance: with offsets 8 and 16, a distance of 12 gives
                // k = 0.5, 8 gives 1 and 16 gives 0, so there is no step at either end.
                const F32 k = (m_CellOffset[2] - distance) / m_CellOffset[1];
                z = limit * k + z * (1 - k);
            }
        }
    }
    v->z = z;

    v->fogR = m_FogColor.red;
    v->fogG = m_FogColor.green;
    v->fogB = m_FogColor.blue;
    // Without a fog function the alpha is 0 and the fog pass leaves the vertex unchanged.
    v->fogA = m_pFogFn ? m_pFogFn(distance, sFogZ) : 0;

    const F32 dx = x - m_EyePos.x;
    const F32 dy = m_EyePos.y - y;
    const F32 dz = std::max(std::fabs(z - m_EyePos.z), 0.001f);
    F32 s = 0, tt = 0;
    if (distance >= 0.001f) {
        // Maps the view direction into a disc: straight below the eye the offset is 0, toward the
        // horizon its length nears 1. With dx 30, dy 0, dz 40 and distance 50, f is 0.004 and s
        // 0.12, which the next step turns into 0.56.
        const F32 f = (distance - dz) / (distance * distance);
        s = dx * f;
        tt = dy * f;
    }
    s = 0.5f + 0.5f * s;
    tt = 0.5f + 0.5f * tt;
    const F32 cx = std::cos(x / 150 + t / m_DistortPeriod);
    const F32 sy = std::sin(y / 150 + t / m_DistortPeriod);
    v->envS = s + 0.01f * cx;
    v->envT = tt + 0.01f * sy;

    v->envR = v->envG = v->envB = 1;
    // The sine and cosine sum lies in -2 to 2, so the alpha moves between 0.2 and 0.8 of the
    // intensity.
    v->envA = (0.5f + 0.15f * (cx + sy)) * m_EnvIntensity;

    const F32 du = m_DistortAmplitude * std::cos(x * m_DistortFrequency + t / m_DistortPeriod);
    const F32 dv = m_DistortAmplitude * std::sin(y * m_DistortFrequency + t / m_DistortPeriod);
    const F32 rx = (x - F32(m_OriginSquareX) * F32(m_SquareSize)) * m_InvWidth;
    const F32 ry = (y - F32(m_OriginSquareY) * F32(m_SquareSize)) * m_InvHeight;
    v->surfaceS = m_SurfaceTiles * rx + du;
    v->surfaceT = m_SurfaceTiles * ry + dv;
    v->shoreS = m_ShoreTiles * rx + du;
    v->shoreT = m_ShoreTiles * ry + dv;
    // Left without the wobble, so the depth textures stay fixed to the rectangle while the layers
    // above them move.
    v->depthS = rx;
    v->depthT = ry;
}
