/*
 * Plays sequences on a shape instance: threads hold a position from 0 to 1 in a sequence, and the
 * instance owns the threads and what they share. Time enters through advanceTime, is divided by
 * the duration and reaches advancePos, which moves the position, fires the triggers passed on the
 * way and selects keyframes. A transition blends from a captured pose to a new sequence, and the
 * instance keeps the node sets and start poses for its running transitions. Sequence changes
 * should go through the instance, which validates the index and refreshes that shared state around
 * the call.
 */
#include "ts/tsThread.h"

#include "console/console.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>

// Starts on sequence 0 without checking it, so addThread() confirms beforehand that the sequence
// exists and has keyframes.
TSThread::TSThread(TSShapeInstance* inst) : shapeInstance(inst) {
    assignSequence(0, 0.0f);
}

// Returns a sign, not a truth value, so the result must be compared with zero. Threads with blend
// sequences come after the others, and within a kind the higher priority comes first.
S32 TSThread::operator<(const TSThread& o) const {
    const bool blend = sequence->isBlend(), otherBlend = o.sequence->isBlend();
    if (blend != otherBlend)
        return blend ? 1 : -1;
    if (priority == o.priority)
        return 0;
    return priority > o.priority ? -1 : 1;
}

// Turns a position into two keyframes and the fraction between them. Output pointers may be null.
void TSThread::selectKeyframes(F32 p, const TSShape::Sequence* seq, S32* k1, S32* k2, F32* kpos) {
    const S32 n = seq->numKeyframes;
    S32 a = 0, b = 0;
    F32 f = 0.0f;
    if (n <= 0) {
        // refused by setSequence; nothing to select
    } else if (seq->isCyclic()) {
        // A cyclic sequence has n intervals, the last leading back to keyframe 0. With n = 10 and
        // p = 0.95, x is 9.5, giving keyframes 9 and 0 and fraction 0.5.
        const F32 x = p * F32(n);
        a = S32(x);
        a = std::clamp(a, 0, n - 1);
        f = x - F32(a);
        b = a == n - 1 ? 0 : a + 1;
    } else if (p == 1.0f) {
        a = b = n - 1;
    } else {
        // A sequence that does not cycle has n - 1 intervals. With n = 10 and p = 0.95, x is 8.55,
        // giving keyframes 8 and 9 and fraction 0.55.
        const F32 x = p * F32(n - 1);
        a = std::clamp(S32(x), 0, n - 1);
        f = x - F32(a);
        b = std::min(a + 1, n - 1);
    }
    if (k1)
        *k1 = a;
    if (k2)
        *k2 = b;
    if (kpos)
        *kpos = f;
}

void TSThread::assignSequence(S32 seq, F32 p) {
    sequence = &shapeInstance->shape->sequences[U32(seq)];
    priority = sequence->priority;
    makePath = sequence->makePath();
    pos = p;
    // In a cycle position 1 is the same moment as 0, so the position is held just below the end.
    if (sequence->isCyclic() && pos > 0.9999f)
        pos = 0.9999f;
    selectKeyframes(pos);
}

void TSThread::setSequence(S32 seq, F32 p) {
    shapeInstance->clearTransition(this);
    assignSequence(seq, p);
}

void TSThread::transitionToSequence(S32 seq, F32 p, F32 duration, bool continuePlay) {
    // If a transition is interrupted, the nodes of its earlier sequences are still part of the
    // pose being left, so the current sequence's nodes are added to the old sets rather than
    // replacing them.
    if (inTransition) {
        oldRotationNodes.overlap(sequence->rotationSet);
        oldTranslationNodes.overlap(sequence->translationSet);
        oldScaleNodes.overlap(sequence->scaleSet);
    } else {
        oldRotationNodes = sequence->rotationSet;
        oldTranslationNodes = sequence->translationSet;
        oldScaleNodes = sequence->scaleSet;
    }
    // Remembered so that a transition played backwards past its start can return to where it came
    // from.
    oldSequence = S32(sequence - shapeInstance->shape->sequences.data());
    oldPos = pos;
    transitionDuration = duration;
    transitionPos = 0.0f;
    // advancePos multiplies this by a delta that carries the sign of timeScale. The transition
    // therefore moves forward as long as timeScale keeps its sign, and runs back if the sign
    // flips.
    transitionDirection = timeScale > 0.0f ? 1.0f : -1.0f;
    // Factor on the target sequence's own movement during the transition: 1 lets it play, 0 holds
    // it at p.
    transitionTargetScale = continuePlay ? 1.0f : 0.0f;
    inTransition = true;
    assignSequence(seq, p);
}

F32 TSThread::getDuration() const {
    return inTransition ? transitionDuration : sequence->duration;
}

void TSThread::advanceTime(F32 seconds) {
    // A zero duration holds the position instead of dividing by it.
    const F32 d = getDuration();
    if (d > 0.0f)
        advancePos(timeScale * seconds / d);
}

void TSThread::advancePos(F32 delta) {
    // During a transition the node transforms change through the blend even if the sequence's own
    // flags do not include them.
    if (delta > 0.00001f || delta < -0.00001f)
        shapeInstance->setDirty(sequence->dirtyFlags | (inTransition ? U32(TSShapeInstance::TransformDirty) : 0u));
    if (inTransition) {
        transitionPos += transitionDirection * delta;
        // Leaving the range ends the transition. Past 1 the thread simply stays on the target
        // sequence; below 0 it goes back to the old sequence and position.
        if (transitionPos < 0.0f || transitionPos >= 1.0f) {
            const bool back = transitionPos < 0.0f;
            shapeInstance->clearTransition(this);
            if (back)
                shapeInstance->setSequence(this, oldSequence, oldPos);
        }
        const F32 d = sequence->duration;
        // delta was a fraction of the transition and is converted to a fraction of the sequence.
        // With a 0.5 s transition and a 2 s sequence, a step of 0.1 s arrives as 0.2 and becomes
        // 0.2 * 0.5 / 2 = 0.05.
        delta = d > 0.0f ? delta * transitionTargetScale * transitionDuration / d : 0.0f;
    }
    if (makePath) {
        pathStart = pos;
        pos += delta;
        if (!sequence->isCyclic()) {
            pos = std::clamp(pos, 0.0f, 1.0f);
            pathLoop = 0;
        } else {
            // Counts the wraps, with a sign for direction. From 0.9, a delta of 0.3 gives 1.2, so
            // one loop and position 0.2. From 0.1, a delta of -0.3 gives -0.2, which truncates to
            // 0, is lowered to -1 and leaves position 0.8.
            pathLoop = S32(pos);
            if (pos < 0.0f)
                pathLoop--;
            pos -= F32(pathLoop);
            if (pos < 0.0f)
                pos += 1.0f;
            if (pos >= 1.0f)
                pos -= 1.0f;
        }
        pathEnd = pos;
        animateTriggers();
    } else {
        pos += delta;
        if (!sequence->isCyclic()) {
            pos = std::clamp(pos, 0.0f, 1.0f);
        } else {
            pos -= F32(S32(pos));
            if (pos < 0.0f)
                pos += 1.0f;
            // Adding 1 to a tiny negative position can round to exactly 1, which must wrap to 0.
            if (pos >= 1.0f)
                pos -= 1.0f;
        }
    }
    selectKeyframes(pos);
}

void TSThread::animateTriggers() {
    if (!sequence->numTriggers)
        return;
    switch (pathLoop) {
    case 0:
        activateTriggers(pathStart, pathEnd);
        break;
    case 1:
        // A wrapped step is split at the seam, because activateTriggers handles one straight
        // stretch and takes its direction from the order of its arguments.
        activateTriggers(pathStart, 1.0f);
        activateTriggers(0.0f, pathEnd);
        break;
    case -1:
        activateTriggers(pathStart, 0.0f);
        activateTriggers(1.0f, pathEnd);
        break;
    default:
        // After several loops one full lap ending at pathEnd is enough: triggers just set or clear
        // bits, so the last lap decides the outcome.
        if (pathLoop > 1) {
            activateTriggers(pathEnd, 1.0f);
            activateTriggers(0.0f, pathEnd);
        } else {
            activateTriggers(pathEnd, 0.0f);
            activateTriggers(1.0f, pathEnd);
        }
    }
}

// Applies the triggers between a and b, running backwards if b is smaller. The triggers of a
// sequence must be sorted by position.
void TSThread::activateTriggers(F32 a, F32 b) {
    const auto& trig = shapeInstance->shape->triggers;
    const S32 first = sequence->firstTrigger;
    const S32 end = first + sequence->numTriggers;
    if (first < 0 || end > S32(trig.size()))
        return;
    S32 ia = end, ib = end;
    F32 prev = -1.0f;
    for (S32 i = first; i < end; ++i) {
        const F32 p = trig[U32(i)].pos;
        // ia and ib become the first trigger at or after a and b, or end if there is none. With
        // triggers at 0.2, 0.5 and 0.8, moving from 0.1 to 0.6 gives 0 and 2 and fires 0.2 and
        // 0.5. Moving back fires 0.5, then 0.2. The larger bound is excluded, so consecutive steps
        // do not fire a trigger twice.
        if (prev < a && a <= p)
            ia = i;
        if (prev < b && b <= p)
            ib = i;
        prev = p;
    }
    if (ia <= ib) {
        for (S32 i = ia; i < ib; ++i) {
            const U32 state = trig[U32(i)].state;
            shapeInstance->setTriggerStateBit(state & TSShape::Trigger::StateMask, (state & TSShape::Trigger::StateOn) != 0);
        }
    } else {
        for (S32 i = ia - 1; i >= ib; --i) {
            const U32 state = trig[U32(i)].state;
            bool on = (state & TSShape::Trigger::StateOn) != 0;
            if (state & TSShape::Trigger::InvertOnReverse)
                on = !on;
            shapeInstance->setTriggerStateBit(state & TSShape::Trigger::StateMask, on);
        }
    }
}

// Interpolates the ground transform at position p. The sequence needs at least one ground frame,
// because the frame at g + k is read unconditionally.
void TSThread::getGround(F32 p, MatrixF* out) const {
    const TSShape* shape = shapeInstance->shape;
    const S32 g = sequence->firstGroundFrame, m = sequence->numGroundFrames;
    // The factor just below 1 keeps k within the last frame at p = 1: with m = 4, f is 3.999996
    // and k is 3 rather than 4.
    const F32 f = 0.999999f * p * F32(m);
    const S32 k = S32(f);
    const F32 t = f - F32(k);
    QuatF q1(0, 0, 0, 1), q2;
    Point3F p1(0, 0, 0), p2;
    // Ground frames start after the beginning of the sequence, so the first interval runs from the
    // identity to frame g.
    if (k > 0) {
        shape->groundRotations[U32(g + k - 1)].getQuatF(&q1);
        p1 = shape->groundTranslations[U32(g + k - 1)];
    }
    shape->groundRotations[U32(g + k)].getQuatF(&q2);
    p2 = shape->groundTranslations[U32(g + k)];
    QuatF q;
    Point3F v;
    TSTransform::interpolate(q1, q2, t, &q);
    TSTransform::interpolate(p1, p2, t, &v);
    TSTransform::setMatrix(q, v, out);
}

// ---- the instance's side ----

TSThread* TSShapeInstance::addThread() {
    if (shape->sequences.empty())
        return nullptr;
    if (shape->sequences[0].numKeyframes <= 0) {
        Con::errorf("TSShapeInstance::addThread: sequence 0 has no keyframes");
        return nullptr;
    }
    TSThread* t = new TSThread(this);
    threads.push_back(t);
    setDirty(AllDirty);
    return t;
}

void TSShapeInstance::checkScaleCurrentlyAnimated() {
    scaleAnimated = false;
    for (TSThread* t : threads)
        if (t->sequence->animatesScale())
            scaleAnimated = true;
}

void TSShapeInstance::destroyThread(TSThread* thread) {
    if (!thread)
        return;
    // Must come before the delete: it takes the thread out of transitionThreads and rebuilds the
    // node sets from the remaining ones.
    clearTransition(thread);
    auto it = std::find(threads.begin(), threads.end(), thread);
    if (it != threads.end())
        threads.erase(it);
    if (groundThread == thread)
        groundThread = nullptr;
    delete thread;
    setDirty(AllDirty);
    checkScaleCurrentlyAnimated();
}

static bool sequenceUsable(const TSShape* shape, S32 seq) {
    if (seq < 0 || seq >= S32(shape->sequences.size())) {
        Con::errorf("TSShapeInstance: no sequence %d", seq);
        return false;
    }
    if (shape->sequences[U32(seq)].numKeyframes <= 0) {
        Con::errorf("TSShapeInstance: sequence %d has no keyframes", seq);
        return false;
    }
    return true;
}

void TSShapeInstance::sequenceChanged(TSThread* thread) {
    setDirty(AllDirty);
    groundThread = nullptr;
    const bool scales = thread->sequence->animatesScale();
    // Losing a scale sequence requires a look at the other threads, which may still animate scale.
    // Gaining one settles the answer at once.
    if (scaleAnimated && !scales)
        checkScaleCurrentlyAnimated();
    else if (!scaleAnimated && scales)
        scaleAnimated = true;
}

void TSShapeInstance::setSequence(TSThread* thread, S32 seq, F32 pos) {
    if (!thread || !sequenceUsable(shape, seq))
        return;
    // Runs before the sequence changes, so that the start pose updateTransitions() copies for
    // running transitions comes from the old state.
    if (!transitionThreads.empty())
        animateNodeSubtrees(true);
    thread->setSequence(seq, pos);
    sequenceChanged(thread);
    updateTransitions();
}

void TSShapeInstance::transitionToSequence(TSThread* thread, S32 seq, F32 pos, F32 duration, bool continuePlay) {
    if (!thread || !sequenceUsable(shape, seq))
        return;
    animateNodeSubtrees(true);
    thread->transitionToSequence(seq, pos, duration, continuePlay);
    sequenceChanged(thread);
    // The thread's old sets are filled by its own transitionToSequence above, so they can be
    // merged only now. Nodes of the old and the new sequence both take part in the blend.
    transitionRotNodes.overlap(thread->oldRotationNodes);
    transitionRotNodes.overlap(thread->sequence->rotationSet);
    transitionPosNodes.overlap(thread->oldTranslationNodes);
    transitionPosNodes.overlap(thread->sequence->translationSet);
    transitionScaleNodes.overlap(thread->oldScaleNodes);
    transitionScaleNodes.overlap(thread->sequence->scaleSet);
    if (std::find(transitionThreads.begin(), transitionThreads.end(), thread) == transitionThreads.end())
        transitionThreads.push_back(thread);
    updateTransitions();
}

// Takes the current pose as the new start pose for the nodes in transition and restarts the
// running transitions from it.
void TSShapeInstance::updateTransitions() {
    if (transitionThreads.empty())
        return;
    const U32 n = shape->nodes.size();
    transitionStartRotations.resize(n);
    transitionStartTranslations.resize(n);
    // The current-pose arrays are grown if needed but not shrunk here, so n may be smaller than
    // their size.
    smNodeCurrentRotations.resize(std::max<size_t>(smNodeCurrentRotations.size(), n));
    smNodeCurrentTranslations.resize(std::max<size_t>(smNodeCurrentTranslations.size(), n));
    for (S32 i = transitionRotNodes.start(); i < S32(n); transitionRotNodes.next(i))
        transitionStartRotations[U32(i)].set(smNodeCurrentRotations[U32(i)]);
    for (S32 i = transitionPosNodes.start(); i < S32(n); transitionPosNodes.next(i))
        transitionStartTranslations[U32(i)] = smNodeCurrentTranslations[U32(i)];
    if (animatesScale()) {
        if (animatesUniformScale()) {
            transitionStartUniformScales.resize(n);
            smNodeCurrentUniformScales.resize(std::max<size_t>(smNodeCurrentUniformScales.size(), n), 1.0f);
            for (S32 i = transitionScaleNodes.start(); i < S32(n); transitionScaleNodes.next(i))
                transitionStartUniformScales[U32(i)] = smNodeCurrentUniformScales[U32(i)];
        } else if (animatesAlignedScale()) {
            transitionStartScaleFactors.resize(n);
            smNodeCurrentAlignedScales.resize(std::max<size_t>(smNodeCurrentAlignedScales.size(), n),
                                              Point3F(1, 1, 1));
            for (S32 i = transitionScaleNodes.start(); i < S32(n); transitionScaleNodes.next(i))
                transitionStartScaleFactors[U32(i)] = smNodeCurrentAlignedScales[U32(i)];
        } else {
            transitionStartScaleFactors.resize(n);
            transitionStartScaleAxes.resize(n);
            if (smNodeCurrentArbitraryScales.size() < n) {
                TSScale id;
                id.identity();
                smNodeCurrentArbitraryScales.resize(n, id);
            }
            for (S32 i = transitionScaleNodes.start(); i < S32(n); transitionScaleNodes.next(i)) {
                transitionStartScaleFactors[U32(i)] = smNodeCurrentArbitraryScales[U32(i)].factors;
                transitionStartScaleAxes[U32(i)].set(smNodeCurrentArbitraryScales[U32(i)].axes);
            }
        }
    }
    for (TSThread* t : transitionThreads) {
        if (!t->inTransition)
            continue;
        // What remains becomes the whole transition: a duration of 1.0 at position 0.25 turns into
        // 0.75 at position 0, so the end time does not move.
        t->transitionDuration *= 1.0f - t->transitionPos;
        t->transitionPos = 0.0f;
    }
}

void TSShapeInstance::clearTransition(TSThread* thread) {
    if (!thread || !thread->inTransition)
        return;
    // If other transitions remain, updateTransitions() below captures a new start pose for them,
    // so the pose is evaluated while this thread still takes part.
    if (transitionThreads.size() > 1)
        animateNodeSubtrees(true);
    thread->inTransition = false;
    transitionThreads.erase(std::remove(transitionThreads.begin(), transitionThreads.end(), thread),
                            transitionThreads.end());
    // Threads may share nodes, so this thread's nodes cannot just be removed; the sets are rebuilt
    // from the remaining threads.
    transitionRotNodes.clearAll();
    transitionPosNodes.clearAll();
    transitionScaleNodes.clearAll();
    for (TSThread* t : transitionThreads) {
        transitionRotNodes.overlap(t->oldRotationNodes);
        transitionRotNodes.overlap(t->sequence->rotationSet);
        transitionPosNodes.overlap(t->oldTranslationNodes);
        transitionPosNodes.overlap(t->sequence->translationSet);
        transitionScaleNodes.overlap(t->oldScaleNodes);
        transitionScaleNodes.overlap(t->sequence->scaleSet);
    }
    setDirty(ThreadDirty);
    updateTransitions();
}

void TSShapeInstance::advanceTime(F32 seconds) {
    // Works on a copy of the list, so a change to threads during a step does not invalidate the
    // loop.
    for (TSThread* t : std::vector<TSThread*>(threads))
        t->advanceTime(seconds);
}

void TSShapeInstance::advanceTime(F32 seconds, TSThread* thread) {
    thread->advanceTime(seconds);
}

void TSShapeInstance::advancePos(F32 delta) {
    for (TSThread* t : std::vector<TSThread*>(threads))
        t->advancePos(delta);
}

// Moves by the difference instead of assigning, so triggers between the old and new position are
// applied as in normal play.
void TSShapeInstance::setPos(TSThread* thread, F32 pos) {
    thread->advancePos(pos - getPos(thread));
}

F32 TSShapeInstance::getPos(TSThread* thread) const {
    return thread->inTransition ? thread->transitionPos : thread->pos;
}

F32 TSShapeInstance::getDuration(TSThread* thread) const {
    return thread->getDuration();
}

F32 TSShapeInstance::getScaledDuration(TSThread* thread) const {
    // Uses the magnitude of timeScale: a duration of 2 at -0.5 gives 4. A stopped thread gives 0
    // rather than a division by zero.
    const F32 s = thread->timeScale < 0.0f ? -thread->timeScale : thread->timeScale;
    return s > 0.0f ? getDuration(thread) / s : 0.0f;
}

void TSShapeInstance::setTriggerState(U32 n, bool on) {
    // Triggers are numbered from 1 to 32 and map to bits 0 to 31. Other numbers would shift out of
    // range and are ignored.
    if (n < 1 || n > 32)
        return;
    setTriggerStateBit(1u << (n - 1), on);
}

void TSShapeInstance::setTriggerStateBit(U32 mask, bool on) {
    if (on)
        triggerStates |= mask;
    else
        triggerStates &= ~mask;
}

bool TSShapeInstance::getTriggerState(U32 n, bool clearIt) {
    if (n < 1 || n > 32)
        return false;
    const U32 bit = 1u << (n - 1);
    const bool on = (triggerStates & bit) != 0;
    // With clearIt a trigger is consumed by the read, so it reports on once per activation.
    if (clearIt)
        triggerStates &= ~bit;
    return on;
}
