/*
 * Builds and queries a tree of planes that parts shadowed from lit space for a directional light.
 * buildPolyVolume must come before insertPoly for an occluder: it stores a chain of planes as a
 * template, and insertPoly copies that chain to the empty links the polygon reaches. Having no
 * front child to go to means shadow, having no back child means light, and the test, clip and area
 * methods walk by these rules. Nodes and polygons are reused through free lists, and the walks
 * that take a polygon also consume it.
 */
#include "scene/shadowVolumeBSP.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "scene/lightInfo.h"

namespace {
// A point 0.004 from a plane counts as On; at exactly 0.005 it is Front and at -0.005 Back.
constexpr F32 kOnPlane = 0.005f;

S32 classify(const PlaneF& plane, const Point3F& p) {
    const F32 s = plane.distToPlane(p);
    return s >= kOnPlane ? ShadowVolumeBSP::Front : (s <= -kOnPlane ? ShadowVolumeBSP::Back : ShadowVolumeBSP::On);
}
} // namespace

ShadowVolumeBSP::ShadowVolumeBSP() : mNodeChunker(DataChunker::ChunkSize), mPolyChunker(DataChunker::ChunkSize) {}

ShadowVolumeBSP::~ShadowVolumeBSP() {
    for (U32 i = 0; i < mSurfaces.size(); i++)
        delete mSurfaces[i];
}

ShadowVolumeBSP::SVNode* ShadowVolumeBSP::createNode() {
    SVNode* node = mFreeNodes;
    if (node)
        mFreeNodes = node->front;
    else
        node = new (mNodeChunker.alloc()) SVNode;
    // A reused node holds old links and SVNode has no initialisers, so each field must be set
    // here.
    node->front = node->back = nullptr;
    node->planeIndex = 0;
    node->shadowVolume = 0;
    node->surfaceInfo = nullptr;
    return node;
}

void ShadowVolumeBSP::recycleNode(SVNode* node) {
    if (!node)
        return;
    // Children first: the front link is overwritten below to chain the node into the free list.
    recycleNode(node->front);
    recycleNode(node->back);
    node->front = mFreeNodes;
    node->back = nullptr;
    mFreeNodes = node;
}

ShadowVolumeBSP::SVPoly* ShadowVolumeBSP::createPoly() {
    SVPoly* poly = mFreePolys;
    if (poly)
        mFreePolys = poly->next;
    else
        poly = new (mPolyChunker.alloc()) SVPoly;
    poly->numPoints = 0;
    poly->plane = PlaneF();
    poly->next = nullptr;
    poly->target = nullptr;
    poly->surfaceInfo = nullptr;
    poly->shadowVolume = 0;
    return poly;
}

// Releases everything chained through next as well, so unlink a polygon before releasing it alone.
void ShadowVolumeBSP::recyclePoly(SVPoly* poly) {
    while (poly) {
        SVPoly* next = poly->next;
        poly->next = mFreePolys;
        mFreePolys = poly;
        poly = next;
    }
}

ShadowVolumeBSP::SVPoly* ShadowVolumeBSP::copyPoly(SVPoly* poly) {
    SVPoly* copy = createPoly();
    *copy = *poly;
    copy->target = nullptr;
    copy->next = nullptr;
    return copy;
}

U32 ShadowVolumeBSP::insertPlane(const PlaneF& plane) {
    mPlanes.push_back(plane);
    return mPlanes.size() - 1;
}

// The chain has one plane per edge, parallel to the light, and ends with the polygon's own plane;
// four distinct corners give five nodes. Space in front of all of them is in shadow. Other light
// types build nothing and leave poly->shadowVolume as it was.
void ShadowVolumeBSP::buildPolyVolume(SVPoly* poly, LightInfo* light) {
    if (!light || light->mType != LightInfo::Vector)
        return;
    const Point3F v = light->mDirection * 10.0f;
    const U32 volume = mShadowVolumes.size();
    mShadowVolumes.push_back(nullptr);

    SVNode* last = nullptr;
    auto link = [&](SVNode* node) {
        if (last)
            last->front = node;
        else
            mShadowVolumes[volume] = node;
        last = node;
    };
    const U32 n = poly->numPoints;
    for (U32 i = 0; i < n; i++) {
        const Point3F& a = poly->points[i];
        const Point3F& b = poly->points[(i + 1) % n];
        if (a == b)
            continue;
        // For a = (0,0,0), b = (1,0,0) and light pointing down z, the normal is (0,-1,0), so the
        // front lies at negative y. Normalizing removes the factor of ten in v.
        Point3F normal = mCross(a - b, v);
        PlaneF plane;
        if (normal.lenSquared() == 0.0f) {
            plane.set(0, 0, 1, -b.z);
        } else {
            normal.normalize();
            plane.set(normal.x, normal.y, normal.z, -mDot(b, normal));
        }
        SVNode* node = createNode();
        node->planeIndex = insertPlane(plane);
        node->shadowVolume = volume;
        link(node);
    }
    SVNode* node = createNode();
    node->planeIndex = insertPlane(poly->plane);
    node->shadowVolume = volume;
    link(node);
    poly->shadowVolume = volume;
}

// Copies nodes but shares plane indices, so the template stays whole for getLitSurfaceArea. The
// copies' back links stay null, as places for later volumes.
void ShadowVolumeBSP::insertShadowVolume(SVNode** ref, U32 volume) {
    for (SVNode* t = mShadowVolumes[volume]; t; t = t->front) {
        SVNode* node = createNode();
        node->planeIndex = t->planeIndex;
        node->shadowVolume = t->shadowVolume;
        node->surfaceInfo = t->surfaceInfo;
        *ref = node;
        ref = &node->front;
    }
}

// Keeps only the first such volume: its plane and volume indices mark where removeLastInterior
// cuts both arrays.
void ShadowVolumeBSP::setFirstInterior(SVPoly* poly) {
    if (!mFirstInterior && poly->shadowVolume < mShadowVolumes.size())
        mFirstInterior = mShadowVolumes[poly->shadowVolume];
}

void ShadowVolumeBSP::insertPoly(SVNode** ref, SVPoly* poly) {
    if (!*ref) {
        if (poly->shadowVolume < mShadowVolumes.size()) {
            insertShadowVolume(ref, poly->shadowVolume);
            if (poly->surfaceInfo)
                setFirstInterior(poly);
            // The target is the closing node of a volume this piece lies behind, so that surface
            // is now shaded by the piece.
            if (poly->target && poly->target->surfaceInfo)
                addUniqueVolume(poly->target->surfaceInfo, poly->shadowVolume);
        }
        recyclePoly(poly);
        return;
    }
    switch (whichSide(poly, mPlanes[(*ref)->planeIndex])) {
    case Front:
    case On:
        insertPolyFront(ref, poly);
        break;
    case Back:
        insertPolyBack(ref, poly);
        break;
    default: {
        SVPoly *front, *back;
        splitPoly(poly, mPlanes[(*ref)->planeIndex], &front, &back);
        recyclePoly(poly);
        // The front half can only add nodes below node->front, so *ref still names the same node
        // for the back half.
        insertPolyFront(ref, front);
        insertPolyBack(ref, back);
        break;
    }
    }
}

void ShadowVolumeBSP::insertPolyFront(SVNode** ref, SVPoly* poly) {
    SVNode* node = *ref;
    if (node->front) {
        insertPoly(&node->front, poly);
        return;
    }
    // Without a front child the last plane is passed: the piece is in shadow, and its volume is
    // not added here.
    if (poly->surfaceInfo) {
        setFirstInterior(poly);
        addUniqueVolume(poly->surfaceInfo, node->shadowVolume);
    }
    recyclePoly(poly);
}

void ShadowVolumeBSP::insertPolyBack(SVNode** ref, SVPoly* poly) {
    SVNode* node = *ref;
    // Remembers the node on which a surface polygon's first back subtree grows, so that
    // removeLastInterior can cut it off again.
    if (poly->surfaceInfo && !node->surfaceInfo && !node->back) {
        setFirstInterior(poly);
        mGraftNodes.push_back(node);
    }
    // Only a chain's closing node lacks a front child; a later one on the way down replaces it as
    // target.
    if (!node->front)
        poly->target = node;
    insertPoly(&node->back, poly);
}

// Points within the tolerance have no vote: distances 3 and 0.001 give Front, 3 and -1 give Split.
ShadowVolumeBSP::Side ShadowVolumeBSP::whichSide(SVPoly* poly, const PlaneF& plane) const {
    bool front = false, back = false;
    for (U32 i = 0; i < poly->numPoints; i++) {
        const S32 side = classify(plane, poly->points[i]);
        front |= side == Front;
        back |= side == Back;
        if (front && back)
            return Split;
    }
    if (!front && !back)
        return On;
    return front ? Front : Back;
}

void ShadowVolumeBSP::splitPoly(SVPoly* poly, const PlaneF& plane, SVPoly** frontOut, SVPoly** backOut) {
    const U32 n = poly->numPoints;
    S32 sides[MaxPolyPoints];
    for (U32 i = 0; i < n; i++)
        sides[i] = classify(plane, poly->points[i]);
    SVPoly* front = createPoly();
    SVPoly* back = createPoly();
    for (SVPoly* piece : {front, back}) {
        piece->plane = poly->plane;
        piece->shadowVolume = poly->shadowVolume;
        piece->surfaceInfo = poly->surfaceInfo;
        piece->target = poly->target;
    }
    auto crossing = [&](const Point3F& a, const Point3F& b) {
        const F32 denom = mDot(plane.getNormal(), b - a);
        // With a at distance 2 and b at -6, denom is -8 and t is 0.25, a quarter of the way to b.
        const F32 t = denom == 0.0f ? 1e20f : -plane.distToPlane(a) / denom;
        return a * (1.0f - t) + b * t;
    };
    for (U32 i = 0; i < n; i++) {
        const U32 j = (i + 1) % n;
        const Point3F& a = poly->points[i];
        // A corner on the plane goes to both pieces and is itself the cut, so its edges need no
        // crossing.
        if (sides[i] == On) {
            front->addPoint(a);
            back->addPoint(a);
        } else if (sides[i] == Front) {
            front->addPoint(a);
            if (sides[j] == Back) {
                const Point3F c = crossing(a, poly->points[j]);
                back->addPoint(c);
                front->addPoint(c);
            }
        } else {
            back->addPoint(a);
            if (sides[j] == Front) {
                const Point3F c = crossing(a, poly->points[j]);
                back->addPoint(c);
                front->addPoint(c);
            }
        }
    }
    *frontOut = front;
    *backOut = back;
}

bool ShadowVolumeBSP::testPoint(SVNode* node, const Point3F& p) {
    if (!node)
        return false;
    const S32 side = classify(mPlanes[node->planeIndex], p);
    if (side == Front)
        return !node->front || testPoint(node->front, p);
    if (side == On && (!node->front || testPoint(node->front, p)))
        return true;
    return node->back && testPoint(node->back, p);
}

// True if at least one part is in shadow. The polygon is recycled on each path, so pass a copyPoly
// result to keep the original.
bool ShadowVolumeBSP::testPoly(SVNode* node, SVPoly* poly) {
    if (!node) {
        recyclePoly(poly);
        return false;
    }
    const PlaneF& plane = mPlanes[node->planeIndex];
    switch (whichSide(poly, plane)) {
    case Front:
    case On:
        if (node->front)
            return testPoly(node->front, poly);
        recyclePoly(poly);
        return true;
    case Back:
        if (node->back)
            return testPoly(node->back, poly);
        recyclePoly(poly);
        return false;
    default: {
        // The part in front of a closing plane is already in shadow, so no split is needed.
        if (!node->front) {
            recyclePoly(poly);
            return true;
        }
        SVPoly *front, *back;
        splitPoly(poly, plane, &front, &back);
        recyclePoly(poly);
        if (testPoly(node->front, front)) {
            recyclePoly(back);
            return true;
        }
        if (node->back)
            return testPoly(node->back, back);
        recyclePoly(back);
        return false;
    }
    }
}

void ShadowVolumeBSP::clipPoly(SVNode* node, SVPoly** out, SVPoly* poly) {
    if (!node) {
        recyclePoly(poly);
        return;
    }
    const PlaneF& plane = mPlanes[node->planeIndex];
    switch (whichSide(poly, plane)) {
    case Back:
    // Unlike in testPoly, a polygon in the plane goes back, so its own closing plane does not
    // darken it.
    case On:
        if (node->back)
            clipPoly(node->back, out, poly);
        else
            addToPolyList(out, poly);
        break;
    case Front:
        if (node->front)
            clipPoly(node->front, out, poly);
        else
            recyclePoly(poly);
        break;
    default: {
        SVPoly *front, *back;
        splitPoly(poly, plane, &front, &back);
        recyclePoly(poly);
        if (node->front)
            clipPoly(node->front, out, front);
        else
            recyclePoly(front);
        if (node->back)
            clipPoly(node->back, out, back);
        else
            addToPolyList(out, back);
        break;
    }
    }
}

// Keeps what lies in front of the planes along the front links; back parts are dropped, and a
// polygon in a plane is kept at once.
void ShadowVolumeBSP::clipToSelf(SVNode* node, SVPoly** out, SVPoly* poly) {
    if (!node) {
        addToPolyList(out, poly);
        return;
    }
    const PlaneF& plane = mPlanes[node->planeIndex];
    switch (whichSide(poly, plane)) {
    case Front:
        clipToSelf(node->front, out, poly);
        break;
    case On:
        addToPolyList(out, poly);
        break;
    case Back:
        recyclePoly(poly);
        break;
    default: {
        SVPoly *front, *back;
        splitPoly(poly, plane, &front, &back);
        recyclePoly(poly);
        recyclePoly(back);
        clipToSelf(node->front, out, front);
        break;
    }
    }
}

F32 ShadowVolumeBSP::getPolySurfaceArea(SVPoly* poly) const {
    F32 area = 0.0f;
    for (; poly; poly = poly->next) {
        Point3F sum(0, 0, 0);
        // The cross products add up to twice the area along the normal: a unit square gives 0, 1,
        // 1, 0, so 2 * 0.5 = 1. fabs makes the winding irrelevant.
        for (U32 i = 0; i < poly->numPoints; i++)
            sum += mCross(poly->points[i], poly->points[(i + 1) % poly->numPoints]);
        area += std::fabs(mDot(poly->plane.getNormal(), sum)) * 0.5f;
    }
    return area;
}

F32 ShadowVolumeBSP::getClippedSurfaceArea(SVNode* node, SVPoly* poly) {
    SVPoly* lit = nullptr;
    clipPoly(node, &lit, poly);
    const F32 area = getPolySurfaceArea(lit);
    recyclePoly(lit);
    return area;
}

// Clips by one shading volume after another, each pass working on the lit pieces the last one
// left. Without a surface the full area is returned, and poly is consumed either way.
F32 ShadowVolumeBSP::getLitSurfaceArea(SVPoly* poly, SurfaceInfo* surface) {
    poly->next = nullptr;
    SVPoly* list = poly;
    for (U32 i = 0; surface && i < surface->shadowedBy.size() && list; i++) {
        const U32 volume = surface->shadowedBy[i];
        if (volume >= mShadowVolumes.size())
            continue;
        SVPoly* lit = nullptr;
        while (list) {
            SVPoly* piece = list;
            list = list->next;
            // clipPoly may recycle the piece, and recyclePoly follows next, which would free the
            // pieces still waiting.
            piece->next = nullptr;
            clipPoly(mShadowVolumes[volume], &lit, piece);
        }
        list = lit;
    }
    const F32 area = getPolySurfaceArea(list);
    recyclePoly(list);
    return area;
}

void ShadowVolumeBSP::addUniqueVolume(SurfaceInfo* surface, U32 volume) {
    if (!surface)
        return;
    for (U32 i = 0; i < surface->shadowedBy.size(); i++)
        if (surface->shadowedBy[i] == volume)
            return;
    surface->shadowedBy.push_back(volume);
}

void ShadowVolumeBSP::addToPolyList(SVPoly** list, SVPoly* poly) const {
    poly->next = *list;
    *list = poly;
}

void ShadowVolumeBSP::movePolyList(SVPoly** list, SVPoly* chain) const {
    while (chain) {
        SVPoly* next = chain->next;
        addToPolyList(list, chain);
        chain = next;
    }
}

// Cuts back to the state before the first volume with a surface. It relies on those volumes having
// been built last: after two quads with planes 0 to 9, the first such volume starts at plane 10
// and the array shrinks to 10 entries.
void ShadowVolumeBSP::removeLastInterior() {
    if (!mRoot || !mFirstInterior)
        return;
    const U32 firstPlane = mFirstInterior->planeIndex;
    const U32 firstVolume = mFirstInterior->shadowVolume;
    if (firstPlane < mPlanes.size())
        mPlanes.setSize(firstPlane);
    for (U32 i = firstVolume; i < mShadowVolumes.size(); i++)
        recycleNode(mShadowVolumes[i]);
    if (firstVolume < mShadowVolumes.size())
        mShadowVolumes.setSize(firstVolume);
    if (mGraftNodes.empty() && mRoot->shadowVolume == firstVolume) {
        recycleNode(mRoot);
        mRoot = nullptr;
    } else {
        for (U32 i = 0; i < mGraftNodes.size(); i++) {
            // A graft node inside an earlier cut subtree already had its back cleared by
            // recycleNode, so nothing is freed twice.
            recycleNode(mGraftNodes[i]->back);
            mGraftNodes[i]->back = nullptr;
        }
    }
    // Trimmed once: a second trimming must not visit these nodes again.
    mGraftNodes.clear();
    for (U32 i = 0; i < mSurfaces.size(); i++)
        delete mSurfaces[i];
    mSurfaces.clear();
    mFirstInterior = nullptr;
}
