/*
 * Sorts gathered polygons by depth and cuts outlines against them. set() fixes the box, end() adds
 * each kept polygon with its extents, and sortNext() settles one position at a time, swapping or
 * splitting through handleOverlap(). depthPartition() drives that sort as it goes and passes each
 * polygon to cookieCutter(). polyList and extentsList run in parallel and sortList holds indices
 * into both, so a split must grow them together. splitPoly() serves both the sort and the cutting,
 * and a file-level flag selects its behaviour.
 */
#include "collision/depthSortList.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr F32 DEPTH_TOL = 0.01f;
constexpr F32 SPLIT_TOL = 0.0005f;
constexpr F32 XZ_TOL = 0.0f;

S32 gForceOverlap = -1; // debugging hook: treat the n-th non-overlapping pair as overlapping
S32 gNoOverlapCount = 0;
S32 gBadSpots = 0;
// When set, splitPoly() also accepts a polygon lying on one side and hands back an empty other
// half. cookieCutter() sets it and sortNext() clears it, because the two alternate within
// depthPartition().
bool ALWAYS_RETURN_FRONT_AND_BACK = false;
DepthSortList* gCurrentSort = nullptr;
Vector<U32> frontVerts;
Vector<U32> backVerts;
// Storage is reserved at first use, not during static construction (before the heaps exist).
Vector<DepthSortList::Poly> gWorkListA;
Vector<DepthSortList::Poly> gWorkListB;
Vector<DepthSortList::Poly> gWorkListJunkBin;

int compareYExtents(const void* a, const void* b) {
    const F32 ya = gCurrentSort->extentsList[*static_cast<const U32*>(a)].yMin;
    const F32 yb = gCurrentSort->extentsList[*static_cast<const U32*>(b)].yMin;
    return ya < yb ? -1 : (ya > yb ? 1 : 0);
}

// The x-z edge line of prev -> cur: inside a polygon that passed end where n . p - c < 0.
struct EdgeLine {
    // c is computed from nx and nz, so they must be declared before it. For prev (0, 0) and cur
    // (1, 0) in x and z, n is (0, 1) and c is 0, so the inside is z < 0.
    F32 nx, nz, c;
    EdgeLine(const Point3F& prev, const Point3F& cur)
        : nx(prev.z - cur.z), nz(cur.x - prev.x), c(nx * prev.x + nz * prev.z) {}
    F32 eval(const Point3F& p) const { return nx * p.x + nz * p.z - c; }
};

} // namespace

bool DepthSortList::renderWithDepth = false;

DepthSortList::DepthSortList() = default;

DepthSortList::~DepthSortList() = default;

void DepthSortList::clear() {
    ClippedPolyList::clear();
    extentsList.clear();
    sortList.clear();
    clearSort();
}

void DepthSortList::clearSort() {
    base = -1;
    maxTouched = 0;
    gNoOverlapCount = 0;
}

// ext is the full box size and is stored halved. The planes point outwards: a size of (4, 10, 6)
// keeps x in -2..2, y in 0..10 and z in -3..3.
void DepthSortList::set(const MatrixF& mat, Point3F& ext) {
    setBaseTransform(mat);
    rejectNormal.set(0, 1, 0);
    extent = ext * 0.5f;
    const F32 hx = extent.x, hy = extent.y, hz = extent.z;
    clipPlaneList.setSize(6);
    clipPlaneList[0].set(-1, 0, 0, -hx);
    clipPlaneList[1].set(1, 0, 0, -hx);
    clipPlaneList[2].set(0, -1, 0, 0);
    clipPlaneList[3].set(0, 1, 0, -2 * hy);
    clipPlaneList[4].set(0, 0, -1, -hz);
    clipPlaneList[5].set(0, 0, 1, -hz);
}

void DepthSortList::end() {
    if (polyList.empty())
        return;
    Poly& poly = polyList.last();
    // Drops polygons that face away or stand nearly edge-on. This also keeps plane.y clear of
    // zero, which depthPartition() relies on when it divides by it.
    if (poly.plane.y >= -0.05f) {
        indexList.setSize(poly.vertexStart);
        polyList.decrement();
        return;
    }
    const U32 count = polyList.size();
    ClippedPolyList::end();
    // The base class may have removed the polygon. Extents are added only for one that stayed,
    // which keeps extentsList and polyList on the same index.
    if (polyList.size() == count) {
        PolyExtents e;
        setExtents(polyList.last(), e);
        extentsList.push_back(e);
        sortList.push_back(count - 1);
    }
}

bool DepthSortList::getMapping(MatrixF* mat, Box3F* box) {
    *mat = combinedTransform;
    mat->inverse();
    box->min.set(-extent.x, 0, -extent.z);
    box->max.set(extent.x, 2 * extent.y, extent.z);
    return true;
}

void DepthSortList::setExtents(Poly& poly, PolyExtents& e) {
    const Point3F& first = vertexList[indexList[poly.vertexStart]].point;
    e = PolyExtents{first.x, first.x, first.y, first.y, first.z, first.z};
    for (U32 k = 1; k < poly.vertexCount; k++) {
        const Point3F& p = vertexList[indexList[poly.vertexStart + k]].point;
        F32* mins[3] = {&e.xMin, &e.yMin, &e.zMin};
        F32* maxs[3] = {&e.xMax, &e.yMax, &e.zMax};
        for (U32 a = 0; a < 3; a++) {
            if (p[a] < *mins[a])
                *mins[a] = p[a];
            else if (p[a] > *maxs[a])
                *maxs[a] = p[a];
        }
    }
}

void DepthSortList::sortByYExtents() {
    gCurrentSort = this;
    if (!sortList.empty())
        std::qsort(sortList.address(), sortList.size(), sizeof(U32), compareYExtents);
}

void DepthSortList::sort() {
    sortByYExtents();
    base = -1;
    while (sortNext()) {
    }
}

// Caches pointers into polyList and extentsList, so it has to run again after an append to either
// or a change at this position. baseDot is the negated d, so n . p above baseDot means in front of
// the plane.
void DepthSortList::setBase(S32 position) {
    base = position;
    const U32 index = sortList[position];
    basePoly = &polyList[index];
    baseNormal = &basePoly->plane;
    baseDot = -basePoly->plane.d;
    baseExtents = &extentsList[index];
    baseYMax = baseExtents->yMax;
}

void DepthSortList::getOrderedPoly(U32 position, Poly** poly, PolyExtents** extents) {
    *poly = &polyList[sortList[position]];
    *extents = &extentsList[sortList[position]];
}

bool DepthSortList::sortNext() {
    base++;
    if (base >= S32(sortList.size()))
        return false;
    setBase(base);
    gBadSpots = 0;
    ALWAYS_RETURN_FRONT_AND_BACK = false;
    bool swapped = false;
    S32 i = 0;
    while (base + i + 1 < S32(sortList.size())) {
        i++;
        const S32 k = base + i;
        Poly* poly = &polyList[sortList[k]];
        const F32 polyDot = -poly->plane.d;
        const PolyExtents ext = extentsList[sortList[k]];
        // Beyond maxTouched the list is still in yMin order, so the first polygon that starts
        // behind the far end of the base ends the search. Up to maxTouched, swaps and splits have
        // disturbed that order and the scan must go on.
        if (k > maxTouched && baseYMax <= ext.yMin + DEPTH_TOL)
            return true;
        if (baseExtents->xMin >= ext.xMax - XZ_TOL || baseExtents->xMax <= ext.xMin + XZ_TOL ||
            baseExtents->zMin >= ext.zMax - XZ_TOL || baseExtents->zMax <= ext.zMin + XZ_TOL)
            continue;
        // The normals face the projector, so a candidate with no corner in front of the base's
        // plane cannot hide the base. The second test is the reverse: a base with no corner behind
        // the candidate's plane is not hidden by it.
        bool reaches = false;
        for (U32 v = 0; v < poly->vertexCount && !reaches; v++)
            reaches = mDot(*baseNormal, vertexList[indexList[poly->vertexStart + v]].point) > baseDot + DEPTH_TOL;
        if (!reaches)
            continue;
        reaches = false;
        for (U32 v = 0; v < basePoly->vertexCount && !reaches; v++)
            reaches = mDot(poly->plane, vertexList[indexList[basePoly->vertexStart + v]].point) < polyDot - DEPTH_TOL;
        if (!reaches)
            continue;
        if (!overlap(basePoly, poly)) {
            gNoOverlapCount++;
            if (gNoOverlapCount != gForceOverlap)
                continue;
        }
        // The plane is copied because handleOverlap() can grow polyList and leave poly dangling.
        Point3F normal = poly->plane;
        handleOverlap(poly, normal, polyDot, i, swapped);
    }
    return true;
}

void DepthSortList::handleOverlap(Poly* poly, Point3F& normal, F32 polyDot, S32& i, bool& swapped) {
    bool goodSwap = false;
    // The candidate may move ahead if the base lies wholly behind its plane, or if it lies wholly
    // in front of the base's plane. Right after a swap this is not tried again, since polygons
    // that overlap in a cycle would keep swapping; a split is tried instead.
    if (!swapped) {
        goodSwap = true;
        for (U32 v = 0; v < basePoly->vertexCount && goodSwap; v++)
            goodSwap = mDot(normal, vertexList[indexList[basePoly->vertexStart + v]].point) <= polyDot + DEPTH_TOL;
        if (!goodSwap) {
            goodSwap = true;
            for (U32 v = 0; v < poly->vertexCount && goodSwap; v++)
                goodSwap = mDot(*baseNormal, vertexList[indexList[poly->vertexStart + v]].point) >= baseDot - DEPTH_TOL;
        }
    }
    Poly a;
    Poly b;
    bool baseSplit = false;
    bool polySplit = false;
    if (!goodSwap) {
        baseSplit = splitPoly(*basePoly, normal, polyDot, a, b);
        if (!baseSplit) {
            Point3F bn = *baseNormal;
            polySplit = splitPoly(*poly, bn, baseDot, a, b);
        }
    }
    const U32 entry = sortList[base + i];
    if (goodSwap || (!baseSplit && !polySplit)) {
        // If neither polygon can be split the swap is forced, and the count keeps that from going
        // on for ever. With 10 entries and base 4 the limit is 12, so thirteen forced swaps pass
        // and the next one leaves the order as it is.
        if (!goodSwap && gBadSpots++ > 2 * (S32(sortList.size()) - base))
            return;
        for (S32 k = base + i; k > base; k--)
            sortList[k] = sortList[k - 1];
        sortList[base] = entry;
        setBase(base);
        maxTouched = maxTouched > base + i ? maxTouched : base + i;
        // The scan adds one before its next look and so resumes at base + 2; base + 1 holds the
        // old base, which was just compared.
        i = 1;
        swapped = true;
        return;
    }
    // The front half keeps the base's slot and index; the back half is appended to polyList and
    // sorted right after it. The candidate thereby moves up one place, which i++ follows.
    if (baseSplit) {
        const U32 baseIndex = sortList[base];
        setExtents(a, extentsList[baseIndex]);
        PolyExtents eb;
        setExtents(b, eb);
        extentsList.push_back(eb);
        polyList[baseIndex] = a;
        sortList.insert(base + 1);
        sortList[base + 1] = polyList.size();
        polyList.push_back(b);
        setBase(base);
        i++;
        maxTouched++;
        swapped = false;
    } else {
        // The front half of the candidate becomes the new base and the back half keeps the old
        // index. Setting i to 0 restarts the scan directly behind the new base.
        sortList.insert(base);
        sortList[base] = polyList.size();
        PolyExtents ea;
        setExtents(a, ea);
        extentsList.push_back(ea);
        polyList.push_back(a);
        polyList[entry] = b;
        setExtents(b, extentsList[entry]);
        setBase(base);
        maxTouched++;
        i = 0;
        swapped = false;
    }
}

// Works on x and z alone and expects convex polygons. Crossing edges, or an edge midpoint of a
// inside b, settle it early; the centre tests catch one polygon lying wholly within the other,
// where no edges cross.
bool DepthSortList::overlap(Poly* a, Poly* b) {
    const U32* ia = &indexList[a->vertexStart];
    const U32* ib = &indexList[b->vertexStart];
    auto pa = [&](U32 k) -> const Point3F& { return vertexList[ia[k]].point; };
    auto pb = [&](U32 k) -> const Point3F& { return vertexList[ib[k]].point; };
    const U32 na = a->vertexCount, nb = b->vertexCount;
    for (U32 ka = 0, prevA = na - 1; ka < na; prevA = ka++) {
        const EdgeLine ea(pa(prevA), pa(ka));
        const Point3F mid = (pa(prevA) + pa(ka)) * 0.5f;
        bool outside = false;
        for (U32 kb = 0, prevB = nb - 1; kb < nb; prevB = kb++) {
            const EdgeLine eb(pb(prevB), pb(kb));
            if (eb.eval(mid) >= 0.0f)
                outside = true;
            if (eb.eval(pa(prevA)) * eb.eval(pa(ka)) < 0.0f && ea.eval(pb(prevB)) * ea.eval(pb(kb)) < 0.0f)
                return true;
        }
        if (!outside)
            return true;
    }
    auto centreInside = [](const Point3F& c, auto point, U32 n) {
        for (U32 k = 0, prev = n - 1; k < n; prev = k++)
            if (EdgeLine(point(prev), point(k)).eval(c) > 0.0f)
                return false;
        return true;
    };
    Point3F cb(0, 0, 0);
    for (U32 k = 0; k < nb; k++)
        cb += pb(k);
    cb /= F32(nb);
    if (centreInside(cb, pa, na))
        return true;
    Point3F ca(0, 0, 0);
    for (U32 k = 0; k < na; k++)
        ca += pa(k);
    ca /= F32(na);
    return centreInside(ca, pb, nb);
}

bool DepthSortList::splitPoly(const Poly& srcRef, Point3F& normal, F32 k, Poly& front, Poly& back) {
    const Poly src = srcRef; // back may be the source itself
    frontVerts.clear();
    backVerts.clear();
    const U32 vertexCountAtEntry = vertexList.size();
    // normal need not have unit length, so the squared tolerance is scaled by its squared length:
    // with length 2 and d = 0.0008 the true distance is 0.0004, within 0.0005, and the point
    // counts as on the plane.
    const F32 tol2 = SPLIT_TOL * SPLIT_TOL * normal.lenSquared();
    auto side = [&](const Point3F& v) {
        const F32 d = mDot(normal, v) - k;
        return d * d <= tol2 ? 0 : (d > 0.0f ? 1 : -1);
    };
    bool noFront = true;
    bool noBack = true;
    U32 prev = indexList[src.vertexStart + src.vertexCount - 1];
    for (U32 n = 0; n < src.vertexCount; n++) {
        const U32 cur = indexList[src.vertexStart + n];
        const Point3F pp = vertexList[prev].point;
        const Point3F pc = vertexList[cur].point;
        const S32 sp = side(pp);
        const S32 sc = side(pc);
        if (sc == 0) {
            backVerts.push_back(cur);
            frontVerts.push_back(cur);
        } else if (sp * sc >= 0) {
            (sc < 0 ? backVerts : frontVerts).push_back(cur);
            (sc < 0 ? noBack : noFront) = false;
        } else {
            ClipVertex x;
            // Moves from cur towards prev by the fraction where the plane is met: with dot
            // products of -1 at cur and 3 at prev and k = 0, that is 1 / 4. The two ends lie on
            // opposite sides here, so the divisor is not zero.
            x.point = pc + (pp - pc) * ((k - mDot(normal, pc)) / (mDot(normal, pp) - mDot(normal, pc)));
            vertexList.push_back(x);
            const U32 xi = vertexList.size() - 1;
            frontVerts.push_back(xi);
            backVerts.push_back(xi);
            (sc < 0 ? backVerts : frontVerts).push_back(cur);
            (sc < 0 ? noBack : noFront) = false;
        }
        prev = cur;
    }
    if (!ALWAYS_RETURN_FRONT_AND_BACK) {
        if (frontVerts.size() < 3 || backVerts.size() < 3 || noFront || noBack) {
            vertexList.setSize(vertexCountAtEntry);
            front.vertexCount = back.vertexCount = 0;
            return false;
        }
    } else {
        if (noFront)
            frontVerts.clear();
        if (noBack)
            backVerts.clear();
    }
    for (Poly* out : {&front, &back}) {
        out->plane = src.plane;
        out->object = src.object;
        out->material = src.material;
        out->surfaceKey = src.surfaceKey;
        out->clippable = src.clippable;
    }
    // The halves get fresh runs at the end of indexList and the source's run stays untouched,
    // which lets cookieCutter() restore its saved polygon.
    front.vertexStart = indexList.size();
    front.vertexCount = frontVerts.size();
    back.vertexStart = front.vertexStart + front.vertexCount;
    back.vertexCount = backVerts.size();
    for (U32 idx : frontVerts)
        indexList.push_back(idx);
    for (U32 idx : backVerts)
        indexList.push_back(idx);
    return true;
}

// Clips the cuttee against the upright plane through each cutter edge in turn. What falls outside
// goes to scraps, what stays inside goes on to the next edge, and the remainder is the cookie.
void DepthSortList::cookieCutter(Poly& cutter, Poly& cuttee, Vector<Poly>& scraps, Vector<Poly>& cookies,
                                 Vector<Point3F>& cookieVerts) {
    ALWAYS_RETURN_FRONT_AND_BACK = true;
    const Poly saved = cuttee;
    const U32 indexCount = indexList.size();
    const U32 vertexCount = vertexList.size();
    const U32 scrapCount = scraps.size();
    Point3F prev = vertexList[indexList[cutter.vertexStart + cutter.vertexCount - 1]].point;
    for (U32 n = 0; n < cutter.vertexCount; n++) {
        const Point3F cur = vertexList[indexList[cutter.vertexStart + n]].point;
        Point3F normal(prev.z - cur.z, 0, cur.x - prev.x);
        const F32 k = mDot(normal, prev);
        Poly out;
        splitPoly(cuttee, normal, k, out, cuttee);
        if (out.vertexCount)
            scraps.push_back(out);
        if (!cuttee.vertexCount)
            break;
        prev = cur;
    }
    // Nothing was inside, so the cuts made on the way are undone and the cuttee goes back whole as
    // one scrap instead of in needless fragments.
    if (!cuttee.vertexCount) {
        indexList.setSize(indexCount);
        vertexList.setSize(vertexCount);
        scraps.setSize(scrapCount);
        cuttee = saved;
        scraps.push_back(cuttee);
        return;
    }
    Poly cookie = cuttee;
    // From here vertexStart counts into cookieVerts, not indexList.
    cookie.vertexStart = cookieVerts.size();
    for (U32 k = 0; k < cuttee.vertexCount; k++)
        cookieVerts.push_back(vertexList[indexList[cuttee.vertexStart + k]].point);
    cookies.push_back(cookie);
}

void DepthSortList::depthPartition(const Point3F* points, U32 count, Vector<Poly>& partition,
                                   Vector<Point3F>& partitionVerts) {
    if (base < 0)
        sortByYExtents();
    for (Vector<Poly>* list : {&gWorkListA, &gWorkListB, &gWorkListJunkBin})
        list->reserve(256);
    gWorkListA.clear();
    Poly outline;
    outline.vertexStart = indexList.size();
    outline.vertexCount = count;
    for (U32 k = 0; k < count; k++) {
        ClipVertex v;
        v.point = points[k];
        vertexList.push_back(v);
        indexList.push_back(vertexList.size() - 1);
    }
    gWorkListA.push_back(outline);
    gWorkListB.clear();
    gWorkListJunkBin.clear();
    Vector<Poly>* current = &gWorkListA;
    Vector<Poly>* next = &gWorkListB;
    for (S32 i = 0; !current->empty(); i++) {
        // Positions settled earlier are reused; sortNext() runs once the walk catches up with
        // base.
        if (i >= base && !sortNext())
            break;
        Poly poly = polyList[sortList[i]];
        // An occluding polygon passes on only its scraps, so polygons behind it cannot receive the
        // part it took. For others the scraps go to the junk bin and the current outline stays
        // whole for the next polygon.
        const bool occluding = poly.clippable & 1;
        const U32 firstNew = partitionVerts.size();
        for (U32 w = 0; w < current->size(); w++) {
            Poly work = (*current)[w];
            cookieCutter(poly, work, occluding ? *next : gWorkListJunkBin, partition, partitionVerts);
        }
        for (U32 k = firstNew; k < partitionVerts.size(); k++) {
            Point3F& p = partitionVerts[k];
            // Solves the plane equation for y to lift the piece onto the polygon: normal (0, -1,
            // 0) and d = 5 give y = 5.
            p.y = -(poly.plane.x * p.x + poly.plane.z * p.z + poly.plane.d) / poly.plane.y;
        }
        if (occluding) {
            current->clear();
            std::swap(current, next);
        }
    }
}
