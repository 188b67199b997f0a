/*
 * Turns each leading face of a moving convex body into a prism swept along the move, and clips
 * polygons against those prisms to get a contact time from 0 up to 1. extrude builds the planes
 * that addPoint classifies points against, so it must run before any points arrive. setVelocity
 * and setCollisionList supply the facing direction and the output that end reads. A polygon
 * gathers in currentPoly and indexList, then end runs testPoly per face and reports the best
 * aligned face that hits.
 */
#include "collision/extrudedPolyList.h"

ExtrudedPolyList::ExtrudedPolyList() {
    vertexList.reserve(64);
    indexList.reserve(128);
    sweepPlaneList.reserve(64);
    polyPlaneList.reserve(64);
}

ExtrudedPolyList::~ExtrudedPolyList() = default;

void ExtrudedPolyList::extrude(const Polyhedron& polyhedron, const Point3F& vector) {
    vertexList.clear();
    indexList.clear();
    sweepPlaneList.clear();
    polyPlaneList.clear();
    faceStartBits = 0;
    faceList.setSize(polyhedron.planeList.size());
    for (U32 i = 0; i < polyhedron.planeList.size(); i++) {
        ExtrudedFace& face = faceList[i];
        face = ExtrudedFace();
        const PlaneF& plane = polyhedron.planeList[i];
        // How far the face travels along its own normal: a move of (3, 0, 4) gives 4 for a face
        // pointing up z and 0 for one pointing along y, which stays inactive.
        const F32 d = mDot(plane, vector);
        face.active = d > EqualEpsilon;
        if (!face.active)
            continue;
        face.sweepDistance = d;
        face.plane = plane;
        // An active face takes two slots, but only the first, the inverted plane closing the prism
        // at its start, enters the mask. testPoly checks the far end by distance instead. Slot
        // numbers double as bit numbers, so push order matters.
        face.planeMask = clipPlaneBit(sweepPlaneList.size());
        faceStartBits |= face.planeMask;
        PlaneF inverted = plane;
        inverted.neg();
        sweepPlaneList.push_back(inverted);
        sweepPlaneList.push_back(plane);
    }
    for (const Polyhedron::Edge& edge : polyhedron.edgeList) {
        ExtrudedFace& f0 = faceList[edge.face[0]];
        ExtrudedFace& f1 = faceList[edge.face[1]];
        if (!f0.active && !f1.active)
            continue;
        const Point3F& p0 = polyhedron.pointList[edge.vertex[0]];
        const Point3F& p1 = polyhedron.pointList[edge.vertex[1]];
        // The side wall holds both the edge and the move direction. The two faces sharing the edge
        // lie on opposite sides of it, so it is stored facing each way, one copy per face.
        Point3F normal = mCross(vector, p1 - p0);
        normal.normalize();
        const U32 n = sweepPlaneList.size();
        PlaneF side(normal.x, normal.y, normal.z, -mDot(normal, p0));
        sweepPlaneList.push_back(side);
        side.neg();
        sweepPlaneList.push_back(side);
        f0.planeMask |= clipPlaneBit(n);
        f1.planeMask |= clipPlaneBit(n + 1);
    }
}

void ExtrudedPolyList::setVelocity(const Point3F& v) {
    velocity = v;
    // Each component must be at most 0.01 in size to count as rest. The zero direction then lets
    // every polygon through the facing test in end.
    if (v.x * v.x <= 0.0001f && v.y * v.y <= 0.0001f && v.z * v.z <= 0.0001f) {
        velocityDir.set(0, 0, 0);
        clearInterestNormal();
    } else {
        velocityDir = v;
        velocityDir.normalize();
        setInterestNormal(velocityDir);
    }
}

void ExtrudedPolyList::setCollisionList(CollisionList* list) {
    collisionList = list;
    list->count = 0;
    // Accepted contacts have times under 1, so the first one always replaces this 2 and sets
    // maxHeight afresh.
    list->t = 2.0f;
}

void ExtrudedPolyList::adjustCollisionTime() {
    if (!collisionList || collisionList->count == 0)
        return;
    collisionList->t = collisionList->t < 1.0f ? collisionList->t : 1.0f;
    collisionList->t = collisionList->t > 0.0f ? collisionList->t : 0.0f;
}

bool ExtrudedPolyList::isEmpty() const { return !collisionList || collisionList->count == 0; }

U32 ExtrudedPolyList::addPoint(const Point3F& p) {
    const Point3F point = toListSpace(p);
    U32 mask = clipMask(sweepPlaneList, point, true);
    // A point in a leading face's own plane is where that face starts, inside its prism: a body
    // that a move left touching a polygon meets it at time 0 on the next move. (Touching at the end
    // of a move is not a contact, so counting the start as outside too would let it pass through.)
    for (U32 bits = mask & faceStartBits; bits; bits &= bits - 1) {
        const U32 i = U32(__builtin_ctz(bits));
        if (sweepPlaneList[i].distToPlane(point) == 0.0f)
            mask &= ~(1u << i);
    }
    vertexList.push_back(Vertex{point, mask});
    return vertexList.size() - 1;
}

U32 ExtrudedPolyList::addPlane(const PlaneF& plane) {
    polyPlaneList.push_back(toListSpace(plane));
    return polyPlaneList.size() - 1;
}

void ExtrudedPolyList::begin(U32 material, U32) {
    currentPoly.object = currentObject;
    currentPoly.material = material;
    // Only the indices restart per polygon. vertexList is kept until the next extrude, so indices
    // returned by addPoint stay usable across polygons.
    indexList.clear();
}

void ExtrudedPolyList::plane(U32 a, U32 b, U32 c) {
    currentPoly.plane = planeThrough(vertexList[a].point, vertexList[b].point, vertexList[c].point);
}

void ExtrudedPolyList::plane(const PlaneF& p) { currentPoly.plane = toListSpace(p); }

void ExtrudedPolyList::plane(U32 planeIndex) { currentPoly.plane = polyPlaneList[planeIndex]; }

void ExtrudedPolyList::vertex(U32 pointIndex) { indexList.push_back(pointIndex); }

const PlaneF& ExtrudedPolyList::getIndexedPlane(U32 planeIndex) { return polyPlaneList[planeIndex]; }

bool ExtrudedPolyList::testPoly(ExtrudedFace& face) {
    const U32 vertexCountAtEntry = vertexList.size();
    const U32 indexCountAtEntry = indexList.size();
    U32 orMask = 0;
    U32 andMask = ~0u;
    for (U32 k = 0; k < indexCountAtEntry; k++) {
        const U32 mask = vertexList[indexList[k]].mask & face.planeMask;
        orMask |= mask;
        andMask &= mask;
    }
    U32 start = 0;
    if (orMask != 0) {
        // All vertices lie outside one wall, so the polygon misses the convex prism.
        if (andMask != 0)
            return false;
        // Clipping covers this face's walls alone, yet a new vertex may lie outside other faces'
        // planes too. Recording just the first such plane could hide a wall that matters here,
        // hence LaterPlanes::All.
        if (!clipIndexRun(vertexList, indexList, sweepPlaneList, orMask & ~andMask, start, LaterPlanes::All)) {
            vertexList.setSize(vertexCountAtEntry);
            indexList.setSize(indexCountAtEntry);
            return false;
        }
    }
    F32 minDist = 1e30f;
    F32 topHeight = -1e30f;
    Point3F contact;
    for (U32 k = start; k < indexList.size(); k++) {
        const Point3F& p = vertexList[indexList[k]].point;
        const F32 dist = face.plane.distToPlane(p);
        if (dist <= minDist) {
            minDist = dist > 0.0f ? dist : 0.0f;
            contact = p;
        }
        if (p.z > topHeight && dist < face.sweepDistance)
            topHeight = p.z;
    }
    const F32 plainMin = minDist;
    // A second pass moves the polygon along its normal by 0.01, or by a fifth of sweeps shorter
    // than 0.05, so an opposing face meets it slightly early.
    const F32 push = 0.2f * face.sweepDistance < 0.01f ? 0.2f * face.sweepDistance : 0.01f;
    const Point3F& polyNormal = currentPoly.plane;
    for (U32 k = start; k < indexList.size(); k++) {
        const Point3F& p = vertexList[indexList[k]].point;
        const F32 dist = face.plane.distToPlane(p + polyNormal * push);
        if (dist <= minDist) {
            minDist = dist > 0.0f ? dist : 0.0f;
            contact = p;
        }
    }
    // Drops what clipping appended, so the next face sees the polygon as it was fed.
    vertexList.setSize(vertexCountAtEntry);
    indexList.setSize(indexCountAtEntry);
    // Reach is judged on the unpushed distance, so the push cannot create a contact beyond the
    // move. An empty polygon also leaves here, its distance still 1e30.
    if (plainMin >= face.sweepDistance)
        return false;
    const F32 tPlain = plainMin / face.sweepDistance;
    const F32 tPushed = minDist / face.sweepDistance;
    // The push may advance contact by at most a tenth of the move. For a sweep of 0.02 and a
    // head-on polygon at 0.01, the times are 0.5 and 0.3, so 0.4 is kept.
    face.time = tPlain - tPushed > 0.1f ? tPlain - 0.1f : tPushed;
    face.contactPoint = contact;
    face.topHeight = topHeight;
    return true;
}

void ExtrudedPolyList::end() {
    if (mDot(currentPoly.plane, velocityDir) > 0.0f)
        return;
    if (!collisionList || collisionList->count >= CollisionList::MaxCollisions)
        return;
    mCandidate.setSize(faceList.size());
    bool any = false;
    for (U32 i = 0; i < faceList.size(); i++) {
        ExtrudedFace& face = faceList[i];
        mCandidate[i] = 0;
        if (!face.active)
            continue;
        face.alignment = -mDot(face.plane, currentPoly.plane);
        if (face.alignment > 0.0f && testPoly(face))
            {
            mCandidate[i] = 1;
            any = true;
        }
    }
    // Faces not turned toward the polygon get a chance only when no facing one hit it.
    if (!any) {
        for (U32 i = 0; i < faceList.size(); i++) {
            ExtrudedFace& face = faceList[i];
            if (face.active && !(face.alignment > 0.0f) && testPoly(face))
                {
            mCandidate[i] = 1;
            any = true;
        }
        }
    }
    if (!any)
        return;
    S32 best = -1;
    for (U32 i = 0; i < faceList.size(); i++)
        if (mCandidate[i] && (best < 0 || faceList[i].alignment > faceList[best].alignment))
            best = S32(i);
    const ExtrudedFace& face = faceList[best];
    CollisionList& list = *collisionList;
    const F32 t = face.time;
    if (t > list.t + EqualEpsilon || t >= 1.0f)
        return;
    // Times within EqualEpsilon are ties and share the list; a clearly earlier one empties it
    // first. With the list at 0.5, a hit at 0.49995 is appended while 0.4 replaces everything.
    if (t < list.t - EqualEpsilon) {
        list.t = t;
        list.count = 0;
        list.maxHeight = face.topHeight;
    } else if (face.topHeight > list.maxHeight) {
        list.maxHeight = face.topHeight;
    }
    Collision& info = list.collision[list.count++];
    info.object = currentPoly.object;
    info.normal = currentPoly.plane;
    info.material = currentPoly.material;
    info.point = face.contactPoint;
    info.face = best;
    info.faceDot = face.alignment;
}
