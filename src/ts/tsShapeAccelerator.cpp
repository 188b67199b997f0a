// A detail's convex hull accelerator: the detail's meshes welded into one list of distinct points,
// the normals of their faces, and for each point the faces around it (with the faces coplanar to
// those) written as a byte string that collision turns into a convex feature.
#include "collision/convex.h"
#include "console/loadBoundary.h"
#include "math/mMatrix.h"
#include "ts/tsShape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Faces closer than this to parallel count as one plane around a vertex.
constexpr F32 kCoplanarDot = 0.999f;

// Points that compare equal weld; +0 and -0 compare equal, so both hash as +0. A NaN equals
// nothing and is never looked up.
struct PointKey {
    std::array<U32, 3> bits;
    bool operator==(const PointKey&) const = default;
};
struct PointKeyHash {
    size_t operator()(const PointKey& k) const {
        return (size_t(k.bits[0]) * 0x9E3779B1u) ^ (size_t(k.bits[1]) * 0x85EBCA77u) ^
               (size_t(k.bits[2]) * 0xC2B2AE3Du);
    }
};
U32 keyBits(F32 v) {
    if (v == 0.0f)
        v = 0.0f;
    U32 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}
bool comparable(const Point3F& p) {
    return p.x == p.x && p.y == p.y && p.z == p.z;
}

// The string of one vertex; empty when a count or index would not fit its byte.
std::vector<U8> featureString(S32 v, const std::vector<ConvexFeature::Face>& faces,
                              const std::vector<std::vector<S32>>& facesOfVertex) {
    std::vector<S32> inSet(faces.size(), 0);
    std::vector<S32> F;
    for (S32 f : facesOfVertex[size_t(v)])
        if (!inSet[size_t(f)]) {
            inSet[size_t(f)] = 1;
            F.push_back(f);
        }
    for (size_t j = 0; j < faces.size(); ++j) {
        if (inSet[j])
            continue;
        for (S32 f : F)
            if (mDot(faces[j].normal, faces[size_t(f)].normal) > kCoplanarDot) {
                inSet[j] = 1;
                F.push_back(S32(j));
                break;
            }
    }
    std::vector<S32> V;
    auto position = [&](S32 vertex) {
        for (size_t i = 0; i < V.size(); ++i)
            if (V[i] == vertex)
                return S32(i);
        V.push_back(vertex);
        return S32(V.size() - 1);
    };
    std::vector<std::array<S32, 2>> E;
    for (S32 f : F)
        for (S32 k = 0; k < 3; ++k)
            position(faces[size_t(f)].vertex[k]);
    for (S32 f : F)
        for (S32 k = 0; k < 3; ++k) {
            const S32 a = faces[size_t(f)].vertex[k], b = faces[size_t(f)].vertex[(k + 1) % 3];
            const std::array<S32, 2> e = {a < b ? a : b, a < b ? b : a};
            bool seen = false;
            for (const auto& x : E)
                seen |= x == e;
            if (!seen)
                E.push_back(e);
        }
    if (V.size() > 255 || E.size() > 255 || F.size() > 255)
        return {};
    std::vector<U8> out;
    out.reserve(V.size() + 2 * E.size() + 4 * F.size() + 3);
    out.push_back(U8(V.size()));
    for (S32 x : V)
        out.push_back(U8(x));
    out.push_back(U8(E.size()));
    for (const auto& e : E) {
        out.push_back(U8(position(e[0])));
        out.push_back(U8(position(e[1])));
    }
    out.push_back(U8(F.size()));
    for (S32 f : F) {
        out.push_back(U8(f));
        for (S32 k = 0; k < 3; ++k)
            out.push_back(U8(position(faces[size_t(f)].vertex[k])));
    }
    return out;
}

} // namespace

TSShape::ConvexHullAccelerator* TSShape::getAccelerator(S32 detail) {
    if (detail < 0 || U32(detail) >= details.size())
        return nullptr;
    computeAccelerator(detail);
    return accelerators[size_t(detail)];
}

// The meshes of a detail as the accelerator takes them: each at its first frame.
template <class Fn> static void forEachDetailMesh(const TSShape& shape, S32 detail, Fn fn) {
    const TSShape::Detail& d = shape.details[U32(detail)];
    if (d.subtree < 0 || U32(d.subtree) >= shape.subtreeFirstObject.size())
        return;
    const S32 first = shape.subtreeFirstObject[U32(d.subtree)];
    const S32 end = first + shape.subtreeNumObjects[U32(d.subtree)];
    for (S32 o = first; o < end && o < S32(shape.objects.size()); ++o) {
        const TSShape::Object& obj = shape.objects[U32(o)];
        if (obj.meshCount <= 0 || d.objectDetail < 0 || d.objectDetail >= obj.meshCount)
            continue;
        const U32 slot = U32(obj.firstMesh + d.objectDetail);
        if (slot < shape.meshes.size() && shape.meshes[slot])
            fn(*shape.meshes[slot]);
    }
}

// Each point is held in the gathered and the welded lists, the weld's table, its use and remap
// entries, its face list and its feature string; each face in the gathered and the welded lists,
// with its normal, its three entries in the points' face lists and up to three edges. A list that
// grows as it is gathered may hold twice what it uses.
U64 TSShape::acceleratorCost(S32 detail) const {
    if (detail < 0 || U32(detail) >= details.size())
        return 0;
    U64 points = 0, faces = 0;
    forEachDetailMesh(*this, detail, [&](const TSMesh& mesh) {
        points += U64(std::max(mesh.frameVertexCount, 0));
        for (const TSDrawPrimitive& p : mesh.primitives)
            faces += (p.materialAndType & TSDrawPrimitive::TypeMask) ? (p.indexCount > 2 ? p.indexCount - 2u : 0u)
                                                                     : p.indexCount / 3u;
    });
    constexpr U64 weldEntry = sizeof(PointKey) + sizeof(S32) + 2 * sizeof(void*);
    constexpr U64 perPoint =
        2 * (2 * sizeof(Point3F)) + weldEntry + 2 * sizeof(S32) + sizeof(std::vector<S32>) + sizeof(std::vector<U8>);
    constexpr U64 perFace = 2 * sizeof(ConvexFeature::Face) + sizeof(ConvexFeature::Face) + sizeof(Point3F) +
                            3 * sizeof(S32) + 2 * 3 * sizeof(ConvexFeature::Edge);
    return points * perPoint + faces * perFace;
}

bool TSShape::loadAccelerators(const std::vector<S32>& list) {
    U64 cost = 0;
    for (S32 detail : list)
        if (detail >= 0 && U32(detail) < details.size() &&
            (accelerators.size() <= U32(detail) || !accelerators[size_t(detail)]))
            cost += acceleratorCost(detail);
    const std::string file = fileName();
    return Con::loadOrRefuse(file.c_str(), "its collision hulls", cost, [&] {
        for (S32 detail : list)
            computeAccelerator(detail);
    });
}

void TSShape::computeAccelerator(S32 detail) {
    if (detail < 0 || U32(detail) >= details.size())
        return;
    if (accelerators.size() < details.size())
        accelerators.resize(details.size(), nullptr);
    if (accelerators[size_t(detail)])
        return;

    // Every mesh of the detail in its own space, at its first frame.
    ConvexFeature cf;
    const MatrixF identity(true);
    U32 key = 0;
    forEachDetailMesh(*this, detail, [&](TSMesh& mesh) { mesh.getFeatures(0, identity, Point3F(0, 0, 1), &cf, key); });

    // Weld: keep the points faces use, one of each; faces follow their points.
    std::vector<ConvexFeature::Face> faces(cf.faceList.begin(), cf.faceList.end());
    std::vector<S32> used(cf.vertexList.size(), 0);
    for (const ConvexFeature::Face& f : faces)
        for (S32 v : f.vertex)
            if (v >= 0 && U32(v) < used.size())
                used[size_t(v)] = 1;
    std::vector<S32> remap(cf.vertexList.size(), -1);
    std::vector<Point3F> kept;
    std::unordered_map<PointKey, S32, PointKeyHash> seen;
    for (U32 i = 0; i < cf.vertexList.size(); ++i) {
        if (!used[i])
            continue;
        const Point3F& p = cf.vertexList[i];
        if (comparable(p)) {
            const PointKey k{{keyBits(p.x), keyBits(p.y), keyBits(p.z)}};
            auto [it, added] = seen.emplace(k, S32(kept.size()));
            remap[i] = it->second;
            if (!added)
                continue;
        } else {
            remap[i] = S32(kept.size());
        }
        kept.push_back(p);
    }
    std::vector<std::vector<S32>> facesOfVertex(kept.size());
    for (size_t f = 0; f < faces.size(); ++f)
        for (S32& v : faces[f].vertex) {
            v = v >= 0 && U32(v) < remap.size() ? remap[size_t(v)] : -1;
            if (v >= 0)
                facesOfVertex[size_t(v)].push_back(S32(f));
        }

    auto acc = std::make_unique<ConvexHullAccelerator>();
    acc->vertexCount = S32(kept.size());
    acc->vertices = kept;
    acc->faceNormals.reserve(faces.size());
    for (const ConvexFeature::Face& f : faces)
        acc->faceNormals.push_back(f.normal);
    // A byte names each vertex and face: a hull beyond that keeps its points for support and lets
    // collision take features from the meshes.
    acc->featureStrings.resize(kept.size());
    bool brokenFace = false;
    for (const ConvexFeature::Face& f : faces)
        brokenFace |= f.vertex[0] < 0 || f.vertex[1] < 0 || f.vertex[2] < 0;
    if (kept.size() <= 256 && faces.size() <= 256 && !brokenFace)
        for (size_t v = 0; v < kept.size(); ++v)
            acc->featureStrings[v] = featureString(S32(v), faces, facesOfVertex);
    accelerators[size_t(detail)] = acc.release();
}

S32 TSShape::ConvexHullAccelerator::supportIndex(const Point3F& v) const {
    S32 best = -1;
    F32 bestDot = 0.0f;
    for (S32 i = 0; i < vertexCount; ++i) {
        const F32 dot = mDot(vertices[size_t(i)], v);
        if (best < 0 || dot > bestDot) {
            best = i;
            bestDot = dot;
        }
    }
    return best;
}

bool TSShape::ConvexHullAccelerator::emitFeature(S32 vertex, const MatrixF& mat, ConvexFeature* cf) const {
    if (vertex < 0 || vertex >= vertexCount || size_t(vertex) >= featureStrings.size())
        return false;
    const std::vector<U8>& s = featureStrings[size_t(vertex)];
    if (s.empty())
        return false;
    const size_t nv = s[0];
    if (s.size() < nv + 2)
        return false;
    const size_t ne = s[nv + 1];
    if (s.size() < nv + 2 * ne + 3)
        return false;
    const size_t nf = s[nv + 2 * ne + 2];
    if (s.size() != nv + 2 * ne + 4 * nf + 3)
        return false;
    for (size_t i = 0; i < nv; ++i)
        if (S32(s[1 + i]) >= vertexCount)
            return false;
    for (size_t i = 0; i < 2 * ne; ++i)
        if (s[nv + 2 + i] >= nv)
            return false;
    for (size_t i = 0; i < nf; ++i) {
        const U8* f = &s[nv + 2 * ne + 3 + 4 * i];
        if (f[0] >= faceNormals.size() || f[1] >= nv || f[2] >= nv || f[3] >= nv)
            return false;
    }

    const S32 base = S32(cf->vertexList.size());
    for (size_t i = 0; i < nv; ++i) {
        Point3F p;
        mat.mulP(vertices[s[1 + i]], &p);
        cf->vertexList.push_back(p);
    }
    const U8* e = &s[nv + 2];
    for (size_t i = 0; i < ne; ++i, e += 2)
        cf->edgeList.push_back({{base + e[0], base + e[1]}});
    const U8* f = &s[nv + 2 * ne + 3];
    for (size_t i = 0; i < nf; ++i, f += 4) {
        ConvexFeature::Face face;
        mat.mulV(faceNormals[f[0]], &face.normal);
        face.vertex[0] = base + f[1];
        face.vertex[1] = base + f[2];
        face.vertex[2] = base + f[3];
        cf->faceList.push_back(face);
    }
    return true;
}
