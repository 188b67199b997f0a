// Height and normal queries, and the four collision questions: convexes, polygon lists, the solid
// under a box as a BSP tree, and ray casts down the grid map's height ranges.
#include <algorithm>
#include <cmath>
#include <new>

#include "collision/abstractPolyList.h"
#include "collision/polytope.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gfx/materialPropertyMap.h"
#include "gfx/zuvEd.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "terrain/terrData.h"

Convex sTerrainConvexList;

namespace {

// The corner heights of a square and the upward, unnormalised normals of its two triangles: `a`
// is the triangle at corner (1, 0) of a split square and at corner (1, 1) of an unsplit one, `b`
// the other.
struct SquareSurface {
    F32 h00, h10, h01, h11;
    Point3F a, b;
};

// Raw heights count 1/32 of a unit, so a raw 320 is 10 units. Each normal is (-rise in x, -rise in
// y, square size): on a split square of size 8 with h00 = 0 and h10 = h11 = 8, `a` is (-8, 0, 8),
// a 45 degree slope.
SquareSurface surfaceOf(const TerrainBlock& block, S32 x, S32 y, bool split) {
    const U16* heights = block.heightMap;
    SquareSurface q;
    q.h00 = heights[terrainIndex(x, y)] * 0.03125f;
    q.h10 = heights[terrainIndex(x + 1, y)] * 0.03125f;
    q.h01 = heights[terrainIndex(x, y + 1)] * 0.03125f;
    q.h11 = heights[terrainIndex(x + 1, y + 1)] * 0.03125f;
    const F32 s = F32(block.squareSize);
    if (split) {
        q.a.set(q.h00 - q.h10, q.h10 - q.h11, s);
        q.b.set(q.h01 - q.h11, q.h00 - q.h01, s);
    } else {
        q.a.set(q.h01 - q.h11, q.h10 - q.h11, s);
        q.b.set(q.h00 - q.h10, q.h00 - q.h01, s);
    }
    return q;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Heights and normals

bool TerrainBlock::getNormalAndHeight(const Point2F& pos, Point3F* normal, F32* height, bool normalize) {
    return surfaceAt(pos, normal, height, normalize, false);
}

// Finds the square under an object-space position, picks the triangle the position falls in and
// interpolates along that triangle's edges. Either output pointer may be null. On false, for a
// non-finite position or a hole that throughHoles does not ignore, neither output is written.
bool TerrainBlock::surfaceAt(const Point2F& pos, Point3F* normal, F32* height, bool normalize, bool throughHoles) {
    const F32 s = F32(squareSize);
    const F32 sx = pos.x / s, sy = pos.y / s;
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return false;
    const F32 ix = std::floor(sx), iy = std::floor(sy);
    // Floor keeps the fraction in 0..1 left of the origin as well: -0.25 squares gives ix = -1 and
    // fx = 0.75, and the mask below turns -1 into column 255.
    const F32 fx = sx - ix, fy = sy - iy;
    // The block repeats without end: every finite position lies on some copy of it. The square is
    // wrapped while still a float, as one far out would not fit an integer.
    const F32 block = F32(TerrainBlockSize);
    const U32 x = U32(S32(std::fmod(ix, block))) & TerrainBlockMask;
    const U32 y = U32(S32(std::fmod(iy, block))) & TerrainBlockMask;
    const GridSquare& sq = gridMap[0][x + (y << TerrainBlockShift)];
    if ((sq.flags & GridSquare::EmptyFlag) && !throughHoles)
        return false;
    const bool split = sq.flags & GridSquare::SplitFlag;
    const SquareSurface q = surfaceOf(*this, S32(x), S32(y), split);
    F32 h;
    Point3F n;
    if (split) {
        // With h00 = 0, h01 = 4, h11 = 10 and the position at (0.25, 0.5), the height is 0 + 0.5 *
        // 4 + 0.25 * 6 = 3.5.
        if (fx <= fy) {
            h = q.h00 + fy * (q.h01 - q.h00) + fx * (q.h11 - q.h01);
            n = q.b;
        } else {
            h = q.h00 + fy * (q.h11 - q.h10) + fx * (q.h10 - q.h00);
            n = q.a;
        }
    } else {
        // The unsplit diagonal runs from (1, 0) to (0, 1), so x is measured back from the right
        // edge: gx <= fy is the half holding corner (1, 1).
        const F32 gx = 1.0f - fx;
        if (gx <= fy) {
            h = q.h10 + fy * (q.h11 - q.h10) + gx * (q.h01 - q.h11);
            n = q.a;
        } else {
            h = q.h10 + fy * (q.h01 - q.h00) + gx * (q.h00 - q.h10);
            n = q.b;
        }
    }
    if (normalize)
        n.normalize();
    if (normal)
        *normal = n;
    if (height)
        *height = h;
    return true;
}

bool TerrainBlock::getHeight(const Point2F& pos, F32* height) {
    return getNormalAndHeight(pos, nullptr, height, false);
}

bool TerrainBlock::getNormal(const Point2F& pos, Point3F* normal, bool normalize) {
    return getNormalAndHeight(pos, normal, nullptr, normalize);
}

S32 TerrainBlock::getTerrainMapIndex(const Point3F& pos) {
    const Point3F origin = getPosition();
    const F32 s = F32(squareSize);
    // Half a square is added so that the cast picks the nearer grid point: with squares of 8 and
    // the origin at 0, x = 13 gives 17 / 8, cut to 2, the point at 16.
    const S32 gx = S32((pos.x - origin.x + 0.5f * s) / s), gy = S32((pos.y - origin.y + 0.5f * s) / s);
    U8 alphas[TerrainMaterialSlots];
    getMaterialAlpha(Point2I(gx & TerrainBlockMask, gy & TerrainBlockMask), alphas);
    if (!dynamic_cast<MaterialPropertyMap*>(Sim::findObject("MaterialPropertyMap")))
        return -1;
    // The comparison is strict, so of slots with equal weight the lowest numbered wins.
    U32 best = 0;
    for (U32 k = 1; k < TerrainMaterialSlots; k++)
        if (alphas[k] > alphas[best])
            best = k;
    return materialPropertyIndex[best];
}

ConsoleFunction(getTerrainHeight, F32, 2, 2, "(\"x y\")") {
    Point2F at(0, 0);
    if (!ConsoleBaseType::convertArgument(TypePoint2F, &at, argv[1], "getTerrainHeight position"))
        return 0;
    const F32 x = at.x, y = at.y;
    TerrainBlock* block = dynamic_cast<TerrainBlock*>(Sim::findObject("Terrain"));
    // A missing block, a bad argument and a hole all return 0, which a script cannot tell from a
    // real height of 0.
    if (!block || block->isClientObject() || !block->file())
        return 0;
    const Point3F origin = block->getPosition();
    F32 height = 0;
    if (!block->getHeight(Point2F(x - origin.x, y - origin.y), &height))
        return 0;
    return height;
}

// ---------------------------------------------------------------------------------------------
// Query set-up shared by the box queries

namespace {

// The upper ends are exclusive: x0 = 0 and x1 = 3 means squares 0, 1 and 2.
struct SquareRange {
    S32 x0, x1, y0, y1;
};

// Square numbers far past any block are held where their count still fits (and a cast is defined).
S32 squareNumber(F64 v) {
    return S32(std::clamp(v, -F64(1 << 29), F64(1 << 29)));
}

// Rounds outwards to whole squares: with squares of 8, a box from 5 to 17 gives 0..3. An upper
// side lying on a grid line leaves out the square beyond it, so 5 to 16 gives 0..2.
SquareRange squareRangeOf(const Box3F& box, S32 s) {
    return {squareNumber(std::floor(F64(box.min.x) / s)), squareNumber(std::ceil(F64(box.max.x) / s)),
            squareNumber(std::floor(F64(box.min.y) / s)), squareNumber(std::ceil(F64(box.max.y) / s))};
}

void clampToBlock(SquareRange& r) {
    r.x0 = std::clamp(r.x0, 0, 256);
    r.x1 = std::clamp(r.x1, 0, 256);
    r.y0 = std::clamp(r.y0, 0, 256);
    r.y1 = std::clamp(r.y1, 0, 256);
}

// Whether one query may cover the range; an error names the query when it may not.
bool withinQueryLimit(const SquareRange& r, const char* query) {
    // The product is taken in 64 bits, as two sides of 2^30 give 2^60. An empty range counts as 0
    // squares and passes.
    const S64 squares = S64(std::max(r.x1 - r.x0, 0)) * std::max(r.y1 - r.y0, 0);
    if (squares <= TerrainBlock::MaxQuerySquares)
        return true;
    Con::errorf("TerrainBlock: a %s over %lld squares is refused; one query covers at most %d.", query,
                (long long)squares, S32(TerrainBlock::MaxQuerySquares));
    return false;
}

// The squares of one box query, within the block when it does not repeat; false when too many.
bool queryRangeOf(const TerrainBlock* block, const Box3F& osBox, const char* query, SquareRange& r) {
    r = squareRangeOf(osBox, block->squareSize);
    if (!block->tile)
        clampToBlock(r);
    return withinQueryLimit(r, query);
}

// A world height as a raw 16-bit height; heights past the top stay at the top instead of wrapping.
U32 rawHeight(F32 z) {
    // A height of 10 becomes 320, and a height of 3000, at 96000, stops at 65535. The negated test
    // sends NaN to 0 along with everything at or below 0.
    const F32 raw = z * 32.0f;
    if (!(raw > 0.0f))
        return 0;
    return raw >= 65535.0f ? 65535u : U32(raw);
}

} // namespace

// Stores the raw height range that squarePasses and buildSquareTree read from the block, so each
// box query sets it before it visits its first square.
void TerrainBlock::setHeightBand(const Box3F& box) {
    queryHighHeight = rawHeight(box.max.z);
    queryLowHeight = box.min.z < 0.0f ? 0 : rawHeight(box.min.z);
}

bool TerrainBlock::squarePasses(S32 x, S32 y) const {
    const GridSquare& sq = gridMap[0][(x & TerrainBlockMask) + ((y & TerrainBlockMask) << TerrainBlockShift)];
    if (sq.minHeight > queryHighHeight || sq.maxHeight < queryLowHeight)
        return false;
    // Holes are holes in the block itself; its repeated copies are solid there.
    const bool inBase = x >= 0 && x < 256 && y >= 0 && y < 256;
    return !(inBase && (sq.flags & GridSquare::EmptyFlag));
}

namespace {

bool rejectBox(const TerrainBlock* block, const Box3F& box) {
    // The top level holds a single cell for the whole block. The half unit below 0 matches the
    // floor that buildSquareTree puts under a square at height 0.
    return box.max.z < -0.5f || box.min.z > block->gridMap[8]->maxHeight * 0.03125f;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Convexes

namespace {

// Corner sets of the convex kinds: whole square, first triangle, second triangle; split or not.
struct ConvexShape {
    // Corners are numbered as buildConvex fills point: 0 at (x, y), 1 at (x, y + 1), 2 at (x + 1,
    // y + 1), 3 at (x + 1, y). The plane number in a face indexes the convex's normal array.
    U8 cornerCount;
    U8 corners[4];
    U8 edgeCount;
    U8 edges[3][2];
    U8 faceCount;
    U8 faces[2][4]; // plane number, three corners
};

// A whole square lists its sides at x and at y + 1 and the diagonal; its other two sides coincide
// with edges that neighbouring squares list. The two halves divide these three edges between them,
// so none comes twice.
const ConvexShape kShapes[2][3] = {
    // Not split: diagonal 1-3.
    {{4, {0, 1, 2, 3}, 3, {{0, 1}, {1, 2}, {1, 3}}, 2, {{0, 0, 1, 3}, {1, 1, 2, 3}}},
     {3, {0, 1, 3, 0}, 1, {{0, 1}}, 1, {{0, 0, 1, 3}}},
     {3, {1, 2, 3, 0}, 2, {{1, 2}, {3, 1}}, 1, {{1, 1, 2, 3}}}},
    // Split: diagonal 0-2.
    {{4, {0, 1, 2, 3}, 3, {{0, 1}, {1, 2}, {0, 2}}, 2, {{0, 0, 1, 2}, {1, 0, 2, 3}}},
     {3, {0, 1, 2, 0}, 2, {{0, 1}, {1, 2}}, 1, {{0, 0, 1, 2}}},
     {3, {0, 2, 3, 0}, 1, {{0, 2}}, 1, {{1, 0, 2, 3}}}},
};

// A convex without a pair is the whole square. Once pair is set, halfA chooses between the
// triangles, so linking two convexes is what shrinks the first from four corners to three.
const ConvexShape& shapeOf(const TerrainConvex& c) {
    return kShapes[c.split45 ? 1 : 0][c.pair ? (c.halfA ? 1 : 2) : 0];
}

// Turns a corner number into its place among the shape's own corners: in the second unsplit
// triangle {1, 2, 3}, corner 3 is at 2. The table names no corner outside its own shape, so the
// final 0 is not reached.
S32 localIndex(const ConvexShape& shape, U8 corner) {
    for (S32 i = 0; i < shape.cornerCount; i++)
        if (shape.corners[i] == corner)
            return i;
    return 0;
}

} // namespace

TerrainConvex::TerrainConvex() {
    type = TerrainConvexType;
}

// The base part starts fresh instead of being copied. halfA and pair are left out too, as
// buildConvex sets both on the copy.
TerrainConvex::TerrainConvex(const TerrainConvex& other) : Convex() {
    type = TerrainConvexType;
    object = other.object;
    split45 = other.split45;
    squareId = other.squareId;
    material = other.material;
    std::copy(std::begin(other.point), std::end(other.point), point);
    std::copy(std::begin(other.normal), std::end(other.normal), normal);
    box = other.box;
}

U32 TerrainConvex::cornerCount() const {
    return shapeOf(*this).cornerCount;
}
const U8* TerrainConvex::corners() const {
    return shapeOf(*this).corners;
}

// Returns the shape's corner farthest along v; on a tie the earlier corner stays. Both v and the
// result are in object space.
Point3F TerrainConvex::support(const Point3F& v) const {
    const ConvexShape& shape = shapeOf(*this);
    Point3F best = point[shape.corners[0]];
    F32 bestDot = mDot(best, v);
    for (U32 i = 1; i < shape.cornerCount; i++) {
        const F32 d = mDot(point[shape.corners[i]], v);
        if (d > bestDot) {
            bestDot = d;
            best = point[shape.corners[i]];
        }
    }
    return best;
}

void TerrainConvex::getFeatures(const MatrixF& mat, const Point3F&, ConvexFeature* cf) {
    const ConvexShape& shape = shapeOf(*this);
    cf->material = 0;
    cf->object = object;
    // The list may already hold another convex's vertices, so indices count from here: with 4
    // present, the second corner of this shape is vertex 5.
    const S32 base = cf->vertexList.size();
    for (U32 i = 0; i < shape.cornerCount; i++) {
        Point3F p;
        mat.mulP(point[shape.corners[i]], &p);
        cf->vertexList.push_back(p);
    }
    for (U32 i = 0; i < shape.edgeCount; i++) {
        ConvexFeature::Edge e;
        e.vertex[0] = base + localIndex(shape, shape.edges[i][0]);
        e.vertex[1] = base + localIndex(shape, shape.edges[i][1]);
        cf->edgeList.push_back(e);
    }
    for (U32 i = 0; i < shape.faceCount; i++) {
        ConvexFeature::Face f;
        f.normal = normal[shape.faces[i][0]];
        for (U32 k = 0; k < 3; k++)
            f.vertex[k] = base + localIndex(shape, shape.faces[i][1 + k]);
        cf->faceList.push_back(f);
    }
}

void TerrainConvex::getPolyList(AbstractPolyList* list) {
    const ConvexShape& shape = shapeOf(*this);
    SceneObject* owner = object;
    list->setTransform(&owner->getTransform(), owner->getScale());
    list->setObject(owner);
    // Each corner is added once, and the two faces of a whole square share the returned indices.
    U32 index[4];
    for (U32 i = 0; i < shape.cornerCount; i++)
        index[i] = list->addPoint(point[shape.corners[i]]);
    for (U32 i = 0; i < shape.faceCount; i++) {
        const U32 a = index[localIndex(shape, shape.faces[i][1])], b = index[localIndex(shape, shape.faces[i][2])],
                  c = index[localIndex(shape, shape.faces[i][3])];
        list->begin(0, shape.faces[i][0]);
        list->vertex(a);
        list->vertex(b);
        list->vertex(c);
        list->plane(a, b, c);
        list->end();
    }
}

// Adds convexes to the working list for the squares under a world-space box, skipping squares
// already there. A square that is flat or bulges upwards becomes one convex; one that sinks along
// its diagonal becomes a linked pair of triangles, because a single convex shape cannot hold a
// hollow.
void TerrainBlock::buildConvex(const Box3F& box, Convex* convex) {
    sTerrainConvexList.collectGarbage();
    if (!file() || rejectBox(this, box))
        return;
    Box3F osBox = box;
    mWorldToObj.mul(osBox);
    SquareRange r;
    if (!queryRangeOf(this, osBox, "convex query", r))
        return;
    setHeightBand(osBox);
    const F32 s = F32(squareSize);
    for (S32 y = r.y0; y < r.y1; y++)
        for (S32 x = r.x0; x < r.x1; x++) {
            if (!squarePasses(x, y))
                continue;
            // x goes in the upper 16 bits, y below it: (2, 3) gives 131075. Masking y keeps a
            // negative row from spilling into x, so row -1 becomes 65535.
            const S32 key = S32((U32(x) << 16) + U32(y & 0xFFFF));
            bool known = false;
            CollisionWorkingList& wl = convex->getWorkingList();
            // The list is a ring whose head is wl itself, so reaching the head ends the search.
            for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl && !known; itr = itr->wLink.next)
                // A square is known by its block as well as its key: two blocks share keys.
                known = itr->convex->getType() == TerrainConvexType && itr->convex->getObject() == this &&
                        static_cast<TerrainConvex*>(itr->convex)->squareId == key;
            if (known)
                continue;

            const GridSquare* sq = findSquare(0, x, y);
            TerrainConvex* cp = new TerrainConvex;
            sTerrainConvexList.registerObject(cp);
            convex->addToWorkingList(cp);
            cp->object = this;
            cp->halfA = true;
            cp->pair = nullptr;
            cp->squareId = key;
            cp->material = getMaterial(x & TerrainBlockMask, y & TerrainBlockMask)->index;
            cp->box.min.set(x * s, y * s, sq->minHeight * 0.03125f);
            cp->box.max.set(x * s + s, y * s + s, sq->maxHeight * 0.03125f);
            // The box moves to world space here, while the points stay in object space.
            mObjToWorld.mul(cp->box);
            // Corners run clockwise seen from above, starting at (x, y). kShapes and the cross
            // products below depend on this order.
            const S32 cx[4] = {x, x, x + 1, x + 1}, cy[4] = {y, y + 1, y + 1, y};
            for (U32 i = 0; i < 4; i++)
                cp->point[i].set(cx[i] * s, cy[i] * s, heightMap[terrainIndex(cx[i], cy[i])] * 0.03125f);
            cp->split45 = (sq->flags & GridSquare::SplitFlag) != 0;
            const Point3F* P = cp->point;
            bool folds;
            if (cp->split45) {
                // Both edges start at the corner off the diagonal and are ordered so that the
                // normal points up: here (0, -s) cross (s, 0) has z = s * s.
                cp->normal[0] = mCross(P[0] - P[1], P[2] - P[1]);
                cp->normal[1] = mCross(P[2] - P[3], P[0] - P[3]);
                cp->normal[0].normalize();
                cp->normal[1].normalize();
                // The fourth corner above the first triangle's plane means the diagonal is a
                // valley. With corners 0, 1 and 2 at height 0 and corner 3 at 2 the square folds;
                // with corner 3 at -2 it stays a single convex.
                folds = mDot(P[3] - P[1], cp->normal[0]) > 0;
            } else {
                cp->normal[0] = mCross(P[3] - P[0], P[1] - P[0]);
                cp->normal[1] = mCross(P[1] - P[2], P[3] - P[2]);
                cp->normal[0].normalize();
                cp->normal[1].normalize();
                folds = mDot(P[2] - P[0], cp->normal[0]) > 0;
            }
            if (folds) {
                // The copy is made after points, normals and split45 are filled in, so both halves
                // carry the same data, key and box. The first becomes a triangle once its pair is
                // set below.
                TerrainConvex* second = new TerrainConvex(*cp);
                sTerrainConvexList.registerObject(second);
                convex->addToWorkingList(second);
                second->halfA = false;
                second->pair = cp;
                cp->pair = second;
            }
        }
}

// ---------------------------------------------------------------------------------------------
// Polygon lists

bool TerrainBlock::buildPolyStrip(AbstractPolyList* list, S32 x0, S32 x1, S32 y0, S32 y1) {
    const F32 s = F32(squareSize);
    const S32 width = x1 - x0 + 1;
    // Point indices of two neighbouring sample rows: rows[0] for rowY and rows[1] for the next
    // one, with -1 for a corner not added yet. A strip of 100 squares has 101 corners in a row,
    // hence the width.
    Vector<S32> rows[2];
    rows[0].setSize(width);
    rows[1].setSize(width);
    std::fill(rows[0].begin(), rows[0].end(), -1);
    std::fill(rows[1].begin(), rows[1].end(), -1);
    S32 rowY = y0; // sample row held by rows[0]
    bool emitted = false;
    // Adds a corner on first use and returns the stored index afterwards, so adjoining triangles
    // share points and corners that touch no passing square are not sent.
    auto corner = [&](S32 cx, S32 cy) -> U32 {
        S32& slot = rows[cy - rowY][cx - x0];
        if (slot < 0)
            slot = S32(list->addPoint(Point3F(cx * s, cy * s, heightMap[terrainIndex(cx, cy)] * 0.03125f)));
        return U32(slot);
    };
    for (S32 y = y0; y < y1; y++) {
        if (y != rowY) {
            // The old upper row becomes the lower one and keeps its indices. This holds for rows
            // with no passing squares too, as y grows by one each time.
            std::swap(rows[0], rows[1]);
            std::fill(rows[1].begin(), rows[1].end(), -1);
            rowY = y;
        }
        for (S32 x = x0; x < x1; x++) {
            if (!squarePasses(x, y))
                continue;
            const U32 c[4] = {corner(x, y), corner(x, y + 1), corner(x + 1, y + 1), corner(x + 1, y)};
            const bool split = findSquare(0, x, y)->flags & GridSquare::SplitFlag;
            // Turns the corners so that a and cc are the ends of the diagonal. The triangles a, b,
            // cc and a, cc, d are then 0-1-2 and 0-2-3 when split, 1-2-3 and 1-3-0 when not.
            const U32 a = split ? c[0] : c[1], b = split ? c[1] : c[2], cc = split ? c[2] : c[3],
                      d = split ? c[3] : c[0];
            const U32 material = getMaterial(x & TerrainBlockMask, y & TerrainBlockMask)->index;
            // Wrapped coordinates give a square and its repeated copies the same keys. Doubling
            // leaves the lowest bit for the triangle: (1, 2) gives 131076 and 131077.
            const U32 key = ((U32(x & TerrainBlockMask) << 16) | U32(y & TerrainBlockMask)) * 2;
            list->begin(material, key);
            list->vertex(a);
            list->vertex(b);
            list->vertex(cc);
            list->plane(a, b, cc);
            list->end();
            list->begin(material, key + 1);
            list->vertex(a);
            list->vertex(cc);
            list->vertex(d);
            list->plane(a, cc, d);
            list->end();
            emitted = true;
        }
    }
    return emitted;
}

bool TerrainBlock::buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF&) {
    if (!file() || rejectBox(this, box))
        return false;
    Box3F osBox = box;
    mWorldToObj.mul(osBox);
    list->setTransform(&mObjToWorld, mObjScale);
    list->setObject(this);
    SquareRange r;
    if (!queryRangeOf(this, osBox, "polygon query", r))
        return false;
    setHeightBand(osBox);
    // Wide boxes are covered in strips of 100 squares, each with its own rows of point indices.
    bool emitted = false;
    // A range of 0..250 is built as 0..100, 100..200 and 200..250. Points on a seam may be added
    // by both strips beside it.
    for (S32 x = r.x0; x < r.x1; x += 100)
        emitted |= buildPolyStrip(list, x, std::min(r.x1, x + 100), r.y0, r.y1);
    return emitted;
}

// ---------------------------------------------------------------------------------------------
// BSP trees

BSPNode* TerrainBlock::newNode() {
    // Nodes live in the caller's chunker and are not freed here. bspAllocator must be set first,
    // which buildCollisionBSPTree does.
    return new (bspAllocator->alloc()) BSPNode();
}

// Builds the solid of one square, or null when squarePasses turns it down. Surface normals point
// out of the solid, so the back of each surface plane leads to the leaf. Note that y comes before
// x in the arguments.
BSPNode* TerrainBlock::buildSquareTree(S32 y, S32 x) {
    if (!squarePasses(x, y))
        return nullptr;
    const GridSquare* sq = findSquare(0, x, y);
    const F32 s = F32(squareSize);
    const bool split = sq->flags & GridSquare::SplitFlag;
    const SquareSurface q = surfaceOf(*this, x, y, split);
    Point3F nA = q.a, nB = q.b, nDiag, through, test;
    if (split) {
        nDiag.set(-1, 1, 0);
        // This point lies on the diagonal and so on both triangles; test is the corner that
        // belongs to triangle b alone. nDiag points to b's side.
        through.set(x * s, y * s, q.h00);
        test.set(x * s, (y + 1) * s, q.h01);
    } else {
        nDiag.set(-1, -1, 0);
        through.set((x + 1) * s, y * s, q.h10);
        test.set(x * s, y * s, q.h00);
    }
    nA.normalize();
    nB.normalize();
    nDiag.normalize();

    BSPNode* leaf = newNode();
    leaf->material = getMaterial(x & TerrainBlockMask, y & TerrainBlockMask)->index;
    BSPNode* a = newNode();
    a->plane = PlaneF(through, nA);
    a->back = leaf;
    BSPNode* root = a;
    // If test lies on a's plane, all four corners do, and one plane describes the surface.
    // Otherwise the diagonal plane chooses: front for b, back for a, both ending at the same leaf.
    if (a->plane.distToPlane(test) != 0.0f) {
        BSPNode* b = newNode();
        b->plane = PlaneF(through, nB);
        b->back = leaf;
        root = newNode();
        root->plane = PlaneF(through, nDiag);
        root->front = b;
        root->back = a;
    }
    // When the band reaches down to the square's lowest point, a downward-facing plane half a unit
    // below it closes the solid: a minHeight of 320 is 10 units and puts the floor at 9.5.
    if (F32(queryLowHeight) - 0.5f <= F32(sq->minHeight)) {
        BSPNode* floor = newNode();
        floor->plane = PlaneF(0, 0, -1, sq->minHeight * 0.03125f - 0.5f);
        floor->back = root;
        root = floor;
    }
    return root;
}

BSPNode* TerrainBlock::buildXTree(S32 y, S32 xStart, S32 xEnd) {
    // The first square is built without a test, so the range must hold at least one;
    // buildCollisionBSPTree checks this.
    BSPNode* t = buildSquareTree(y, xStart);
    for (S32 x = xStart + 1; x < xEnd; x++) {
        BSPNode* front = buildSquareTree(y, x);
        // Two subtrees are equal here only when both are null, so a run of empty squares adds no
        // nodes.
        if (front == t)
            continue;
        BSPNode* node = newNode();
        // With x = 5 and squares of 8 this is the plane x = 40: the new square in front, the ones
        // before it behind.
        node->plane = PlaneF(1, 0, 0, -F32(x * squareSize));
        node->front = front;
        node->back = t;
        t = node;
    }
    return t;
}

// Joins one tree per row with planes across y, as buildXTree joins squares across x. The box is
// used as given, with no transform. Null means that no solid was found or the query was turned
// away.
BSPNode* TerrainBlock::buildCollisionBSPTree(Chunker<BSPNode>* chunker, const Box3F& box) {
    bspAllocator = chunker;
    if (!file() || rejectBox(this, box))
        return nullptr;
    const SquareRange r = squareRangeOf(box, squareSize);
    if (!withinQueryLimit(r, "collision tree"))
        return nullptr;
    setHeightBand(box);
    if (r.y0 >= r.y1 || r.x0 >= r.x1)
        return nullptr;
    BSPNode* tree = buildXTree(r.y0, r.x0, r.x1);
    for (S32 y = r.y0 + 1; y < r.y1; y++) {
        BSPNode* front = buildXTree(y, r.x0, r.x1);
        if (front == tree)
            continue;
        BSPNode* node = newNode();
        node->plane = PlaneF(0, 1, 0, -F32(y * squareSize));
        node->front = front;
        node->back = tree;
        tree = node;
    }
    return tree;
}

BSPNode* TerrainBlock::buildCollisionBSPTree(Chunker<BSPNode>* chunker, const Box3F& box, const SphereF&) {
    return buildCollisionBSPTree(chunker, box);
}

// ---------------------------------------------------------------------------------------------
// Ray casts

bool TerrainBlock::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    return castRayI(start, end, info, false);
}

bool TerrainBlock::collideBox(const Point3F& start, const Point3F& end, RayInfo* info) {
    return castRayI(start, end, info, false);
}

// Draws the part t0..t1 of the last cast ray with an upright mark at its end. Colours swap with
// lineCount so that successive pieces can be told apart; castRayI resets the count.
void TerrainBlock::drawLineTest(F32 t0, F32 t1, bool flag) {
    const Point3F a = lineStart + (lineEnd - lineStart) * t0;
    const Point3F b = lineStart + (lineEnd - lineStart) * t1;
    zuvedEnable(GL_DEPTH_TEST);
    const bool odd = (lineCount & 1) != 0;
    if (flag)
        zuvedColor3f(odd ? 1.0f : 0.0f, odd ? 0.0f : 1.0f, 0.0f);
    else
        zuvedColor3f(odd ? 1.0f : 0.0f, odd ? 1.0f : 0.0f, odd ? 1.0f : 0.0f);
    zuvedBegin(GL_LINES);
    zuvedVertex3f(a.x, a.y, a.z);
    zuvedVertex3f(b.x, b.y, b.z);
    zuvedVertex3f(b.x, b.y, b.z);
    zuvedVertex3f(b.x, b.y, b.z + 4.0f);
    zuvedEnd();
    ++lineCount;
}

// Narrows the ray to the part t0..t1 inside the terrain's bounds, one axis at a time; false when
// no part is. With z going from 100 to 0 and an upper bound of 40, the ray enters at (40 - 100) /
// -100 = 0.6.
bool TerrainBlock::clipRay(const Point3F& start, const Point3F& end, F32& t0, F32& t1) {
    const F64 s = F64(squareSize);
    const F64 lo = tile ? -F64(TiledBlockExtent) * 256.0 * s : 0.0;
    const F64 hi = tile ? F64(TiledBlockExtent) * 256.0 * s : 256.0 * s;
    // Terrain lies within its heights; a unit of room keeps a ray that grazes a flat block.
    const GridSquare* root = findSquare(TerrainLevels - 1, 0, 0);
    const F64 zLo = root->minHeight * 0.03125 - 1.0, zHi = root->maxHeight * 0.03125 + 1.0;
    F64 a = 0.0, b = 1.0;
    auto slab = [&](F32 from, F32 to, F64 min, F64 max) {
        if (!std::isfinite(from) || !std::isfinite(to))
            return false;
        const F64 d = F64(to) - F64(from);
        // Without movement on this axis the division below would be by zero; the ray is within the
        // bounds all the way or not at all.
        if (d == 0.0)
            return from >= min && from <= max;
        F64 ta = (min - from) / d, tb = (max - from) / d;
        if (ta > tb)
            std::swap(ta, tb);
        a = std::max(a, ta);
        b = std::min(b, tb);
        return a <= b;
    };
    if (!slab(start.x, end.x, lo, hi) || !slab(start.y, end.y, lo, hi) || !slab(start.z, end.z, zLo, zHi))
        return false;
    t0 = F32(a);
    t1 = F32(b);
    return true;
}

// Steps through the 256-square blocks along the ray, nearest first, and lets castRayBlock search
// each, so the first hit ends the walk. info->object is set even on a miss, while t and normal are
// written on a hit.
bool TerrainBlock::castRayI(const Point3F& start, const Point3F& end, RayInfo* info, bool collideEmpty) {
    lineStart = start;
    lineEnd = end;
    lineCount = 0;
    info->object = this;
    if (!file())
        return false;
    F32 tFirst = 0.0f, tLast = 1.0f;
    if (!clipRay(start, end, tFirst, tLast))
        return false;
    // A vertical ray crosses no grid line, so it is answered from the height at its one position.
    // For start z 50, end z 0 and height 20, t = -30 / -50 = 0.6.
    if (start.x == end.x && start.y == end.y) {
        if (start.z == end.z)
            return false;
        // As for every other ray: holes are holes in the block itself only, and without tiling
        // there is nothing outside it.
        const F32 sx = std::floor(start.x / F32(squareSize)), sy = std::floor(start.y / F32(squareSize));
        const bool inBase = sx >= 0 && sx < 256 && sy >= 0 && sy < 256;
        if (!tile && !inBase)
            return false;
        Point3F n;
        F32 h;
        if (!surfaceAt(Point2F(start.x, start.y), &n, &h, true, collideEmpty || !inBase))
            return false;
        const F32 t = (h - start.z) / (end.z - start.z);
        if (t < 0.0f || t > 1.0f)
            return false;
        info->t = t;
        info->normal = n;
        return true;
    }
    const F32 blockSize = 256.0f * squareSize;
    const F32 sx = start.x / blockSize, sy = start.y / blockSize, ex = end.x / blockSize, ey = end.y / blockSize;
    const F32 dx = ex - sx, dy = ey - sy;
    // The walk covers the blocks of the clipped ray and no others, however long the ray and
    // however little of its length an F32 resolves.
    const S32 minBlock = tile ? -TiledBlockExtent : 0, maxBlock = tile ? TiledBlockExtent : 0;
    auto firstBlock = [&](F32 from, F32 delta) {
        const F64 at = tFirst > 0.0f ? F64(from) + F64(tFirst) * F64(delta) : F64(from);
        return S32(std::clamp(std::floor(at), F64(minBlock), F64(maxBlock)));
    };
    S32 blockX = firstBlock(sx, dx), blockY = firstBlock(sy, dy);
    // castRayBlock reads these two members, so they must be set before the loop. An axis without
    // movement has no crossings, which 1e20 stands for below.
    calcInterceptX = dx != 0.0f;
    calcInterceptY = dy != 0.0f;
    const F32 invDeltaX = calcInterceptX ? 1.0f / dx : 0.0f, invDeltaY = calcInterceptY ? 1.0f / dy : 0.0f;
    const S32 stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? 1 : -1;
    F32 t = tFirst;
    for (;;) {
        // The ray leaves by the block's higher side when moving up and its lower side when moving
        // down. With sx = 0.25, dx = 2 and block 0, that is (1 - 0.25) * 0.5 = 0.375.
        const F32 tNextX = calcInterceptX ? (F32(blockX + (stepX > 0 ? 1 : 0)) - sx) * invDeltaX : 1e20f;
        const F32 tNextY = calcInterceptY ? (F32(blockY + (stepY > 0 ? 1 : 0)) - sy) * invDeltaY : 1e20f;
        const F32 tOutB = std::min({tLast, tNextX, tNextY});
        if (castRayBlock(start, end, Point2I(blockX * 256, blockY * 256), 8, invDeltaX, invDeltaY, t, tOutB, info,
                         collideEmpty))
            return true;
        if (tOutB >= tLast)
            return false;
        // Both tests take equality, so a ray through a block corner moves on both axes at once and
        // skips the blocks it would merely touch.
        if (tNextX <= tNextY)
            blockX += stepX;
        if (tNextY <= tNextX)
            blockY += stepY;
        if (blockX < minBlock || blockX > maxBlock || blockY < minBlock || blockY > maxBlock)
            return false;
        t = tOutB;
    }
}

// Searches one block from its coarsest cell down to single squares, with a stack in place of
// recursion. Each entry is a cell and the stretch of the ray inside it; a cell whose height range
// the ray misses is dropped with all its squares.
bool TerrainBlock::castRayBlock(const Point3F& start, const Point3F& end, const Point2I& blockOrigin, U32 level,
                                F32 invDeltaX, F32 invDeltaY, F32 tIn, F32 tOut, RayInfo* info, bool collideEmpty) {
    if (!tile && (blockOrigin.x != 0 || blockOrigin.y != 0))
        return false;
    struct Entry {
        F32 tIn, tOut;
        S32 x, y;
        U32 level;
    };
    // Each level pushes at most three children, popping one: 2 per level and one for the root.
    Entry stack[2 * TerrainLevels + 2];
    S32 sp = 0;
    stack[sp++] = {tIn, tOut, blockOrigin.x, blockOrigin.y, level};

    const F32 s = F32(squareSize);
    const F32 blockSize = 256.0f * s;
    // Square coordinates of the segment: start and change over the whole segment.
    const F32 px0 = start.x / s, py0 = start.y / s, pdx = (end.x - start.x) / s, pdy = (end.y - start.y) / s;
    const F32 bsx = start.x / blockSize, bsy = start.y / blockSize;
    const F32 dz = end.z - start.z;

    while (sp > 0) {
        const Entry e = stack[--sp];
        const GridSquare* sq = findSquare(e.level, e.x, e.y);
        const F32 zIn = start.z + e.tIn * dz, zOut = start.z + e.tOut * dz;
        const F32 lo = sq->minHeight * 0.03125f, hi = sq->maxHeight * 0.03125f;
        // Height changes evenly along the ray, so the two ends of the stretch bound it. Running
        // exactly along the lowest or highest level counts as a miss.
        if ((zIn <= lo && zOut <= lo) || (zIn >= hi && zOut >= hi))
            continue;
        const bool inBase = e.x >= 0 && e.x < 256 && e.y >= 0 && e.y < 256;
        if (!collideEmpty && (sq->flags & GridSquare::EmptyFlag) && inBase)
            continue;

        if (e.level > 0) {
            const S32 half = 1 << (e.level - 1);
            const S32 splitX = e.x + half, splitY = e.y + half;
            // A crossing counts only after tIn: a segment that starts on a split line is in the
            // child it moves into.
            F32 tX = 1e20f, tY = 1e20f;
            if (calcInterceptX) {
                // Where the ray reaches the cell's middle line. From square 64 to 192 at level 8,
                // bsx = 0.25 and invDeltaX = 2, and the split at 128 gives (0.5 - 0.25) * 2 = 0.5.
                tX = (F32(splitX) / 256.0f - bsx) * invDeltaX;
                if (!(tX > e.tIn))
                    tX = 1e20f;
            }
            if (calcInterceptY) {
                tY = (F32(splitY) / 256.0f - bsy) * invDeltaY;
                if (!(tY > e.tIn))
                    tY = 1e20f;
            }
            const F32 pxIn = px0 + e.tIn * pdx, pyIn = py0 + e.tIn * pdy;
            bool upX = pxIn > F32(splitX) || (pxIn == F32(splitX) && pdx > 0);
            bool upY = pyIn > F32(splitY) || (pyIn == F32(splitY) && pdy > 0);
            Entry children[3];
            S32 n = 0;
            F32 t = e.tIn;
            const bool crossX = tX < e.tOut, crossY = tY < e.tOut;
            // Adds the quadrant the ray is in, for the stretch from t to `to`, then moves t on.
            // Flipping upX or upY afterwards enters the next quadrant.
            auto child = [&](F32 to) {
                children[n++] = {t, to, upX ? splitX : e.x, upY ? splitY : e.y, e.level - 1};
                t = to;
            };
            // Crossing both lines at once leads through the centre into the opposite quadrant,
            // with no piece of zero length between.
            if (crossX && crossY && tX == tY) {
                child(tX);
                upX = !upX;
                upY = !upY;
            } else if (crossX && crossY) {
                const bool xFirst = tX < tY;
                child(xFirst ? tX : tY);
                (xFirst ? upX : upY) = !(xFirst ? upX : upY);
                child(xFirst ? tY : tX);
                (xFirst ? upY : upX) = !(xFirst ? upY : upX);
            } else if (crossX) {
                child(tX);
                upX = !upX;
            } else if (crossY) {
                child(tY);
                upY = !upY;
            }
            child(e.tOut);
            // Pushed last to first, so the nearest piece is popped first and the search stays in
            // order along the ray.
            for (S32 i = n - 1; i >= 0; i--)
                stack[sp++] = children[i];
            continue;
        }

        // One square: its two triangle planes and the diagonal between them.
        const S32 x = e.x, y = e.y;
        const bool split = sq->flags & GridSquare::SplitFlag;
        const SquareSurface q = surfaceOf(*this, x, y, split);
        const Point3F& n1 = q.a;
        const Point3F& n2 = q.b;
        Point3F corner;
        F32 side0, side1;
        const Point3F delta = end - start;
        if (split) {
            corner.set(x * s, y * s, q.h00);
            // Signed offset from the diagonal: zero or more is the side of triangle a, whose
            // normal is n1, in both layouts.
            side0 = (start.x - corner.x) - (start.y - corner.y);
            side1 = (end.x - corner.x) - (end.y - corner.y);
        } else {
            corner.set((x + 1) * s, y * s, q.h10);
            side0 = (start.x - corner.x) + (start.y - corner.y);
            side1 = (end.x - corner.x) + (end.y - corner.y);
        }
        auto planeT = [&](const Point3F& nrm) {
            const F32 den = mDot(nrm, delta);
            // The corner is on the diagonal and so lies in both planes. A ray parallel to a plane
            // gets 1e20, which is past any tOut.
            return den == 0.0f ? 1e20f : mDot(nrm, corner - start) / den;
        };
        const F32 t1 = planeT(n1), t2 = planeT(n2);
        const bool startPositive = side0 >= 0.0f;
        F32 hitT = 0;
        Point3F hitN;
        bool hit = false;
        // With both ends of the whole ray on one side of the diagonal, it can meet just that
        // triangle; the hit must still fall within this square's stretch.
        if (startPositive == (side1 >= 0.0f)) {
            hitT = startPositive ? t1 : t2;
            hitN = startPositive ? n1 : n2;
            hit = hitT >= e.tIn && hitT <= e.tOut;
        } else {
            // Where the ray crosses the diagonal: side0 = 2 and side1 = -6 give 2 / 8 = 0.25. The
            // first triangle counts up to td and the second from td on, as each plane reaches
            // beyond its own triangle.
            const F32 td = side0 / (side0 - side1);
            const F32 tFirst = startPositive ? t1 : t2, tSecond = startPositive ? t2 : t1;
            if (tFirst >= e.tIn && tFirst <= td && tFirst <= e.tOut && tFirst != 0.0f) {
                hit = true;
                hitT = tFirst;
                hitN = startPositive ? n1 : n2;
            } else if (tSecond >= td && tSecond >= e.tIn && tSecond <= e.tOut) {
                hit = true;
                hitT = tSecond;
                hitN = startPositive ? n2 : n1;
            }
        }
        if (hit) {
            hitN.normalize();
            // This counts from the start of the whole ray, not of this cell's stretch.
            info->t = hitT;
            info->normal = hitN;
            return true;
        }
    }
    return false;
}
