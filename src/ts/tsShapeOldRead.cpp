// Shape files below version 19 (a plain stream of values, rebuilt into the three parts of a data
// block for the assembler) and sequence files (animations added to a loaded shape).
//
// Sequence file, little-endian:
//   U32 version | U32 node count N, N names (U32 length + characters; 0 = no name)
//   U32 (ignored) | U32 object count of the shape it was made from
//   [< 17] U32 keyframe count, 3 x U32 each (first node, object, decal state)
//   [< 22] U32 node-state count, each 4 x S16 rotation then 3 x F32 translation
//   [>= 22] U32 + Quat16 rotations | U32 + 3 x F32 translations | U32 + F32 uniform scales
//           U32 + 3 x F32 aligned scales | U32 A, A Quat16 axes, A x 3 x F32 factors
//           U32 G, G x 3 x F32 ground translations, G Quat16 ground rotations
//   U32 (ignored) | U32 sequence count, each a name then a record without name index
//   [> 8] U32 trigger count, 2 x U32 each
#include "console/console.h"
#include "core/pendingNames.h"
#include "core/stream.h"
#include "core/stringTable.h"
#include "ts/tsShape.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

// Both loaders point this at a vector while they read sequences and afterwards take entry i of it
// as the first keyframe record of the i-th sequence read. It must go back to null when the reading
// ends, because the import's vector is a local.
extern std::vector<S32>* gSequenceKeyframeStarts;

namespace {

// Reads values from the old body and appends them to the parts, as a data block holds them.
struct OldBody {
    Stream* s;
    std::vector<S32>& w;
    std::vector<S16>& h;
    std::vector<S8>& b;
    S32 g32 = 0, g16 = 0, g8 = 0;
    // Latched: a short read or a bad count clears it and nothing here sets it again, so a long run
    // of reads can be checked once at the end. The loops test it to stop early.
    bool ok = true;

    // Yields 0 once a read fails, so callers get a defined value and learn of the failure from ok.
    S32 r32() {
        S32 v = 0;
        if (!s->read(&v))
            ok = false;
        return v;
    }
    S16 r16() {
        S16 v = 0;
        if (!s->read(&v))
            ok = false;
        return v;
    }
    U8 r8() {
        U8 v = 0;
        if (!s->read(&v))
            ok = false;
        return v;
    }
    U64 left() const { return U64(s->getStreamSize()) - s->getPosition(); }
    // A count of items of at least `bytes` bytes each that the stream can still hold.
    S32 count(U64 bytes) {
        S32 n = r32();
        if (!ok || n < 0 || U64(n) * bytes > left()) {
            ok = false;
            return 0;
        }
        return n;
    }
    // Writes the next check value into each of the three parts, starting at 0. The counters
    // advance together, so a guard has to be written at exactly the places where the assembler
    // expects one; a missing or extra one shifts those after it. The 16-bit and 8-bit copies are
    // truncated.
    void guard() {
        w.push_back(g32++);
        h.push_back(S16(g16++));
        b.push_back(S8(g8++));
    }
    void copy32(S64 n) {
        for (S64 i = 0; i < n && ok; ++i)
            w.push_back(r32());
    }
    // The count must not be negative, since the cast would turn it into an enormous size. Callers
    // pass constants or results of count().
    void zeros32(S32 n) { w.insert(w.end(), size_t(n), 0); }
    // A count with `words` values per item, both copied.
    S32 counted(S32 words) {
        S32 n = count(U64(words) * 4);
        w.push_back(n);
        copy32(S64(n) * words);
        return n;
    }
    // A count that must repeat an earlier one (dropped), then its values, copied.
    void sameCount(S32 expected, S32 words) {
        S32 n = count(U64(words) * 4);
        // After a mismatch the copy below does nothing, because its loop tests ok.
        if (n != expected)
            ok = false;
        copy32(S64(n) * words);
    }
    // Stores the bit pattern of the float, not its converted value: the 32-bit part holds floats
    // and integers alike.
    void pushF(F32 f) {
        S32 v;
        std::memcpy(&v, &f, 4);
        w.push_back(v);
    }
};

} // namespace

// Walks the old stream once, in file order, and appends to the three parts in the order of a data
// block. Sequences, keyframe records and materials don't go into the parts but straight into
// members of the shape. Where the block wants a value before the stream has supplied it, zeros are
// reserved and filled in later by index. Failure is collected in o.ok and returned at the end, so
// the parts and those members may be half filled when this returns false.
bool TSShape::readOldShape(Stream* s, std::vector<S32>& w, std::vector<S16>& h, std::vector<S8>& b) {
    const S32 v = smReadVersion;
    OldBody o{s, w, h, b};
    w.clear();
    h.clear();
    b.clear();
    mOldKeyframes.clear();
    mOldKfStart.clear();

    // The block opens with 15 words of counts that become known only further on. They are reserved
    // here and set through an index, not a pointer, because w reallocates as it grows.
    const size_t counts = w.size();
    o.zeros32(15);
    auto setCount = [&](int i, S32 n) { w[counts + size_t(i)] = n; };
    o.guard();
    o.copy32(11);
    o.guard();

    // Records of `words` values, widened by `room` words the assembler fills in; old nodes carry
    // a dropped bool.
    auto records = [&](int countIndex, U64 bytes, S32 words, S32 room, bool dropByte) {
        // The byte size given is the smallest size of one record in the file: an old node takes 9,
        // two words and the dropped bool, and a newer one 8.
        S32 n = o.count(bytes);
        setCount(countIndex, n);
        for (S32 i = 0; i < n && o.ok; ++i) {
            o.copy32(words);
            if (dropByte)
                o.r8();
            o.zeros32(room);
        }
        o.guard();
        return n;
    };
    S32 numNodes = records(0, v < 17 ? 9 : 8, 2, 3, v < 17);
    S32 numObjects = records(1, 16, 4, 2, false);
    S32 numDecals = records(2, 16, 4, 1, false);
    records(4, 8, 2, 3, false);

    // The 12 bytes cover three first indices per subtree: node, object and decal. The file stores
    // them as three arrays, and the word in front of the second and third is read and dropped.
    S32 numSubtrees = o.count(12);
    setCount(3, numSubtrees);
    std::vector<S32> firsts[3];
    for (int k = 0; k < 3 && o.ok; ++k) {
        if (k > 0)
            o.r32();
        for (S32 i = 0; i < numSubtrees && o.ok; ++i)
            firsts[k].push_back(o.r32());
        w.insert(w.end(), firsts[k].begin(), firsts[k].end());
    }
    o.guard();
    const S32 totals[3] = {numNodes, numObjects, numDecals};
    // The block also wants the number of items per subtree, which the file leaves implied. It is
    // the distance to the next subtree's first item, or to the total for the last one. With 8
    // nodes and first nodes 0 and 5, the counts are 5 and 3.
    for (int k = 0; k < 3 && o.ok; ++k) {
        std::vector<S32> n(static_cast<size_t>(numSubtrees));
        for (S32 i = numSubtrees - 1; i >= 0; --i) {
            n[size_t(i)] = i + 1 < numSubtrees ? firsts[k][size_t(i + 1)] : totals[k];
            offsetIndex(n[size_t(i)], -S64(firsts[k][size_t(i)]));
        }
        w.insert(w.end(), n.begin(), n.end());
    }
    o.guard();

    if (v < 16) {
        S32 n = o.count(4);
        w.push_back(n);
        o.copy32(n);
    }
    if (v < 17) {
        // These records stay out of the block. They are kept until the sequences are known and are
        // used at the end to find and reorder the keys.
        S32 n = o.count(12);
        for (S32 i = 0; i < n && o.ok; ++i) {
            OldKeyframe k;
            k.firstNodeState = o.r32();
            k.firstObjectState = o.r32();
            k.firstDecalState = o.r32();
            mOldKeyframes.push_back(k);
        }
    }

    // A node state takes 20 bytes, a rotation of four 16-bit values and a translation of three
    // words. The file interleaves them while the block keeps them in separate parts, so they are
    // split here.
    S32 numNodeStates = o.count(20);
    setCount(5, numNodeStates);
    // Kept as offsets because both vectors still grow. Pointers are formed from them only when the
    // keys are reordered at the end.
    const size_t rotStart = h.size(), transStart = w.size();
    std::vector<S32> translations;
    for (S32 i = 0; i < numNodeStates && o.ok; ++i) {
        for (int c = 0; c < 4; ++c)
            h.push_back(o.r16());
        for (int c = 0; c < 3; ++c)
            translations.push_back(o.r32());
    }
    w.insert(w.end(), translations.begin(), translations.end());
    o.guard();

    S32 numObjectStates = o.count(12);
    setCount(6, numObjectStates);
    const size_t objStart = w.size();
    o.copy32(S64(numObjectStates) * 3);
    o.guard();
    S32 numDecalStates = o.count(4);
    const size_t decStart = w.size();
    // With 3 decals and 10 states in the file, the block gets three words of -1, then the 10
    // states, and a count of 13.
    if (v < 14) {
        // Each decal starts with a state of frame -1; the stored count includes them.
        w.insert(w.end(), size_t(numDecals), -1);
        numDecalStates += numDecals;
        o.copy32(numDecalStates - numDecals);
    } else {
        o.copy32(numDecalStates);
    }
    setCount(7, numDecalStates);
    o.guard();
    S32 numTriggers = o.count(8);
    setCount(8, numTriggers);
    o.copy32(S64(numTriggers) * 2);
    o.guard();
    // A detail grows from four words in the file to seven in the block: the four read, two floats
    // of -1 and a zero.
    S32 numDetails = o.count(16);
    setCount(9, numDetails);
    S32 visibleSize = 0, visibleDetail = 0;
    for (S32 i = 0; i < numDetails && o.ok; ++i) {
        o.copy32(3);
        F32 size;
        S32 raw = o.r32();
        std::memcpy(&size, &raw, 4);
        w.push_back(raw);
        o.pushF(-1.0f);
        o.pushF(-1.0f);
        w.push_back(0);
        // The last detail with a size of zero or more wins, and its size is truncated. Sizes 100,
        // 20.7 and -1 give size 20 and detail 1; if no detail qualifies both stay 0. The upper
        // bound and the comparisons, which are false for NaN, keep the float-to-integer cast
        // defined.
        if (size >= 0.0f && size < 2147483648.0f) {
            visibleSize = S32(size);
            visibleDetail = i;
        }
    }
    setCount(13, visibleSize);
    setCount(14, visibleDetail);
    o.guard();

    S32 numSequences = o.count(40);
    sequences.clear();
    // While this is set, the start of each sequence's keyframes is collected in mOldKfStart, which
    // must stay in step with the sequences for the reordering below.
    gSequenceKeyframeStarts = &mOldKfStart;
    for (S32 i = 0; i < numSequences && o.ok; ++i) {
        sequences.emplace_back();
        o.ok = sequences.back().read(s, true);
    }
    gSequenceKeyframeStarts = nullptr;

    // One mesh record in the old form, converted to the current one.
    auto mesh = [&](U32 type) {
        // A mesh mixes all three parts, so the pushes have to follow the assembler's order within
        // each part. The -1 and the ten zeros stand for header words that the old record doesn't
        // have.
        o.guard();
        o.copy32(2);
        w.push_back(-1);
        o.zeros32(10);
        S32 numVerts = o.counted(3);
        o.counted(2);
        // The third array repeats the vertex count in the file. The block stores that count once,
        // so the repeat is checked and dropped.
        o.sameCount(numVerts, 3);
        // Below version 18 a primitive is three 32-bit words; from 18 on its first two values are
        // 16-bit. Either way two values go to the 16-bit part and one to the 32-bit part, which is
        // why the size per item is 12 or 8. Indices were narrowed in the same way, from 4 bytes to
        // 2.
        S32 numPrims = o.count(v < 18 ? 12 : 8);
        w.push_back(numPrims);
        for (S32 i = 0; i < numPrims && o.ok; ++i) {
            if (v < 18) {
                h.push_back(S16(o.r32()));
                h.push_back(S16(o.r32()));
            } else {
                h.push_back(o.r16());
                h.push_back(o.r16());
            }
            w.push_back(o.r32());
        }
        S32 numIndices = o.count(v < 18 ? 4 : 2);
        w.push_back(numIndices);
        for (S32 i = 0; i < numIndices && o.ok; ++i)
            h.push_back(v < 18 ? S16(o.r32()) : o.r16());
        w.push_back(0);
        o.copy32(2);
        o.guard();
        if (type == TSMesh::SkinMeshType) {
            S32 n = o.counted(3);
            o.sameCount(n, 3);
            o.counted(16);
            S32 r = o.counted(1);
            o.sameCount(r, 1);
            // The file puts these values after the next list, but the block wants them before it.
            // Their room is reserved now and filled once they are read. Their count has to equal
            // r, or the writes would run past the reserved words.
            size_t weightsAt = w.size();
            o.zeros32(r);
            o.counted(1);
            S32 weights = o.count(4);
            if (weights != r)
                o.ok = false;
            for (S32 i = 0; i < weights && o.ok; ++i)
                w[weightsAt + size_t(i)] = o.r32();
            o.guard();
        } else if (type == TSMesh::SortedMeshType) {
            o.counted(8);
            for (int k = 0; k < 4 && o.ok; ++k)
                o.counted(1);
            // Any nonzero value is stored as 1.
            w.push_back(o.r32() ? 1 : 0);
            o.guard();
        } else if (type == TSMesh::DecalMeshType) {
            // Decal meshes of these versions are not supported.
            o.ok = false;
        }
    };

    S32 numMeshes = o.count(4);
    setCount(10, numMeshes);
    for (S32 i = 0; i < numMeshes && o.ok; ++i) {
        U32 type = U32(o.r32());
        w.push_back(S32(type));
        // A type above SortedMeshType contributes just its type word. The value is unsigned, so a
        // negative word from the file counts as large and ends up here too.
        if (type <= TSMesh::SortedMeshType)
            mesh(type);
    }
    o.guard();

    S32 numNames = o.count(4);
    setCount(12, numNames);
    for (S32 i = 0; i < numNames && o.ok; ++i) {
        S32 len = o.count(1);
        for (S32 c = 0; c < len && o.ok; ++c) {
            U8 ch = o.r8();
            // Names lie one after another in the byte part, separated by their terminators, and
            // their lengths are dropped. A zero inside a name would split it in two and shift the
            // names after it, so it fails the load.
            if (!ch)
                o.ok = false;
            b.push_back(S8(ch));
        }
        b.push_back(0);
    }
    o.guard();

    delete materialList;
    materialList = nullptr;
    // A nonzero word says that a material list follows. The list is read directly from the stream,
    // so the stream must stand exactly here. The old list is freed first, which leaves the shape
    // without one if the word is 0.
    if (o.ok && o.r32()) {
        materialList = new TSMaterialList;
        if (!materialList->read(*s, v))
            o.ok = false;
        for (U32 i = 0; o.ok && i < materialList->getMaterialCount(); ++i) {
            U32 f = materialList->getFlags(i);
            // Applies to translucent materials that wrap in neither direction; a single wrap flag
            // is enough to leave the flags alone.
            if (exporterVersion < 116 && (f & TSMaterialList::Translucent) &&
                !(f & (TSMaterialList::S_Wrap | TSMaterialList::T_Wrap)))
                materialList->setFlags(i, f | 0x100);
        }
    }

    // Two arrays of one word per detail, first skin and number of skins. The block has them before
    // the skins but the file after, so they are reserved here. Without skins they stay zero.
    const size_t skinArrays = w.size();
    o.zeros32(2 * numDetails);
    o.guard();
    S32 numSkins = o.count(4);
    setCount(11, numSkins);
    for (S32 i = 0; i < numSkins && o.ok; ++i) {
        // Skin records carry no type word.
        mesh(TSMesh::SkinMeshType);
    }
    o.guard();
    if (numSkins && o.ok) {
        o.r32();
        std::vector<S32> first(static_cast<size_t>(numDetails));
        for (S32& f : first)
            f = o.r32();
        // As with subtrees, the count is the distance to the next first index. For 5 skins and
        // first skins 0 and 2, the details get 2 and 3 skins.
        for (S32 d = numDetails - 1; d >= 0; --d) {
            w[skinArrays + size_t(d)] = first[size_t(d)];
            S32 count = d + 1 < numDetails ? first[size_t(d + 1)] : numSkins;
            offsetIndex(count, -S64(first[size_t(d)]));
            w[skinArrays + size_t(numDetails + d)] = count;
        }
    }

    if (v < 17 && o.ok) {
        // The number of records behind each pointer, in the order rotations, translations, object
        // states, decal states. A node state supplied one rotation and one translation, so the
        // first two are equal.
        const S64 held[4] = {numNodeStates, numNodeStates, numObjectStates, numDecalStates};
        for (size_t i = 0; i < sequences.size() && o.ok; ++i) {
            // A missing start becomes -1, which is refused unless the sequence has no keyframes.
            // The data pointers are taken per call, after the last growth of the parts that
            // matters to them, and the padding that may reallocate comes afterwards.
            S32 first = i < mOldKfStart.size() ? mOldKfStart[i] : -1;
            o.ok = rearrangeKeyframeData(sequences[i], first, reinterpret_cast<U8*>(h.data() + rotStart),
                                         reinterpret_cast<U8*>(w.data() + transStart),
                                         reinterpret_cast<U8*>(w.data() + objStart),
                                         reinterpret_cast<U8*>(w.data() + decStart), 8, 12, 12, 4, held);
        }
    }
    // Part lengths are whole words: pad the 16-bit and byte parts.
    if (h.size() & 1)
        h.push_back(0);
    while (b.size() % 4)
        b.push_back(0);
    return o.ok && s->getStatus() == Stream::Ok;
}

// Turns keys grouped by keyframe into keys grouped by member, a transposition of the table. With 2
// members and 3 keyframes, the record of keyframe 1, member 0 moves from index 1*2+0 = 2 to 0*3+1
// = 1. It needs a copy because targets overlap records not yet moved. The range isn't checked
// here: start, members and keyframes must already fit the array.
void TSShape::rearrangeStates(S32 start, S32 members, S32 keyframes, U8* data, S32 size) {
    if (members <= 0 || keyframes <= 0)
        return;
    size_t n = size_t(members) * size_t(keyframes);
    std::vector<U8> tmp(n * size_t(size));
    U8* base = data + size_t(start) * size_t(size);
    for (S32 k = 0; k < keyframes; ++k)
        for (S32 m = 0; m < members; ++m)
            std::memcpy(&tmp[(size_t(m) * keyframes + k) * size_t(size)],
                        base + (size_t(k) * members + m) * size_t(size), size_t(size));
    std::memcpy(base, tmp.data(), tmp.size());
}

namespace {
// The records a sequence's keys of one kind take: from `base`, members x keyframes.
struct KeyRange {
    S64 base, count;
    // The ranges are half open, and an empty one meets nothing. Base 4 with count 6 covers 4 to 9,
    // so it meets a range starting at 9 but not one starting at 10.
    bool meets(const KeyRange& o) const {
        return count > 0 && o.count > 0 && base < o.base + o.count && o.base < base + count;
    }
};

S32 objectMembers(const TSShape::Sequence& seq) {
    // Works on a copy, so the sequence's own sets don't change. The three sets are counted as one
    // because they share a single run of object states, starting at baseObjectState.
    TSIntegerSet set = seq.visibilitySet;
    set.overlap(seq.meshFrameSet);
    set.overlap(seq.materialFrameSet);
    return set.count();
}
} // namespace

// Gives a sequence from before version 17 its base indices and regroups its keys by member. A null
// array pointer selects the shape's own array; otherwise the given array is used and `held` must
// say how many records it has. The first loop checks all four kinds and the changes come after it,
// so a false result leaves bases and keys as they were. Calling it twice for one sequence would
// scramble the keys.
bool TSShape::rearrangeKeyframeData(Sequence& seq, S32 firstKeyframe, U8* rotations, U8* translations,
                                    U8* objectStateData, U8* decalStateData, S32 rotationSize, S32 translationSize,
                                    S32 objectStateSize, S32 decalStateSize, const S64* held) {
    if (seq.numKeyframes == 0)
        return true;
    // The sum is 64-bit so that a large start can't wrap past the check.
    if (firstKeyframe < 0 || seq.numKeyframes < 0 || S64(firstKeyframe) + seq.numKeyframes > S64(mOldKeyframes.size()))
        return false;
    // The first record alone locates the keys; those of the following keyframes are taken to lie
    // directly behind it.
    const OldKeyframe& kf = mOldKeyframes[size_t(firstKeyframe)];
    const S32 k = seq.numKeyframes;
    // Rotations and translations share this count, since an old node state holds both.
    const S32 nodeMembers = seq.rotationSet.count(), objMembers = objectMembers(seq);
    const S32 decMembers = seq.decalSet.count();

    // One kind of keys: where they lie, how big a record is, and what else reads that array.
    struct Kind {
        U8* data;
        S32 size;
        S64 held;
        S32 members;
        S32 base;
        bool own;
        S64 defaults;
    };
    auto kind = [&](U8* given, S32 size, S32 fallback, S64 heldGiven, U8* own, S32 ownSize, S64 ownHeld, S64 defaults,
                    S32 members, S32 first) {
        // Without members the start index from the file means nothing, so the base becomes 0 and
        // can't fail the range check.
        const S32 base = members ? first : 0;
        if (given)
            return Kind{given, size < 0 ? fallback : size, heldGiven, members, base, false, 0};
        // `defaults` is how many records at the front of the shape's own array are rest states. It
        // is 0 for the two node kinds, so for them only the ranges of other sequences matter.
        return Kind{own, ownSize, ownHeld, members, base, true, defaults};
    };
    if ((rotations || translations || objectStateData || decalStateData) && !held)
        return false;
    Kind kinds[4] = {
        kind(rotations, rotationSize, 8, held ? held[0] : 0, reinterpret_cast<U8*>(nodeRotations.data()),
             S32(sizeof(Quat8)), S64(nodeRotations.size()), 0, nodeMembers, kf.firstNodeState),
        kind(translations, translationSize, 12, held ? held[1] : 0, reinterpret_cast<U8*>(nodeTranslations.data()),
             S32(sizeof(Point3F)), S64(nodeTranslations.size()), 0, nodeMembers, kf.firstNodeState),
        kind(objectStateData, objectStateSize, 12, held ? held[2] : 0, reinterpret_cast<U8*>(objectStates.addr),
             S32(sizeof(ObjectState)), S64(objectStates.size()), S64(objects.size()), objMembers, kf.firstObjectState),
        kind(decalStateData, decalStateSize, 4, held ? held[3] : 0, reinterpret_cast<U8*>(decalStates.addr),
             S32(sizeof(DecalState)), S64(decalStates.size()), S64(decals.size()), decMembers, kf.firstDecalState),
    };
    // What each sequence before this one reads, kind by kind.
    auto reads = [](const Sequence& q, int which) -> KeyRange {
        const S64 keys = q.numKeyframes;
        switch (which) {
        case 0:
            return {q.baseRotation, S64(q.rotationSet.count()) * keys};
        case 1:
            return {q.baseTranslation, S64(q.translationSet.count()) * keys};
        case 2:
            return {q.baseObjectState, S64(objectMembers(q)) * keys};
        default:
            return {q.baseDecalState, S64(q.decalSet.count()) * keys};
        }
    };
    for (int which = 0; which < 4; ++which) {
        const Kind& c = kinds[which];
        const KeyRange mine{c.base, S64(c.members) * k};
        // With base 10, 4 members and 5 keyframes the keys cover records 10 to 29, so at least 30
        // must be held.
        if (c.members && (c.base < 0 || mine.base + mine.count > c.held || c.size <= 0))
            return false;
        // A file carries no object or decal states: keys reordered in place must not be ones the
        // shape's rest states or its other sequences read.
        if (!c.own || c.members < 2 || k < 2)
            continue;
        if (mine.meets({0, c.defaults}))
            return false;
        for (const Sequence& q : sequences) {
            // Stops at the sequence itself, which is recognised by its address and so must be
            // passed as the element of `sequences`. Later ones don't have their final bases yet
            // and are compared when their own turn comes; callers therefore have to go through the
            // sequences in order.
            if (&q == &seq)
                break;
            if (mine.meets(reads(q, which)))
                return false;
        }
    }
    seq.baseRotation = kinds[0].base;
    seq.baseTranslation = kinds[1].base;
    seq.baseObjectState = kinds[2].base;
    seq.baseDecalState = kinds[3].base;
    for (const Kind& c : kinds)
        rearrangeStates(c.base, c.members, k, c.data, c.size);
    return true;
}

// Groups the skins, which lie behind the ordinary meshes, into new objects with one mesh slot per
// detail. Each round takes the first unused skin of every detail. With skins A B C, detail 0
// owning A and B and detail 1 owning C, round one gives A C and round two gives B. With 10
// ordinary meshes the new objects start at meshes 10 and 12. Objects and states are written beyond
// their current counts, so their arrays must have room reserved.
bool TSShape::fixupOldSkins(S32 numMeshes, S32 numSkins, S32 numDetails, const S32* detFirstSkin,
                            const S32* detNumSkins) {
    if (!numSkins)
        return true;
    TSMesh** slots = meshes.addr;
    std::vector<TSMesh*> skins(slots + numMeshes, slots + numMeshes + numSkins);
    std::vector<bool> taken(size_t(numSkins), false);
    std::vector<TSMesh*> collected;
    S32 nonNull = 0;
    for (TSMesh* m : skins)
        nonNull += m ? 1 : 0;
    for (S32 d = 0; d < numDetails; ++d)
        if (detFirstSkin[d] < 0 || detNumSkins[d] < 0 || S64(detFirstSkin[d]) + detNumSkins[d] > numSkins)
            return false;
    const U32 oldObjects = objects.size();
    U32 added = 0;
    // A round that yields an object uses up at least one skin, so the number of non-null skins is
    // enough rounds.
    for (S32 j = 0; j < nonNull; ++j) {
        std::vector<TSMesh*> mine;
        for (S32 d = 0; d < numDetails; ++d) {
            TSMesh* pick = nullptr;
            // Marking a skin as taken keeps it out of a second object even if the ranges of two
            // details overlap.
            for (S32 k = detFirstSkin[d]; k < detFirstSkin[d] + detNumSkins[d]; ++k)
                if (skins[size_t(k)] && !taken[size_t(k)]) {
                    taken[size_t(k)] = true;
                    pick = skins[size_t(k)];
                    break;
                }
            mine.push_back(pick);
        }
        // Only trailing gaps are dropped. A null in the middle stays, because the position in the
        // list is the detail number.
        while (!mine.empty() && !mine.back())
            mine.pop_back();
        if (mine.empty())
            continue;
        Object& obj = objects.addr[oldObjects + added];
        obj = {0, S32(mine.size()), numMeshes + S32(collected.size()), -1, -1, -1};
        collected.insert(collected.end(), mine.begin(), mine.end());
        ++added;
    }
    // Skins no detail names stay out of every object: they are freed here.
    for (S32 k = 0; k < numSkins; ++k)
        if (skins[size_t(k)] && !taken[size_t(k)])
            delete skins[size_t(k)];
    for (size_t i = 0; i < collected.size(); ++i)
        slots[size_t(numMeshes) + i] = collected[i];
    meshes.count = U32(numMeshes) + U32(collected.size());
    objects.count = oldObjects + added;
    // New objects are credited to the subtree only if the shape has exactly one.
    if (subtreeNumObjects.size() == 1)
        subtreeNumObjects[0] += S32(added);
    // New default states go after the old objects' states; the keyed states move up.
    ObjectState* states = objectStates.addr;
    U32 oldStates = objectStates.size();
    // Keeps the unsigned subtraction in the move below from wrapping.
    if (oldObjects > oldStates)
        return false;
    // Opens a gap right after the old rest states; memmove is needed as source and target overlap.
    // With 5 objects, 20 states and 2 new objects, states 5 to 19 move to 7 to 21, and 5 and 6
    // receive defaults. The sequences' base indices then have to rise by the same 2.
    std::memmove(states + oldObjects + added, states + oldObjects, (oldStates - oldObjects) * sizeof(ObjectState));
    for (U32 i = 0; i < added; ++i)
        states[oldObjects + i] = {1.0f, 0, 0};
    objectStates.count = oldStates + added;
    for (Sequence& seq : sequences)
        offsetIndex(seq.baseObjectState, added);
    objectBufferSlots.assign(objects.size(), -1);
    return true;
}

// ---- names --------------------------------------------------------------------------------

static bool readNameText(Stream* s, std::string& out) {
    U32 len = 0;
    if (!s->read(&len))
        return false;
    // Checked before the string is resized, so a bad length can't cause a large allocation. The
    // stream is marked as failed because readName returns -1 both for a failure and for an empty
    // name; its caller tells them apart by the stream status.
    if (len > 255 || len > U64(s->getStreamSize()) - s->getPosition()) {
        s->setStatus(Stream::IOError);
        return false;
    }
    out.resize(len);
    return len == 0 || s->read(len, out.data());
}

// A name added here is one of the import's pending names (core/pendingNames.h).
S32 TSShape::readName(Stream* s, bool add) {
    // Returns -1 for an empty name, for a failed read and, without `add`, for a name the shape
    // doesn't have.
    std::string name;
    if (!readNameText(s, name) || name.empty())
        return -1;
    S32 i = findName(name.c_str());
    if (i < 0 && add) {
        names.push_back(PendingNames::name(name.c_str()));
        i = S32(names.size() - 1);
    }
    return i;
}

bool TSShape::writeName(Stream* s, S32 nameIndex) const {
    // A missing name is written as length 0, which readName turns back into -1.
    const char* name = nameIndex >= 0 ? getName(nameIndex) : "";
    U32 len = U32(std::strlen(name));
    return s->write(len) && (len == 0 || s->write(len, name));
}

// ---- sequence files -------------------------------------------------------------------------

namespace {
// Every owned vector an import changes, so that a failed import leaves the shape as it was, also
// when a load scope refuses one of its allocations.
struct SequenceSnapshot {
    TSShape& shape;
    // Tells the destructor that the outcome is decided, either by keep() or by a restore already
    // done.
    bool settled = false;
    std::vector<TSShape::Sequence> sequences;
    std::vector<Quat8> rotations;
    std::vector<Point3F> translations;
    std::vector<F32> uniform;
    std::vector<Point3F> aligned;
    std::vector<Quat16> arbRots;
    std::vector<Point3F> arbFactors;
    std::vector<Quat8> groundRots;
    std::vector<Point3F> groundTrans;
    std::vector<TSShape::Trigger> triggers;
    std::vector<const char*> names;
    // Old files reorder keys in the shape's own object and decal states.
    std::vector<TSShape::ObjectState> objectStates;
    std::vector<TSShape::DecalState> decalStates;

    explicit SequenceSnapshot(TSShape& s)
        : shape(s), sequences(s.sequences), rotations(s.nodeRotations), translations(s.nodeTranslations),
          uniform(s.nodeUniformScales), aligned(s.nodeAlignedScales), arbRots(s.nodeArbitraryScaleRotations),
          arbFactors(s.nodeArbitraryScaleFactors), groundRots(s.groundRotations), groundTrans(s.groundTranslations),
          triggers(s.triggers), names(s.names), objectStates(s.objectStates.begin(), s.objectStates.end()),
          decalStates(s.decalStates.begin(), s.decalStates.end()) {}
    // A copy would restore the shape a second time, so copying is ruled out.
    SequenceSnapshot(const SequenceSnapshot&) = delete;
    SequenceSnapshot& operator=(const SequenceSnapshot&) = delete;
    ~SequenceSnapshot() {
        if (!settled)
            restore(shape);
    }
    void keep() { settled = true; }
    // Swapping vectors allocates nothing, which lets this run while an exception unwinds. It must
    // run just once: a second call would swap the import's data back in. Object and decal states
    // aren't swapped but copied back into their place, and only if their number is unchanged.
    void restore(TSShape& s) {
        settled = true;
        s.sequences.swap(sequences);
        s.nodeRotations.swap(rotations);
        s.nodeTranslations.swap(translations);
        s.nodeUniformScales.swap(uniform);
        s.nodeAlignedScales.swap(aligned);
        s.nodeArbitraryScaleRotations.swap(arbRots);
        s.nodeArbitraryScaleFactors.swap(arbFactors);
        s.groundRotations.swap(groundRots);
        s.groundTranslations.swap(groundTrans);
        s.triggers.swap(triggers);
        s.names.swap(names);
        if (objectStates.size() == s.objectStates.size())
            std::copy(objectStates.begin(), objectStates.end(), s.objectStates.begin());
        if (decalStates.size() == s.decalStates.size())
            std::copy(decalStates.begin(), decalStates.end(), s.decalStates.begin());
    }
};

// Appends, so the points read before a failure remain in `out`.
bool readPoints(Stream* s, std::vector<Point3F>& out, U32 n) {
    for (U32 i = 0; i < n; ++i) {
        Point3F p;
        if (!s->read(&p.x) || !s->read(&p.y) || !s->read(&p.z))
            return false;
        out.push_back(p);
    }
    return true;
}

bool readQuats(Stream* s, std::vector<Quat16>& out, U32 n) {
    for (U32 i = 0; i < n; ++i) {
        Quat16 q;
        if (!q.read(s))
            return false;
        out.push_back(q);
    }
    return true;
}

// Reads a count and compares it with the bytes left, in 64 bits, so that loops and allocations
// based on it stay within the size of the stream.
bool countFits(Stream* s, U32& n, U64 bytesEach) {
    return s->read(&n) && U64(n) * bytesEach <= U64(s->getStreamSize()) - s->getPosition();
}
} // namespace

// Appends the file's keys to the shape's arrays and shifts the indices in the new sequences to
// match. Offsets have to be taken before the arrays grow, and the old versions' key and
// ground-frame conversion has to wait until the node keys are appended. From the snapshot on, a
// failure returns through fail(), which puts the vectors back.
bool TSShape::importSequences(Stream* s) {
    U32 version = 0;
    if (!s->read(&version))
        return false;
    if (version > U32(smVersion)) {
        Con::errorf("Sequence import failed:  shape exporter newer than running executable.");
        return false;
    }
    smReadVersion = S32(version);
    const S32 v = S32(version);
    SequenceSnapshot snapshot(*this);
    // The names the import adds are interned only once it is accepted.
    PendingNames pending;
    const size_t firstName = names.size();
    auto fail = [&]() {
        snapshot.restore(*this);
        return false;
    };
    // A refusal inside the import's load scope leaves the shape as a failed import does.
    struct Unwind {
        TSShape& shape;
        SequenceSnapshot& snapshot;
        // Compared with the count at entry, so an import that runs while another exception is
        // already unwinding isn't mistaken for a refused one. As `unwind` is declared after
        // `pending`, it is destroyed first: the names are restored before the pending ones go
        // away.
        const int pending = std::uncaught_exceptions();
        ~Unwind() {
            if (std::uncaught_exceptions() > pending) {
                gSequenceKeyframeStarts = nullptr;
                snapshot.restore(shape);
            }
        }
    } unwind{*this, snapshot};

    // Map the file's nodes onto the shape's by name; the k-th node of a name maps to the k-th.
    U32 numFileNodes = 0;
    if (!countFits(s, numFileNodes, 4))
        return fail();
    std::vector<std::string> fileNames(numFileNodes);
    std::vector<S32> nodeMap(numFileNodes, -1);
    for (U32 i = 0; i < numFileNodes; ++i)
        if (!readNameText(s, fileNames[i]))
            return fail();
    for (U32 i = 0; i < numFileNodes; ++i) {
        const std::string& name = fileNames[i];
        S32 nameIndex = name.empty() ? -1 : findName(name.c_str());
        S32 occurrence = 0;
        // Counts earlier file nodes of the same name, ignoring case. For file nodes arm, leg, arm
        // and shape nodes arm, arm, leg the map becomes 0, 2, 1: the second arm skips one match.
        for (U32 j = 0; j < i; ++j)
            if (strcasecmp(fileNames[j].c_str(), name.c_str()) == 0)
                ++occurrence;
        S32 found = -1, seen = 0;
        // A name unknown to the shape also has index -1, as unnamed nodes do. Without this test it
        // would match one of those.
        if (!name.empty() && nameIndex < 0)
            found = -1;
        else
            for (U32 n = 0; n < nodes.size(); ++n)
                if (nodes[n].nameIndex == nameIndex && seen++ == occurrence) {
                    found = S32(n);
                    break;
                }
        if (found < 0) {
            if (occurrence > 0 && seen > 0)
                Con::errorf("Sequence import failed: sequence node \"%s\" duplicated more in sequence than in shape.",
                            name.c_str());
            else
                Con::errorf("Sequence import failed:  sequence node \"%s\" not found in base shape.", name.c_str());
            return fail();
        }
        nodeMap[i] = found;
    }

    U32 ignored = 0, fileObjects = 0;
    if (!s->read(&ignored) || !s->read(&fileObjects))
        return fail();
    // The keyframe records are scratch of this import only.
    struct Scratch {
        std::vector<OldKeyframe>& records;
        // Swapping with an empty vector also releases the memory, on each way out of the import.
        ~Scratch() { std::vector<OldKeyframe>().swap(records); }
    } scratch{mOldKeyframes};
    std::vector<OldKeyframe>& keyframes = mOldKeyframes;
    keyframes.clear();
    if (v < 17) {
        U32 n = 0;
        if (!countFits(s, n, 12))
            return fail();
        for (U32 i = 0; i < n; ++i) {
            OldKeyframe k;
            if (!s->read(&k.firstNodeState) || !s->read(&k.firstObjectState) || !s->read(&k.firstDecalState))
                return fail();
            keyframes.push_back(k);
        }
    }

    S32 rotOffset = S32(nodeRotations.size()), transOffset = S32(nodeTranslations.size());
    if (v < 22) {
        // Indices in these files count one rest state per file node ahead of the keys, but the
        // file holds just the keys. With 50 rotations in the shape and 20 file nodes the offset is
        // 30, so index 20 lands on 50, the first appended record.
        rotOffset -= S32(numFileNodes);
        transOffset -= S32(numFileNodes);
    }
    const S32 uniformOffset = S32(nodeUniformScales.size()), alignedOffset = S32(nodeAlignedScales.size());
    const S32 arbitraryOffset = S32(nodeArbitraryScaleFactors.size());
    // Below version 22 ground frames are node states; they are located with rotOffset further
    // down.
    const S32 groundOffset = v < 22 ? 0 : S32(groundTranslations.size());
    for (OldKeyframe& k : keyframes) {
        offsetIndex(k.firstNodeState, rotOffset);
        // No object states are appended, so a shifted start is usable only where it falls within
        // the shape's own states. rearrangeKeyframeData checks that.
        offsetIndex(k.firstObjectState, S64(objectStates.size()) - S64(fileObjects));
    }

    std::vector<Quat16> rots, arbRots, groundRots;
    std::vector<Point3F> trans, aligned, arbFactors, groundTrans;
    std::vector<F32> uniform;
    U32 n = 0;
    if (v < 22) {
        if (!countFits(s, n, 20))
            return fail();
        for (U32 i = 0; i < n; ++i)
            if (!readQuats(s, rots, 1) || !readPoints(s, trans, 1))
                return fail();
    } else {
        // `n` is reused for one count after another. When the loop below starts, it holds the
        // number of uniform scales.
        if (!countFits(s, n, 8) || !readQuats(s, rots, n) || !countFits(s, n, 12) || !readPoints(s, trans, n) ||
            !countFits(s, n, 4))
            return fail();
        for (U32 i = 0; i < n; ++i) {
            F32 f;
            if (!s->read(&f))
                return fail();
            uniform.push_back(f);
        }
        // The scale axes come before their factors, but the ground translations before their
        // rotations. Both pairs share one count, hence 20 bytes per item, and exportSequences
        // writes the same order.
        if (!countFits(s, n, 12) || !readPoints(s, aligned, n) || !countFits(s, n, 20) || !readQuats(s, arbRots, n) ||
            !readPoints(s, arbFactors, n) || !countFits(s, n, 20) || !readPoints(s, groundTrans, n) ||
            !readQuats(s, groundRots, n))
            return fail();
    }
    for (const Quat16& q : rots) {
        Quat8 q8;
        q8.set(q);
        nodeRotations.push_back(q8);
    }
    nodeTranslations.insert(nodeTranslations.end(), trans.begin(), trans.end());
    nodeUniformScales.insert(nodeUniformScales.end(), uniform.begin(), uniform.end());
    nodeAlignedScales.insert(nodeAlignedScales.end(), aligned.begin(), aligned.end());
    nodeArbitraryScaleRotations.insert(nodeArbitraryScaleRotations.end(), arbRots.begin(), arbRots.end());
    nodeArbitraryScaleFactors.insert(nodeArbitraryScaleFactors.end(), arbFactors.begin(), arbFactors.end());
    groundTranslations.insert(groundTranslations.end(), groundTrans.begin(), groundTrans.end());
    for (const Quat16& q : groundRots) {
        Quat8 q8;
        q8.set(q);
        groundRotations.push_back(q8);
    }

    U32 numSequences = 0;
    if (!s->read(&ignored) || !countFits(s, numSequences, 64))
        return fail();
    const size_t firstNew = sequences.size();
    const S32 triggerOffset = S32(triggers.size());
    std::vector<S32> kfStart;
    struct KeyframeStarts {
        explicit KeyframeStarts(std::vector<S32>* starts) { gSequenceKeyframeStarts = starts; }
        // Clears the global on every way out, since it points at a local vector.
        ~KeyframeStarts() { gSequenceKeyframeStarts = nullptr; }
    } keyframeStarts(&kfStart);
    for (U32 i = 0; i < numSequences; ++i) {
        sequences.emplace_back();
        Sequence& seq = sequences.back();
        S32 nameIndex = readName(s, true);
        // The status shows whether the name failed to read; an index of -1 alone may just be an
        // unnamed sequence.
        bool ok = s->getStatus() == Stream::Ok && seq.read(s, false);
        seq.nameIndex = nameIndex;
        if (!ok)
            return fail();
        // Older sequences get their bases from the keyframe records in rearrangeKeyframeData, so
        // there is nothing to shift here.
        if (v >= 17) {
            offsetIndex(seq.baseRotation, rotOffset);
            offsetIndex(seq.baseTranslation, transOffset);
        }
        // The three kinds of scale live in separate arrays, so the offset follows the kind the
        // sequence animates.
        if (v >= 22)
            offsetIndex(seq.baseScale, seq.animatesUniformScale()   ? uniformOffset
                                       : seq.animatesAlignedScale() ? alignedOffset
                                                                    : arbitraryOffset);
        for (TSIntegerSet* set : {&seq.rotationSet, &seq.translationSet, &seq.scaleSet}) {
            // Built in a second set, because in place a bit already moved could be taken for one
            // still to be mapped. With nodeMap[0] = 4 and nodeMap[3] = 7, the set {0, 3} becomes
            // {4, 7}. A bit beyond the file's node list has no mapping and fails the import.
            TSIntegerSet mapped;
            mapped.clearAll();
            for (S32 b = set->start(); b < TSIntegerSet::MaxBits; set->next(b)) {
                if (U32(b) >= numFileNodes)
                    return fail();
                mapped.set(nodeMap[size_t(b)]);
            }
            *set = mapped;
        }
        offsetIndex(seq.firstTrigger, triggerOffset);
        offsetIndex(seq.firstGroundFrame, groundOffset);
    }
    gSequenceKeyframeStarts = nullptr;

    if (v < 17) {
        for (size_t i = firstNew; i < sequences.size(); ++i) {
            S32 first = i - firstNew < kfStart.size() ? kfStart[i - firstNew] : -1;
            if (!rearrangeKeyframeData(sequences[i], first))
                return fail();
        }
    }
    if (v < 22) {
        for (size_t i = firstNew; i < sequences.size(); ++i) {
            Sequence& seq = sequences[i];
            // Copies the ground frames out of the appended node states into the ground arrays.
            // With rotOffset 30, first frame 25 and 4 frames, records 55 to 58 are copied. The new
            // first index is taken before the copies are pushed.
            S64 first = S64(seq.firstGroundFrame) + rotOffset;
            if (seq.numGroundFrames < 0 || first < 0 || first + seq.numGroundFrames > S64(nodeRotations.size()) ||
                first + seq.numGroundFrames > S64(nodeTranslations.size()))
                return fail();
            seq.firstGroundFrame = S32(groundTranslations.size());
            for (S32 k = 0; k < seq.numGroundFrames; ++k) {
                groundTranslations.push_back(nodeTranslations[size_t(first + k)]);
                groundRotations.push_back(nodeRotations[size_t(first + k)]);
            }
        }
    }
    if (v > 8) {
        U32 numTriggers = 0;
        if (!countFits(s, numTriggers, 8))
            return fail();
        for (U32 i = 0; i < numTriggers; ++i) {
            Trigger t;
            if (!s->read(&t.state) || !s->read(&t.pos))
                return fail();
            triggers.push_back(t);
        }
    }
    // Validation sees the shape with everything appended, and while it can still be rolled back.
    if (s->getStatus() != Stream::Ok || !validate())
        return fail();
    if (smInitOnRead)
        init();
    // The names added by readName are still pending ones; each is replaced by its interned
    // counterpart. The snapshot is kept only after that, so an exception up to here still undoes
    // the import.
    pending.intern();
    for (size_t i = firstName; i < names.size(); ++i)
        names[i] = pending.resolve(names[i]);
    snapshot.keep();
    return true;
}

// Writes the layout that importSequences reads from version 22 on. The key arrays go out whole, so
// the base indices in the sequences stay valid as they are and the importer only adds its offsets.
// After the first failed write, `ok` short-circuits the remaining ones.
bool TSShape::exportSequences(Stream* s) const {
    bool ok = s->write(U32(smVersion)) && s->write(U32(nodes.size()));
    for (const Node& n : nodes)
        ok = ok && writeName(s, n.nameIndex);
    ok = ok && s->write(U32(0)) && s->write(U32(objects.size()));
    ok = ok && s->write(U32(nodeRotations.size()));
    // Rotations are widened to Quat16 for the file, and the importer packs them into Quat8 again.
    for (const Quat8& q : nodeRotations)
        ok = ok && q.toQuat16().write(s);
    // Captures `ok` by reference, so a failure in here also stops the writes that follow.
    auto points = [&](const std::vector<Point3F>& v) {
        for (const Point3F& p : v)
            ok = ok && s->write(p.x) && s->write(p.y) && s->write(p.z);
    };
    ok = ok && s->write(U32(nodeTranslations.size()));
    points(nodeTranslations);
    ok = ok && s->write(U32(nodeUniformScales.size()));
    for (F32 f : nodeUniformScales)
        ok = ok && s->write(f);
    ok = ok && s->write(U32(nodeAlignedScales.size()));
    points(nodeAlignedScales);
    ok = ok && s->write(U32(nodeArbitraryScaleFactors.size()));
    for (const Quat16& q : nodeArbitraryScaleRotations)
        ok = ok && q.write(s);
    points(nodeArbitraryScaleFactors);
    ok = ok && s->write(U32(groundTranslations.size()));
    points(groundTranslations);
    for (const Quat8& q : groundRotations)
        ok = ok && q.toQuat16().write(s);
    ok = ok && s->write(U32(0)) && s->write(U32(sequences.size()));
    for (const Sequence& seq : sequences)
        ok = ok && writeName(s, seq.nameIndex) && seq.write(s, false);
    ok = ok && s->write(U32(triggers.size()));
    for (const Trigger& t : triggers)
        ok = ok && s->write(t.state) && s->write(t.pos);
    return ok;
}
