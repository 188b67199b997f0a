// Skinned meshes: a one-time preparation prunes and spreads the weights and groups vertices bound
// to the same bones into runs; each draw transforms the runs into the instance's output buffer.
// Runs are streamed through a small scratch buffer, as the console did through its locked cache;
// here the transfers are copies.
#include "console/console.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cstring>

namespace {

struct Pair {
    S32 bone;
    F32 weight;
};

// Working record for one vertex while init() runs. pairs holds at most six influences, and the
// weight of those that are turned away collects in droppedWeight until it is shared out.
struct VertexBoneEntry {
    S32 vertex = 0;
    U32 pairCount = 0;
    Pair pairs[6];
    F32 droppedWeight = 0.0f;
};

// Room for one run and the kernels' read past its last record.
TSVert gScratch[TSSkinMesh::smMaxRun + 2];
std::vector<MatrixF> gBoneTransforms;

// A matrix as its three basis columns and its translation.
void reorder(const MatrixF& m, F32 out[12]) {
    // Column c starts at out[3 * c], so the translation lands in out[9] to out[11], where mulPoint
    // picks it up and mulVector leaves it out.
    for (U32 c = 0; c < 4; ++c)
        for (U32 r = 0; r < 3; ++r)
            out[c * 3 + r] = m[MatrixF::idx(c, r)];
}

// p and out must be different objects: out.x is written before p.x is read again for y and z.
inline void mulPoint(const F32 m[12], const Point3F& p, Point3F& out) {
    out.x = m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9];
    out.y = m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10];
    out.z = m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11];
}

// Directions take the three basis columns but no translation. As in mulPoint, v and out must not
// be the same object.
inline void mulVector(const F32 m[12], const Point3F& v, Point3F& out) {
    out.x = m[0] * v.x + m[3] * v.y + m[6] * v.z;
    out.y = m[1] * v.x + m[4] * v.y + m[7] * v.z;
    out.z = m[2] * v.x + m[5] * v.y + m[8] * v.z;
}

} // namespace

// One bone: position and normal of each record (in place allowed); weights untouched.
void SKN1VecsNorms(const F32* m, const TSVert* src, TSVert* dst, U32 count) {
    for (U32 i = 0; i < count; ++i) {
        // Both inputs are copied first, because src and dst may be the same record and the first
        // store would otherwise overwrite them.
        const Point3F p = src[i].position, n = src[i].normal;
        mulPoint(m, p, dst[i].position);
        mulVector(m, n, dst[i].normal);
    }
}

// Two bones, the weights taken from each source record's weight slots.
void SKN2VecsNorms(const F32* m0, const F32* m1, const TSVert* src, TSVert* dst, U32 count) {
    for (U32 i = 0; i < count; ++i) {
        const Point3F p = src[i].position, n = src[i].normal;
        const F32 w0 = src[i].skinWeights[0], w1 = src[i].skinWeights[1];
        Point3F a, b;
        mulPoint(m0, p, a);
        mulPoint(m1, p, b);
        // The result is the weighted sum of the point as carried by either bone. With weights 0.75
        // and 0.25 it lies a quarter of the way from a to b. The weights are used as given, with
        // no division by their sum.
        dst[i].position = a * w0 + b * w1;
        mulVector(m0, n, a);
        mulVector(m1, n, b);
        dst[i].normal = a * w0 + b * w1;
    }
}

// Builds the tables that updateSkin() walks: vertexOrder and pairWeights have one slot per sorted
// vertex, boneEntries describes the runs, and boneList and multiWeights hold what the runs refer
// to. A filled boneEntries marks the work as done.
void TSSkinMesh::init() {
    TSMesh::init();
    if (!boneEntries.empty())
        return;
    const U32 n = initialVerts.size();
    // updateSkin() indexes the node transforms with nodeIndex unchecked, so a bad index must be
    // caught here. render() then skips the mesh because of badSkin.
    if (shape)
        for (U32 b = 0; b < nodeIndex.size(); ++b)
            if (nodeIndex[b] < 0 || U32(nodeIndex[b]) >= shape->nodes.size()) {
                Con::errorf("TSSkinMesh: bone %u names node %d, which the shape does not have; the mesh is dropped",
                            b, nodeIndex[b]);
                badSkin = true;
                return;
            }
    std::vector<VertexBoneEntry> entries(n);
    for (U32 i = 0; i < n; ++i)
        entries[i].vertex = S32(i);
    for (U32 k = 0; k < weight.size(); ++k) {
        const S32 v = vertexIndex[k];
        // An influence on a vertex outside the mesh is ignored, and its weight is not passed to
        // another vertex.
        if (v < 0 || U32(v) >= n)
            continue;
        VertexBoneEntry& e = entries[U32(v)];
        // Weights of 0.01 or less, and influences that arrive after six have been kept, go to
        // droppedWeight instead. Which six survive depends on input order, not on size.
        if (weight[k] > 0.01f && e.pairCount < 6)
            e.pairs[e.pairCount++] = {boneIndex[k], weight[k]};
        else
            e.droppedWeight += weight[k];
    }
    for (VertexBoneEntry& e : entries) {
        if (!e.pairCount)
            continue;
        // Equal shares keep the vertex's total unchanged. Weights 0.6, 0.395 and 0.005 keep two
        // pairs and drop 0.005, so both gain 0.0025 and become 0.6025 and 0.3975.
        const F32 add = e.droppedWeight / F32(e.pairCount);
        for (U32 p = 0; p < e.pairCount; ++p)
            e.pairs[p].weight += add;
        // sameBones and the sort below compare pairs position by position, so the bones must be in
        // one order: {5, 2} and {2, 5} have to count as the same set.
        std::sort(e.pairs, e.pairs + e.pairCount, [](const Pair& a, const Pair& b) { return a.bone < b.bone; });
    }
    auto sameBones = [](const VertexBoneEntry& a, const VertexBoneEntry& b) {
        if (a.pairCount != b.pairCount)
            return false;
        for (U32 p = 0; p < a.pairCount; ++p)
            if (a.pairs[p].bone != b.pairs[p].bone)
                return false;
        return true;
    };
    // Order by number of bones, then by the bones themselves, which makes equal sets adjacent.
    // Stability keeps vertices with equal sets in their original order.
    std::stable_sort(entries.begin(), entries.end(), [](const VertexBoneEntry& a, const VertexBoneEntry& b) {
        if (a.pairCount != b.pairCount)
            return a.pairCount < b.pairCount;
        for (U32 p = 0; p < a.pairCount; ++p)
            if (a.pairs[p].bone != b.pairs[p].bone)
                return a.pairs[p].bone < b.pairs[p].bone;
        return false;
    });
    vertexOrder.resize(n);
    // Two slots per vertex, in sorted order. Unused slots stay zero, and for vertices with three
    // or more bones these hold just the first two weights; the full list goes to multiWeights.
    pairWeights.assign(2 * size_t(n), 0.0f);
    for (U32 i = 0; i < n; ++i) {
        vertexOrder[i] = entries[i].vertex;
        if (entries[i].pairCount >= 1)
            pairWeights[2 * i] = entries[i].pairs[0].weight;
        if (entries[i].pairCount >= 2)
            pairWeights[2 * i + 1] = entries[i].pairs[1].weight;
    }
    S32 runStart = 0;
    // Ends the run [runStart, end). Its bones are read from its first entry, which is enough
    // because the entries of a run share one set.
    auto close = [&](S32 end) {
        const VertexBoneEntry& e = entries[U32(runStart)];
        boneEntries.push_back({end - runStart, S32(boneList.size()), S32(e.pairCount)});
        for (U32 p = 0; p < e.pairCount; ++p)
            boneList.push_back(e.pairs[p].bone);
    };
    for (S32 i = 1; i < S32(n); ++i) {
        // A run also ends at smMaxRun vertices, since updateSkin() loads a whole run into
        // gScratch. A longer group becomes several runs with the same bones.
        if (sameBones(entries[U32(i)], entries[U32(i - 1)]) && i - runStart < smMaxRun)
            continue;
        close(i);
        runStart = i;
    }
    // The loop closes a run when the next one begins, so the last is closed here. An empty mesh
    // has none.
    if (n)
        close(S32(n));
    // Stored in sorted vertex order, then bone order, with no index. updateSkin() reads them with
    // a single running cursor and must visit them in exactly this order.
    for (const VertexBoneEntry& e : entries)
        if (e.pairCount >= 3)
            for (U32 p = 0; p < e.pairCount; ++p)
                multiWeights.push_back(e.pairs[p].weight);
}

void TSSkinMesh::updateSkin(TSMeshInstance& inst) {
    const U32 n = initialVerts.size();
    // The buffer holds two halves of n vertices. Draws alternate between them, so the output of
    // the previous draw stays intact while this one is written. A changed vertex count rebuilds
    // both.
    if (inst.skinVertCount != n) {
        inst.skinVerts.assign(2 * size_t(n), TSVert());
        inst.skinVertCount = n;
        inst.skinHalf = 0;
    }
    TSVert* out = inst.skinVerts.data() + size_t(inst.skinHalf) * n;
    renderVerts = out;
    renderVertCount = n;
    inst.skinHalf = 1 - inst.skinHalf;

    const MatrixF* nodes = TSShapeInstance::ObjectInstance::smTransforms;
    gBoneTransforms.resize(nodeIndex.size());
    std::vector<F32> reordered(12 * nodeIndex.size());
    for (U32 b = 0; b < nodeIndex.size(); ++b) {
        const MatrixF& init = initialTransforms[b];
        // The product applies the bone's initial transform first and the node's current transform
        // second. Without node transforms the initial one is used alone.
        gBoneTransforms[b] = nodes ? nodes[nodeIndex[b]] * init : init;
        reorder(gBoneTransforms[b], &reordered[12 * b]);
    }

    U32 v = 0;
    // Cursor into multiWeights. It moves on only in the branch for more than two bones, matching
    // the entries init() stored.
    U32 multi = 0;
    for (const BoneEntry& run : boneEntries) {
        const U32 count = U32(run.vertexCount);
        // Load the run's source records ("DMA in").
        for (U32 i = 0; i < count; ++i) {
            gScratch[i] = initialVerts[U32(vertexOrder[v + i])];
            gScratch[i].skinWeights[0] = pairWeights[2 * (v + i)];
            gScratch[i].skinWeights[1] = pairWeights[2 * (v + i) + 1];
        }
        const S32* bones = &boneList[U32(run.firstBone)];
        // A run with no bones matches none of the branches, so its vertices reach the output as
        // they are in initialVerts.
        if (run.boneCount == 1) {
            SKN1VecsNorms(&reordered[12 * U32(bones[0])], gScratch, gScratch, count);
        } else if (run.boneCount == 2) {
            SKN2VecsNorms(&reordered[12 * U32(bones[0])], &reordered[12 * U32(bones[1])], gScratch, gScratch, count);
        } else if (run.boneCount > 2) {
            for (U32 i = 0; i < count; ++i) {
                // The sums are kept apart from the scratch record because each bone must transform
                // the original position and normal, not a partly blended one.
                Point3F p(0, 0, 0), nrm(0, 0, 0);
                for (S32 k = 0; k < run.boneCount; ++k) {
                    const F32 w = multiWeights[multi++];
                    Point3F a;
                    mulPoint(&reordered[12 * U32(bones[k])], gScratch[i].position, a);
                    p += a * w;
                    mulVector(&reordered[12 * U32(bones[k])], gScratch[i].normal, a);
                    nrm += a * w;
                }
                gScratch[i].position = p;
                gScratch[i].normal = nrm;
            }
        }
        // Store the run at its vertices ("DMA out").
        for (U32 i = 0; i < count; ++i)
            out[vertexOrder[v + i]] = gScratch[i];
        v += count;
    }
}

void TSSkinMesh::render(TSMeshInstance& inst, S32 frame, S32 matFrame, bool buildListsOnly) {
    if (badSkin)
        return;
    updateSkin(inst);
    // Merged vertices morph where they are drawn: in the instance's output, skinned afresh for
    // each draw, so nothing is put back.
    if (!buildListsOnly)
        mergeSkinnedVerts();
    TSMesh::render(inst, frame, matFrame, buildListsOnly);
    // renderVerts points into the instance's buffer, which a later updateSkin() may reallocate, so
    // the pointer is dropped once the draw is over.
    renderVerts = nullptr;
    renderVertCount = 0;
}
