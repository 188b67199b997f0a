// The pose of a shape instance from its threads: node transforms, object visibility and frames,
// decal and IFL frames, computed per subtree for what is marked dirty; ground motion; per-node
// restrictions.
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cstdlib>

// Scratch arrays indexed by node and shared by all instances, so two instances cannot be posed at
// the same time. animateNodes() fills them before it builds the matrices.
std::vector<QuatF> TSShapeInstance::smNodeCurrentRotations;
std::vector<Point3F> TSShapeInstance::smNodeCurrentTranslations;
std::vector<F32> TSShapeInstance::smNodeCurrentUniformScales;
std::vector<Point3F> TSShapeInstance::smNodeCurrentAlignedScales;
std::vector<TSScale> TSShapeInstance::smNodeCurrentArbitraryScales;
// For each node, the thread that set its current value, or null when the default was used.
// handleTransitionNodes() reads these to find the transition that governs a node.
std::vector<TSThread*> TSShapeInstance::smRotationThreads;
std::vector<TSThread*> TSShapeInstance::smTranslationThreads;
std::vector<TSThread*> TSShapeInstance::smScaleThreads;

namespace {

// Grows and never shrinks, so the shared arrays end up sized for the largest shape posed so far.
template <class T> void growTo(std::vector<T>& v, size_t n) {
    if (v.size() < n)
        v.resize(n);
}

// Rank of each member of a set, walked in index order up to `end`.
template <class Fn> void forMembers(const TSIntegerSet& set, S32 end, Fn fn) {
    // j counts every member from the start of the set, even those fn rejects, because key data is
    // packed by rank and not by index. The set {2, 5, 7} gives fn(2, 0), fn(5, 1), fn(7, 2).
    // Starting the walk at a later member would shift all ranks.
    S32 j = 0;
    for (S32 n = set.start(); n < end; set.next(n), ++j)
        fn(n, j);
}

TSIntegerSet unionOf(const TSIntegerSet& a, const TSIntegerSet& b, const TSIntegerSet& c) {
    TSIntegerSet u = a;
    u.overlap(b);
    u.overlap(c);
    return u;
}

// Scale keys read in the sequence's own kind, widened to a TSScale.
TSScale scaleKey(const TSShape* shape, const TSShape::Sequence& q, S32 j, S32 k1, S32 k2, F32 f) {
    TSScale s;
    s.identity();
    // Each member's keys lie together, numKeyframes apart from the next member's. With baseScale
    // 100, 10 keyframes, rank 2 and key 3 the index is 123.
    const U32 i1 = U32(q.baseScale + j * q.numKeyframes + k1), i2 = U32(q.baseScale + j * q.numKeyframes + k2);
    if (q.animatesAlignedScale()) {
        TSTransform::interpolate(shape->nodeAlignedScales[i1], shape->nodeAlignedScales[i2], f, &s.factors);
    } else if (q.animatesArbitraryScale()) {
        QuatF a, b;
        shape->nodeArbitraryScaleRotations[i1].getQuatF(&a);
        shape->nodeArbitraryScaleRotations[i2].getQuatF(&b);
        TSTransform::interpolate(a, b, f, &s.axes);
        TSTransform::interpolate(shape->nodeArbitraryScaleFactors[i1], shape->nodeArbitraryScaleFactors[i2], f,
                                 &s.factors);
    } else {
        const F32 u = TSTransform::interpolate(shape->nodeUniformScales[i1], shape->nodeUniformScales[i2], f);
        s.factors.set(u, u, u);
    }
    return s;
}

} // namespace

// There is one word of flags per subtree. A change to a thread or node marks them all, and each
// subtree is brought up to date when it is next animated.
void TSShapeInstance::setDirty(U32 bits) {
    for (U32& d : dirtyFlags)
        d |= bits;
}

void TSShapeInstance::clearDirty(U32 bits) {
    for (U32& d : dirtyFlags)
        d &= ~bits;
}

// The threads' operator< yields a signed number, hence the comparison with 0. The sort is stable,
// so equal threads keep their order. That order matters: the first thread to reach a node or
// object wins it, and animateNodes() treats everything from the first blend thread on as blends.
void TSShapeInstance::sortThreads() {
    auto before = [](const TSThread* a, const TSThread* b) { return (*a < *b) < 0; };
    std::stable_sort(threads.begin(), threads.end(), before);
    std::stable_sort(transitionThreads.begin(), transitionThreads.end(), before);
}

// Updates just the subtree that detail dl uses, and just the parts marked dirty. A detail out of
// range or without a valid subtree is left alone. Sorting comes first because every later step
// takes the threads in order.
void TSShapeInstance::animate(S32 dl) {
    if (dl < 0 || dl >= S32(shape->details.size()))
        return;
    const S32 ss = shape->details[U32(dl)].subtree;
    if (ss < 0 || ss >= S32(dirtyFlags.size()))
        return;
    const U32 d = dirtyFlags[U32(ss)];
    if (d & ThreadDirty)
        sortThreads();
    if (d & IflDirty)
        animateIfls();
    if (d & TransformDirty)
        animateNodes(ss);
    if (d & VisDirty)
        animateVisibility(ss);
    if (d & FrameDirty)
        animateFrame(ss);
    if (d & MatFrameDirty)
        animateMatFrame(ss);
    if (d & DecalDirty)
        animateDecals(ss);
    dirtyFlags[U32(ss)] = 0;
}

// Node transforms only. The node walk takes the threads in their sorted order, so a re-sort that
// is still pending is done first and its bit cleared (decided), as animate does: otherwise a
// thread added or reprioritised since the last frame would blend in the wrong order.
void TSShapeInstance::animateNodeSubtrees(bool force) {
    if (force)
        setDirty(TransformDirty);
    // The other bits stay set, so visibility, frames and decals are still brought up to date by a
    // later animate().
    for (U32 ss = 0; ss < dirtyFlags.size(); ++ss) {
        if (dirtyFlags[ss] & TransformDirty) {
            if (dirtyFlags[ss] & ThreadDirty) {
                sortThreads();
                dirtyFlags[ss] &= ~ThreadDirty;
            }
            animateNodes(S32(ss));
            dirtyFlags[ss] &= ~TransformDirty;
        }
    }
}

// Walks the details because animate() takes a detail. When several share a subtree, the first one
// clears its flags and the rest skip it. A subtree without TransformDirty is passed over even if
// other bits are set.
void TSShapeInstance::animateSubtrees(bool force) {
    if (force)
        setDirty(AllDirty);
    for (U32 dl = 0; dl < shape->details.size(); ++dl) {
        const S32 ss = shape->details[dl].subtree;
        if (ss >= 0 && ss < S32(dirtyFlags.size()) && (dirtyFlags[U32(ss)] & TransformDirty)) {
            animate(S32(dl));
            dirtyFlags[U32(ss)] = 0;
        }
    }
}

// Builds each node's local rotation, translation and scale from defaults and ordinary threads,
// eases in transitions, turns the result into matrices, then applies scale, the callback and the
// blends. Parents are multiplied in last, so all earlier steps work on matrices local to the
// parent.
void TSShapeInstance::animateNodes(S32 ss) {
    const S32 nodeCount = S32(shape->nodes.size());
    if (!nodeCount)
        return;
    const S32 a = shape->subtreeFirstNode[U32(ss)];
    const S32 b = a + shape->subtreeNumNodes[U32(ss)];
    growTo(smNodeCurrentRotations, U32(nodeCount));
    growTo(smNodeCurrentTranslations, U32(nodeCount));
    growTo(smRotationThreads, U32(nodeCount));
    growTo(smTranslationThreads, U32(nodeCount));

    // These sets change meaning on the way. At first they hold the nodes that no ordinary thread
    // animates, which get the default. From the thread loop on they hold the nodes already
    // settled, which further threads must leave alone. A default node is in both senses a member
    // and so simply stays.
    TSIntegerSet rotBeenSet, tranBeenSet, scaleBeenSet;
    rotBeenSet.setAll(nodeCount);
    tranBeenSet.setAll(nodeCount);
    scaleBeenSet.setAll(nodeCount);
    S32 firstBlend = S32(threads.size());
    for (S32 i = 0; i < S32(threads.size()); ++i) {
        const TSShape::Sequence* q = threads[U32(i)]->sequence;
        // Blend threads do not remove nodes from the default sets: they add to a pose, so a node
        // moved by blends alone still needs its default underneath.
        if (q->isBlend()) {
            firstBlend = i;
            break;
        }
        rotBeenSet.takeAway(q->rotationSet);
        tranBeenSet.takeAway(q->translationSet);
        scaleBeenSet.takeAway(q->scaleSet);
    }
    rotBeenSet.takeAway(callbackControlledNodes);
    rotBeenSet.takeAway(handControlledNodes);
    // A rotation-masked node is put back in the set, so it takes the default rotation and no
    // thread can claim it afterwards.
    rotBeenSet.overlap(rotationMaskedNodes);
    TSIntegerSet maskPos = unionOf(posXMaskedNodes, posYMaskedNodes, posZMaskedNodes);
    // A node with any position axis masked first gets its whole default translation, and is then
    // taken out of the set so that a thread can fill the free axes. With x masked, default (1, 2,
    // 3) and keyed (7, 8, 9) give (1, 8, 9).
    tranBeenSet.overlap(maskPos);
    tranBeenSet.takeAway(callbackControlledNodes);
    tranBeenSet.takeAway(handControlledNodes);

    for (S32 i = a; i < b; ++i) {
        if (rotBeenSet.test(i)) {
            shape->defaultRotations[U32(i)].getQuatF(&smNodeCurrentRotations[U32(i)]);
            smRotationThreads[U32(i)] = nullptr;
        }
        if (tranBeenSet.test(i)) {
            smNodeCurrentTranslations[U32(i)] = shape->defaultTranslations[U32(i)];
            smTranslationThreads[U32(i)] = nullptr;
        }
    }
    // Controlled nodes were kept out of the defaults and are now marked settled, so neither a
    // default nor a thread supplies their translation.
    rotBeenSet.overlap(handControlledNodes);
    rotBeenSet.overlap(callbackControlledNodes);
    tranBeenSet.takeAway(maskPos);
    tranBeenSet.overlap(handControlledNodes);
    tranBeenSet.overlap(callbackControlledNodes);

    if (scaleAnimated)
        handleDefaultScale(a, b, scaleBeenSet);

    // Threads run in sorted order and the first to animate a node claims it. Rotation, translation
    // and scale are claimed separately, so one node can take them from different threads.
    for (S32 t = 0; t < firstBlend; ++t) {
        TSThread* th = threads[U32(t)];
        const TSShape::Sequence& q = *th->sequence;
        const S32 k1 = th->keyNum1, k2 = th->keyNum2;
        const F32 f = th->keyPos;
        forMembers(q.rotationSet, b, [&](S32 n, S32 j) {
            if (n < a || rotBeenSet.test(n))
                return;
            QuatF q1, q2;
            shape->nodeRotations[U32(q.baseRotation + j * q.numKeyframes + k1)].getQuatF(&q1);
            shape->nodeRotations[U32(q.baseRotation + j * q.numKeyframes + k2)].getQuatF(&q2);
            TSTransform::interpolate(q1, q2, f, &smNodeCurrentRotations[U32(n)]);
            rotBeenSet.set(n);
            smRotationThreads[U32(n)] = th;
        });
        forMembers(q.translationSet, b, [&](S32 n, S32 j) {
            if (n < a || tranBeenSet.test(n))
                return;
            Point3F v;
            TSTransform::interpolate(shape->nodeTranslations[U32(q.baseTranslation + j * q.numKeyframes + k1)],
                                     shape->nodeTranslations[U32(q.baseTranslation + j * q.numKeyframes + k2)], f,
                                     &v);
            Point3F& cur = smNodeCurrentTranslations[U32(n)];
            if (maskPos.test(n)) {
                if (!posXMaskedNodes.test(n))
                    cur.x = v.x;
                if (!posYMaskedNodes.test(n))
                    cur.y = v.y;
                if (!posZMaskedNodes.test(n))
                    cur.z = v.z;
            } else {
                cur = v;
                smTranslationThreads[U32(n)] = th;
            }
            tranBeenSet.set(n);
        });
        if (scaleAnimated)
            handleAnimatedScale(th, a, b, scaleBeenSet);
    }

    // Has to come before the matrices are built, since it adjusts the scratch values they are made
    // from.
    if (!transitionThreads.empty())
        handleTransitionNodes(a, b);

    // A hand-controlled node keeps the matrix its owner wrote. The last loop still multiplies it
    // by its parent, so the owner must write a local matrix before each pass.
    for (S32 i = a; i < b; ++i)
        if (!handControlledNodes.test(i))
            TSTransform::setMatrix(smNodeCurrentRotations[U32(i)], smNodeCurrentTranslations[U32(i)],
                                   &nodeTransforms[U32(i)]);

    if (scaleAnimated)
        handleNodeScale(a, b);

    // The callback gets a matrix that is still local to the parent and may replace it. Blends and
    // the parent's transform are applied after it.
    if (nodeCallback)
        for (S32 i = callbackControlledNodes.start(); i < b; callbackControlledNodes.next(i))
            if (i >= a)
                nodeCallback(this, &nodeTransforms[U32(i)], i, nodeCallbackData);

    // Kept in sorted order, because each blend is a matrix product and the order changes the
    // result.
    for (S32 t = firstBlend; t < S32(threads.size()); ++t)
        if (!threads[U32(t)]->blendDisabled)
            handleBlendSequence(threads[U32(t)], a, b);

    // Relies on a parent having a lower index than its children: the parent's matrix must already
    // be final when the child uses it. The local matrix is copied because the product is written
    // over it. A node with a negative parent stays as it is.
    for (S32 i = a; i < b; ++i) {
        const S32 p = shape->nodes[U32(i)].parent;
        if (p >= 0)
            nodeTransforms[U32(i)].mul(nodeTransforms[U32(p)], MatrixF(nodeTransforms[U32(i)]));
    }
}

// Gives a scale of 1 to nodes that no ordinary thread scales, in the one array that fits the
// instance's kind of scale. The others are not grown, so later code must test the kind in the same
// order. As with rotations, controlled nodes skip the default and are then marked settled.
void TSShapeInstance::handleDefaultScale(S32 a, S32 b, TSIntegerSet& scaleBeenSet) {
    const U32 n = shape->nodes.size();
    growTo(smScaleThreads, n);
    scaleBeenSet.takeAway(handControlledNodes);
    scaleBeenSet.takeAway(callbackControlledNodes);
    if (animatesUniformScale())
        growTo(smNodeCurrentUniformScales, n);
    else if (animatesAlignedScale())
        growTo(smNodeCurrentAlignedScales, n);
    else
        growTo(smNodeCurrentArbitraryScales, n);
    for (S32 i = a; i < b; ++i) {
        if (!scaleBeenSet.test(i))
            continue;
        if (animatesUniformScale())
            smNodeCurrentUniformScales[U32(i)] = 1.0f;
        else if (animatesAlignedScale())
            smNodeCurrentAlignedScales[U32(i)].set(1, 1, 1);
        else
            smNodeCurrentArbitraryScales[U32(i)].identity();
        smScaleThreads[U32(i)] = nullptr;
    }
    scaleBeenSet.overlap(handControlledNodes);
    scaleBeenSet.overlap(callbackControlledNodes);
}

void TSShapeInstance::handleAnimatedScale(TSThread* thread, S32 a, S32 b, TSIntegerSet& scaleBeenSet) {
    const TSShape::Sequence& q = *thread->sequence;
    forMembers(q.scaleSet, b, [&](S32 n, S32 j) {
        if (n < a || scaleBeenSet.test(n))
            return;
        // The sequence's kind of scale may differ from the one the instance keeps. The key is
        // widened to a full TSScale and then cut down to the instance's kind: a uniform key of 2
        // becomes (2, 2, 2) in an aligned array.
        const TSScale s = scaleKey(shape, q, j, thread->keyNum1, thread->keyNum2, thread->keyPos);
        if (animatesUniformScale())
            smNodeCurrentUniformScales[U32(n)] = s.factors.x;
        else if (animatesAlignedScale())
            smNodeCurrentAlignedScales[U32(n)] = s.factors;
        else
            smNodeCurrentArbitraryScales[U32(n)] = s;
        smScaleThreads[U32(n)] = thread;
        scaleBeenSet.set(n);
    });
}

void TSShapeInstance::handleTransitionNodes(S32 a, S32 b) {
    // Finds the transition for a node: the thread that set it if that one is in transition, else
    // the first transition thread that animated it before or animates it now. The second case
    // matters when the new sequence does not touch the node, which then eases from its old pose to
    // the default. Without such a thread the node keeps its current value.
    auto governing = [&](S32 n, const std::vector<TSThread*>& setBy, TSIntegerSet TSThread::*old,
                         TSIntegerSet TSShape::Sequence::*cur) -> TSThread* {
        TSThread* t = setBy[U32(n)];
        if (t && t->inTransition)
            return t;
        for (TSThread* c : transitionThreads)
            if ((c->*old).test(n) || (c->sequence->*cur).test(n))
                return c;
        return nullptr;
    };
    for (S32 n = transitionRotNodes.start(); n < b; transitionRotNodes.next(n)) {
        if (n < a)
            continue;
        TSThread* t = governing(n, smRotationThreads, &TSThread::oldRotationNodes, &TSShape::Sequence::rotationSet);
        if (!t)
            continue;
        QuatF start;
        transitionStartRotations[U32(n)].getQuatF(&start);
        // Copied because the result goes back into the same entry. transitionPos moves the value
        // from the captured start towards the current pose: from 0 to 8 at 0.25 gives 2 for a
        // translation.
        QuatF cur = smNodeCurrentRotations[U32(n)];
        TSTransform::interpolate(start, cur, t->transitionPos, &smNodeCurrentRotations[U32(n)]);
    }
    for (S32 n = transitionPosNodes.start(); n < b; transitionPosNodes.next(n)) {
        if (n < a)
            continue;
        TSThread* t =
            governing(n, smTranslationThreads, &TSThread::oldTranslationNodes, &TSShape::Sequence::translationSet);
        if (!t)
            continue;
        Point3F cur = smNodeCurrentTranslations[U32(n)];
        TSTransform::interpolate(transitionStartTranslations[U32(n)], cur, t->transitionPos,
                                 &smNodeCurrentTranslations[U32(n)]);
    }
    // smScaleThreads and the scale arrays are sized by handleDefaultScale(), which runs under this
    // same condition, so they must not be read without it.
    if (!scaleAnimated)
        return;
    for (S32 n = transitionScaleNodes.start(); n < b; transitionScaleNodes.next(n)) {
        if (n < a)
            continue;
        TSThread* t = governing(n, smScaleThreads, &TSThread::oldScaleNodes, &TSShape::Sequence::scaleSet);
        if (!t)
            continue;
        const F32 tp = t->transitionPos;
        if (animatesUniformScale()) {
            F32& s = smNodeCurrentUniformScales[U32(n)];
            s = TSTransform::interpolate(transitionStartUniformScales[U32(n)], s, tp);
        } else if (animatesAlignedScale()) {
            Point3F cur = smNodeCurrentAlignedScales[U32(n)];
            TSTransform::interpolate(transitionStartScaleFactors[U32(n)], cur, tp, &smNodeCurrentAlignedScales[U32(n)]);
        } else {
            TSScale& s = smNodeCurrentArbitraryScales[U32(n)];
            Point3F f = s.factors;
            TSTransform::interpolate(transitionStartScaleFactors[U32(n)], f, tp, &s.factors);
            QuatF start, cur = s.axes;
            transitionStartScaleAxes[U32(n)].getQuatF(&start);
            TSTransform::interpolate(start, cur, tp, &s.axes);
        }
    }
}

// Runs after setMatrix() has written the matrices and before parents are multiplied in, so a
// node's scale also reaches its children.
void TSShapeInstance::handleNodeScale(S32 a, S32 b) {
    for (S32 i = a; i < b; ++i) {
        if (handControlledNodes.test(i))
            continue;
        if (animatesUniformScale())
            TSTransform::applyScale(smNodeCurrentUniformScales[U32(i)], &nodeTransforms[U32(i)]);
        else if (animatesAlignedScale())
            TSTransform::applyScale(smNodeCurrentAlignedScales[U32(i)], &nodeTransforms[U32(i)]);
        else
            TSTransform::applyScale(smNodeCurrentArbitraryScales[U32(i)], &nodeTransforms[U32(i)]);
    }
}

// Each node's keyed offset is built as a matrix of its own and multiplied onto the right of the
// node's local matrix, so it acts in the node's own space.
void TSShapeInstance::handleBlendSequence(TSThread* thread, S32 a, S32 b) {
    const TSShape::Sequence& q = *thread->sequence;
    const TSIntegerSet all = unionOf(q.translationSet, q.rotationSet, q.scaleSet);
    // One rank per channel, since each set packs its keys separately. With rotations on {1, 4} and
    // translations on {4}, node 4 has jr 1 and jt 0.
    S32 jr = 0, jt = 0, js = 0;
    const S32 k1 = thread->keyNum1, k2 = thread->keyNum2;
    const F32 f = thread->keyPos;
    for (S32 n = all.start(); n < b; all.next(n)) {
        const bool r = q.rotationSet.test(n), t = q.translationSet.test(n), s = q.scaleSet.test(n);
        if (n >= a && !blendDisabledNodes.test(n)) {
            MatrixF m(true);
            if (r) {
                QuatF q1, q2, qr;
                shape->nodeRotations[U32(q.baseRotation + jr * q.numKeyframes + k1)].getQuatF(&q1);
                shape->nodeRotations[U32(q.baseRotation + jr * q.numKeyframes + k2)].getQuatF(&q2);
                TSTransform::interpolate(q1, q2, f, &qr);
                TSTransform::setMatrix(qr, &m);
            }
            if (t) {
                Point3F v;
                TSTransform::interpolate(shape->nodeTranslations[U32(q.baseTranslation + jt * q.numKeyframes + k1)],
                                         shape->nodeTranslations[U32(q.baseTranslation + jt * q.numKeyframes + k2)],
                                         f, &v);
                m.setColumn(3, v);
            }
            if (s) {
                const TSScale sc = scaleKey(shape, q, js, k1, k2, f);
                if (q.animatesAlignedScale())
                    TSTransform::applyScale(sc.factors, &m);
                else if (q.animatesArbitraryScale())
                    TSTransform::applyScale(sc, &m);
                else
                    TSTransform::applyScale(sc.factors.x, &m);
            }
            nodeTransforms[U32(n)].mul(MatrixF(nodeTransforms[U32(n)]), m);
        }
        // The ranks advance for skipped nodes too, those before the subtree or with blending
        // disabled; otherwise later nodes would read another node's keys.
        jr += r;
        jt += t;
        js += s;
    }
}

// ---- object states ----

namespace {

enum Channel { Vis, MeshFrame, MatFrame };

const TSIntegerSet& channelSet(const TSShape::Sequence& q, Channel c) {
    return c == Vis ? q.visibilitySet : c == MeshFrame ? q.meshFrameSet : q.materialFrameSet;
}

} // namespace

// One routine for the three object channels, working like the node pass: defaults first, then the
// first thread that animates the channel wins. Blend threads are not treated apart here.
static void animateObjectChannel(TSShapeInstance& inst, S32 ss, Channel c) {
    TSShape* shape = inst.shape;
    if (inst.meshObjects.empty())
        return;
    const S32 a = shape->subtreeFirstObject[U32(ss)];
    const S32 e = a + shape->subtreeNumObjects[U32(ss)];
    TSIntegerSet beenSet;
    beenSet.setAll(S32(shape->objects.size()));
    for (TSThread* t : inst.threads)
        beenSet.takeAway(channelSet(*t->sequence, c));
    for (S32 i = a; i < e; ++i) {
        if (!beenSet.test(i))
            continue;
        // The entries at the object's own index are its default state; keyed states are found
        // through baseObjectState.
        const TSShape::ObjectState& st = shape->objectStates[U32(i)];
        auto& obj = inst.meshObjects[U32(i)];
        if (c == Vis)
            obj.visibility = st.visibility;
        else if (c == MeshFrame)
            obj.frame = st.meshFrame;
        else
            obj.matFrame = st.materialFrame;
    }
    for (TSThread* t : inst.threads) {
        const TSShape::Sequence& q = *t->sequence;
        // A keyed state holds all three channels, so the rank is counted over the union of the
        // sets and not over this channel's own. With visibility on {0}, mesh frames on {2} and 5
        // keyframes, object 2 has rank 1 and starts at baseObjectState + 5.
        const TSIntegerSet u = unionOf(q.visibilitySet, q.meshFrameSet, q.materialFrameSet);
        const TSIntegerSet& own = channelSet(q, c);
        forMembers(u, e, [&](S32 n, S32 j) {
            if (n < a || beenSet.test(n) || !own.test(n))
                return;
            const U32 base = U32(q.baseObjectState + j * q.numKeyframes);
            auto& obj = inst.meshObjects[U32(n)];
            const TSShape::ObjectState& s1 = shape->objectStates[base + U32(t->keyNum1)];
            const TSShape::ObjectState& s2 = shape->objectStates[base + U32(t->keyNum2)];
            // Frame numbers cannot be mixed, so they come from the nearer key, the second one from
            // 0.5 on.
            const TSShape::ObjectState& pick = t->keyPos < 0.5f ? s1 : s2;
            if (c == Vis) {
                const F32 p = s1.visibility, v = s2.visibility;
                // A full jump between 0 and 1 switches at the halfway point instead of fading: at
                // keyPos 0.3 it still shows the first key. Smaller changes are mixed: 0.2 to 0.6
                // at 0.25 gives 0.3.
                obj.visibility = (p - v) * (p - v) > 0.99f ? pick.visibility : (1.0f - t->keyPos) * p + t->keyPos * v;
            } else if (c == MeshFrame) {
                obj.frame = pick.meshFrame;
            } else {
                obj.matFrame = pick.materialFrame;
            }
            beenSet.set(n);
        });
    }
}

void TSShapeInstance::animateVisibility(S32 ss) {
    animateObjectChannel(*this, ss, Vis);
}

void TSShapeInstance::animateFrame(S32 ss) {
    animateObjectChannel(*this, ss, MeshFrame);
}

void TSShapeInstance::animateMatFrame(S32 ss) {
    animateObjectChannel(*this, ss, MatFrame);
}

// Follows the same default-then-first-thread scheme, but decal states have a set to themselves, so
// the rank is counted over decalSet alone. The frame comes from the nearer key.
void TSShapeInstance::animateDecals(S32 ss) {
    if (decalObjects.empty())
        return;
    const S32 a = shape->subtreeFirstDecal[U32(ss)];
    const S32 e = a + shape->subtreeNumDecals[U32(ss)];
    TSIntegerSet beenSet;
    beenSet.setAll(S32(shape->decals.size()));
    for (TSThread* t : threads)
        beenSet.takeAway(t->sequence->decalSet);
    for (S32 i = a; i < e; ++i)
        if (beenSet.test(i))
            decalObjects[U32(i)].frame = shape->decalStates[U32(i)].frame;
    for (TSThread* t : threads) {
        const TSShape::Sequence& q = *t->sequence;
        forMembers(q.decalSet, e, [&](S32 n, S32 j) {
            if (n < a || beenSet.test(n))
                return;
            const S32 k = t->keyPos < 0.5f ? t->keyNum1 : t->keyNum2;
            decalObjects[U32(n)].frame = shape->decalStates[U32(q.baseDecalState + j * q.numKeyframes + k)].frame;
            beenSet.set(n);
        });
    }
}

void TSShapeInstance::animateIfls() {
    for (U32 m = 0; m < iflMaterialInstances.size(); ++m) {
        IflMaterialInstance& inst = iflMaterialInstances[m];
        // Stays 0 when no thread drives the material or it has no frames. Otherwise the first
        // thread whose sequence includes it decides.
        inst.frame = 0;
        for (TSThread* t : threads) {
            if (!t->sequence->iflSet.test(S32(m)))
                continue;
            const S32 n = inst.iflMaterial->frameCount, f0 = inst.iflMaterial->firstFrame;
            if (n <= 0)
                break;
            // The end times are cumulative, so the last one is the length of the whole cycle.
            const F32 total = shape->iflFrameEndTimes[U32(f0 + n - 1)];
            F32 time = t->pos * t->sequence->duration + t->sequence->exportStartTime;
            // Wraps the time into one cycle: 5 with a total of 2 becomes 1. A time equal to the
            // total is not wrapped and falls in the last frame.
            if (time > total && total > 0.0f)
                time -= total * F32(S32(time / total));
            S32 i = 0;
            // Finds the first frame that ends at or after the time: with ends 0.5, 1 and 2, time
            // 1.2 gives frame 2. The bound keeps i on the last frame.
            while (i < n - 1 && time > shape->iflFrameEndTimes[U32(f0 + i)])
                ++i;
            inst.frame = i;
            break;
        }
    }
    // The frames belong to the whole instance, so the bit is cleared for every subtree and the
    // others do not repeat the work.
    clearDirty(IflDirty);
}

// ---- node restrictions ----

void TSShapeInstance::setNodeAnimationState(S32 node, U32 flags) {
    // Hands-off takes precedence over callback, and either one replaces all other flags and turns
    // blending off. Reducing the flags before the comparison below lets a repeated request return
    // without marking anything dirty.
    if (flags & MaskNodeHandsOff)
        flags = MaskNodeHandsOff | MaskNodeBlend;
    else if (flags & MaskNodeCallback)
        flags = MaskNodeCallback | MaskNodeBlend;
    if (flags == getNodeAnimationState(node))
        return;
    setDirty(AllDirty);
    TSIntegerSet* masks[4] = {&rotationMaskedNodes, &posXMaskedNodes, &posYMaskedNodes, &posZMaskedNodes};
    // Mask bits add to those the node already has; a call with none of the four clears them all.
    // Bit i of the flags belongs to masks[i], so the order of that array matters.
    if (flags & 0x0F) {
        for (U32 i = 0; i < 4; ++i)
            if (flags & (1u << i))
                masks[i]->set(node);
    } else {
        for (TSIntegerSet* m : masks)
            m->clear(node);
    }
    auto put = [&](TSIntegerSet& s, U32 bit) { flags& bit ? s.set(node) : s.clear(node); };
    put(blendDisabledNodes, MaskNodeBlend);
    put(handControlledNodes, MaskNodeHandsOff);
    put(callbackControlledNodes, MaskNodeCallback);
}

// The flags are not stored: they are read back from the sets that the node pass uses, so the two
// cannot disagree.
U32 TSShapeInstance::getNodeAnimationState(S32 node) const {
    U32 f = 0;
    f |= rotationMaskedNodes.test(node) ? U32(MaskNodeRotation) : 0u;
    f |= posXMaskedNodes.test(node) ? U32(MaskNodePosX) : 0u;
    f |= posYMaskedNodes.test(node) ? U32(MaskNodePosY) : 0u;
    f |= posZMaskedNodes.test(node) ? U32(MaskNodePosZ) : 0u;
    f |= blendDisabledNodes.test(node) ? U32(MaskNodeBlend) : 0u;
    f |= handControlledNodes.test(node) ? U32(MaskNodeHandsOff) : 0u;
    f |= callbackControlledNodes.test(node) ? U32(MaskNodeCallback) : 0u;
    return f;
}

// ---- ground motion ----

namespace {

// G(y) x G(x)^-1: the ground motion of a thread from position x to position y.
MatrixF groundDelta(const TSThread* t, F32 x, F32 y) {
    // With plain translations of 2 at x and 7 at y the result is a move of 5.
    MatrixF gx, gy;
    t->getGround(x, &gx);
    t->getGround(y, &gy);
    gx.inverse();
    return gy * gx;
}

} // namespace

// Takes the first thread that has ground frames and is not in transition. groundThread is left as
// it was if there is none.
bool TSShapeInstance::initGround() {
    for (TSThread* t : threads) {
        if (!t->inTransition && t->sequence->numGroundFrames > 0) {
            groundThread = t;
            return true;
        }
    }
    return false;
}

// Turns the path covered since the last call into groundTransform, which stays the identity if no
// thread has ground motion. The path is split where the sequence wraps, because a delta straight
// from start to end would miss the whole cycles between.
void TSShapeInstance::animateGround() {
    groundTransform.identity();
    if (!groundThread && !initGround())
        return;
    TSThread* t = groundThread;
    // The newest step goes on the left, matching groundDelta(), so that steps compose in the order
    // they were travelled.
    auto step = [&](F32 x, F32 y) { groundTransform = groundDelta(t, x, y) * groundTransform; };
    if (t->pathLoop == 0) {
        step(t->pathStart, t->pathEnd);
    } else if (t->pathLoop > 0) {
        // With start 0.8, end 0.3 and two loops the steps are 0.8 to 1, one full cycle, and 0 to
        // 0.3. Entering and leaving account for one loop, hence the decrement before the test.
        step(t->pathStart, 1.0f);
        while (--t->pathLoop > 0)
            step(0.0f, 1.0f);
        step(0.0f, t->pathEnd);
    } else {
        // The same backwards: start 0.2, end 0.9 and loop -1 give 0.2 to 0, then 1 to 0.9.
        step(t->pathStart, 0.0f);
        while (++t->pathLoop < 0)
            step(1.0f, 0.0f);
        step(1.0f, t->pathEnd);
    }
    // Marks the path as used up, so another call before the thread moves yields no motion.
    t->pathLoop = 0;
    t->pathStart = t->pathEnd;
}

// start and end are times in the units of duration and become positions here: 0.5 and 1.5 with
// duration 2 give 0.25 and 0.75. A null mat means groundTransform. A thread in transition or
// without a positive duration gives the identity, which also avoids the division by 0.
void TSShapeInstance::deltaGround(TSThread* thread, F32 start, F32 end, MatrixF* mat) {
    if (!mat)
        mat = &groundTransform;
    mat->identity();
    if (thread->inTransition)
        return;
    const F32 d = thread->sequence->duration;
    if (d <= 0.0f)
        return;
    *mat = groundDelta(thread, start / d, end / d);
}

// As deltaGround(), but start and end are already positions, so the duration is not needed.
void TSShapeInstance::deltaGround1(TSThread* thread, F32 start, F32 end, MatrixF& mat) {
    mat.identity();
    if (thread->inTransition)
        return;
    mat = groundDelta(thread, start, end);
}

// Adds the motion to what the matrix already holds instead of resetting it, so the caller must
// start from the identity or an earlier result. A null mat means groundTransform.
void TSShapeInstance::addPath(TSThread* thread, F32 start, F32 end, MatrixF* mat) {
    if (!mat)
        mat = &groundTransform;
    *mat = groundDelta(thread, start, end) * *mat;
}
