/*
 * Holds the working core of a loaded 3-D model: teardown, name lookup, derived data, default-pose
 * bounds, the mesh-skip test used when detail levels are left out, and a consistency check.
 * Entries refer to one another by integer index, with -1 for none, and their names are indices
 * into one shared name table. validate tests those indices, and init then relies on them without
 * checks to build the node, object and decal links, fade values, polygon counts and merge slots.
 * init calls initMaterialList after clearing the flags that call adds to, and finishes by
 * initialising the meshes.
 */
#include "ts/tsShape.h"

#include "console/console.h"
#include "core/stringTable.h"
#include "platform/platformString.h"

#include <algorithm>
#include <cmath>

S32 TSShape::smReadVersion = -1;
bool TSShape::smInitOnRead = true;
// init reads this count and the alpha settings below, so a change reaches a shape only when its
// init runs afterwards.
S32 TSShape::smNumSkipLoadDetails = 0;
F32 TSShape::smAlphaOutLastDetail = -1.0f;
F32 TSShape::smAlphaInBillboard = 0.15f;
F32 TSShape::smAlphaOutBillboard = 0.1f;
F32 TSShape::smAlphaInDefault = -1.0f;
F32 TSShape::smAlphaOutDefault = -1.0f;
TSShapeAlloc TSShape::alloc;

// Scratch for computeBounds, kept between calls to reuse its capacity. Its contents mean something
// only within one call, so two calls must not overlap.
static std::vector<MatrixF> gTempNodeTransforms;

TSShape::~TSShape() {
    destroyBillboardDetails();
    delete materialList;
    // A mesh may fill several slots and is deleted once. The slots are sorted in place to find
    // the copies: a shape whose last lock goes inside a load must not allocate here, where a
    // refusal would throw out of a destructor.
    std::sort(meshes.begin(), meshes.end());
    // After the sort the copies of a mesh stand next to each other, so comparing with the previous
    // slot is enough. Slots B, A, B become A, B, B and delete A and B once each.
    TSMesh* previous = nullptr;
    for (TSMesh* m : meshes) {
        if (m && m != previous)
            delete m;
        previous = m;
    }
    for (ConvexHullAccelerator* a : accelerators)
        delete a;
    // Comes last because the mesh slots walked above lie inside this block.
    freeBlock();
}

// The block arrays are views into this memory and are not reset here, so nothing may read them
// once it has run.
void TSShape::freeBlock() {
    TSShapeAlloc::freeBlock(dataBlock);
    dataBlock = nullptr;
}

const char* TSShape::getPath() const {
    return owner && owner->path ? owner->path : "";
}

std::string TSShape::fileName() const {
    // An empty folder gives the bare file name without a leading slash; folder "shapes" and name
    // "box.dts" give "shapes/box.dts".
    if (owner && owner->name)
        return owner->path && owner->path[0] ? std::string(owner->path) + "/" + owner->name : std::string(owner->name);
    return "shape";
}

// An index of -1, the mark of an unnamed entry, gives an empty string, so callers can pass a
// nameIndex straight in.
const char* TSShape::getName(S32 index) const {
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : "";
}

// The comparison ignores case and the first match wins.
S32 TSShape::findName(const char* name) const {
    for (size_t i = 0; i < names.size(); ++i)
        if (dStricmp(names[i], name) == 0)
            return S32(i);
    return -1;
}

// Compares addresses and not text, so a caller must pass the same pointer that was added; an equal
// string stored elsewhere counts as a different entry.
bool TSShape::hasConstructedEntry(const char* entry) const {
    for (const char* e : constructedEntries)
        if (e == entry)
            return true;
    return false;
}

// Because findName ignores case, adding "Root" to a shape that holds "root" returns the existing
// index and keeps the first spelling. New names go at the end, so indices already handed out stay
// valid.
S32 TSShape::addName(const char* name) {
    S32 i = findName(name);
    if (i >= 0)
        return i;
    names.push_back(StringTable->insert(name, false));
    return S32(names.size() - 1);
}

// Linear search shared by the find methods below; when entries share a name index, the lowest
// entry is returned, and -1 means no match.
template <class A> static S32 findByName(const A& array, S32 nameIndex) {
    for (U32 i = 0; i < array.size(); ++i)
        if (array[i].nameIndex == nameIndex)
            return S32(i);
    return -1;
}

S32 TSShape::findNode(S32 nameIndex) const {
    return findByName(nodes, nameIndex);
}
S32 TSShape::findObject(S32 nameIndex) const {
    return findByName(objects, nameIndex);
}
S32 TSShape::findDecal(S32 nameIndex) const {
    return findByName(decals, nameIndex);
}
S32 TSShape::findIflMaterial(S32 nameIndex) const {
    return findByName(iflMaterials, nameIndex);
}
S32 TSShape::findDetail(S32 nameIndex) const {
    return findByName(details, nameIndex);
}
S32 TSShape::findSequence(S32 nameIndex) const {
    return findByName(sequences, nameIndex);
}

// Parents, nodes, subtrees and mesh ranges serve as subscripts here without checks, so the
// conditions tested by validate must already hold. Links, flags and counts are rebuilt from
// nothing, but the subtree and object detail of skipped levels are overwritten for good.
void TSShape::init() {
    for (Node& n : nodes)
        n.firstObject = n.firstChild = n.nextSibling = -1;
    for (U32 i = 0; i < nodes.size(); ++i) {
        S32 parent = nodes[i].parent;
        if (parent < 0)
            continue;
        // Follows the chain to its -1 end and appends there, so siblings keep index order. Nodes
        // 1, 2 and 4 under parent 0 give firstChild 1, then 1 to 2 to 4. Objects and decals are
        // chained the same way below.
        S32* link = &nodes[U32(parent)].firstChild;
        while (*link >= 0)
            link = &nodes[U32(*link)].nextSibling;
        *link = S32(i);
    }
    for (U32 i = 0; i < objects.size(); ++i) {
        // Resetting inside the loop is enough: an object's nextSibling is written only by a later
        // object, and firstDecal only by the decal loop that follows.
        objects[i].nextSibling = objects[i].firstDecal = -1;
        if (objects[i].node < 0)
            continue;
        S32* link = &nodes[U32(objects[i].node)].firstObject;
        while (*link >= 0)
            link = &objects[U32(*link)].nextSibling;
        *link = S32(i);
    }
    for (U32 i = 0; i < decals.size(); ++i) {
        decals[i].nextSibling = -1;
        if (decals[i].object < 0)
            continue;
        S32* link = &objects[U32(decals[i].object)].firstDecal;
        while (*link >= 0)
            link = &decals[U32(*link)].nextSibling;
        *link = S32(i);
    }

    flags = 0;
    // Keeps a single scale kind for the shape, the one with the largest bit value among its
    // sequences. One sequence with uniform scale (1) and another with arbitrary scale (4) leave 4,
    // not 5.
    for (const Sequence& seq : sequences)
        if (seq.flags & AnyScale && (seq.flags & AnyScale) > (flags & AnyScale))
            flags = (flags & ~U32(AnyScale)) | (seq.flags & AnyScale);

    // The fade of a detail depends on what follows it. With sizes 100, 50 and -1, and a second
    // detail that has a subtree, the first takes the default values, the second counts as the last
    // visible one, and the third gets zero for both. A following detail without a subtree selects
    // the billboard values instead.
    for (U32 i = 0; i < details.size(); ++i) {
        if (details[i].size < 0.0f) {
            alphaIn[i] = alphaOut[i] = 0.0f;
        } else if (i + 1 == details.size() || details[i + 1].size < 0.0f) {
            alphaIn[i] = 0.0f;
            alphaOut[i] = smAlphaOutLastDetail;
        } else if (details[i + 1].subtree < 0) {
            alphaIn[i] = smAlphaInBillboard;
            alphaOut[i] = smAlphaOutBillboard;
        } else {
            alphaIn[i] = smAlphaInDefault;
            alphaOut[i] = smAlphaOutDefault;
        }
    }

    // Skipped levels draw the first loaded one; the skip count never reaches past the details.
    S32 last = smallestVisibleDetail < S32(details.size()) ? smallestVisibleDetail : S32(details.size()) - 1;
    // Runs from coarse to fine so that a replacement carries down the chain. With last 3 and a
    // skip count of 2, detail 2 is left alone, detail 1 copies detail 2, and detail 0 copies the
    // updated detail 1. With no details, last is -1 and the loop does not run.
    for (S32 i = last - 1; i >= 0; --i) {
        if (i >= smNumSkipLoadDetails)
            continue;
        Detail& d = details[U32(i)];
        const Detail& next = details[U32(i + 1)];
        if (d.subtree != next.subtree || d.objectDetail != next.objectDetail) {
            d.subtree = next.subtree;
            d.objectDetail = next.objectDetail;
        }
    }

    // Must follow the skip loop, so that a replaced detail counts the polygons of the meshes it
    // now refers to. Details without a subtree keep the count they had.
    for (Detail& d : details) {
        if (d.subtree < 0)
            continue;
        S32 count = 0;
        S32 first = subtreeFirstObject[U32(d.subtree)];
        S32 end = first + subtreeNumObjects[U32(d.subtree)];
        for (S32 o = first; o < end; ++o) {
            const Object& obj = objects[U32(o)];
            if (d.objectDetail >= 0 && d.objectDetail < obj.meshCount) {
                TSMesh* mesh = meshes[U32(obj.firstMesh + d.objectDetail)];
                count += mesh ? mesh->getNumPolys() : 0;
            }
        }
        d.polyCount = count;
    }

    // Drops hulls built from earlier data and leaves one null entry per detail.
    for (ConvexHullAccelerator* a : accelerators)
        delete a;
    accelerators.assign(details.size(), nullptr);

    // The meshes of one object share a starting slot, and the object reserves room for its largest
    // merge list. An object whose meshes need 10 and 4 entries, followed by one that needs 6,
    // gives slots 0, 0 and 10 and a total of 16.
    mergeBufferSize = 0;
    for (const Object& obj : objects) {
        S32 largest = 0;
        for (S32 k = 0; k < obj.meshCount; ++k) {
            TSMesh* mesh = meshes[U32(obj.firstMesh + k)];
            if (!mesh)
                continue;
            mesh->mergeSlot = mergeBufferSize;
            if (S32(mesh->mergeTargets.size()) > largest)
                largest = S32(mesh->mergeTargets.size());
        }
        mergeBufferSize += largest;
    }

    // The counts are the highest frame index plus one. Starting from zero makes them at least 1,
    // even for a shape without object states.
    S32 maxMesh = 0, maxMat = 0;
    for (const ObjectState& s : objectStates) {
        maxMesh = s.meshFrame > maxMesh ? s.meshFrame : maxMesh;
        maxMat = s.materialFrame > maxMat ? s.materialFrame : maxMat;
    }
    meshFrameCount = U32(maxMesh) + 1;
    materialFrameCount = U32(maxMat) + 1;

    // Has to run after flags was cleared above, or the HasTranslucency bit it sets would be lost.
    initMaterialList();

    for (TSMesh* m : meshes)
        if (m)
            m->init();
}

void TSShape::initMaterialList() {
    for (U32 s = 0; s < subtreeFirstTranslucentObject.size(); ++s) {
        S32 first = subtreeFirstObject[s];
        S32 end = first + subtreeNumObjects[s];
        // The end of the subtree's object range stands for "no translucent object". For objects 4
        // to 6, a first translucent object 5 stores 5, and finding none stores 7.
        subtreeFirstTranslucentObject[s] = end;
        if (!materialList)
            continue;
        bool found = false;
        for (S32 o = first; o < end && !found; ++o) {
            const Object& obj = objects[U32(o)];
            for (S32 k = 0; k < obj.meshCount && !found; ++k) {
                TSMesh* mesh = meshes[U32(obj.firstMesh + k)];
                if (!mesh)
                    continue;
                for (const TSDrawPrimitive& p : mesh->primitives) {
                    if (p.materialAndType & TSDrawPrimitive::NoMaterial)
                        continue;
                    U32 m = p.materialAndType & TSDrawPrimitive::MaterialMask;
                    // Material indices beyond the list are passed over, so this scan does not
                    // depend on the material check in validate.
                    if (m >= materialList->getMaterialCount())
                        continue;
                    U32 f = materialList->getFlags(m);
                    // A material flagged as an auxiliary map does not make its object translucent,
                    // even if it also carries the translucent flag.
                    if (!(f & TSMaterialList::AuxiliaryMap) && (f & TSMaterialList::Translucent)) {
                        flags |= HasTranslucency;
                        subtreeFirstTranslucentObject[s] = o;
                        found = true;
                        break;
                    }
                }
            }
        }
    }
}

bool TSShape::preloadMaterialList() {
    if (!materialList)
        return true;
    // A shape without an owner passes null, while an owned shape without a folder passes an empty
    // string.
    const char* path = owner ? getPath() : nullptr;
    return materialList->load(4, path, true);
}

// Measures the detail in the shape's default pose, with no animation applied. A detail index out
// of range leaves the output box untouched.
void TSShape::computeBounds(S32 detail, Box3F& out) const {
    if (detail < 0 || U32(detail) >= details.size())
        return;
    S32 s = details[U32(detail)].subtree;
    S32 d = details[U32(detail)].objectDetail;
    // The box starts inside out so that the first mesh sets both corners. If the detail has no
    // subtree or no mesh, it is returned in that state, with min above max, and the caller has to
    // expect it.
    out.min.set(1e31f, 1e31f, 1e31f);
    out.max.set(-1e31f, -1e31f, -1e31f);
    if (s < 0)
        return;
    S32 firstNode = subtreeFirstNode[U32(s)];
    S32 numNodes = subtreeNumNodes[U32(s)];
    gTempNodeTransforms.resize(size_t(numNodes));
    for (S32 i = 0; i < numNodes; ++i) {
        S32 n = firstNode + i;
        QuatF q;
        MatrixF local;
        TSTransform::setMatrix(defaultRotations[U32(n)].getQuatF(&q), defaultTranslations[U32(n)], &local);
        S32 parent = nodes[U32(n)].parent;
        // A parent has a lower index than its child, so its transform is already complete here.
        // With first node 5, node 7 under parent 5 becomes entry 0 times its local matrix, stored
        // in entry 2. A parent outside the subtree is ignored and the node is treated as a root.
        if (parent >= firstNode && parent < n)
            gTempNodeTransforms[size_t(i)].mul(gTempNodeTransforms[size_t(parent - firstNode)], local);
        else
            gTempNodeTransforms[size_t(i)] = local;
    }
    S32 first = subtreeFirstObject[U32(s)];
    S32 end = first + subtreeNumObjects[U32(s)];
    MatrixF identity(true);
    for (S32 o = first; o < end; ++o) {
        const Object& obj = objects[U32(o)];
        if (d < 0 || obj.meshCount <= d)
            continue;
        TSMesh* mesh = meshes[U32(obj.firstMesh + d)];
        if (!mesh)
            continue;
        // An object with no node, or with a node outside this subtree, is measured without a
        // transform.
        const MatrixF* mat = &identity;
        if (obj.node >= firstNode && obj.node < firstNode + numNodes)
            mat = &gTempNodeTransforms[size_t(obj.node - firstNode)];
        Box3F b;
        mesh->computeBounds(*mat, b, 0, nullptr, nullptr);
        out.min.setMin(b.min);
        out.max.setMax(b.max);
    }
}

// Tells whether a mesh belongs only to levels before skipDetail. The two cursors belong to the
// caller and only move forward, so mesh numbers must be asked in rising order with cursors that
// began at the first object and decal.
bool TSShape::checkSkip(S32 meshNum, S32& curObject, S32& curDecal, S32 skipDetail) const {
    if (skipDetail <= 0 || U32(skipDetail) >= details.size())
        return false;
    S32 s = details[U32(skipDetail)].subtree;
    S32 d = details[U32(skipDetail)].objectDetail;
    if (s < 0 || U32(s) >= subtreeFirstObject.size())
        return false;
    bool lastSubtree = U32(s) + 1 >= subtreeFirstObject.size();
    // Each pass either returns or advances a cursor, so the loop ends.
    for (;;) {
        if (curObject >= 0 && U32(curObject) < objects.size() && meshNum >= objects[U32(curObject)].firstMesh) {
            const Object& obj = objects[U32(curObject)];
            // The sum is taken in 64 bits so that large values cannot overflow it.
            if (meshNum < S64(obj.firstMesh) + obj.meshCount) {
                if (curObject < subtreeFirstObject[U32(s)])
                    return true;
                if (!lastSubtree && curObject >= subtreeFirstObject[U32(s) + 1])
                    return false;
                // Meshes of an object run from fine to coarse, so those before the wanted object
                // detail are skipped. With firstMesh 10, four meshes and d equal to 2, meshes 10
                // and 11 are skipped while 12 and 13 are kept.
                return S64(meshNum) - obj.firstMesh < d;
            }
            ++curObject;
            continue;
        }
        // Reached when the current object starts beyond this mesh or no objects remain. A mesh
        // that no decal claims either is kept.
        if (curDecal < 0 || U32(curDecal) >= decals.size() || decals[U32(curDecal)].firstMesh > meshNum)
            return false;
        const Decal& dec = decals[U32(curDecal)];
        if (meshNum < S64(dec.firstMesh) + dec.meshCount) {
            if (curDecal < subtreeFirstDecal[U32(s)])
                return true;
            if (!lastSubtree && curDecal >= subtreeFirstDecal[U32(s) + 1])
                return false;
            return S64(meshNum) - dec.firstMesh < d;
        }
        ++curDecal;
    }
}

// ---- validation ---------------------------------------------------------------------------

static bool inRange(S64 v, S64 lo, S64 hi) {
    // The upper bound is exclusive; callers pass -1 as the lower bound where "none" is allowed.
    return v >= lo && v < hi;
}

static bool rangeFits(S64 first, S64 count, S64 size) {
    // Taking 64-bit values keeps first plus count from overflowing for 32-bit input. With size 10,
    // first 6 and count 4 fit, first 7 does not, and an empty range may start at 10.
    return first >= 0 && count >= 0 && first + count <= size;
}

bool TSShape::validate() const {
    const S64 numNames = S64(names.size());
    const S64 numNodes = nodes.size(), numObjects = objects.size(), numDecals = decals.size();
    const S64 numMeshes = meshes.size(), numSubtrees = subtreeFirstNode.size();
    const S64 numMaterials = materialList ? materialList->getMaterialCount() : 0;
    for (const char* n : names)
        if (!n)
            return false;
    // Requiring a parent below the node's own index rules out cycles and makes node 0 a root.
    // computeBounds depends on this order to combine transforms in one pass.
    for (U32 i = 0; i < nodes.size(); ++i)
        if (!inRange(nodes[i].nameIndex, -1, numNames) || !inRange(nodes[i].parent, -1, i))
            return false;
    for (const Object& o : objects)
        if (!inRange(o.nameIndex, -1, numNames) || !inRange(o.node, -1, numNodes) ||
            !rangeFits(o.firstMesh, o.meshCount, numMeshes))
            return false;
    for (const Decal& d : decals)
        if (!inRange(d.nameIndex, -1, numNames) || !inRange(d.object, -1, numObjects) ||
            !rangeFits(d.firstMesh, d.meshCount, numMeshes))
            return false;
    // Unlike the entries above, these must have a name and a material. Without a material list the
    // count is zero, so a shape with such an entry is rejected.
    for (const IflMaterial& m : iflMaterials)
        if (!inRange(m.nameIndex, 0, numNames) || !inRange(m.materialSlot, 0, numMaterials))
            return false;
    for (S64 s = 0; s < numSubtrees; ++s)
        if (!rangeFits(subtreeFirstNode[U32(s)], subtreeNumNodes[U32(s)], numNodes) ||
            !rangeFits(subtreeFirstObject[U32(s)], subtreeNumObjects[U32(s)], numObjects) ||
            !rangeFits(subtreeFirstDecal[U32(s)], subtreeNumDecals[U32(s)], numDecals))
            return false;
    // objectDetail is not compared with the mesh counts, since objects may have fewer levels; code
    // that uses it must test meshCount, as init and computeBounds do.
    for (const Detail& d : details)
        if (!inRange(d.nameIndex, -1, numNames) || !inRange(d.subtree, -1, numSubtrees) ||
            (d.subtree >= 0 && d.objectDetail < 0))
            return false;
    // Every object and decal takes its default state from the entry of its own index.
    if (objectStates.size() < objects.size() || decalStates.size() < decals.size())
        return false;
    for (const TSMesh* m : meshes) {
        if (!m)
            continue;
        if (m->getMeshType() == TSMesh::SkinMeshType)
            for (S32 n : static_cast<const TSSkinMesh*>(m)->nodeIndex)
                if (!inRange(n, 0, numNodes))
                    return false;
        // The used-material set is sized by the largest index, and drawing looks each one up.
        for (const TSDrawPrimitive& p : m->primitives)
            if (!(p.materialAndType & TSDrawPrimitive::NoMaterial) &&
                S64(p.materialAndType & TSDrawPrimitive::MaterialMask) >= numMaterials)
                return false;
    }
    for (const Sequence& q : sequences) {
        if (!inRange(q.nameIndex, -1, numNames) || q.numKeyframes < 0 || !std::isfinite(q.duration))
            return false;
        // Returns -1 for a set that reaches past the limit and otherwise its number of members,
        // because keys are stored only for members.
        auto members = [](const TSIntegerSet& set, S64 limit) -> S64 { return set.end() > limit ? -1 : set.count(); };
        S64 k = q.numKeyframes;
        S64 rot = members(q.rotationSet, numNodes), trans = members(q.translationSet, numNodes);
        S64 scale = members(q.scaleSet, numNodes);
        // One object state record holds visibility, mesh frame and material frame together, so an
        // object in several of these sets is counted once. Visibility {1, 2} and mesh frame {2, 3}
        // make three members, which at 10 keyframes need 30 records from baseObjectState.
        TSIntegerSet objSet = q.visibilitySet;
        objSet.overlap(q.meshFrameSet);
        objSet.overlap(q.materialFrameSet);
        S64 obj = members(objSet, numObjects), dec = members(q.decalSet, numDecals);
        if (rot < 0 || trans < 0 || scale < 0 || obj < 0 || dec < 0 || q.iflSet.end() > S32(iflMaterials.size()))
            return false;
        if (!rangeFits(q.baseRotation, rot * k, S64(nodeRotations.size())) ||
            !rangeFits(q.baseTranslation, trans * k, S64(nodeTranslations.size())) ||
            !rangeFits(q.baseObjectState, obj * k, S64(objectStates.size())) ||
            !rangeFits(q.baseDecalState, dec * k, S64(decalStates.size())) ||
            !rangeFits(q.firstTrigger, q.numTriggers, S64(triggers.size())) ||
            !rangeFits(q.firstGroundFrame, q.numGroundFrames, S64(groundRotations.size())) ||
            !rangeFits(q.firstGroundFrame, q.numGroundFrames, S64(groundTranslations.size())))
            return false;
        // The scale base is tested only when something is scaled, so an unused base cannot reject
        // the shape.
        if (scale > 0) {
            // The first flag set decides which array holds the keys. An arbitrary scale key needs
            // both a factor and a rotation, so the shorter array sets the limit. With no scale
            // flag nothing is available, and a scaled node with keyframes fails the test.
            S64 available = q.animatesUniformScale()   ? S64(nodeUniformScales.size())
                            : q.animatesAlignedScale() ? S64(nodeAlignedScales.size())
                            : q.animatesArbitraryScale()
                                ? S64(std::min(nodeArbitraryScaleFactors.size(), nodeArbitraryScaleRotations.size()))
                                : 0;
            if (!rangeFits(q.baseScale, scale * k, available))
                return false;
        }
    }
    return true;
}
