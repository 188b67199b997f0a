/*
 * Turns mesh records from a shape file into mesh objects whose arrays lie in the shape's memory
 * block, and writes such meshes back. A load calls resetSlots, then assembleMesh and recordSlot
 * for each mesh in turn, so that a later mesh can take its vertices, UVs and skin data from an
 * earlier parent. TSShape::alloc carries the read position, the output block and a failure state
 * through all of this, and a bad count or index sets that state instead of being used. Each
 * assemble reads fields in a fixed order that the matching disassemble must repeat. Primitives are
 * rewritten on the way in by one of three converters chosen by static switches.
 */
#include "ts/tsMesh.h"

#include "console/console.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "ts/tsShape.h"

#include <cmath>
#include <cstring>
#include <memory>

// Wins over smUseOneStrip when both are set, see selectConverter.
bool TSMesh::smUseTriangles = false;
bool TSMesh::smUseOneStrip = false;
bool TSMesh::smUseEncodedNormals = false;
// The fewest triangles a strip must have to stay a strip. A strip of n indices has n - 2
// triangles, so at 1 a strip of three indices is kept.
S32 TSMesh::smMinStripSize = 1;
F32 TSMesh::overrideFadeVal = 1.0f;
// Running total of the vertices of assembled meshes: assembleStandard adds to it and the
// destructor subtracts.
S32 TSMesh::vertexCount = 0;
// One entry for each mesh of the load in progress, holding pointers to that mesh's data for its
// children to use.
std::vector<TSMesh::SlotData> TSMesh::smSlots;
// Bounds the parent index: a mesh may only name a parent in a slot below this one.
S32 TSMesh::smCurrentSlot = 0;
// Vertices of skipped meshes. When the outer vector grows, the inner vectors are moved and keep
// their storage, so pointers into them stay valid.
std::vector<std::vector<TSVert>> TSMesh::smScratch;

// Arrays of 32-bit words are reinterpreted as these types without conversion, so a member added to
// one of them would shift all that follows.
static_assert(sizeof(MatrixF) == 64, "transforms are sixteen words");
static_assert(sizeof(TSSortedMesh::Cluster) == 32, "clusters are eight words");
static_assert(sizeof(Point4F) == 16, "planes are four words");

TSMesh::~TSMesh() {
    displayLists.release();
    // The subtraction is done unsigned, so it wraps like the addition in assembleStandard instead
    // of overflowing.
    vertexCount = S32(U32(vertexCount) - vertices.count);
}

// The table is built on the first call and then shared. Entries follow a spiral: z falls in equal
// steps while the angle grows by the golden angle, which avoids rows and clusters.
const Point3F* TSMesh::getNormalTable() {
    // The first four and the last entry are fixed; the rest are spread evenly over the sphere.
    static const struct Table {
        Point3F n[256];
        Table() {
            const F32 golden = 2.39996323f;
            for (int i = 0; i < 256; ++i) {
                // The half step keeps z off the poles: it runs from about 0.996 at entry 0 to
                // -0.996 at entry 255, so r is never zero.
                F32 z = 1.0f - (i + 0.5f) * (2.0f / 256.0f);
                F32 r = std::sqrt(1.0f - z * z);
                n[i].set(r * std::cos(golden * i), r * std::sin(golden * i), z);
            }
            // Written after the loop, since these replace the spiral's values.
            n[0].set(0.565061f, -0.270644f, -0.779396f);
            n[1].set(-0.309804f, -0.731114f, 0.607860f);
            n[2].set(-0.867412f, 0.472957f, 0.154619f);
            n[3].set(-0.757488f, 0.498188f, -0.421925f);
            n[255].set(0.194979f, -0.059120f, 0.979024f);
        }
    } table;
    return table.n;
}

// Finds the table entry with the largest dot product, that is, the smallest angle to n. On a tie
// the lower index wins. This is a full search of 256 entries per normal, used here when a mesh is
// written.
U8 TSMesh::encodeNormal(const Point3F& n) {
    const Point3F* table = getNormalTable();
    F32 best = -1e31f;
    U8 index = 0;
    for (int i = 0; i < 256; ++i) {
        F32 d = n.x * table[i].x + n.y * table[i].y + n.z * table[i].z;
        if (d > best) {
            best = d;
            index = U8(i);
        }
    }
    return index;
}

// When the set is missing, `out` is left as it was.
bool TSMesh::getUVs(U32 set, ToolVector<Point2F>& out) const {
    for (const UVList& l : uvSets)
        if (l.set == set) {
            out = l.uvs;
            return true;
        }
    return false;
}

// The first list stored for a set stays; a second one for the same set is refused.
bool TSMesh::setUVs(U32 set, ToolVector<Point2F> uvs) {
    for (const UVList& l : uvSets)
        if (l.set == set)
            return false;
    uvSets.push_back({set, uvs});
    return true;
}

// A strip of six indices counts as four triangles and a list of six as two. Flat triangles that
// join strips are counted as well.
S32 TSMesh::getNumPolys() const {
    S32 n = 0;
    for (const TSDrawPrimitive& p : primitives)
        n += (p.materialAndType & TSDrawPrimitive::TypeMask) ? S32(p.indexCount) - 2 : S32(p.indexCount) / 3;
    return n;
}

// Measures the vertices after transforming them by mat. The centre is the middle of the box, not
// the average of the vertices, and the radius reaches the farthest vertex from it. With no
// vertices everything is zero.
void TSMesh::computeBounds(const TSVert* verts, S32 count, const MatrixF& mat, Box3F& out, Point3F* centerOut,
                           F32* radiusOut) {
    if (count <= 0 || !verts) {
        out.min.set(0, 0, 0);
        out.max.set(0, 0, 0);
        if (centerOut)
            centerOut->set(0, 0, 0);
        if (radiusOut)
            *radiusOut = 0.0f;
        return;
    }
    Point3F p;
    mat.mulP(verts[0].position, &p);
    // Starting from a real vertex keeps the origin out of the box unless the mesh reaches it.
    out.min = out.max = p;
    for (S32 i = 0; i < count; ++i) {
        mat.mulP(verts[i].position, &p);
        out.min.setMin(p);
        out.max.setMax(p);
    }
    Point3F c = (out.min + out.max) * 0.5f;
    if (centerOut)
        *centerOut = c;
    // Needs a second pass, because the centre is known only once the box is complete. Squared
    // lengths are compared so that one square root is enough.
    if (radiusOut) {
        F32 best = 0.0f;
        for (S32 i = 0; i < count; ++i) {
            mat.mulP(verts[i].position, &p);
            Point3F d = p - c;
            F32 l = d.x * d.x + d.y * d.y + d.z * d.z;
            if (l > best)
                best = l;
        }
        *radiusOut = std::sqrt(best);
    }
}

// A negative frame, or a mesh without frames, measures all vertices. Otherwise only that frame's
// run is used: with 100 vertices per frame, frame 2 starts at vertex 200. The caller must keep the
// frame below frameCount.
void TSMesh::computeBounds(const MatrixF& mat, Box3F& out, S32 frame, Point3F* centerOut, F32* radiusOut) const {
    if (frame < 0 || frameVertexCount <= 0)
        computeBounds(vertices.addr, S32(vertices.count), mat, out, centerOut, radiusOut);
    else
        computeBounds(vertices.addr + U64(frame) * U32(frameVertexCount), frameVertexCount, mat, out, centerOut,
                      radiusOut);
}

// Covers the vertices of all frames in one box, in the mesh's own space.
void TSMesh::computeBounds() {
    MatrixF identity(true);
    computeBounds(identity, bounds, -1, &center, &radius);
}

// A skin is measured by its initial vertices, so the frame is ignored.
void TSSkinMesh::computeBounds(const MatrixF& mat, Box3F& out, S32, Point3F* centerOut, F32* radiusOut) const {
    TSMesh::computeBounds(initialVerts.addr, S32(initialVerts.count), mat, out, centerOut, radiusOut);
}

// Builds a bit set of the materials the primitives use. It must run after the primitives are in
// place, and again if their materials change.
void TSMesh::init() {
    U32 m = 0;
    for (const TSDrawPrimitive& p : primitives)
        if (!(p.materialAndType & TSDrawPrimitive::NoMaterial) &&
            (p.materialAndType & TSDrawPrimitive::MaterialMask) > m)
            m = p.materialAndType & TSDrawPrimitive::MaterialMask;
    // Enough bytes for bits 0 to m, rounded up to a multiple of four: m = 31 gives 4 bytes and m =
    // 32 gives 8.
    U32 bytes = ((m + 8) / 8 + 3) & ~3u;
    usedMaterialBytes.assign(bytes, 0);
    usedMaterialBits = m + 1;
    for (const TSDrawPrimitive& p : primitives)
        if (!(p.materialAndType & TSDrawPrimitive::NoMaterial)) {
            U32 i = p.materialAndType & TSDrawPrimitive::MaterialMask;
            // Material 10 sets bit 2 of byte 1.
            usedMaterialBytes[i >> 3] |= U8(1u << (i & 7));
        }
}

// ---- primitive conversion -------------------------------------------------------------------

void TSMesh::unwindStrip(const S16* idx, S32 count, std::vector<S16>& out) {
    // Each odd triangle swaps its first two indices, because a strip alternates its winding. The
    // strip 0 1 2 3 becomes 0 1 2 and 2 1 3.
    for (S32 k = 0; k + 2 < count; ++k) {
        S16 a = (k & 1) ? idx[k + 1] : idx[k];
        S16 b = (k & 1) ? idx[k] : idx[k + 1];
        S16 c = idx[k + 2];
        // Flat triangles draw nothing and are dropped. The winding goes by k, not by the number of
        // triangles kept, so dropping one does not flip the rest.
        if (a == b || b == c || a == c)
            continue;
        out.push_back(a);
        out.push_back(b);
        out.push_back(c);
    }
}

namespace {
// Output primitives and indices; counts only when the arrays are null. A primitive holds at most
// 65,535 indices and must start within the first 65,536.
struct PrimWriter {
    TSDrawPrimitive* prims;
    S16* out;
    S32 numPrims = 0;
    S32 numIndices = 0;
    // The primitive that triangles() appends to. It can change during a call, when a full
    // primitive makes it open another.
    S32 cur = -1;
    U32 curMat = 0;
    // Once false it stays false; writing goes on, and finish reports it.
    bool ok = true;

    PrimWriter(TSDrawPrimitive* p, S16* o) : prims(p), out(o) {}
    // Opens an empty primitive at the current end of the indices and makes it current. The caller
    // must reset its own run count.
    S32 start(U32 mat) {
        // firstIndex has 16 bits, so a primitive starting later than this could not be stored.
        if (numIndices > 0xFFFF)
            ok = false;
        cur = numPrims++;
        curMat = mat;
        if (prims) {
            prims[cur].firstIndex = U16(numIndices);
            prims[cur].indexCount = 0;
            prims[cur].materialAndType = mat;
        }
        return cur;
    }
    bool finish(S32& outPrims, S32& outIndices) const {
        outPrims = numPrims;
        outIndices = numIndices;
        return ok;
    }
    // Appends n indices to primitive p. runCount is the caller's count of what p already holds and
    // becomes its indexCount. As a primitive is one unbroken run, p must be the one whose indices
    // were written last.
    void put(S32 p, const S16* idx, S32 n, U32& runCount) {
        if (runCount + U32(n) > 0xFFFF) {
            ok = false;
            return;
        }
        if (out)
            std::memcpy(out + numIndices, idx, size_t(n) * 2);
        // Counted even without an output array, which is how the first pass learns the sizes.
        numIndices += n;
        runCount += U32(n);
        if (prims)
            prims[p].indexCount = U16(runCount);
    }
    // Triangles into the current primitive, opening a new one of the same material when full.
    void triangles(const S16* idx, S32 n, U32& runCount) {
        // Steps by whole triangles, so one or two leftover indices are ignored.
        for (S32 i = 0; i + 2 < n; i += 3) {
            // 65,535 is a multiple of three, so a primitive is filled exactly with 21,845
            // triangles before the next one opens.
            if (runCount + 3 > 0xFFFF) {
                start(curMat);
                runCount = 0;
            }
            put(cur, idx + i, 3, runCount);
        }
    }
};
} // namespace

// Turns everything into triangle lists and merges neighbours of the same material: a strip of four
// indices followed by a list of three becomes one primitive of nine indices. Like the other
// converters it is run twice, first with null outputs to get the sizes, so both runs must make the
// same decisions.
bool TSMesh::convertToTris(const S16* pairs, const S32* mats, const S16* indices, S32 numPrims, S32& outPrims,
                           S32& outIndices, TSDrawPrimitive* outPrimData, S16* outIndexData) {
    PrimWriter w(outPrimData, outIndexData);
    // Held in 64 bits so that this start value differs from every 32-bit material word and the
    // first primitive always opens a new one.
    S64 prev = -99999;
    U32 run = 0;
    std::vector<S16> tris;
    for (S32 i = 0; i < numPrims; ++i) {
        U32 mat = U32(mats[i]) & ~TSDrawPrimitive::TypeMask;
        if (S64(mat) != prev) {
            w.start(mat);
            run = 0;
            prev = mat;
        }
        // The stored shorts are read as unsigned, so starts and counts above 32,767 work.
        U16 first = U16(pairs[2 * i]), count = U16(pairs[2 * i + 1]);
        if (U32(mats[i]) & TSDrawPrimitive::TypeMask) {
            tris.clear();
            unwindStrip(indices + first, count, tris);
            w.triangles(tris.data(), S32(tris.size()), run);
        } else {
            w.triangles(indices + first, count, run);
        }
    }
    return w.finish(outPrims, outIndices);
}

// Keeps lists and long strips as separate primitives, and gathers short strips of the same word
// into one triangle list. That list is written when the word changes or the input ends, so its
// triangles come after the long strips of the same run.
bool TSMesh::leaveAsMultipleStrips(const S16* pairs, const S32* mats, const S16* indices, S32 numPrims, S32& outPrims,
                                   S32& outIndices, TSDrawPrimitive* outPrimData, S16* outIndexData) {
    PrimWriter w(outPrimData, outIndexData);
    std::vector<S16> buffer;
    S64 prev = -99999;
    U32 run = 0;
    auto flush = [&]() {
        if (buffer.empty())
            return;
        // Uses the word of the run that is ending, so flush must be called before prev takes the
        // new word.
        w.start(U32(prev) & ~TSDrawPrimitive::Strip);
        run = 0;
        w.triangles(buffer.data(), S32(buffer.size()), run);
        buffer.clear();
    };
    for (S32 i = 0; i < numPrims; ++i) {
        U32 word = U32(mats[i]);
        U16 first = U16(pairs[2 * i]), count = U16(pairs[2 * i + 1]);
        bool strip = (word & TSDrawPrimitive::TypeMask) != 0;
        // With a minimum of 4, a strip of six indices stays and one of five, with three triangles,
        // is unwound.
        bool longStrip = strip && S32(count) >= smMinStripSize + 2;
        if (S64(word) != prev)
            flush();
        S32 prim = -1;
        if (!strip || longStrip) {
            prim = w.start(word);
            run = 0;
        }
        prev = word;
        if (!strip)
            w.triangles(indices + first, count, run);
        else if (!longStrip)
            unwindStrip(indices + first, count, buffer);
        else
            w.put(prim, indices + first, count, run);
    }
    flush();
    return w.finish(outPrims, outIndices);
}

// Joins the strips of each run of equal words into one strip. Strips that are too short are
// unwound and go into a separate triangle list for the run.
bool TSMesh::convertToSingleStrip(const S16* pairs, const S32* mats, const S16* indices, S32 numPrims, S32& outPrims,
                                  S32& outIndices, TSDrawPrimitive* outPrimData, S16* outIndexData) {
    PrimWriter w(outPrimData, outIndexData);
    std::vector<S16> buffer;
    S64 prev = -99999;
    // cur is the run's own primitive; reserved is the list that waits for the short strips, or -1
    // when there is none.
    S32 cur = -1, reserved = -1;
    U32 run = 0;
    S16 last = 0;
    auto flush = [&]() {
        if (reserved < 0)
            return;
        // The reserved primitive gets its start only now, after the long strip's indices, so the
        // 16-bit limit has to be checked again.
        if (w.numIndices > 0xFFFF)
            w.ok = false;
        if (w.prims)
            w.prims[reserved].firstIndex = U16(w.numIndices);
        U32 r = 0;
        w.put(reserved, buffer.data(), S32(buffer.size()), r);
        buffer.clear();
        reserved = -1;
    };
    for (S32 i = 0; i < numPrims; ++i) {
        U32 word = U32(mats[i]);
        U16 first = U16(pairs[2 * i]), count = U16(pairs[2 * i + 1]);
        if (S64(word) != prev) {
            flush();
            cur = w.start(word);
            run = 0;
            prev = word;
        }
        if (!(word & TSDrawPrimitive::TypeMask)) {
            // Points the writer at the run's own primitive, then picks up the new one if the
            // triangles did not fit in it.
            w.cur = cur;
            w.triangles(indices + first, count, run);
            cur = w.cur;
        } else if (S32(count) >= smMinStripSize + 2) {
            if (run > 0) {
                // Repeated indices make flat triangles that link two strips. The next strip must
                // begin at an even position to keep its winding, so an odd run gets three and an
                // even one two: 0 1 2 and 5 6 7 join as 0 1 2 2 2 5 5 6 7.
                S16 joint[3] = {last, last, indices[first]};
                if (run & 1)
                    w.put(cur, joint, 3, run);
                else
                    w.put(cur, joint + 1, 2, run);
            }
            w.put(cur, indices + first, count, run);
            last = indices[first + count - 1];
        } else {
            size_t before = buffer.size();
            unwindStrip(indices + first, count, buffer);
            if (buffer.size() > before && reserved < 0) {
                // Opening the list would make it the writer's current primitive, so the former one
                // is put back and the long strip can go on growing.
                S32 keep = w.cur;
                U32 keepMat = w.curMat;
                reserved = w.start(word & ~TSDrawPrimitive::Strip);
                w.cur = keep;
                w.curMat = keepMat;
            }
        }
    }
    flush();
    return w.finish(outPrims, outIndices);
}

// With neither switch set, strips stay separate.
TSMesh::Converter TSMesh::selectConverter() {
    if (smUseTriangles)
        return convertToTris;
    if (smUseOneStrip)
        return convertToSingleStrip;
    return leaveAsMultipleStrips;
}

// ---- assembly ---------------------------------------------------------------------------------

void TSMesh::resetSlots(S32 count) {
    // Cleared slots give their memory back: a load leaves nothing behind, refused or not.
    std::vector<SlotData>().swap(smSlots);
    std::vector<std::vector<TSVert>>().swap(smScratch);
    smCurrentSlot = 0;
    if (count > 0) {
        // Multiplied in 64 bits, so a large count from a file cannot wrap to a small size and pass
        // the check below.
        const U64 bytes = U64(count) * sizeof(SlotData);
        if (Memory::inLoadScope() && !Memory::fits(bytes))
            throw Memory::OutOfMemory(bytes, "its mesh slots");
        smSlots.assign(size_t(count), SlotData());
    }
}

// Notes where a mesh's data lies so that later meshes can name it as parent; nothing is copied. It
// must run after the mesh is assembled and before its children are. A decal or a missing mesh
// leaves the slot unrecorded, and a child that names it is refused.
void TSMesh::recordSlot(S32 slot, const TSMesh* mesh, bool skip) {
    if (slot < 0 || size_t(slot) >= smSlots.size() || !mesh || mesh->getMeshType() == DecalMeshType)
        return;
    SlotData& d = smSlots[size_t(slot)];
    d.verts = mesh->vertices.addr;
    d.vertCount = mesh->vertices.count;
    ToolVector<Point2F> uvs;
    if (mesh->getUVs(1, uvs)) {
        d.tverts = uvs.addr;
        d.tvertCount = uvs.count;
    }
    // Tells children whether the data is in the shape block and can be shared, or came from a
    // skipped mesh and must be copied.
    d.dataCopied = !skip;
    d.recorded = true;
    if (mesh->getMeshType() == SkinMeshType) {
        const TSSkinMesh* skin = static_cast<const TSSkinMesh*>(mesh);
        d.initialVerts = skin->initialVerts.addr;
        d.initialVertCount = skin->initialVerts.count;
        // The array numbers 0 to 4 are the ones TSSkinMesh::assemble passes to its `shared`
        // helper. The counts are in items, here whole matrices, and are turned into words there.
        d.arrays[0] = reinterpret_cast<const S32*>(skin->initialTransforms.addr);
        d.arrayCounts[0] = skin->initialTransforms.count;
        d.arrays[1] = skin->vertexIndex.addr;
        d.arrayCounts[1] = skin->vertexIndex.count;
        d.arrays[2] = skin->boneIndex.addr;
        d.arrayCounts[2] = skin->boneIndex.count;
        d.arrays[3] = reinterpret_cast<const S32*>(skin->weight.addr);
        d.arrayCounts[3] = skin->weight.count;
        d.arrays[4] = skin->nodeIndex.addr;
        d.arrayCounts[4] = skin->nodeIndex.count;
    }
}

// Creates the mesh for a type and lets it read its record. The caller owns the result; null means
// an unknown type or a failed read, and the unfinished mesh is then deleted.
TSMesh* TSMesh::assembleMesh(U32 meshType, bool skip) {
    std::unique_ptr<TSMesh> mesh;
    switch (meshType) {
    case StandardMeshType:
        mesh = std::make_unique<TSMesh>();
        break;
    case SkinMeshType:
        mesh = std::make_unique<TSSkinMesh>();
        break;
    case DecalMeshType:
        mesh = std::make_unique<TSDecalMesh>();
        break;
    case SortedMeshType:
        mesh = std::make_unique<TSSortedMesh>();
        break;
    default:
        return nullptr;
    }
    TSShape::alloc.setSkipMode(skip);
    try {
        mesh->assemble(skip);
    } catch (...) {
        // The allocator is shared by all meshes, so skip mode must be ended on this path too, or
        // it would carry over to the next one.
        TSShape::alloc.setSkipMode(false);
        throw;
    }
    TSShape::alloc.setSkipMode(false);
    if (TSShape::alloc.failed())
        return nullptr;
    return mesh.release();
}

// Gives an array of words to a mesh. Without a parent the words are next in the record; with one
// the record holds only the count, and the data comes from the parent. A child shares the parent's
// array when that is in the shape block, and otherwise makes its own copy.
const S32* TSMesh::getSharedData32(S32 parent, S32 words, const S32* parentData, U32 parentWords, bool skip) {
    TSShapeAlloc& a = TSShape::alloc;
    if (parent < 0)
        return skip ? a.getPointer32(words) : a.copyToShape32(words, true);
    // Asking for more than the parent has would read past the end of its array.
    if (words < 0 || U32(words) > parentWords) {
        a.fail();
        return nullptr;
    }
    if (skip || smSlots[size_t(parent)].dataCopied)
        return parentData;
    S32* d = static_cast<S32*>(a.allocShape32(words));
    if (d && parentData && words)
        std::memcpy(d, parentData, size_t(words) * 4);
    // When no room was handed out, the parent's array stands in, so that callers can still check
    // the values.
    return d ? d : parentData;
}

// Differs from getSharedData32 in one point: a child that is not skipped gets its own copy even
// when the parent's array could be shared.
const S32* TSMesh::copySharedData32(S32 parent, S32 words, const S32* parentData, U32 parentWords, bool skip) {
    TSShapeAlloc& a = TSShape::alloc;
    if (parent < 0)
        return skip ? a.getPointer32(words) : a.copyToShape32(words, true);
    if (words < 0 || U32(words) > parentWords) {
        a.fail();
        return nullptr;
    }
    if (skip)
        return parentData;
    S32* d = static_cast<S32*>(a.allocShape32(words));
    if (d && parentData && words)
        std::memcpy(d, parentData, size_t(words) * 4);
    return d ? d : parentData;
}

// Checks a count before it is multiplied and passed on as S32. At eight words each, 268,435,455
// items are the most that fit. A negative count is refused as well.
static bool fitsWords(S64 n, S64 per) {
    return n >= 0 && n * per <= 0x7FFFFFFF;
}

// Room for n vertex records filled from positions and normals: in the shape block, or, for a
// skipped mesh, in scratch kept until the load ends so that children can copy them.
TSVert* TSMesh::vertexRoom(const S32* pos, const S32* nrm, S32 n, bool skip) {
    // Each record takes eight words. The position and the normal fill six of them, and the other
    // two are not written here.
    TSVert* v = static_cast<TSVert*>(TSShape::alloc.allocShape32(8 * n));
    if (skip && n) {
        smScratch.emplace_back(size_t(n));
        v = smScratch.back().data();
    }
    // When there is no room to write to, the loop is passed over and null is returned.
    for (S32 i = 0; v && i < n; ++i) {
        std::memcpy(static_cast<void*>(&v[i].position), pos + 3 * i, 12);
        std::memcpy(static_cast<void*>(&v[i].normal), nrm + 3 * i, 12);
    }
    return v;
}

void TSMesh::assemble(bool skip) {
    assembleStandard(skip, true);
}

// Reads the part that standard, skin and sorted meshes have in common. Each count is checked
// before it is used to step through the record or to size an array. On bad data it marks the
// allocator as failed and returns, so callers must test failed() before they read on.
void TSMesh::assembleStandard(bool skip, bool allowConversion) {
    TSShapeAlloc& a = TSShape::alloc;
    a.checkGuard();
    frameCount = a.get32();
    matFrameCount = a.get32();
    parentMesh = a.get32();
    F32 b[6];
    for (F32& f : b)
        f = a.getF32();
    bounds = Box3F(b[0], b[1], b[2], b[3], b[4], b[5]);
    center.x = a.getF32();
    center.y = a.getF32();
    center.z = a.getF32();
    // The radius is stored as a whole number, unlike the floats before it.
    radius = F32(a.get32());
    S32 numVerts = a.get32();
    // A parent must come earlier and be recorded already, which rules out loops and empty slots.
    if (a.failed() || numVerts < 0 || !fitsWords(numVerts, 8) || frameCount < 0 || matFrameCount < 0 ||
        parentMesh < -1 || parentMesh >= smCurrentSlot || (parentMesh >= 0 && !smSlots[size_t(parentMesh)].recorded)) {
        a.fail();
        return;
    }
    vertexCount = S32(U32(vertexCount) + U32(numVerts)); // a report figure: wraps, never overflows
    const SlotData* par = parentMesh >= 0 ? &smSlots[size_t(parentMesh)] : nullptr;
    // Only points into the record. The vertices are built further down, since the normals come
    // after the UVs.
    const S32* pos = par ? nullptr : a.getPointer32(3 * numVerts);

    S32 numTVerts = a.get32();
    // A child may use fewer UVs than its parent, but not more.
    if (a.failed() || !fitsWords(numTVerts, 2) || (par && U32(numTVerts) > par->tvertCount)) {
        a.fail();
        return;
    }
    const S32* parentUV = par ? reinterpret_cast<const S32*>(par->tverts) : nullptr;
    U32 parentUVWords = par ? par->tvertCount * 2 : 0;
    const S32* uv = getMeshType() == SkinMeshType
                        ? copySharedData32(parentMesh, 2 * numTVerts, parentUV, parentUVWords, skip)
                        : getSharedData32(parentMesh, 2 * numTVerts, parentUV, parentUVWords, skip);
    ToolVector<Point2F> uvs;
    uvs.set(const_cast<Point2F*>(reinterpret_cast<const Point2F*>(uv)), U32(numTVerts));
    setUVs(1, uvs);

    const S32* nrm = nullptr;
    if (!par) {
        nrm = a.getPointer32(3 * numVerts);
        // From version 22 on, one byte per vertex follows the normals. It is stepped over because
        // the full normals were just read.
        if (TSShape::smReadVersion >= 22)
            a.getPointer8(numVerts);
    }
    if (a.failed())
        return;

    TSVert* verts = nullptr;
    if (!par) {
        verts = vertexRoom(pos, nrm, numVerts, skip);
    } else {
        if (U32(numVerts) > par->vertCount) {
            a.fail();
            return;
        }
        // A child copies the vertices only when the parent's are not in the shape block.
        // Otherwise, or when it is skipped itself, it uses the parent's pointer.
        if (!skip && !par->dataCopied) {
            verts = static_cast<TSVert*>(a.allocShape32(8 * numVerts));
            if (verts && par->verts)
                std::memcpy(static_cast<void*>(verts), par->verts, size_t(numVerts) * sizeof(TSVert));
        } else {
            verts = const_cast<TSVert*>(par->verts);
        }
    }
    vertices.set(verts, U32(numVerts));

    S32 numPrims = a.get32();
    const S16* pairs = fitsWords(numPrims, 2) ? a.getPointer16(2 * numPrims) : nullptr;
    const S32* mats = pairs ? a.getPointer32(numPrims) : nullptr;
    S32 numIndices = a.get32();
    const S16* idx = numIndices >= 0 ? a.getPointer16(numIndices) : nullptr;
    if (a.failed() || !pairs || !mats || !idx) {
        a.fail();
        return;
    }
    // The converters follow these ranges without checking them, so each must lie inside the index
    // array first.
    for (S32 i = 0; i < numPrims; ++i)
        if (U32(U16(pairs[2 * i])) + U16(pairs[2 * i + 1]) > U32(numIndices)) {
            a.fail();
            return;
        }
    Converter convert = allowConversion ? selectConverter() : leaveAsMultipleStrips;
    bool saveTris = smUseTriangles, saveOne = smUseOneStrip;
    if (!allowConversion)
        smUseTriangles = smUseOneStrip = false;
    S32 outPrims = 0, outIndices = 0;
    // This first run only counts. The arrays are then allocated at exactly that size and the
    // second run fills them.
    bool converted = convert(pairs, mats, idx, numPrims, outPrims, outIndices, nullptr, nullptr);
    // Two words per primitive: start and count share one, the material word is the other.
    TSDrawPrimitive* primData = static_cast<TSDrawPrimitive*>(a.allocShape32(2 * outPrims));
    S16* indexData = static_cast<S16*>(a.allocShape16(outIndices));
    a.align32();
    if (converted && primData && indexData)
        converted = convert(pairs, mats, idx, numPrims, outPrims, outIndices, primData, indexData);
    smUseTriangles = saveTris;
    smUseOneStrip = saveOne;
    if (!converted) {
        Con::errorf("Error: mesh has too many indices to convert.");
        a.fail();
        return;
    }
    primitives.set(primData, U32(outPrims));
    indices.set(indexData, U32(outIndices));

    S32 numMerge = a.get32();
    const S16* merge = numMerge >= 0 ? a.copyToShape16(numMerge, true) : nullptr;
    a.align32();
    if (a.failed() || !merge) {
        a.fail();
        return;
    }
    // Each merge target has to name one of the mesh's vertices.
    for (S32 i = 0; i < numMerge; ++i)
        if (U16(merge[i]) >= U32(numVerts)) {
            a.fail();
            return;
        }
    mergeTargets.set(const_cast<U16*>(reinterpret_cast<const U16*>(merge)), U32(numMerge));

    frameVertexCount = a.get32();
    // The low three bits hold the mesh type, which the record's class already decided; a flags
    // word with them set would make the mesh claim another type, so they are dropped (decided).
    typeAndFlags |= U32(a.get32()) & ~U32(TypeMask);
    a.checkGuard();
    // All frames must fit in the arrays: three frames of 100 vertices need 300. The product is
    // taken in 64 bits so that it cannot wrap.
    if (frameVertexCount < 0 || S64(frameCount) * frameVertexCount > numVerts ||
        S64(matFrameCount) * frameVertexCount > numTVerts) {
        a.fail();
        return;
    }
    // Indices count from the first vertex of the frame being drawn, so each must name a vertex
    // within one frame, and the merged vertices are the last ones of a frame. A mesh without
    // frames is never drawn; its indices stay within its vertices. Sorted meshes draw spans of
    // their own and check them against those.
    const S32 perFrame = allowConversion && frameVertexCount > 0 ? frameVertexCount : numVerts;
    if (numMerge > perFrame) {
        a.fail();
        return;
    }
    // Checking the record's indices covers the converted ones too, because the converters copy and
    // repeat indices but never make new values.
    for (S32 i = 0; i < numIndices; ++i)
        if (U16(idx[i]) >= U32(perFrame)) {
            a.fail();
            return;
        }
    // Before version 19 the stored bounds are replaced by measured ones. A sizing pass or a
    // skipped mesh keeps what was read.
    if (!a.inSizingPass() && !skip && TSShape::smReadVersion < 19)
        computeBounds();
}

// Reads the common part, then the initial vertices and five skin arrays. A child's record has just
// the counts; the data comes from the parent's slot.
void TSSkinMesh::assemble(bool skip) {
    TSShapeAlloc& a = TSShape::alloc;
    initialVerts.set(nullptr, 0);
    assembleStandard(skip, true);
    if (a.failed())
        return;
    S32 n = a.get32();
    if (a.failed() || !fitsWords(n, 8)) {
        a.fail();
        return;
    }
    const SlotData* par = parentMesh >= 0 ? &smSlots[size_t(parentMesh)] : nullptr;
    TSVert* verts = nullptr;
    if (!par) {
        const S32* pos = a.getPointer32(3 * n);
        const S32* nrm = a.getPointer32(3 * n);
        if (TSShape::smReadVersion >= 22)
            a.getPointer8(n);
        if (a.failed())
            return;
        a.align32B();
        verts = vertexRoom(pos, nrm, n, skip);
    } else {
        if (U32(n) > par->initialVertCount) {
            a.fail();
            return;
        }
        // A skipped child points at the parent's vertices. Any other child copies them, even if
        // the parent's are in the shape block.
        if (skip) {
            verts = const_cast<TSVert*>(par->initialVerts);
        } else {
            a.align32B();
            verts = static_cast<TSVert*>(a.allocShape32(8 * n));
            if (verts && par->initialVerts)
                std::memcpy(static_cast<void*>(verts), par->initialVerts, size_t(n) * sizeof(TSVert));
        }
    }
    initialVerts.set(verts, U32(n));

    // Fetches skin array k, with perItem words for each entry: 16 for a matrix, 1 for an index or
    // a weight. The parent's count is turned into words in the same way before the two are
    // compared.
    auto shared = [&](int k, S32 count, S32 perItem) -> const S32* {
        if (!fitsWords(count, perItem)) {
            a.fail();
            return nullptr;
        }
        U32 parentWords = par ? par->arrayCounts[k] * U32(perItem) : 0;
        return getSharedData32(parentMesh, count * perItem, par ? par->arrays[k] : nullptr, parentWords, skip);
    };
    S32 numTransforms = a.get32();
    const S32* transforms = shared(0, numTransforms, 16);
    // One count serves three arrays, as entry k of each together says which vertex follows which
    // bone and how strongly.
    S32 numWeights = a.get32();
    const S32* vi = shared(1, numWeights, 1);
    const S32* bi = shared(2, numWeights, 1);
    const S32* w = shared(3, numWeights, 1);
    S32 numNodes = a.get32();
    const S32* ni = shared(4, numNodes, 1);
    a.checkGuard();
    if (a.failed())
        return;
    // A bone index has to be valid both as a transform and as a node, because it selects from both
    // arrays.
    for (S32 k = 0; k < numWeights; ++k) {
        if ((vi && (vi[k] < 0 || vi[k] >= n)) || (bi && (bi[k] < 0 || bi[k] >= numTransforms || bi[k] >= numNodes))) {
            a.fail();
            return;
        }
    }
    initialTransforms.set(const_cast<MatrixF*>(reinterpret_cast<const MatrixF*>(transforms)), U32(numTransforms));
    vertexIndex.set(const_cast<S32*>(vi), U32(numWeights));
    boneIndex.set(const_cast<S32*>(bi), U32(numWeights));
    weight.set(const_cast<F32*>(reinterpret_cast<const F32*>(w)), U32(numWeights));
    nodeIndex.set(const_cast<S32*>(ni), U32(numNodes));
    // Measured again now that the initial vertices are in place, since a skin's bounds are taken
    // from them.
    if (!a.inSizingPass() && !skip && TSShape::smReadVersion < 19) {
        MatrixF identity(true);
        computeBounds(identity, bounds, -1, &center, &radius);
    }
}

// Reads the common part without strip or triangle conversion, then the cluster arrays. These
// always come from the record, even when the mesh has a parent.
void TSSortedMesh::assemble(bool skip) {
    TSShapeAlloc& a = TSShape::alloc;
    assembleStandard(skip, false);
    if (a.failed())
        return;
    // Reads a count and copies that many entries of `per` words. After a failure it returns null
    // and leaves the count at zero.
    auto array = [&](S32 per, U32& count) -> const S32* {
        S32 c = a.get32();
        if (a.failed() || !fitsWords(c, per)) {
            a.fail();
            return nullptr;
        }
        count = U32(c);
        return a.copyToShape32(c * per, true);
    };
    U32 nc = 0, nf = 0, nv = 0, ns = 0, nu = 0;
    const S32* c = array(8, nc);
    const S32* ffc = array(1, nf);
    const S32* ffv = array(1, nv);
    const S32* fvs = array(1, ns);
    const S32* mfu = array(1, nu);
    writeDepth = a.get32() != 0;
    a.checkGuard();
    if (a.failed())
        return;
    // A cluster's primitives must form a valid range inside the mesh. Its front and back links
    // must stay below the cluster count, and negative links are let through.
    const Cluster* cl = reinterpret_cast<const Cluster*>(c);
    S32 prims = S32(primitives.count);
    // Before conversion the primitive count is the record's; conversion is off for sorted meshes.
    for (U32 i = 0; cl && i < nc; ++i)
        if (cl[i].firstPrimitive < 0 || cl[i].endPrimitive < cl[i].firstPrimitive || cl[i].endPrimitive > prims ||
            cl[i].frontCluster >= S32(nc) || cl[i].backCluster >= S32(nc)) {
            a.fail();
            return;
        }
    // Only the upper limit is checked here; negative values pass.
    for (U32 i = 0; ffc && i < nf; ++i)
        if (ffc[i] >= S32(nc)) {
            a.fail();
            return;
        }
    // Each span of vertices is checked as a start with its length, as far as both arrays have an
    // entry.
    for (U32 i = 0; ffv && fvs && i < nv && i < ns; ++i)
        if (ffv[i] < 0 || fvs[i] < 0 || S64(ffv[i]) + fvs[i] > S64(vertices.count)) {
            a.fail();
            return;
        }
    ToolVector<Point2F> uvs;
    getUVs(1, uvs);
    // A first UV may equal the UV count but not pass it.
    for (U32 i = 0; mfu && i < nu; ++i)
        if (mfu[i] < 0 || U32(mfu[i]) > uvs.count) {
            a.fail();
            return;
        }
    clusters.set(const_cast<Cluster*>(cl), nc);
    frameFirstCluster.set(const_cast<S32*>(ffc), nf);
    frameFirstVertex.set(const_cast<S32*>(ffv), nv);
    frameVertexSpan.set(const_cast<S32*>(fvs), ns);
    matFrameFirstUV.set(const_cast<S32*>(mfu), nu);
}

// A decal record has no vertices of its own and does not go through assembleStandard. Its
// primitives are kept as they are, without conversion.
void TSDecalMesh::assemble(bool) {
    TSShapeAlloc& a = TSShape::alloc;
    S32 version = TSShape::smReadVersion;
    if (version < 20) {
        // Records before version 20 carry extra words here and again after the indices. They are
        // stepped over to keep the read position right.
        a.checkGuard();
        a.getPointer32(15);
    }
    S32 numPrims = a.get32();
    const S16* pairs = fitsWords(numPrims, 2) ? a.getPointer16(2 * numPrims) : nullptr;
    const S32* mats = pairs ? a.getPointer32(numPrims) : nullptr;
    if (!mats) {
        a.fail();
        return;
    }
    TSDrawPrimitive* prims = static_cast<TSDrawPrimitive*>(a.allocShape32(2 * numPrims));
    a.align32();
    S32 numIndices = a.get32();
    const S16* idx = numIndices >= 0 ? a.copyToShape16(numIndices, true) : nullptr;
    a.align32();
    if (!idx) {
        a.fail();
        return;
    }
    for (S32 i = 0; i < numPrims; ++i) {
        if (U32(U16(pairs[2 * i])) + U16(pairs[2 * i + 1]) > U32(numIndices)) {
            a.fail();
            return;
        }
        // The ranges are checked even when there is no output array to fill.
        if (prims) {
            prims[i].firstIndex = U16(pairs[2 * i]);
            prims[i].indexCount = U16(pairs[2 * i + 1]);
            prims[i].materialAndType = U32(mats[i]);
        }
    }
    if (version < 20) {
        a.getPointer32(3);
        a.checkGuard();
    }
    S32 numStarts = a.get32();
    const S32* starts = numStarts >= 0 ? a.copyToShape32(numStarts, true) : nullptr;
    const S32* planeS = nullptr;
    const S32* planeT = nullptr;
    // From version 19 on there are two planes of four words for each start primitive, first all S
    // planes and then all T planes.
    if (starts && version >= 19 && fitsWords(numStarts, 4)) {
        planeS = a.copyToShape32(4 * numStarts, true);
        planeT = a.copyToShape32(4 * numStarts, true);
    }
    materialIndex = a.get32();
    a.checkGuard();
    if (a.failed() || !starts) {
        a.fail();
        return;
    }
    // A start equal to the primitive count is accepted, so a last entry may mark the end.
    for (S32 i = 0; i < numStarts; ++i)
        if (starts[i] < 0 || starts[i] > numPrims) {
            a.fail();
            return;
        }
    primitives.set(prims, U32(numPrims));
    indices.set(const_cast<S16*>(idx), U32(numIndices));
    startPrimitive.set(const_cast<S32*>(starts), U32(numStarts));
    // Older decals get empty plane arrays, whatever the number of starts.
    U32 planes = version >= 19 ? U32(numStarts) : 0;
    texgenS.set(const_cast<Point4F*>(reinterpret_cast<const Point4F*>(planeS)), planes);
    texgenT.set(const_cast<Point4F*>(reinterpret_cast<const Point4F*>(planeT)), planes);
}

// ---- writing ------------------------------------------------------------------------------

static void putF32s(TSShapeAlloc& a, const F32* f, S32 n) {
    // Callers pass the address of a first member, such as position.x with a count of 3, so those
    // members must lie next to each other.
    for (S32 i = 0; i < n; ++i)
        a.setF32(f[i]);
}

// Writes all start and count pairs first and then all material words, which is how the readers
// expect them. The primitives are those in memory, so strips changed on loading are saved in their
// changed form.
void TSMesh::disassemblePrimitives() const {
    TSShapeAlloc& a = TSShape::alloc;
    a.set32(S32(primitives.count));
    for (const TSDrawPrimitive& p : primitives) {
        a.set16(S16(p.firstIndex));
        a.set16(S16(p.indexCount));
    }
    for (const TSDrawPrimitive& p : primitives)
        a.set32(S32(p.materialAndType));
    a.set32(S32(indices.count));
    for (S16 i : indices)
        a.set16(i);
}

void TSMesh::disassemble() const {
    disassembleStandard();
}

// Writes the layout that assembleStandard reads for version 22 and later. A mesh with a parent
// writes its counts but no vertices, UVs or normals, since a reader takes them from the parent.
void TSMesh::disassembleStandard() const {
    TSShapeAlloc& a = TSShape::alloc;
    a.setGuard();
    a.set32(frameCount);
    a.set32(matFrameCount);
    a.set32(parentMesh);
    putF32s(a, &bounds.min.x, 3);
    putF32s(a, &bounds.max.x, 3);
    putF32s(a, &center.x, 3);
    // The fraction is lost here, because the reader expects a whole number.
    a.set32(truncToS32(radius));
    a.set32(S32(vertices.count));
    if (parentMesh < 0)
        for (const TSVert& v : vertices)
            putF32s(a, &v.position.x, 3);
    ToolVector<Point2F> uvs;
    getUVs(1, uvs);
    a.set32(S32(uvs.count));
    if (parentMesh < 0)
        for (const Point2F& t : uvs)
            putF32s(a, &t.x, 2);
    if (parentMesh < 0) {
        for (const TSVert& v : vertices)
            putF32s(a, &v.normal.x, 3);
        // The encoded normals follow as a block of their own after all full normals, one byte for
        // each vertex.
        for (const TSVert& v : vertices)
            a.set8(S8(encodeNormal(v.normal)));
    }
    disassemblePrimitives();
    a.set32(S32(mergeTargets.count));
    for (U16 m : mergeTargets)
        a.set16(S16(m));
    a.set32(frameVertexCount);
    // The type bits are left out; on reading, the class made by assembleMesh decides the type.
    a.set32(S32(typeAndFlags & ~U32(TypeMask)));
    a.setGuard();
}

// Counts are always written, data only for a skin without a parent, which matches the reads in
// TSSkinMesh::assemble.
void TSSkinMesh::disassemble() const {
    TSShapeAlloc& a = TSShape::alloc;
    disassembleStandard();
    a.set32(S32(initialVerts.count));
    if (parentMesh < 0) {
        for (const TSVert& v : initialVerts)
            putF32s(a, &v.position.x, 3);
        for (const TSVert& v : initialVerts)
            putF32s(a, &v.normal.x, 3);
        for (const TSVert& v : initialVerts)
            a.set8(S8(encodeNormal(v.normal)));
    }
    a.set32(S32(initialTransforms.count));
    if (parentMesh < 0)
        for (const MatrixF& m : initialTransforms)
            putF32s(a, static_cast<const F32*>(m), 16);
    // The count stands once for the vertex indices, bone indices and weights, which must therefore
    // have equal lengths.
    a.set32(S32(vertexIndex.count));
    if (parentMesh < 0) {
        a.copyToBuffer32(vertexIndex.addr, S32(vertexIndex.count));
        a.copyToBuffer32(boneIndex.addr, S32(boneIndex.count));
        putF32s(a, weight.addr, S32(weight.count));
    }
    a.set32(S32(nodeIndex.count));
    if (parentMesh < 0)
        a.copyToBuffer32(nodeIndex.addr, S32(nodeIndex.count));
    a.setGuard();
}

// Writes the arrays in full even for a mesh with a parent, because the reader never takes them
// from there.
void TSSortedMesh::disassemble() const {
    TSShapeAlloc& a = TSShape::alloc;
    disassembleStandard();
    a.set32(S32(clusters.count));
    a.copyToBuffer32(reinterpret_cast<const S32*>(clusters.addr), S32(clusters.count * 8));
    // The order of this list is the order in which TSSortedMesh::assemble reads the arrays.
    for (const ToolVector<S32>* v : {&frameFirstCluster, &frameFirstVertex, &frameVertexSpan, &matFrameFirstUV}) {
        a.set32(S32(v->count));
        a.copyToBuffer32(v->addr, S32(v->count));
    }
    a.set32(writeDepth ? 1 : 0);
    a.setGuard();
}

// Writes the layout of version 20 and later, so the extra words of older records are absent.
void TSDecalMesh::disassemble() const {
    TSShapeAlloc& a = TSShape::alloc;
    disassemblePrimitives();
    a.set32(S32(startPrimitive.count));
    a.copyToBuffer32(startPrimitive.addr, S32(startPrimitive.count));
    // The current layout has one S and one T plane per start primitive.
    for (const ToolVector<Point4F>* planes : {&texgenS, &texgenT})
        for (U32 i = 0; i < startPrimitive.count; ++i) {
            // A decal read from a version before 19 has no planes; zeros fill their place so that
            // the material index after them is still found.
            Point4F p = i < planes->count ? (*planes)[i] : Point4F(0, 0, 0, 0);
            putF32s(a, &p.x, 4);
        }
    a.set32(materialIndex);
    a.setGuard();
}
