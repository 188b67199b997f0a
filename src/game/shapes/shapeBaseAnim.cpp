// The four script animation threads and the four sound slots of a shape.
#include "game/shapes/shapeBase.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "platform/platformString.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"
#include "ts/tsThread.h"

// ---- threads ----

bool ShapeBase::setThreadSequence(U32 slot, S32 seq, bool reset) {
    if (slot >= MaxScriptThreads)
        return false;
    Thread& st = mScriptThread[slot];
    // The same sequence already playing counts as success and isn't restarted, even with reset
    // set. A paused or stopped one goes on and is put back to position 0.
    if (st.thread && st.sequence == seq && st.state == Thread::Play)
        return true;
    if (seq < 0 || seq >= S32(MaxSequenceIndex))
        return false;
    // Only sequences the shape has: indices come from scripts and the server.
    if (mShapeInstance && seq >= S32(mShapeInstance->getShape()->sequences.size()))
        return false;
    setMaskBits(ThreadMaskN << slot);
    st.sequence = seq;
    // Without reset the slot keeps its state, end flag and direction, and updateThread applies
    // them to the new sequence.
    if (reset) {
        st.state = Thread::Play;
        st.atEnd = false;
        st.forward = true;
    }
    if (mShapeInstance) {
        // The thread is made on first use and kept for the slot. Without a shape instance only the
        // fields are recorded.
        if (!st.thread)
            st.thread = mShapeInstance->addThread();
        mShapeInstance->setSequence(st.thread, seq, 0);
        // The old sequence's sound has to end before updateThread runs, because that call may
        // start the new one's.
        stopThreadSound(st);
        updateThread(st);
    }
    return true;
}

// Carries a slot's state, atEnd and forward over to the instance's thread through its time scale
// and position, and starts or stops the sound to match. It sets no mask bits; the script-facing
// setters do that before calling it.
void ShapeBase::updateThread(Thread& st) {
    if (!st.thread || !mShapeInstance)
        return;
    auto setPos = [&](F32 pos) {
        if (st.thread->inTransition)
            st.thread->transitionPos = pos;
        else
            mShapeInstance->setPos(st.thread, pos);
    };
    switch (st.state) {
    case Thread::Stop:
        mShapeInstance->setTimeScale(st.thread, 1);
        setPos(0);
        mShapeInstance->setTimeScale(st.thread, 0);
        stopThreadSound(st);
        break;
    // Pausing zeroes the time scale but leaves the position, so playThread can resume from there.
    case Thread::Pause:
        mShapeInstance->setTimeScale(st.thread, 0);
        stopThreadSound(st);
        break;
    case Thread::Play:
        // A finished sequence is held on its last frame: position 1 if it ran forward, 0 if
        // backward.
        if (st.atEnd) {
            mShapeInstance->setTimeScale(st.thread, 1);
            setPos(st.forward ? 1.0f : 0.0f);
            mShapeInstance->setTimeScale(st.thread, 0);
            stopThreadSound(st);
        } else {
            mShapeInstance->setTimeScale(st.thread, st.forward ? 1.0f : -1.0f);
            startSequenceSound(st);
        }
        break;
    default:
        break;
    }
}

// Fails for a slot with no sequence (-1) or one already playing. Direction and end flag are
// untouched, so a thread that has reached its end is held there by updateThread.
bool ShapeBase::playThread(U32 slot) {
    if (slot >= MaxScriptThreads)
        return false;
    Thread& st = mScriptThread[slot];
    if (st.sequence == -1 || st.state == Thread::Play)
        return false;
    setMaskBits(ThreadMaskN << slot);
    st.state = Thread::Play;
    updateThread(st);
    return true;
}

bool ShapeBase::stopThread(U32 slot) {
    if (slot >= MaxScriptThreads)
        return false;
    Thread& st = mScriptThread[slot];
    if (st.sequence == -1 || st.state == Thread::Stop)
        return false;
    setMaskBits(ThreadMaskN << slot);
    st.state = Thread::Stop;
    updateThread(st);
    return true;
}

bool ShapeBase::pauseThread(U32 slot) {
    if (slot >= MaxScriptThreads)
        return false;
    Thread& st = mScriptThread[slot];
    if (st.sequence == -1 || st.state == Thread::Pause)
        return false;
    setMaskBits(ThreadMaskN << slot);
    st.state = Thread::Pause;
    updateThread(st);
    return true;
}

bool ShapeBase::setThreadDir(U32 slot, bool forward) {
    if (slot >= MaxScriptThreads)
        return false;
    Thread& st = mScriptThread[slot];
    if (st.sequence == -1)
        return false;
    if (st.forward != forward) {
        setMaskBits(ThreadMaskN << slot);
        st.forward = forward;
        // Clearing the end flag lets a finished thread run back: a playing one held at 1.0 gets
        // time scale -1 and ends again at 0.
        st.atEnd = false;
        updateThread(st);
    }
    return true;
}

F32 ShapeBase::getThreadPos(U32 slot) const {
    if (slot >= MaxScriptThreads || !mScriptThread[slot].thread || !mShapeInstance)
        return 0;
    return mShapeInstance->getPos(mScriptThread[slot].thread);
}

void ShapeBase::advanceThreads(F32 dt) {
    if (!mShapeInstance)
        return;
    for (U32 i = 0; i < MaxScriptThreads; ++i) {
        Thread& st = mScriptThread[i];
        if (!st.thread)
            continue;
        const TSShape* shape = mShapeInstance->getShape();
        const bool cyclic = shape->sequences[U32(st.sequence)].isCyclic();
        // The test reads the position left by earlier calls, so a one-shot sequence that reaches
        // 1.0 in this advance is pinned and reported on the next call. The atEnd flag keeps that
        // to one report.
        if (!cyclic && !st.atEnd) {
            const F32 pos = mShapeInstance->getPos(st.thread);
            st.atEnd = st.forward ? pos >= 1.0f : pos <= 0.0f;
            if (st.atEnd) {
                updateThread(st);
                if (isServerObject() && mDataBlock) {
                    char slot[16];
                    dSprintf(slot, sizeof(slot), "%d", S32(i));
                    Con::executef(mDataBlock, 3, "onEndSequence", getIdString(), slot);
                    if (isDeleted() || !mShapeInstance || !st.thread)
                        return;
                }
            }
        }
        mShapeInstance->advanceTime(dt, st.thread);
    }
}

// ---- sounds ----

void ShapeBase::playAudio(U32 slot, AudioProfile* profile) {
    if (slot >= MaxSoundThreads || !profile)
        return;
    Sound& st = mSoundThread[slot];
    // Repeating the profile already playing does nothing. A different one replaces it, since
    // updateAudioState stops the old source first.
    if (st.play && st.profile == profile)
        return;
    setMaskBits(SoundMaskN << slot);
    st.play = true;
    st.profile = profile;
    st.profileId = profile->getId();
    updateAudioState(st);
}

void ShapeBase::stopAudio(U32 slot) {
    if (slot >= MaxSoundThreads)
        return;
    Sound& st = mSoundThread[slot];
    if (!st.play)
        return;
    st.play = false;
    setMaskBits(SoundMaskN << slot);
    updateAudioState(st);
}

void ShapeBase::updateAudioState(Sound& st) {
    if (st.sound) {
        alxStop(st.sound);
        st.sound = 0;
    }
    if (!st.play || (!st.profile && st.profileId == 0)) {
        st.play = false;
        return;
    }
    if (isGhost()) {
        AudioProfile* profile = nullptr;
        // A ghost finds the profile by id and plays it; if the lookup fails, the slot is switched
        // off.
        if (Sim::findObject(st.profileId, profile)) {
            st.profile = profile;
            st.sound = alxPlay(profile, &getTransform());
        } else
            st.play = false;
        return;
    }
    const Audio::Description* desc = st.profile ? st.profile->getDescription() : nullptr;
    // The server starts no source and only notes when the slot runs out. Looping sounds get 0,
    // which updateServerAudio takes as no limit.
    st.timeout = desc && desc->isLooping ? 0 : Sim::getCurrentTime() + sAudioTimeout;
}

void ShapeBase::updateServerAudio() {
    const U32 now = Sim::getCurrentTime();
    for (U32 i = 0; i < MaxSoundThreads; ++i) {
        Sound& st = mSoundThread[i];
        if (st.play && st.timeout && st.timeout < now) {
            // Expiry clears the slot's mask bit where stopAudio sets it, so running out isn't
            // flagged as a change. The comparison is strict: a timeout of 1500 is acted on from
            // 1501.
            clearMaskBits(SoundMaskN << i);
            st.play = false;
        }
    }
}

void ShapeBase::updateAudioPos() {
    for (Sound& st : mSoundThread)
        if (st.sound)
            alxSourceMatrixF(st.sound, &getTransform());
}
