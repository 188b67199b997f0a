// Reading and writing shape files: the header, the two assembly passes over the data block,
// sequences, the material list, and IFL frame lists.
#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/pendingNames.h"
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "core/stream.h"
#include "core/stringTable.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "ts/tsLastDetail.h"
#include "ts/tsShape.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

// Optional collector for shapes older than version 17, whose sequences store a first and an end
// keyframe. While it is set, Sequence::read() appends the first keyframe of each such sequence in
// reading order; while it is null the value is used for the count and then lost.
std::vector<S32>* gSequenceKeyframeStarts = nullptr;

static const char* const BadShapeFile = "Error: bad shape file.";

// Says whether n records of per units can be counted in an S32. The product is formed in 64 bits,
// so a huge n is refused here instead of wrapping; callers multiply in 32 bits only after this has
// passed. A negative n is refused as well.
static bool fits(S64 n, S64 per) {
    return n >= 0 && n * per <= 0x7FFFFFFF;
}

template <class T> static T bitsAs(S32 w) {
    T v;
    std::memcpy(&v, &w, 4);
    return v;
}

// Swaps the data block in place on a big-endian host and does nothing on a little-endian one.
// count16 counts pairs of 16-bit values, not single ones: a 16-bit part of 3 words comes in as 3
// and 6 values are swapped. Bytes have no order, so the third part is ignored.
void TSShape::fixEndian(S32* p32, S16* p16, S8*, S32 count32, S32 count16, S32) {
    if constexpr (std::endian::native == std::endian::big) {
        for (S32 i = 0; i < count32; ++i)
            p32[i] = S32(__builtin_bswap32(U32(p32[i])));
        for (S32 i = 0; i < 2 * count16; ++i)
            p16[i] = S16(__builtin_bswap16(U16(p16[i])));
    } else {
        (void)p32;
        (void)p16;
        (void)count32;
        (void)count16;
    }
}

// ---- sequences ----------------------------------------------------------------------------

bool TSShape::Sequence::read(Stream* s, bool readNameIndex) {
    // The layout depends on the static smReadVersion, which must be set before the first sequence
    // is read. Every read is chained through ok, so after one failure the remaining fields are no
    // longer taken from the stream.
    const S32 v = TSShape::smReadVersion;
    bool ok = true;
    if (readNameIndex)
        ok = s->read(&nameIndex);
    flags = 0;
    if (v > 21)
        ok = ok && s->read(&flags);
    // Before version 17 the file holds a keyframe range rather than a count. The count is the end
    // shifted down by the start, so a range of 10 to 25 gives 15 keyframes.
    if (v < 17) {
        S32 first = 0, end = 0;
        ok = ok && s->read(&first) && s->read(&end);
        numKeyframes = end;
        offsetIndex(numKeyframes, -S64(first));
        if (gSequenceKeyframeStarts)
            gSequenceKeyframeStarts->push_back(first);
    } else {
        ok = ok && s->read(&numKeyframes);
    }
    ok = ok && s->read(&duration);
    // Before version 22 three separate bytes stand where later files have the flags word. They are
    // folded into the same bits, so the rest of the code needs to know just one form.
    if (v < 22) {
        U8 b[3] = {0, 0, 0};
        ok = ok && s->read(&b[0]) && s->read(&b[1]) && s->read(&b[2]);
        flags |= (b[0] ? U32(Blend) : 0) | (b[1] ? U32(Cyclic) : 0) | (b[2] ? U32(MakePath) : 0);
    }
    ok = ok && s->read(&priority) && s->read(&firstGroundFrame) && s->read(&numGroundFrames);
    if (v > 21) {
        ok = ok && s->read(&baseRotation) && s->read(&baseTranslation) && s->read(&baseScale) &&
             s->read(&baseObjectState) && s->read(&baseDecalState);
    } else if (v >= 17) {
        // Versions 17 to 21 share one base index between rotation and translation. assembleShape()
        // later shifts both down by the node count and sets baseScale to 0.
        ok = ok && s->read(&baseRotation);
        baseTranslation = baseRotation;
        ok = ok && s->read(&baseObjectState) && s->read(&baseDecalState);
    }
    firstTrigger = numTriggers = 0;
    if (v > 8)
        ok = ok && s->read(&firstTrigger) && s->read(&numTriggers);
    exportStartTime = 0.0f;
    if (v > 7)
        ok = ok && s->read(&exportStartTime);
    TSIntegerSet dropped;
    ok = ok && rotationSet.read(s);
    // Files before version 22 have one set for both kinds of node motion and no scale animation,
    // hence the copy and the empty scale set.
    if (v < 22) {
        translationSet = rotationSet;
        scaleSet.clearAll();
    } else {
        ok = ok && translationSet.read(s) && scaleSet.read(s);
    }
    // These older versions carry two sets that have no counterpart here. They still have to be
    // read, at exactly this place and again further down, or the sets behind them would be taken
    // from the wrong bytes.
    if (v < 17)
        ok = ok && dropped.read(s);
    decalSet.clearAll();
    iflSet.clearAll();
    if (v > 10)
        ok = ok && decalSet.read(s);
    if (v > 5)
        ok = ok && iflSet.read(s);
    ok = ok && visibilitySet.read(s) && meshFrameSet.read(s) && materialFrameSet.read(s);
    if (v < 17)
        ok = ok && dropped.read(s);
    // The dirty flags are not in the file. They are derived from the sets just read, one bit for
    // each kind of state the sequence animates; the node bit covers rotation, translation and
    // scale together.
    dirtyFlags = 0;
    if (rotationSet.testAll() || translationSet.testAll() || scaleSet.testAll())
        dirtyFlags |= DirtyNode;
    if (visibilitySet.testAll())
        dirtyFlags |= DirtyVis;
    if (meshFrameSet.testAll())
        dirtyFlags |= DirtyMeshFrame;
    if (materialFrameSet.testAll())
        dirtyFlags |= DirtyMatFrame;
    if (decalSet.testAll())
        dirtyFlags |= DirtyDecal;
    if (iflSet.testAll())
        dirtyFlags |= DirtyIfl;
    return ok && s->getStatus() == Stream::Ok;
}

// Writes the newest layout whatever version the sequence was read from. The order must stay in
// step with the branches of read() for versions above 21; dirtyFlags is left out because read()
// derives it again.
bool TSShape::Sequence::write(Stream* s, bool writeNameIndex) const {
    bool ok = true;
    if (writeNameIndex)
        ok = s->write(nameIndex);
    ok = ok && s->write(flags) && s->write(numKeyframes) && s->write(duration) && s->write(priority) &&
         s->write(firstGroundFrame) && s->write(numGroundFrames) && s->write(baseRotation) &&
         s->write(baseTranslation) && s->write(baseScale) && s->write(baseObjectState) && s->write(baseDecalState) &&
         s->write(firstTrigger) && s->write(numTriggers) && s->write(exportStartTime);
    for (const TSIntegerSet* set : {&rotationSet, &translationSet, &scaleSet, &decalSet, &iflSet, &visibilitySet,
                                    &meshFrameSet, &materialFrameSet})
        ok = ok && set->write(s);
    return ok;
}

// Compares the derived dirtyFlags along with the stored fields, so a sequence whose sets were
// changed without updating the flags differs from one freshly read with the same sets.
bool TSShape::Sequence::operator==(const Sequence& o) const {
    return nameIndex == o.nameIndex && numKeyframes == o.numKeyframes && duration == o.duration &&
           baseRotation == o.baseRotation && baseTranslation == o.baseTranslation && baseScale == o.baseScale &&
           baseObjectState == o.baseObjectState && baseDecalState == o.baseDecalState &&
           firstGroundFrame == o.firstGroundFrame && numGroundFrames == o.numGroundFrames &&
           firstTrigger == o.firstTrigger && numTriggers == o.numTriggers && exportStartTime == o.exportStartTime &&
           rotationSet == o.rotationSet && translationSet == o.translationSet && scaleSet == o.scaleSet &&
           visibilitySet == o.visibilitySet && meshFrameSet == o.meshFrameSet &&
           materialFrameSet == o.materialFrameSet && decalSet == o.decalSet && iflSet == o.iflSet &&
           priority == o.priority && flags == o.flags && dirtyFlags == o.dirtyFlags;
}

// ---- reading ------------------------------------------------------------------------------

// Inside the read's load scope, a cost the heaps cannot hold refuses the file before it is taken.
static void refuseUnless(U64 bytes, const char* cost) {
    // Outside a load scope this check does nothing. Inside one, the exception unwinds out of
    // readAccepted(), and read() then empties the shape through releaseRead().
    if (Memory::inLoadScope() && !Memory::fits(bytes))
        throw Memory::OutOfMemory(bytes, cost);
}

template <class T> static void setBlock(ToolVector<T>& v, const void* p, S32 n) {
    // Makes the array a view of memory it does not own. A null pointer gives an empty array
    // whatever n says, so loops over the array stay harmless when no data was handed out.
    v.set(static_cast<T*>(const_cast<void*>(p)), p ? U32(n) : 0);
}

template <class T> static void readVector(TSShapeAlloc& a, std::vector<T>& out, S32 n, S32 words) {
    out.clear();
    // words must be the size of T in 32-bit words: n * words are claimed from the block, but n *
    // sizeof(T) bytes are copied. The claim comes before the resize, so a count the block cannot
    // supply leaves the vector empty and marks the read as failed.
    const S32* p = fits(n, words) ? a.getPointer32(n * words) : nullptr;
    if (!p) {
        a.fail();
        return;
    }
    out.resize(size_t(n));
    if (n)
        std::memcpy(static_cast<void*>(out.data()), p, size_t(n) * sizeof(T));
}

static void readQuat16s(TSShapeAlloc& a, std::vector<Quat16>& out, S32 n) {
    out.clear();
    // Four 16-bit values make one quaternion. They are assigned one by one in the order x, y, z, w
    // that putQuat16() writes.
    const S16* p = fits(n, 4) ? a.getPointer16(n * 4) : nullptr;
    if (!p) {
        a.fail();
        return;
    }
    out.resize(size_t(n));
    for (S32 i = 0; i < n; ++i)
        out[size_t(i)] = {p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]};
}

static void readQuat8s(TSShapeAlloc& a, std::vector<Quat8>& out, S32 n) {
    // The file holds 16-bit quaternions; they are narrowed to the 8-bit form after reading. If the
    // read fails, tmp is empty and so is the result.
    std::vector<Quat16> tmp;
    readQuat16s(a, tmp, n);
    out.resize(tmp.size());
    for (size_t i = 0; i < tmp.size(); ++i)
        out[i].set(tmp[i]);
}

// Walks the data block from front to back and is run twice by readAccepted(): first to add up how
// much memory the shape needs, then to fill the block of that size. Both runs must make the same
// requests in the same order. Guards separate the sections, and disassembleShape() has to set them
// at the same places.
bool TSShape::assembleShape() {
    TSShapeAlloc& a = alloc;
    const S32 v = smReadVersion;
    const bool copyPass = !a.inSizingPass();

    // The counts are read in declaration order, since each initializer is completed before the
    // next one starts. Reordering the declarations changes which count gets which value.
    S32 numNodes = a.get32(), numObjects = a.get32(), numDecals = a.get32(), numSubShapes = a.get32();
    S32 numIflMaterials = a.get32();
    S32 numNodeRots, numNodeTrans, numUniformScales = 0, numAlignedScales = 0, numArbitraryScales = 0;
    if (v >= 22) {
        numNodeRots = a.get32();
        numNodeTrans = a.get32();
        numUniformScales = a.get32();
        numAlignedScales = a.get32();
        numArbitraryScales = a.get32();
    } else {
        // Before version 22 one count covers rotations and translations, and includes the default
        // pose of each node in front. With 10 nodes and 110 states, 10 go to the defaults and 100
        // remain as keys. More nodes than states gives a negative count, which the check below
        // catches.
        S32 numNodeStates = a.get32();
        numNodeRots = numNodeTrans = numNodeStates;
        offsetIndex(numNodeRots, -S64(numNodes));
        numNodeTrans = numNodeRots;
    }
    S32 numGroundFrames = v > 23 ? a.get32() : 0;
    S32 numObjectStates = a.get32(), numDecalStates = a.get32(), numTriggers = a.get32();
    S32 numDetails = a.get32(), numMeshes = a.get32();
    S32 numSkins = v < 23 ? a.get32() : 0;
    S32 numNames = a.get32();
    // The size is stored as a whole number; disassembleShape() truncates it again, so a fraction
    // set in memory does not survive a write and a read.
    smallestVisibleSize = F32(a.get32());
    smallestVisibleDetail = a.get32();
    // Refuses negative counts before one of them is used as a length.
    for (S32 c : {numNodes, numObjects, numDecals, numSubShapes, numIflMaterials, numNodeRots, numNodeTrans,
                  numUniformScales, numAlignedScales, numArbitraryScales, numGroundFrames, numObjectStates,
                  numDecalStates, numTriggers, numDetails, numMeshes, numSkins, numNames})
        if (c < 0)
            a.fail();
    if (!a.checkGuard())
        return false;
    // Picks the first detail to load, kept within the existing details. With smallestVisibleDetail
    // 3, a setting of 5 and 4 details the result is 3; a smallestVisibleDetail of -1 gives 0.
    // Without details it is 0 too, which is why the skin code below tests numDetails before it
    // indexes with it.
    S32 skipDL = std::min(smallestVisibleDetail, smNumSkipLoadDetails);
    skipDL = std::clamp(skipDL, 0, std::max(numDetails - 1, 0));

    radius = a.getF32();
    secondaryRadius = a.getF32();
    center.x = a.getF32();
    center.y = a.getF32();
    center.z = a.getF32();
    F32 b[6];
    for (F32& f : b)
        f = a.getF32();
    bounds = Box3F(b[0], b[1], b[2], b[3], b[4], b[5]);
    if (!a.checkGuard())
        return false;

    // Claims n records of the given number of words and copies them to the shape's block. The
    // count is checked first because n * words is a 32-bit product. With peek the words can be
    // looked at in the sizing pass as well.
    auto block32 = [&](S32 n, S32 words, bool peek = false) -> const S32* {
        if (!fits(n, words)) {
            a.fail();
            return nullptr;
        }
        return a.copyToShape32(n * words, peek);
    };
    setBlock(nodes, block32(numNodes, 5), numNodes);
    if (!a.checkGuard())
        return false;
    // Objects, decals, subtrees and details are looked at in the sizing pass too (checkSkip).
    setBlock(objects, block32(numObjects, 6, true), numObjects);
    // Leaves room right behind the objects, 6 words for each old skin, as skins become objects
    // further down. The array itself still counts just the objects from the file.
    if (v < 23 && fits(numSkins, 6))
        a.allocShape32(numSkins * 6);
    if (!a.checkGuard())
        return false;
    setBlock(decals, block32(numDecals, 5, true), numDecals);
    if (!a.checkGuard())
        return false;
    setBlock(iflMaterials, block32(numIflMaterials, 5), numIflMaterials);
    if (!a.checkGuard())
        return false;
    // Of these three only the first object and the first decal of a subtree are needed by the skip
    // decision, so the first node is not peeked.
    setBlock(subtreeFirstNode, block32(numSubShapes, 1), numSubShapes);
    setBlock(subtreeFirstObject, block32(numSubShapes, 1, true), numSubShapes);
    setBlock(subtreeFirstDecal, block32(numSubShapes, 1, true), numSubShapes);
    if (!a.checkGuard())
        return false;
    setBlock(subtreeNumNodes, block32(numSubShapes, 1), numSubShapes);
    setBlock(subtreeNumObjects, block32(numSubShapes, 1), numSubShapes);
    setBlock(subtreeNumDecals, block32(numSubShapes, 1), numSubShapes);
    if (!a.checkGuard())
        return false;
    // This array is not in the file; only its space is reserved here. It must be requested in both
    // passes all the same, or the block would come out too small.
    setBlock(subtreeFirstTranslucentObject, a.allocShape32(numSubShapes), numSubShapes);

    S32 numMeshEntries = numMeshes;
    // Before version 16 a separate list says which mesh slots are filled, and its length replaces
    // the mesh count. It is copied because the mesh loop below looks at it while the reader moves
    // on.
    if (v < 16) {
        numMeshEntries = a.get32();
        mOldMeshList.clear();
        const S32* list = numMeshEntries >= 0 ? a.getPointer32(numMeshEntries) : nullptr;
        if (!list) {
            a.fail();
            return false;
        }
        mOldMeshList.assign(list, list + numMeshEntries);
    }

    // The default pose stays in the shape's block, while the animated keys behind it go into
    // vectors. In files before version 22 both come from one run of states, so the defaults have
    // to be taken first.
    setBlock(defaultRotations, fits(numNodes, 4) ? a.copyToShape16(numNodes * 4) : nullptr, numNodes);
    setBlock(defaultTranslations, block32(numNodes, 3), numNodes);
    readVector(a, nodeTranslations, numNodeTrans, 3);
    readQuat8s(a, nodeRotations, numNodeRots);
    if (!a.checkGuard())
        return false;
    nodeUniformScales.clear();
    nodeAlignedScales.clear();
    nodeArbitraryScaleFactors.clear();
    nodeArbitraryScaleRotations.clear();
    // Arbitrary scales are pairs of a factor and a rotation sharing one count, so both vectors
    // have the same length.
    if (v > 21) {
        readVector(a, nodeUniformScales, numUniformScales, 1);
        readVector(a, nodeAlignedScales, numAlignedScales, 3);
        readVector(a, nodeArbitraryScaleFactors, numArbitraryScales, 3);
        readQuat16s(a, nodeArbitraryScaleRotations, numArbitraryScales);
        if (!a.checkGuard())
            return false;
    }
    groundTranslations.clear();
    groundRotations.clear();
    if (v > 23) {
        readVector(a, groundTranslations, numGroundFrames, 3);
        readQuat8s(a, groundRotations, numGroundFrames);
        if (!a.checkGuard())
            return false;
    }
    if (v < 22 && copyPass) {
        // Older files keep ground frames among the node keys, after the default states.
        for (Sequence& seq : sequences) {
            // firstGroundFrame counts from the start of the old state run, defaults included. With
            // 10 nodes a value of 110 means key 100 of the vectors. The range is checked in 64
            // bits before the keys are copied.
            S64 first = S64(seq.firstGroundFrame) - numNodes;
            if (seq.numGroundFrames < 0 || first < 0 || first + seq.numGroundFrames > S64(nodeRotations.size()) ||
                first + seq.numGroundFrames > S64(nodeTranslations.size())) {
                a.fail();
                return false;
            }
            // The index now points into the ground vectors, which grow sequence by sequence: if
            // the first sequence has 5 ground frames, it starts at 0 and the next at 5. The
            // original keys stay where they are.
            seq.firstGroundFrame = S32(groundTranslations.size());
            for (S32 k = 0; k < seq.numGroundFrames; ++k) {
                groundTranslations.push_back(nodeTranslations[size_t(first + k)]);
                groundRotations.push_back(nodeRotations[size_t(first + k)]);
            }
            // The bases counted the default states too, so they move down by the node count. Doing
            // this twice would shift them twice, which is why it belongs to the copy pass alone.
            offsetIndex(seq.baseRotation, -S64(numNodes));
            offsetIndex(seq.baseTranslation, -S64(numNodes));
            seq.baseScale = 0;
        }
    }

    setBlock(objectStates, block32(numObjectStates, 3), numObjectStates);
    // Room for one object state, 3 words, for each old skin, matching the space left behind the
    // objects.
    if (v < 23 && fits(numSkins, 3))
        a.allocShape32(numSkins * 3);
    if (!a.checkGuard())
        return false;
    setBlock(decalStates, block32(numDecalStates, 1), numDecalStates);
    if (!a.checkGuard())
        return false;
    readVector(a, triggers, numTriggers, 2);
    if (!a.checkGuard())
        return false;
    setBlock(details, block32(numDetails, 7, true), numDetails);
    if (!a.checkGuard())
        return false;

    // Mesh slots: the meshes, and room for the skins of old files turned into objects.
    // Every mesh slot takes a type word and every skin record more than 20 words of what is left;
    // skins of old files turn into at most one slot per skin and detail.
    S64 numSlots = S64(numMeshEntries) + S64(numSkins) * std::max(numDetails, 1);
    // The sums are formed in 64 bits, and this test runs before the slot array is requested. For
    // example, 30 skins and 5 details ask for 150 slots on top of the mesh entries; more than
    // 1048576 such slots are refused.
    if (!a.has32(S64(numMeshEntries) + 20 * S64(numSkins)) || S64(numSkins) * std::max(numDetails, 1) > (1 << 20)) {
        a.fail();
        return false;
    }
    TSMesh** slots = static_cast<TSMesh**>(a.allocShapeBytes(size_t(numSlots) * sizeof(TSMesh*), alignof(TSMesh*)));
    // The visible length may be smaller than the space reserved above, which allows for one slot
    // per skin and detail. Slots the loops below pass over are not written, and clearBlockArrays()
    // and disassembleShape() rely on those being null.
    meshes.set(slots, slots ? U32(numMeshEntries + numSkins) : 0);
    TSMesh::resetSlots(std::max(numMeshEntries, numSkins));
    S32 curObject = 0, curDecal = 0;
    for (S32 i = 0; i < numMeshEntries; ++i) {
        // An empty entry of the old list has no data in the file, so it must be passed over before
        // the type word is read. Its slot number is still used up.
        if (v < 16 && mOldMeshList[size_t(i)] < 0)
            continue;
        // The running object and decal positions live outside the loop and carry over from one
        // mesh to the next, so the slots have to be visited in ascending order.
        bool skip = checkSkip(i, curObject, curDecal, skipDL);
        // Has to be set before assembleMesh(), which is not given the slot number as an argument.
        TSMesh::smCurrentSlot = i;
        U32 type = U32(a.get32());
        if (a.failed())
            return false;
        // A skipped mesh is assembled as well, because that is what moves the reader past its
        // data. A null result without a failure is an empty slot.
        TSMesh* mesh = TSMesh::assembleMesh(type, skip);
        if (a.failed())
            return false;
        if (!mesh)
            continue;
        mesh->shape = this;
        TSMesh::recordSlot(i, mesh, skip);
        // A mesh kept here belongs to the shape and is deleted by clearBlockArrays(). In the
        // sizing pass, and for skipped details, the object is temporary and goes at once, after
        // its slot has been recorded.
        if (copyPass && !skip)
            slots[i] = mesh;
        else
            delete mesh;
    }
    if (!a.checkGuard())
        return false;

    // Names point into the data block's bytes until the file is accepted; read() interns them then.
    names.clear();
    // Each name takes at least its closing zero, so fewer bytes than names means a bad file. This
    // also bounds the reservation below.
    if (!a.has8(numNames)) {
        a.fail();
        return false;
    }
    refuseUnless(U64(numNames) * sizeof(const char*), "its names");
    names.reserve(size_t(numNames));
    for (S32 i = 0; i < numNames; ++i) {
        // Asking for zero bytes gives the current position without moving on; the loop then walks
        // to the closing zero, checking before each byte that one is left.
        const S8* start = a.getPointer8(0);
        for (;;) {
            if (!a.has8(1)) {
                a.fail();
                return false;
            }
            if (!a.get8())
                break;
        }
        names.push_back(reinterpret_cast<const char*>(start));
    }
    if (!a.checkGuard())
        return false;

    if (v < 23) {
        // For each detail the file gives its first skin and its number of skins, in two separate
        // runs ahead of the skins themselves.
        std::vector<S32> firstSkin(static_cast<size_t>(numDetails));
        std::vector<S32> skinCount(static_cast<size_t>(numDetails));
        if (!a.get32(firstSkin.data(), numDetails) || !a.get32(skinCount.data(), numDetails) || !a.checkGuard())
            return false;
        TSMesh::resetSlots(numSkins);
        // Skins before the first one of the chosen detail are dropped. With first skins 0, 4 and 7
        // and skipDL 1, skins 0 to 3 are read past and 4 onwards are kept.
        S32 skipFirst = numDetails > 0 ? firstSkin[size_t(skipDL)] : 0;
        for (S32 i = 0; i < numSkins; ++i) {
            bool skip = i < skipFirst;
            TSMesh::smCurrentSlot = i;
            // Old skins have no type word in front, so the type is given here. The slot records
            // were reset just before, so skin numbers start again at 0.
            TSMesh* mesh = TSMesh::assembleMesh(TSMesh::SkinMeshType, skip);
            if (a.failed())
                return false;
            mesh->shape = this;
            TSMesh::recordSlot(i, mesh, skip);
            if (copyPass && !skip)
                slots[numMeshEntries + i] = mesh;
            else
                delete mesh;
        }
        if (!a.checkGuard())
            return false;
        // The skins sit behind the mesh entries at this point, and this step turns them into
        // objects using the per-detail runs. It needs the filled arrays and so is left to the copy
        // pass.
        if (copyPass && numSkins &&
            !fixupOldSkins(numMeshEntries, numSkins, numDetails, firstSkin.data(), skinCount.data())) {
            a.fail();
            return false;
        }
    }

    // Sized after the old skins have been converted, so that the objects made from them get an
    // entry too.
    objectBufferSlots.assign(objects.size(), -1);
    // Like subtreeFirstTranslucentObject, the two alpha arrays have space in the block but no data
    // in the file.
    setBlock(alphaIn, a.allocShape32(numDetails), numDetails);
    setBlock(alphaOut, a.allocShape32(numDetails), numDetails);
    return !a.failed();
}

namespace {
// The three parts of one data block in host order.
// The three parts of the data block. An old shape is converted into the vectors; a current one is
// read where its stream holds it, or into one block of the reader's own, never both.
struct Parts {
    std::vector<S32> p32;
    std::vector<S16> p16;
    std::vector<S8> p8;
    // Holds the block when it had to be copied from the stream; it comes from dTryMalloc() and is
    // therefore released with dFree(). The pointers below may refer to it, to the vectors or to
    // the stream's own bytes, so this object must outlive both assembly passes and the interning
    // of the names.
    std::unique_ptr<U8, void (*)(void*)> own{nullptr, dFree};
    const S32* d32 = nullptr;
    const S16* d16 = nullptr;
    const S8* d8 = nullptr;
    U32 n32 = 0, n16 = 0, n8 = 0;

    // Call it once the vectors are complete: growing them afterwards could move their storage and
    // leave the pointers behind.
    void viewVectors() {
        d32 = p32.data();
        d16 = p16.data();
        d8 = p8.data();
        n32 = U32(p32.size());
        n16 = U32(p16.size());
        n8 = U32(p8.size());
    }
};
} // namespace

// Deletes the meshes, then empties the arrays that view the shape's block. It must run before the
// block is freed, because the mesh pointers themselves are stored in it. Assigning the empty
// arrays releases no memory.
static void clearBlockArrays(TSShape& s) {
    for (TSMesh* m : s.meshes)
        delete m;
    s.nodes = {};
    s.objects = {};
    s.decals = {};
    s.iflMaterials = {};
    s.objectStates = {};
    s.decalStates = {};
    s.subtreeFirstNode = s.subtreeFirstObject = s.subtreeFirstDecal = {};
    s.subtreeNumNodes = s.subtreeNumObjects = s.subtreeNumDecals = {};
    s.subtreeFirstTranslucentObject = {};
    s.details = {};
    s.defaultRotations = {};
    s.defaultTranslations = {};
    s.meshes = {};
    s.alphaIn = s.alphaOut = {};
}

// Runs readAccepted() inside a load scope. A file that is merely bad comes back as accepted ==
// false and has cleaned up after itself; a load that is refused, for instance for want of memory,
// was cut off midway and is cleared here.
bool TSShape::read(Stream* s) {
    bool accepted = false;
    if (Con::loadOrRefuse(resLoadingName(), [&] { accepted = readAccepted(s); }))
        return accepted;
    releaseRead();
    return false;
}

// What a refused read took, given back; the shape is left empty.
void TSShape::releaseRead() {
    TSMesh::resetSlots(0);
    clearBlockArrays(*this);
    freeBlock();
    delete materialList;
    materialList = nullptr;
    // Swapping with an empty vector gives the storage back, whereas clear() would keep the
    // capacity.
    auto drop = [](auto& v) { std::remove_reference_t<decltype(v)>().swap(v); };
    drop(names);
    drop(sequences);
    drop(nodeTranslations);
    drop(nodeRotations);
    drop(nodeUniformScales);
    drop(nodeAlignedScales);
    drop(nodeArbitraryScaleFactors);
    drop(nodeArbitraryScaleRotations);
    drop(groundTranslations);
    drop(groundRotations);
    drop(triggers);
    drop(objectBufferSlots);
    drop(mOldMeshList);
    for (ConvexHullAccelerator* a : accelerators)
        delete a;
    drop(accelerators);
}

// Reads the version, then the data block, the sequences and the materials, and only then assembles
// the shape in two passes. Shapes before version 19 are first converted by readOldShape() into the
// same three parts. The result must pass validation and the billboard limit before it is
// initialised and its names are interned.
bool TSShape::readAccepted(Stream* s) {
    // The assembly's slot records are given back however the read ends.
    struct SlotsReset {
        ~SlotsReset() { TSMesh::resetSlots(0); }
    } slotsReset;
    U32 word = 0;
    if (!s->read(&word)) {
        Con::errorf("%s", BadShapeFile);
        return false;
    }
    // The first word holds two numbers: 0x00050018 gives exporter version 5 from the upper half
    // and file version 24 from the lowest byte. write() packs them the same way.
    exporterVersion = S32(word) >> 16;
    smReadVersion = S32(word & 0xff);
    if (smReadVersion > smVersion) {
        Con::errorf("Error: attempt to load a version %i dts-shape, can currently only load version %i and before.",
                    smReadVersion, smVersion);
        return false;
    }
    readVersion = smReadVersion;

    Parts parts;
    delete materialList;
    materialList = nullptr;
    sequences.clear();
    if (smReadVersion < 19) {
        Con::printf("... Shape with old version.");
        if (!readOldShape(s, parts.p32, parts.p16, parts.p8)) {
            Con::errorf("%s", BadShapeFile);
            return false;
        }
        parts.viewVectors();
    } else {
        // The three values are in 32-bit words, two of them offsets. A block of 100 with starts 60
        // and 80 holds 60 32-bit values, 40 16-bit values and 80 bytes. The test below requires
        // the offsets to be in order and the whole block to lie within the stream.
        U32 blockSize = 0, start16 = 0, start8 = 0;
        s->read(&blockSize);
        s->read(&start16);
        s->read(&start8);
        U64 left = U64(s->getStreamSize()) - s->getPosition();
        if (s->getStatus() != Stream::Ok || start16 > start8 || start8 > blockSize || U64(blockSize) * 4 > left) {
            Con::errorf("%s", BadShapeFile);
            return false;
        }
        const U32 bytes = blockSize * 4;
        // Taken in place only where the words can be used as they lie (aligned, in the host's order).
        const U8* raw = nullptr;
        if constexpr (std::endian::native == std::endian::little)
            if (bytes && s->getPosition() % 4 == 0)
                raw = resReadInPlace(*s, bytes);
        // An aligned stream position does not guarantee an aligned address. The position is put
        // back by the size of the block, so the copying path below reads the same bytes again.
        if (raw && reinterpret_cast<uintptr_t>(raw) % 4 != 0) {
            s->setPosition(s->getPosition() - bytes);
            raw = nullptr;
        }
        if (!raw && bytes) {
            parts.own.reset(static_cast<U8*>(dTryMalloc(bytes)));
            if (!parts.own) {
                Con::errorf("%s: not enough memory for a shape data block of %u bytes", resLoadingName(), bytes);
                return false;
            }
            if (!s->read(bytes, parts.own.get())) {
                Con::errorf("%s", BadShapeFile);
                return false;
            }
            raw = parts.own.get();
        }
        parts.d32 = reinterpret_cast<const S32*>(raw);
        parts.d16 = reinterpret_cast<const S16*>(raw + size_t(start16) * 4);
        parts.d8 = reinterpret_cast<const S8*>(raw + size_t(start8) * 4);
        parts.n32 = start16;
        parts.n16 = (start8 - start16) * 2;
        parts.n8 = (blockSize - start8) * 4;

        U32 numSequences = 0;
        s->read(&numSequences);
        // Every sequence record holds at least 40 bytes, whatever the version.
        if (s->getStatus() != Stream::Ok || U64(numSequences) * 40 > U64(s->getStreamSize()) - s->getPosition()) {
            Con::errorf("%s", BadShapeFile);
            return false;
        }
        // A sequence record is a few dozen bytes of the file but several hundred in memory, and
        // the assembly keeps a second copy of them.
        refuseUnless(2 * U64(numSequences) * sizeof(Sequence), "its sequences");
        sequences.resize(numSequences);
        // A failed record ends the read with the sequences partly filled; the shape must not be
        // used after a false return.
        for (Sequence& seq : sequences)
            if (!seq.read(s, true)) {
                Con::errorf("%s", BadShapeFile);
                return false;
            }
        materialList = new TSMaterialList;
        if (!materialList->read(*s, smReadVersion)) {
            Con::errorf("%s", BadShapeFile);
            return false;
        }
        // Only a block of our own is ever taken on a big-endian host.
        fixEndian(reinterpret_cast<S32*>(parts.own.get()),
                  parts.own ? reinterpret_cast<S16*>(parts.own.get() + size_t(start16) * 4) : nullptr, nullptr,
                  S32(parts.n32), S32(parts.n16 / 2), S32(parts.n8));
    }

    // Lets go of whatever an earlier read left: meshes first, then the block they are listed in.
    clearBlockArrays(*this);
    freeBlock();
    // The last argument selects the sizing pass. No memory for the shape exists yet, so this run
    // adds up sizes and checks that the file can be walked to its end.
    alloc.setRead(parts.d32, parts.n32, parts.d16, parts.n16, parts.d8, parts.n8, true);
    // Sequences are adjusted in the copy pass only; the sizing pass works on a copy.
    std::vector<Sequence> saved = sequences;
    bool ok = assembleShape();
    clearBlockArrays(*this);
    if (ok) {
        // The size is known now, so a shape too large for the heaps is refused before its block is
        // taken.
        refuseUnless(alloc.getSize(), "its meshes and arrays");
        dataBlock = alloc.doAlloc();
        // Both passes start from the same sequences and, through setRead(), from the beginning of
        // the same three parts.
        sequences = saved;
        alloc.setRead(parts.d32, parts.n32, parts.d16, parts.n16, parts.d8, parts.n8, false);
        ok = assembleShape();
    }
    TSMesh::resetSlots(0);
    // Validation runs on a completely assembled shape only. On failure the names are dropped as
    // well, since they point into parts, which ends with this function.
    if (!ok || !validate()) {
        clearBlockArrays(*this);
        freeBlock();
        names.clear();
        Con::errorf("%s", BadShapeFile);
        return false;
    }
    if (!billboardsAffordable()) {
        clearBlockArrays(*this);
        freeBlock();
        names.clear();
        return false;
    }
    // At this point the names still point into the file's bytes; they are replaced by string table
    // entries just below.
    if (smInitOnRead)
        init();
    // Accepted: the names leave the file's bytes for the string table, all of them or none.
    PendingNames pending;
    for (const char*& name : names)
        PendingNames::assign(name, name);
    pending.intern();
    return true;
}

// A detail with a negative subtree is a billboard, and its objectDetail is then not a number but a
// packed word with the view count and the size. The first one beyond the limits is reported and
// rejects the whole shape; ordinary details are passed over.
bool TSShape::billboardsAffordable() const {
    for (U32 i = 0; i < details.size(); ++i) {
        if (details[i].subtree >= 0)
            continue;
        const BillboardWord w(U32(details[i].objectDetail));
        if (w.affordable())
            continue;
        Con::errorf("%s: billboard detail %u asks for %u views of %d x %d pixels; a billboard takes at most %u "
                    "views and %u pixels.",
                    resLoadingName(), i, w.views(), w.size, w.size, U32(BillboardWord::MaxViews),
                    U32(BillboardWord::MaxPixels));
        return false;
    }
    return true;
}

// The caller owns the shape that is returned. After a failed read the unique_ptr deletes it and
// the result is null.
ResourceInstance* constructTSShape(Stream& stream) {
    std::unique_ptr<TSShape> shape(new TSShape);
    return shape->read(&stream) ? shape.release() : nullptr;
}

void registerShapeResources() {
    if (ResourceManager)
        ResourceManager->registerExtension(".dts", constructTSShape);
}

// ---- writing ------------------------------------------------------------------------------

template <class T> static void putWords(TSShapeAlloc& a, const T* p, size_t n, size_t words) {
    // words must be the size of T in 32-bit words, as the records are copied raw without looking
    // at their fields.
    a.copyToBuffer32(reinterpret_cast<const S32*>(p), S32(n * words));
}

static void putQuat16(TSShapeAlloc& a, const Quat16& q) {
    a.set16(q.x);
    a.set16(q.y);
    a.set16(q.z);
    a.set16(q.w);
}

// Fills the three write buffers in the newest layout, whatever version the shape came from: no
// skin section, and ground frames on their own. It mirrors assembleShape() step by step, so a
// change to the order, a record size or a guard has to be made in both.
void TSShape::disassembleShape() const {
    TSShapeAlloc& a = alloc;
    for (size_t c :
         {size_t(nodes.size()), size_t(objects.size()), size_t(decals.size()), size_t(subtreeFirstNode.size()),
          size_t(iflMaterials.size()), nodeRotations.size(), nodeTranslations.size(), nodeUniformScales.size(),
          nodeAlignedScales.size(), nodeArbitraryScaleFactors.size(), groundTranslations.size(),
          size_t(objectStates.size()), size_t(decalStates.size()), triggers.size(), size_t(details.size()),
          size_t(meshes.size()), names.size()})
        a.set32(S32(c));
    a.set32(truncToS32(smallestVisibleSize));
    a.set32(smallestVisibleDetail);
    a.setGuard();
    a.setF32(radius);
    a.setF32(secondaryRadius);
    putWords(a, &center, 1, 3);
    putWords(a, &bounds.min, 1, 3);
    putWords(a, &bounds.max, 1, 3);
    a.setGuard();
    putWords(a, nodes.addr, nodes.size(), 5);
    a.setGuard();
    putWords(a, objects.addr, objects.size(), 6);
    a.setGuard();
    putWords(a, decals.addr, decals.size(), 5);
    a.setGuard();
    putWords(a, iflMaterials.addr, iflMaterials.size(), 5);
    a.setGuard();
    putWords(a, subtreeFirstNode.addr, subtreeFirstNode.size(), 1);
    putWords(a, subtreeFirstObject.addr, subtreeFirstObject.size(), 1);
    putWords(a, subtreeFirstDecal.addr, subtreeFirstDecal.size(), 1);
    a.setGuard();
    putWords(a, subtreeNumNodes.addr, subtreeNumNodes.size(), 1);
    putWords(a, subtreeNumObjects.addr, subtreeNumObjects.size(), 1);
    putWords(a, subtreeNumDecals.addr, subtreeNumDecals.size(), 1);
    a.setGuard();
    for (const Quat16& q : defaultRotations)
        putQuat16(a, q);
    putWords(a, defaultTranslations.addr, defaultTranslations.size(), 3);
    putWords(a, nodeTranslations.data(), nodeTranslations.size(), 3);
    // Node and ground rotations are kept in 8-bit form but widened to 16 bits for the file, which
    // is what readQuat8s() expects.
    for (const Quat8& q : nodeRotations)
        putQuat16(a, q.toQuat16());
    a.setGuard();
    putWords(a, nodeUniformScales.data(), nodeUniformScales.size(), 1);
    putWords(a, nodeAlignedScales.data(), nodeAlignedScales.size(), 3);
    putWords(a, nodeArbitraryScaleFactors.data(), nodeArbitraryScaleFactors.size(), 3);
    for (const Quat16& q : nodeArbitraryScaleRotations)
        putQuat16(a, q);
    a.setGuard();
    putWords(a, groundTranslations.data(), groundTranslations.size(), 3);
    for (const Quat8& q : groundRotations)
        putQuat16(a, q.toQuat16());
    a.setGuard();
    putWords(a, objectStates.addr, objectStates.size(), 3);
    a.setGuard();
    putWords(a, decalStates.addr, decalStates.size(), 1);
    a.setGuard();
    putWords(a, triggers.data(), triggers.size(), 2);
    a.setGuard();
    putWords(a, details.addr, details.size(), 7);
    a.setGuard();

    // Marks the mesh slots that belong to an object. The cast to U32 turns a negative index into a
    // huge one, so a single comparison leaves out both ends of the range.
    std::vector<bool> ofObject(meshes.size(), false);
    for (const Object& o : objects)
        for (S32 k = 0; k < o.meshCount; ++k)
            if (U32(o.firstMesh + k) < meshes.size())
                ofObject[size_t(o.firstMesh + k)] = true;
    // A mesh no object refers to is written with the decal type. An empty slot still gets a type
    // word, so the slots behind it keep their numbers when the file is read again.
    for (U32 i = 0; i < meshes.size(); ++i) {
        const TSMesh* m = meshes[i];
        if (ofObject[i] && m) {
            a.set32(S32(m->getMeshType()));
            m->disassemble();
        } else if (!ofObject[i] && m) {
            a.set32(S32(TSMesh::DecalMeshType));
            m->disassemble();
        } else {
            a.set32(S32(TSMesh::NullMeshType));
        }
    }
    a.setGuard();
    for (const char* n : names) {
        for (const char* c = n; *c; ++c)
            a.set8(S8(*c));
        a.set8(0);
    }
    a.setGuard();
}

// Writes the version word, the data block, the sequences and the materials, the order in which
// readAccepted() takes them. The buffers must be filled first, because the block's header holds
// their sizes.
bool TSShape::write(Stream* s) const {
    bool ok = s->write(U32(U32(smVersion) | (U32(exporterVersion) << 16)));
    alloc.setWrite();
    disassembleShape();
    const std::vector<S32>& b32 = alloc.getBuffer32();
    const std::vector<S16>& b16 = alloc.getBuffer16();
    const std::vector<S8>& b8 = alloc.getBuffer8();
    // The 16-bit and 8-bit parts are rounded up to whole words: 5 shorts make 3 words and 5 bytes
    // make 2. The padding written below, here one short and three bytes, must match this rounding
    // or the sequences would not start where the header says.
    U32 w32 = U32(b32.size()), w16 = U32((b16.size() + 1) / 2), w8 = U32((b8.size() + 3) / 4);
    ok = ok && s->write(w32 + w16 + w8) && s->write(w32) && s->write(w32 + w16);
    for (S32 v : b32)
        ok = ok && s->write(v);
    for (S16 v : b16)
        ok = ok && s->write(v);
    if (b16.size() & 1)
        ok = ok && s->write(S16(0));
    ok = ok && s->write(U32(b8.size()), b8.data());
    for (size_t pad = b8.size(); pad % 4; ++pad)
        ok = ok && s->write(U8(0));
    ok = ok && s->write(U32(sequences.size()));
    for (const Sequence& seq : sequences)
        ok = ok && seq.write(s, true);
    if (materialList) {
        ok = ok && materialList->write(*s);
    } else {
        // The reader expects a material list behind the sequences, so a shape without one writes
        // an empty list.
        TSMaterialList empty;
        ok = ok && empty.write(*s);
    }
    // Reached after a failed write too. b32, b16 and b8 refer to these buffers and must not be
    // used from here on.
    alloc.releaseWriteBuffers();
    return ok;
}

// ---- IFL frame lists ----------------------------------------------------------------------

// The IFL file name of a material, with backslashes turned into slashes, or empty when it would
// leave the shape's folder or is too long.
static std::string iflFileName(const char* folder, const char* name) {
    // With the folder data/shapes, the name skins\fire.ifl becomes data/shapes/skins/fire.ifl. The
    // slashes are turned first, so the tests below have a single separator to look for.
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    size_t at = 0;
    // Looks at the name one path part at a time, so a part that is exactly two dots is refused
    // while a name like a..b is accepted. The loop may run with at equal to the length: a trailing
    // slash leaves an empty last part.
    while (at <= n.size()) {
        size_t slash = n.find('/', at);
        std::string part = n.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..")
            return {};
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    if (n.empty() || n[0] == '/')
        return {};
    std::string full = folder && *folder ? std::string(folder) + "/" + n : n;
    // The limit applies to the joined path, so the same name may pass in one folder and be refused
    // in a longer one.
    return full.size() > 255 ? std::string() : full;
}

// Appends the frames of each IFL material to the material list and their end times to
// iflFrameEndTimes. IflInit makes later calls do nothing; without it the same frames would be
// appended again.
void TSShape::readIflMaterials(const char* path) {
    if (flags & IflInit)
        return;
    for (IflMaterial& ifl : iflMaterials) {
        // Both starts are taken before any frame is added: one is the index of the next material,
        // the other the index of the next end time. frameCount entries then follow in each list.
        ifl.firstFrame = materialList ? S32(materialList->getMaterialCount()) : 0;
        ifl.firstFrameTime = S32(iflFrameEndTimes.size());
        ifl.frameCount = 0;
        std::string file = iflFileName(path, getName(ifl.nameIndex));
        Stream* s = nullptr;
        if (file.empty())
            Con::errorf("Error: bad IFL file name \"%s\".", getName(ifl.nameIndex));
        else if (ResourceManager)
            s = ResourceManager->openStream(file.c_str());
        // If the frame list cannot be opened, the material falls back to its own slot with no
        // frames, and the loop goes on with the next one.
        if (!s || s->getStatus() != Stream::Ok || !materialList) {
            ifl.firstFrame = ifl.materialSlot;
            if (s)
                ResourceManager->closeStream(s);
            continue;
        }
        S64 total = 0;
        while (s->getStatus() == Stream::Ok) {
            char line[512];
            s->readLine(reinterpret_cast<U8*>(line), sizeof(line));
            // Reaching the end of the stream is accepted here, because the last line may end
            // without a line break; its text is still used and the loop then stops.
            if (s->getStatus() != Stream::Ok && s->getStatus() != Stream::EOS)
                break;
            for (char* c = line; *c; ++c)
                if (*c == '\t')
                    *c = ' ';
            // A line is a frame name, optionally followed by a duration, with spaces or tabs
            // between them. Blank lines are passed over and do not count as frames.
            char* frame = line;
            while (*frame == ' ')
                ++frame;
            if (!*frame)
                continue;
            char* end = frame;
            while (*end && *end != ' ')
                ++end;
            char* rest = end;
            while (*rest == ' ')
                ++rest;
            *end = 0;
            // A duration that is missing, zero, negative or not a number counts as one tick, so
            // end times always increase from frame to frame.
            S32 ticks = *rest ? std::atoi(rest) : 1;
            if (ticks <= 0)
                ticks = 1;
            // The name is cut at its first dot, so fire.01.png becomes fire.
            if (char* dot = std::strchr(frame, '.'))
                *dot = 0;
            materialList->push_back(frame, TSMaterialList::IflFrame, U32(-1), U32(-1), U32(-1), 1.0f, 1.0f, U32(-1));
            // End times add up from the start of this material's list, in seconds at 30 ticks
            // each. Frames lasting 2, 1 and 3 ticks get 2/30, 3/30 and 6/30.
            total += ticks;
            iflFrameEndTimes.push_back(F32(total) * (1.0f / 30.0f));
            ++ifl.frameCount;
        }
        ResourceManager->closeStream(s);
    }
    // Runs after all frames have been appended, so that the list is initialised at its full
    // length.
    initMaterialList();
    flags |= IflInit;
}
