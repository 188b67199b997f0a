// Static meshes: the record, the bounds and the segment and volume tests against the mesh's
// triangle strips.
#include "interior/constructorSimpleMesh.h"

#include <atomic>
#include <cfloat>

#include "collision/collision.h"
#include "gfx/gBitmap.h"
#include "interior/itrReader.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShape.h"

namespace {
void writePoint(Stream& s, const Point3F& p) {
    s.write(p.x);
    s.write(p.y);
    s.write(p.z);
}
// The normal goes first and d last, the four F32 that the record holds for a plane.
void writePlane(Stream& s, const PlaneF& p) {
    writePoint(s, p);
    s.write(p.d);
}

// Each vertex of a triangle against a plane: 1 in front, -1 behind, 0 on it; the triangle is 2
// when two consecutive vertices lie on opposite sides.
S32 whichSide(const PlaneF& plane, const Point3F& a, const Point3F& b, const Point3F& c) {
    // Distances within 0.005 of the plane count as on it, so a vertex 0.004 in front gives 0.
    S32 side[3];
    const Point3F* v[3] = {&a, &b, &c};
    for (U32 i = 0; i < 3; ++i) {
        const F32 d = plane.distToPlane(*v[i]);
        side[i] = d >= 0.005f ? 1 : (d <= -0.005f ? -1 : 0);
    }
    // The three cyclic pairs cover every pair of vertices, so a vertex on the plane cannot hide a
    // crossing: sides (1, 0, -1) give products 0, 0 and -1, and the result is 2.
    for (U32 i = 0; i < 3; ++i)
        if (side[i] * side[(i + 1) % 3] < 0)
            return 2;
    if (side[0] != 0)
        return side[0];
    // No two sides are opposite here, so whichever nonzero side is found speaks for the triangle.
    // 0 remains only when all three vertices lie on the plane.
    S32 last = 0;
    for (U32 i = 1; i < 3; ++i)
        if (side[i] != 0)
            last = side[i];
    return last;
}
} // namespace

namespace {
// Atomic, so that meshes constructed on different threads still get different numbers.
std::atomic<U32> sNextMeshSerial{1};
}

ConstructorSimpleMesh::ConstructorSimpleMesh()
    : bounds(-1, -1, -1, 1, 1, 1), transform(true), scale(1, 1, 1), mSerial(sNextMeshSerial++) {}

ConstructorSimpleMesh::~ConstructorSimpleMesh() {
    // The texture handles are made from the bitmaps in textures, so they are released before the
    // bitmaps are deleted.
    delete materialList;
    releaseTextures();
    for (GBitmap* bitmap : textures)
        delete bitmap;
}

// Replaces the contents of the mesh in record order and checks the lists against each other only
// after the whole record is in. A false return can leave the mesh partly overwritten, so the
// caller must not use it then.
bool ConstructorSimpleMesh::read(Stream& stream) {
    ItrReader in(stream, "ConstructorSimpleMesh::read");
    // The size of one stored primitive is 73 bytes: the flag byte, six 32-bit fields, two planes
    // of 16 bytes and four S32. It must change together with the fields read here and those in
    // write.
    in.list(primitives, 1 + 6 * 4 + 32 + 16, "primitives", [&](primitive& p) {
        in.get(p.alpha);
        in.get(p.texS);
        in.get(p.texT);
        in.get(p.diffuseIndex);
        in.get(p.lightMapIndex);
        in.get(p.start);
        in.get(p.count);
        in.get(p.lightMapEquationX);
        in.get(p.lightMapEquationY);
        in.get(p.lightMapOffset.x);
        in.get(p.lightMapOffset.y);
        in.get(p.lightMapSize.x);
        in.get(p.lightMapSize.y);
    });
    in.values(indices, "indices");
    in.list(verts, 12, "vertices", [&](Point3F& p) { in.get(p); });
    in.list(norms, 12, "normals", [&](Point3F& p) { in.get(p); });
    in.list(diffuseUVs, 8, "base coordinates", [&](Point2F& p) { in.get(p); });
    in.list(lightmapUVs, 8, "light-map coordinates", [&](Point2F& p) { in.get(p); });

    delete materialList;
    // Cleared at once, so a record without a material list leaves none behind and the destructor
    // does not delete the old one again.
    materialList = nullptr;
    if (in.get<U8>() != 0 && in.ok()) {
        materialList = new TSMaterialList;
        // smReadVersion is a static shared by shape loading. It is set to the version passed to
        // the material list and put back afterwards, also when the list cannot be read.
        const S32 readVersion = TSShape::smReadVersion;
        TSShape::smReadVersion = TSShape::smVersion;
        in.check(materialList->read(stream, TSShape::smVersion), "the material list cannot be read.");
        TSShape::smReadVersion = readVersion;
    }
    // Handles go before the bitmaps they were made from. Emptying their list also lets
    // registerTextures build new ones, since it returns early while any exist.
    releaseTextures();
    for (GBitmap* bitmap : textures)
        delete bitmap;
    textures.clear();
    U32 textureCount = 0;
    // Each texture takes at least its presence byte, hence the element size of 1.
    if (in.count(textureCount, 1, "textures")) {
        const U32 materials = materialList ? materialList->getMaterialCount() : 0;
        for (U32 i = 0; i < textureCount && in.ok(); ++i) {
            if (!in.get<U8>())
                continue;
            // The image is decoded even when it will be dropped below, because the stream has to
            // move past it to reach the next presence byte.
            GBitmap* bitmap = new GBitmap;
            if (!in.check(bitmap->readPNG(stream), "a texture cannot be read.")) {
                delete bitmap;
                break;
            }
            // An image with no material to name it has nowhere to go.
            if (i >= materials) {
                delete bitmap;
                continue;
            }
            // Fills the gaps with null so that the index stays the material's index: images for
            // materials 0 and 3 give four entries, with 1 and 2 null. Absent images at the end add
            // no entries, so the list can be shorter than the material list.
            while (textures.size() <= i)
                textures.push_back(nullptr);
            textures[i] = bitmap;
        }
    }
    in.get(hasSolid);
    in.get(hasTranslucency);
    in.get(bounds);
    F32* m = transform;
    for (U32 i = 0; i < 16; ++i)
        in.get(m[i]);
    in.get(scale);
    if (!in.ok())
        return false;

    // Every primitive's strip lies within the index list and every index names a vertex; the
    // per-vertex lists run parallel to the vertices.
    for (U32 i = 0; i < indices.size(); ++i)
        if (indices[i] >= verts.size())
            return in.fail("an index names a vertex that does not exist.");
    // Comparing count with what is left after start avoids adding the two in 32 bits: start 10
    // with count 4294967290 would wrap to 4 and seem to fit.
    for (const primitive& p : primitives)
        if (p.start > indices.size() || p.count > indices.size() - p.start)
            return in.fail("a primitive lies outside the index list.");
    if (norms.size() != verts.size() || diffuseUVs.size() != verts.size() || lightmapUVs.size() != verts.size())
        return in.fail("the vertex lists differ in length.");

    // Replaces the bounds just read from the record with ones taken from the vertices.
    calculateBounds();
    return true;
}

bool ConstructorSimpleMesh::write(Stream& s) const {
    s.write(U32(primitives.size()));
    for (const primitive& p : primitives) {
        s.write(p.alpha);
        s.write(p.texS);
        s.write(p.texT);
        s.write(p.diffuseIndex);
        s.write(p.lightMapIndex);
        s.write(p.start);
        s.write(p.count);
        writePlane(s, p.lightMapEquationX);
        writePlane(s, p.lightMapEquationY);
        s.write(S32(p.lightMapOffset.x));
        s.write(S32(p.lightMapOffset.y));
        s.write(S32(p.lightMapSize.x));
        s.write(S32(p.lightMapSize.y));
    }
    s.write(U32(indices.size()));
    for (U16 index : indices)
        s.write(index);
    // Vertices and normals share one layout, as do the two coordinate lists below; the order
    // within the braces is the order in the record.
    for (const Vector<Point3F>* list : {&verts, &norms}) {
        s.write(U32(list->size()));
        for (const Point3F& p : *list)
            writePoint(s, p);
    }
    for (const Vector<Point2F>* list : {&diffuseUVs, &lightmapUVs}) {
        s.write(U32(list->size()));
        for (const Point2F& p : *list) {
            s.write(p.x);
            s.write(p.y);
        }
    }
    if (materialList) {
        s.write(U8(1));
        materialList->write(s);
        // One presence flag per material, not per entry of textures, which may be shorter;
        // materials past its end are written as absent. read drops images beyond the material
        // count, so both sides agree on this number.
        const U32 count = materialList->getMaterialCount();
        s.write(count);
        for (U32 i = 0; i < count; ++i) {
            const GBitmap* bitmap = i < textures.size() ? textures[i] : nullptr;
            s.write(U8(bitmap ? 1 : 0));
            if (bitmap)
                bitmap->writePNG(s);
        }
    } else {
        // Without a material list the record still needs its flag and a texture count of zero, or
        // the reader would take the following fields for them.
        s.write(U8(0));
        s.write(U32(0));
    }
    s.write(hasSolid);
    s.write(hasTranslucency);
    writePoint(s, bounds.min);
    writePoint(s, bounds.max);
    const F32* m = transform;
    for (U32 i = 0; i < 16; ++i)
        s.write(m[i]);
    writePoint(s, scale);
    return s.getStatus() == Stream::Ok;
}

// Starts from an inverted box so that the first vertex sets both corners. With no vertices the box
// stays inverted. The vertices are taken as stored, without transform or scale.
void ConstructorSimpleMesh::calculateBounds() {
    bounds.min.set(FLT_MAX, FLT_MAX, FLT_MAX);
    bounds.max.set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const Point3F& v : verts) {
        bounds.min.setMin(v);
        bounds.max.setMax(v);
    }
}

bool ConstructorSimpleMesh::containsPrimitiveType(bool translucent) const {
    for (const primitive& p : primitives)
        if (p.alpha == translucent)
            return true;
    return false;
}

// Finds the nearest crossing between start and end, both in the space of the stored vertices. dir
// is not normalised, so t is a fraction of the segment: from z = 10 to z = -10, a triangle at z =
// 0 gives 0.5. On a miss info is left untouched, and it may be null.
bool ConstructorSimpleMesh::castRay(const Point3F& start, const Point3F& end, RayInfo* info) const {
    const Point3F dir = end - start;
    F32 best = FLT_MAX;
    Point3F normal(0, 0, 1);
    bool hit = false;
    for (const primitive& p : primitives) {
        // The primitive's range walked as vertices, kept within the vertex list.
        for (U32 j = 2; j < p.count && p.start + j < verts.size(); ++j) {
            const U32 v = p.start + j;
            F32 t;
            Point2F bary;
            // A miss may leave t unset; the && keeps it from being read then. Of two equal hits
            // the first stays.
            if (castRayTriangle(start, dir, verts[v - 2], verts[v - 1], verts[v], t, bary) && t < best) {
                best = t;
                // The normal of the triangle's third vertex stands for the hit; it is neither
                // interpolated nor the face normal.
                normal = norms[v];
                hit = true;
            }
        }
    }
    if (hit && info) {
        info->t = best;
        info->normal = normal;
        info->material = 0;
    }
    return hit;
}

// The planes face outwards: a triangle is ruled out when one plane has it in front, perhaps
// touching. A triangle that crosses planes near a corner, yet lies wholly in front of none, still
// counts as a hit, so the test errs towards true.
bool ConstructorSimpleMesh::castPlanes(const PlaneF& left, const PlaneF& right, const PlaneF& top,
                                       const PlaneF& bottom) const {
    const PlaneF* planes[4] = {&left, &right, &top, &bottom};
    for (const primitive& p : primitives) {
        for (U32 j = 2; j < p.count && p.start + j < verts.size(); ++j) {
            const U32 v = p.start + j;
            bool outside = false;
            for (const PlaneF* plane : planes)
                if (whichSide(*plane, verts[v - 2], verts[v - 1], verts[v]) == 1) {
                    outside = true;
                    break;
                }
            if (!outside)
                return true;
        }
    }
    return false;
}

bool ConstructorSimpleMesh::castRayTriangle(const Point3F& start, const Point3F& dir, const Point3F& a,
                                            const Point3F& b, const Point3F& c, F32& t, Point2F& barycentric) {
    const Point3F e1 = b - a;
    const Point3F e2 = c - a;
    const Point3F p = mCross(dir, e2);
    const F32 det = mDot(e1, p);
    Point3F q;
    F32 u, v;
    // u and v are still scaled by det here, so they are compared with det instead of 1 and a miss
    // costs no division. The branch for negative det is the same test with the comparisons turned
    // round.
    if (det > 0.00001f) {
        const Point3F s = start - a;
        u = mDot(s, p);
        if (u < 0.0f || u > det)
            return false;
        q = mCross(s, e1);
        v = mDot(dir, q);
        if (v < 0.0f || u + v > det)
            return false;
    } else if (det < -0.00001f) {
        const Point3F s = start - a;
        u = mDot(s, p);
        if (u > 0.0f || u < det)
            return false;
        q = mCross(s, e1);
        v = mDot(dir, q);
        if (v > 0.0f || u + v < det)
            return false;
    } else {
        // A det near zero means that the segment runs almost parallel to the triangle or that the
        // triangle has almost no area; dividing by it would give useless values.
        return false;
    }
    const F64 inv = 1.0 / F64(det);
    t = F32(F64(mDot(e2, q)) * inv);
    barycentric.set(F32(F64(u) * inv), F32(F64(v) * inv));
    // t and barycentric are already set when a crossing outside the segment is refused, so they
    // mean something only after true.
    return t >= 0.0f && t <= 1.0f;
}
