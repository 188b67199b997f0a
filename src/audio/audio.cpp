/*
 * Plays sounds on a fixed pool of OpenAL sources, the voices, kept as parallel arrays that one
 * index ties together. alxCreateSource scores a sound, finds or takes over a voice and returns a
 * handle; alxPlay then starts the load, and the sound begins in a later pass of alxUpdate. Loops
 * and streams also have a record that outlives the voice, so a louder sound can take the voice and
 * the record can win one back. alxUpdate has to run regularly, since it ends voices, finishes
 * loads, feeds streams and brings culled sounds back. OpenALInit comes before any of this.
 */
#include "audio/audio.h"

#include "audio/audioDataBlock.h"
#include "audio/audioStreamSource.h"
#include "audio/kioal.h"
#include "console/console.h"
#include "platform/platformTime.h"
#include "sdk/os/os.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <vector>

// ---- gain mapping ----

const F32 Audio::logtab[128] = {
    0.000f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.010f, 0.011f, 0.012f, 0.013f, 0.014f, 0.015f, 0.016f,
    0.020f, 0.021f, 0.022f, 0.023f, 0.024f, 0.025f, 0.030f, 0.031f, 0.032f, 0.033f, 0.034f, 0.040f, 0.041f,
    0.042f, 0.043f, 0.044f, 0.050f, 0.051f, 0.052f, 0.053f, 0.054f, 0.060f, 0.061f, 0.062f, 0.063f, 0.064f,
    0.070f, 0.071f, 0.072f, 0.073f, 0.080f, 0.081f, 0.082f, 0.083f, 0.084f, 0.090f, 0.091f, 0.092f, 0.093f,
    0.094f, 0.100f, 0.101f, 0.102f, 0.103f, 0.110f, 0.111f, 0.112f, 0.113f, 0.120f, 0.121f, 0.122f, 0.123f,
    0.124f, 0.130f, 0.131f, 0.132f, 0.140f, 0.141f, 0.142f, 0.143f, 0.150f, 0.151f, 0.152f, 0.160f, 0.161f,
    0.162f, 0.170f, 0.171f, 0.172f, 0.180f, 0.181f, 0.190f, 0.191f, 0.192f, 0.200f, 0.201f, 0.210f, 0.211f,
    0.220f, 0.221f, 0.230f, 0.231f, 0.240f, 0.250f, 0.251f, 0.260f, 0.270f, 0.271f, 0.280f, 0.290f, 0.300f,
    0.301f, 0.310f, 0.320f, 0.330f, 0.340f, 0.350f, 0.360f, 0.370f, 0.380f, 0.390f, 0.400f, 0.410f, 0.430f,
    0.500f, 0.600f, 0.650f, 0.700f, 0.750f, 0.800f, 0.850f, 0.900f, 0.950f, 0.970f, 0.990f,
};

// Maps a linear volume to the gain handed to OpenAL by table lookup; both ends run from 0 to 1,
// and no logarithm is taken. 0.5 gives index 64 and so 0.123. Writing the first test as "not above
// zero" sends NaN to 0 as well, and the second keeps the index at 127 or below.
F32 Audio::linearToDB(F32 value) {
    if (!(value > 0.0f))
        return 0.0f;
    if (value >= 1.0f)
        return 1.0f;
    return logtab[U32(value * 128)];
}

// Inverse of linearToDB: a binary search for the last table entry that does not exceed the value,
// returned as its index over 128. 0.123 is found at the first probe, index 64, and gives 0.5. The
// search relies on logtab rising strictly, so the table must stay sorted if it is edited.
F32 Audio::DBToLinear(F32 value) {
    if (!(value > 0.0f))
        return 0.0f;
    if (value >= 1.0f)
        return 1.0f;
    U32 lo = 0, hi = 128, i = 64;
    for (;;) {
        if (logtab[i] == value)
            break;
        if (logtab[i] < value)
            lo = i;
        else
            hi = i;
        U32 next = lo + (hi - lo) / 2;
        // The midpoint stops moving once hi is lo + 1 and i is lo, which is how a value between
        // two entries ends the search. Index 128 is never read because the midpoint stays below
        // hi.
        if (next == i)
            break;
        i = next;
    }
    return F32(i) / 128.0f;
}

// Volume of each channel (Description::type), multiplied into gains and scores. After changing an
// entry, call alxUpdateTypeGain so that sounding voices take it over.
F32 Audio::mAudioTypeVolume[NUM_AUDIOTYPES];

// Readies an image for the free list. The buffer is purged too, so that an idle image does not
// hold on to a sample.
void LoopingImage::clear() {
    resetRecord();
    mBuffer.purge();
}

namespace {

// The voices: entry i of each of these arrays describes the same voice. Only entries below
// mNumSources have an OpenAL source. A voice is free exactly when its mHandle is 0; its source
// name stays in place for the next sound.
U32 mSource[MAX_AUDIOSOURCES];
U32 mHandle[MAX_AUDIOSOURCES];
Resource<AudioBuffer> mBuffer[MAX_AUDIOSOURCES];
// How much the voice matters now: volume times channel volume times distance falloff. cullSource
// takes the voice with the lowest score.
F32 mScore[MAX_AUDIOSOURCES];
// The linear volume the sound was given, before master and channel volume. Gains are recomputed
// from it, so it must not hold an already scaled value.
F32 mSourceVolume[MAX_AUDIOSOURCES];
S32 mType[MAX_AUDIOSOURCES];
// Set from alxPlay until alxAsyncUpdate has dealt with the load. While it is set the voice counts
// as playing and is not closed, although its source is still silent.
bool mAsyncPending[MAX_AUDIOSOURCES];
// Marks the voices alxUnpauseAll has to resume, which keeps sounds paused one by one through
// alxPause paused.
bool mPausedByAll[MAX_AUDIOSOURCES];
bool mLoadFailed[MAX_AUDIOSOURCES]; // the play request's load failed: the file cannot be played
AudioSampleEnvironment* mSampleEnvironment[MAX_AUDIOSOURCES];

F32 mMasterVolume = 1.0f;
// The number of sources OpenALInit managed to get; prepareContext asks for the same number again.
U32 mRequestSources = MAX_AUDIOSOURCES;
U32 mNumSources = 0;
U32 mLastHandle = 0;
void* mDevice = nullptr;
void* mContext = nullptr;
bool mEnvironmentEnabled = false;
bool mAllPaused = false; // between alxPauseAll and alxUnpauseAll

// mLoopingList holds each loop in use, with or without a voice, and the free list holds idle
// images for reuse. The other two point at images that are also in mLoopingList: inactive ones
// wait for alxPlay, culled ones are brought back by alxLoopingUpdate. An image must leave those
// two before it goes to the free list.
std::vector<LoopingImage*> mLoopingList, mLoopingFreeList, mLoopingInactiveList, mLoopingCulledList;
// mStreamingList owns the streams; alxStop deletes them. The inactive and culled lists only point
// at streams that are also in it.
std::vector<AudioStreamSource*> mStreamingList, mStreamingInactiveList, mStreamingCulledList;
// Scratch lists for the return passes, kept here so their storage is reused between updates.
std::vector<LoopingImage*> gLoopingWork;
std::vector<AudioStreamSource*> gStreamingWork;

// Compares handles without bits 31, 29 and 28, so a handle the caller kept still matches after
// such state flags have changed on the voice or the record.
bool sameHandle(U32 a, U32 b) {
    return (a & 0x4FFFFFFF) == (b & 0x4FFFFFFF);
}

// Fills the gap with the last element, so the order of the list is not kept. An item that is not
// in the list is ignored, which alxStop relies on.
template <class T> void removeFrom(std::vector<T*>& list, T* item) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == item) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
    }
}

template <class T> bool contains(const std::vector<T*>& list, T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Counts up and wraps around. The flag bits are stripped so that callers can OR in their own, and
// 0 is skipped because it means "no sound".
U32 getNewHandle() {
    mLastHandle = (mLastHandle + 1) & 0x4FFFFFFF;
    mLastHandle &= ~(AUDIOHANDLE_INACTIVE_BIT | AUDIOHANDLE_LOADING_BIT | AUDIOHANDLE_STREAMING_BIT);
    if (mLastHandle == 0)
        mLastHandle = 1;
    return mLastHandle;
}

// Index of the voice that carries this sound, or MAX_AUDIOSOURCES when it has none. Callers must
// test for that value before they index the arrays.
U32 findIndex(U32 handle) {
    if (handle == 0)
        return MAX_AUDIOSOURCES;
    for (U32 i = 0; i < mNumSources; ++i)
        if (mHandle[i] && sameHandle(mHandle[i], handle))
            return i;
    return MAX_AUDIOSOURCES;
}

// Finds the record of a loop whether or not it holds a voice. The looping bit in the handle is
// required, so it has to survive in the handle given to the caller.
LoopingImage* findLooping(U32 handle) {
    if (!(handle & AUDIOHANDLE_LOOPING_BIT))
        return nullptr;
    for (LoopingImage* l : mLoopingList)
        if (sameHandle(l->mHandle, handle))
            return l;
    return nullptr;
}

AudioStreamSource* findStream(U32 handle) {
    if (!(handle & AUDIOHANDLE_STREAMING_BIT))
        return nullptr;
    for (AudioStreamSource* s : mStreamingList)
        if (sameHandle(s->mHandle, handle))
            return s;
    return nullptr;
}

// Leaves *index alone when no voice is free; callers preset it to MAX_AUDIOSOURCES and test for
// that afterwards.
bool findFreeSource(U32* index) {
    for (U32 i = 0; i < mNumSources; ++i) {
        if (mHandle[i] == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}

LoopingImage* takeLoopingImage() {
    if (!mLoopingFreeList.empty()) {
        LoopingImage* l = mLoopingFreeList.back();
        mLoopingFreeList.pop_back();
        return l;
    }
    return new LoopingImage;
}

Point3F listenerPosition() {
    Point3F p(0, 0, 0);
    alGetListener3f(AL_POSITION, &p.x, &p.y, &p.z);
    return p;
}

// Points within 0.01 of each other on each axis count as the same place, since 0.01 squared is
// 0.0001.
F32 distanceBetween(const Point3F& a, const Point3F& b) {
    Point3F d(a.x - b.x, a.y - b.y, a.z - b.z);
    if (d.x * d.x <= 0.0001f && d.y * d.y <= 0.0001f && d.z * d.z <= 0.0001f)
        return 0.0f;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Linear falloff from 1 at referenceDistance to 0 at maxDistance: with 10 and 110, a sound 60 away
// gets 1 - 50 / 100 = 0.5. If both distances are equal one of the two tests returns first, so the
// division does not meet a zero.
F32 approximate3DVolume(const Audio::Description* desc, const Point3F& position) {
    F32 distance = distanceBetween(listenerPosition(), position);
    if (distance >= desc->maxDistance)
        return 0.0f;
    if (distance < desc->referenceDistance)
        return 1.0f;
    return 1.0f - (distance - desc->referenceDistance) / (desc->maxDistance - desc->referenceDistance);
}

// The gain for a voice: master, own and channel volume multiplied as linear values and mapped once
// at the end. Mapping the factors one by one would give another result, because the table is not
// linear.
F32 channelGain(F32 volume, S32 channel) {
    F32 v = mMasterVolume * volume * Audio::mAudioTypeVolume[channel];
    return Audio::linearToDB(v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v);
}

Point3F translationOf(const MatrixF* m) {
    return m->getPosition();
}

// Writes a description to a source without starting it. desc->type indexes the channel volumes, so
// it must already be in range. Streams pass setLooping as false, which leaves the source's looping
// flag untouched.
void sourceSetUp(U32 source, const Audio::Description* desc, const MatrixF* transform, bool setLooping) {
    alSourcef(source, AL_GAIN, Audio::linearToDB(mMasterVolume * desc->volume * Audio::mAudioTypeVolume[desc->type]));
    if (setLooping)
        alSourcei(source, AL_LOOPING, desc->isLooping);
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcei(source, AL_CONE_INNER_ANGLE, desc->coneInsideAngle);
    alSourcei(source, AL_CONE_OUTER_ANGLE, desc->coneOutsideAngle);
    alSourcef(source, AL_CONE_OUTER_GAIN, desc->coneOutsideVolume);
    alSourcei(source, AL_REMOTE_SPEAKER_0, desc->kiomote);
    if (transform) {
        alSourcei(source, AL_SOURCE_RELATIVE, 0);
        Point3F p = translationOf(transform);
        alSource3f(source, AL_POSITION, p.x, p.y, p.z);
        alSource3f(source, AL_DIRECTION, desc->coneVector.x, desc->coneVector.y, desc->coneVector.z);
    } else {
        // A sound without a transform sits one unit from the listener and moves with it. The
        // relative flag is also what alxUpdateMaxDistance and alxUpdateScores read to leave such a
        // voice out of the distance rules.
        alSourcei(source, AL_SOURCE_RELATIVE, 1);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 1.0f);
    }
    alSourcef(source, AL_REFERENCE_DISTANCE, desc->referenceDistance);
    alSourcef(source, AL_MAX_DISTANCE, desc->maxDistance);
}

// Despite its name this only sets the source up; startVoice starts it once the sample has been
// loaded.
void alxSourcePlay(U32 source, const Audio::Description* desc, const MatrixF* transform) {
    sourceSetUp(source, desc, transform, true);
}

// Rebuilds the source from the record when a loop gets a voice again, so position changes made
// while it had none take effect here.
void alxSourcePlay(U32 source, LoopingImage* image) {
    MatrixF m(true);
    m.setColumn(3, image->mPosition);
    sourceSetUp(source, &image->mDescription, image->mDescription.is3D ? &m : nullptr, true);
}

// False when the stream cannot be put on its voice.
bool alxSourcePlay(AudioStreamSource* stream) {
    // The stream's mSource must already name the voice's source, because the setup below writes to
    // it.
    bool ok = stream->initStream();
    if (stream->mDescription.is3D) {
        MatrixF m(true);
        m.setColumn(3, stream->mPosition);
        sourceSetUp(stream->mSource, &stream->mDescription, &m, false);
    } else {
        stream->mPosition = Point3F(0, 0, 1);
        sourceSetUp(stream->mSource, &stream->mDescription, nullptr, false);
    }
    return ok;
}

// Marks the voice free and drops its sample. It does not stop the source, so a caller whose source
// may still be sounding has to do that itself.
void releaseVoice(U32 i) {
    mHandle[i] = 0;
    mAsyncPending[i] = false;
    mPausedByAll[i] = false;
    mLoadFailed[i] = false;
    mSampleEnvironment[i] = nullptr;
    mBuffer[i].purge();
}

// A stream that loses its voice gives back the source's queue and forgets the source: the voice
// belongs to the next sound that takes it.
void streamLeavesVoice(AudioStreamSource* s) {
    // The queue is given back first, while the stream still knows its source; after mSource is
    // cleared there is nothing left to find it by.
    s->freeStream();
    s->mHandle |= AUDIOHANDLE_INACTIVE_BIT;
    s->mSource = 0;
}

// Starts a voice's source; while everything is paused it starts paused, resumed with the rest.
void startVoice(U32 i) {
    if (!mAllPaused) {
        alSourcePlay(mSource[i]);
        return;
    }
    BOOL level = OSDisableInterrupts(); // no audio frame between the start and the pause
    alSourcePlay(mSource[i]);
    alSourcePause(mSource[i]);
    OSRestoreInterrupts(level);
    mPausedByAll[i] = true;
}

// Returns a loop's image to the pool. The caller must have taken it off the inactive and culled
// lists, or those would keep pointing at an image that another sound may reuse.
void dropLooping(LoopingImage* l) {
    l->clear();
    mLoopingFreeList.push_back(l);
    removeFrom(mLoopingList, l);
}

// Scores a sound that has no voice, by the same falloff alxUpdateScores applies to voices, so that
// the two can be compared in cullSource. A type out of range is scored with channel 0.
F32 recordScore(const Audio::Description& d, const Point3F& position) {
    F32 score = d.volume;
    if (d.is3D) {
        F32 distance = distanceBetween(listenerPosition(), position);
        if (distance >= d.maxDistance)
            score = 0.0f;
        else if (distance > d.referenceDistance)
            score *= (d.maxDistance - distance) / (d.maxDistance - d.referenceDistance);
    }
    S32 t = d.type >= 0 && d.type < S32(NUM_AUDIOTYPES) ? d.type : 0;
    return score * Audio::mAudioTypeVolume[t];
}

template <class T> void sortByScore(std::vector<T*>& list) {
    std::sort(list.begin(), list.end(), [](const T* a, const T* b) { return a->mScore > b->mScore; });
}

// Picks the culled sounds worth a voice, best first: score above 0.1 and at least 500 ms since
// they lost theirs, which keeps two close scores from swapping a voice on each update. The
// unsigned difference holds across a timer wrap: culled at 0xFFFFFF00 and now 0x100 gives 512 ms.
// The copy also lets the caller change the culled list while it walks the result.
template <class T> void collectCandidates(const std::vector<T*>& culled, std::vector<T*>& work) {
    work.clear();
    U32 now = Platform::getRealMilliseconds();
    for (T* r : culled)
        if (r->mScore > 0.1f && U32(now - r->mCullTime) >= 500)
            work.push_back(r);
    sortByScore(work);
}

} // namespace

// ---- creation ----

U32 alxCreateSource(const Audio::Description* desc, const char* filename, const MatrixF* transform,
                    AudioSampleEnvironment* env) {
    if (!mContext || !desc || !filename || !filename[0])
        return NULL_AUDIOHANDLE;
    // This becomes the sound's score, not its gain: volume 0.8 at half falloff on a channel at 0.5
    // scores 0.2. The source itself gets the description's volume, and OpenAL applies the
    // distance.
    F32 volume = desc->volume;
    if (transform && desc->is3D)
        volume *= approximate3DVolume(desc, translationOf(transform));
    S32 channel = desc->type;
    if (channel < 0 || channel >= S32(NUM_AUDIOTYPES))
        return NULL_AUDIOHANDLE;
    // A one-shot that would be inaudible now is refused outright. Loops and streams pass this
    // test, since they may become audible later.
    bool oneShot = !desc->isLooping && !desc->isStreaming;
    if (oneShot && Audio::mAudioTypeVolume[channel] == 0.0f)
        return NULL_AUDIOHANDLE;
    volume *= Audio::mAudioTypeVolume[channel];
    if (oneShot && volume <= 0.05f)
        return NULL_AUDIOHANDLE;

    U32 index = MAX_AUDIOSOURCES;
    // A sound at 0.05 or below does not ask for a voice at all. When none is free the voice scores
    // are refreshed first, as cullSource compares against them and they may date from the last
    // update.
    if (volume > 0.05f && !findFreeSource(&index)) {
        alxUpdateScores(true);
        if (!cullSource(&index, volume))
            index = MAX_AUDIOSOURCES;
    }

    // Copies the description, so the record does not depend on the caller's. Without a transform
    // the position and direction keep what the record already held.
    auto fillRecord = [&](AudioSoundRecord* r, U32 handle) {
        r->mHandle = handle;
        r->mDescription = *desc;
        r->mScore = volume;
        r->mEnvironment = env;
        if (transform) {
            r->mPosition = translationOf(transform);
            r->mDirection = transform->getColumn3F(1);
        }
    };

    // A loop without a voice is still accepted: it gets a record on the inactive list, and alxPlay
    // moves it on to the culled list to compete for a voice. Streams and one-shots are refused
    // here.
    if (index == MAX_AUDIOSOURCES) {
        if (desc->isLooping && !desc->isStreaming) {
            Resource<AudioBuffer> buffer = AudioBuffer::find(filename);
            if (!buffer)
                return NULL_AUDIOHANDLE;
            LoopingImage* l = takeLoopingImage();
            fillRecord(l, getNewHandle() | AUDIOHANDLE_LOOPING_BIT | AUDIOHANDLE_INACTIVE_BIT);
            l->mBuffer = buffer;
            mLoopingList.push_back(l);
            mLoopingInactiveList.push_back(l);
            return l->mHandle & ~AUDIOHANDLE_INACTIVE_BIT;
        }
        return NULL_AUDIOHANDLE;
    }

    U32 i = index;
    alGetError();
    Resource<AudioBuffer> buffer;
    // Looked up before the handle is written, so that a missing sample leaves the voice free.
    if (!desc->isStreaming) {
        buffer = AudioBuffer::find(filename);
        if (!buffer)
            return NULL_AUDIOHANDLE;
    }
    // The voice is taken but not started until alxPlay. For a one-shot that call has to come
    // before the next alxUpdate, because alxCloseHandles frees a voice that is neither playing,
    // paused nor loading, and a one-shot has no record to fall back on.
    mHandle[i] = getNewHandle() | AUDIOHANDLE_INACTIVE_BIT;
    mType[i] = channel;
    if (!desc->isStreaming)
        mBuffer[i] = buffer;
    mScore[i] = volume;
    mSourceVolume[i] = desc->volume;
    mSampleEnvironment[i] = env;
    mAsyncPending[i] = false;
    mPausedByAll[i] = false;
    mLoadFailed[i] = false;
    if (!desc->isStreaming)
        alxSourcePlay(mSource[i], desc, desc->is3D ? transform : nullptr);
    // The record carries the same handle as the voice, flags included; findIndex and findLooping
    // then both lead from one handle to the same sound.
    if (desc->isLooping && !desc->isStreaming) {
        mHandle[i] |= AUDIOHANDLE_LOOPING_BIT;
        LoopingImage* l = takeLoopingImage();
        fillRecord(l, mHandle[i]);
        l->mBuffer = buffer;
        mLoopingList.push_back(l);
    }
    if (desc->isStreaming) {
        // The loading flag stops alxCloseHandles from taking the voice while the source has not
        // started yet; alxStreamingUpdate clears it once the source has left its initial state.
        mHandle[i] |= AUDIOHANDLE_STREAMING_BIT | AUDIOHANDLE_LOADING_BIT;
        AudioStreamSource* stream = AudioStreamSourceFactory::getNewInstance(filename);
        if (stream) {
            fillRecord(stream, mHandle[i]);
            stream->mSource = mSource[i];
            // A stream whose file cannot be opened would never sound: refuse it now.
            if (!alxSourcePlay(stream)) {
                stream->freeStream();
                delete stream;
                stream = nullptr;
            }
        }
        if (!stream) {
            releaseVoice(i);
            return NULL_AUDIOHANDLE;
        }
        mStreamingList.push_back(stream);
    }
    // The caller's handle loses the state flags but keeps the looping and streaming bits, without
    // which findLooping and findStream would not search for it.
    return mHandle[i] & ~(AUDIOHANDLE_INACTIVE_BIT | AUDIOHANDLE_LOADING_BIT);
}

U32 alxCreateSource(AudioDescription* datablock, const char* filename, const MatrixF* transform,
                    AudioSampleEnvironment* env) {
    if (!datablock)
        return NULL_AUDIOHANDLE;
    return alxCreateSource(datablock->getDescription(), filename, transform, env);
}

U32 alxCreateSource(const AudioProfile* profile, const MatrixF* transform) {
    if (!profile || !profile->getDescription())
        return NULL_AUDIOHANDLE;
    return alxCreateSource(profile->getDescription(), profile->mFilename, transform, profile->mSampleEnvironment);
}

// ---- starting, stopping, pausing ----

U32 alxPlay(U32 handle) {
    // Starts a created sound and returns its handle, or NULL_AUDIOHANDLE when there is nothing to
    // start. Nothing is heard yet: alxAsyncUpdate starts samples after loading, and
    // alxStreamingUpdate feeds streams. A loop without a voice returns its handle even if it wins
    // none now.
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES) {
        // Without the inactive flag the sound was already started, so a second alxPlay changes
        // nothing.
        if (!(mHandle[i] & AUDIOHANDLE_INACTIVE_BIT))
            return handle;
        // A stream keeps its loading flag until its source plays (the audio update clears it).
        U32 clear = AUDIOHANDLE_INACTIVE_BIT | ((mHandle[i] & AUDIOHANDLE_STREAMING_BIT) ? 0 : AUDIOHANDLE_LOADING_BIT);
        mHandle[i] &= ~clear;
        if (LoopingImage* l = findLooping(handle))
            l->mHandle &= ~clear;
        if (AudioStreamSource* s = findStream(handle))
            s->mHandle &= ~clear;
        // Streams have no mBuffer entry and pass this by; they get their data from updateBuffers.
        if (!mAsyncPending[i] && mBuffer[i]) {
            // A load the buffer refuses (one already under way, or a file inside an archive) is
            // completed by the audio update through the synchronous path, so the sound still plays.
            mBuffer[i]->beginAsyncLoad();
            mAsyncPending[i] = true;
        }
        return handle;
    }
    if (LoopingImage* l = findLooping(handle)) {
        // Moving the loop to the culled list makes it a candidate for alxLoopingUpdate, which is
        // tried at once instead of waiting for the next update.
        if (contains(mLoopingInactiveList, l)) {
            removeFrom(mLoopingInactiveList, l);
            mLoopingCulledList.push_back(l);
            alxLoopingUpdate();
            return handle;
        }
        if (contains(mLoopingCulledList, l)) {
            alxLoopingUpdate();
            return handle;
        }
    }
    return NULL_AUDIOHANDLE;
}

U32 alxPlay(const AudioProfile* profile, const MatrixF* transform, const Point3F*) {
    if (!profile)
        return NULL_AUDIOHANDLE;
    U32 handle = alxCreateSource(profile, transform);
    return handle ? alxPlay(handle) : NULL_AUDIOHANDLE;
}

// Ends a sound for good: the voice is freed, a loop's image goes back to the pool and a stream is
// deleted, so the handle must not be expected to work again. The three parts are independent,
// since a loop or stream may have no voice.
void alxStop(U32 handle) {
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES) {
        mAsyncPending[i] = false;
        alSourceStop(mSource[i]);
        // Detached before releaseVoice purges the sample, because OpenAL does not delete a buffer
        // that a source still holds.
        alSourcei(mSource[i], AL_BUFFER, 0);
        releaseVoice(i);
    }
    if (LoopingImage* l = findLooping(handle)) {
        // The flag also stands on a loop that has a voice but was not started. That one is on
        // neither waiting list, and the removal then simply finds nothing.
        if (l->mHandle & AUDIOHANDLE_INACTIVE_BIT) {
            if (contains(mLoopingInactiveList, l))
                removeFrom(mLoopingInactiveList, l);
            else
                removeFrom(mLoopingCulledList, l);
        }
        dropLooping(l);
    }
    if (AudioStreamSource* s = findStream(handle)) {
        if (s->mHandle & AUDIOHANDLE_INACTIVE_BIT) {
            if (contains(mStreamingInactiveList, s))
                removeFrom(mStreamingInactiveList, s);
            else
                removeFrom(mStreamingCulledList, s);
        }
        s->freeStream();
        removeFrom(mStreamingList, s);
        delete s;
    }
}

// Voices go first; the loops below then catch loops and streams that had none. Each alxStop takes
// its record off the list, which is what ends those loops.
void alxStopAll() {
    for (U32 i = mNumSources; i-- > 0;)
        if (mHandle[i])
            alxStop(mHandle[i]);
    while (!mLoopingList.empty())
        alxStop(mLoopingList.back()->mHandle);
    while (!mStreamingList.empty())
        alxStop(mStreamingList.back()->mHandle);
}

// Does not mark the voice in mPausedByAll, so a sound paused here stays paused through alxPauseAll
// and alxUnpauseAll.
void alxPause(U32 handle) {
    if (handle)
        alSourcePause(alxFindSource(handle));
}

void alxUnpause(U32 handle) {
    if (handle)
        alSourcePlay(alxFindSource(handle));
}

void alxPauseAll() {
    // From here on startVoice starts sounds paused and alxStreamingUpdate feeds no stream, until
    // alxUnpauseAll clears the flag.
    mAllPaused = true;
    for (U32 i = mNumSources; i-- > 0;) {
        if (!mHandle[i])
            continue;
        // Read before the pause, since afterwards a sound that was playing could not be told from
        // one already paused. A second alxPauseAll finds the voices paused and leaves the earlier
        // marks in place.
        int state = 0;
        alGetSourcei(mSource[i], AL_SOURCE_STATE, &state);
        alSourcePause(mSource[i]);
        if (state == AL_PLAYING)
            mPausedByAll[i] = true;
    }
}

void alxUnpauseAll() {
    mAllPaused = false;
    // Only what alxPauseAll paused (or what started during the pause): a sound that had ended must
    // not start again.
    for (U32 i = mNumSources; i-- > 0;) {
        if (mHandle[i] && mPausedByAll[i])
            alSourcePlay(mSource[i]);
        mPausedByAll[i] = false;
    }
}

// A sample still loading counts as playing. A loop or stream that has lost its voice does not,
// though its handle can still be valid.
bool alxIsPlaying(U32 handle) {
    U32 i = findIndex(handle);
    if (i == MAX_AUDIOSOURCES)
        return false;
    int state = 0;
    alGetSourcei(mSource[i], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING || mAsyncPending[i];
}

bool alxIsPaused(U32 handle) {
    U32 i = findIndex(handle);
    if (i == MAX_AUDIOSOURCES)
        return false;
    int state = 0;
    alGetSourcei(mSource[i], AL_SOURCE_STATE, &state);
    return state == AL_PAUSED;
}

// A voice that was created but not started is valid; a started one must be playing, paused or
// loading. Without a voice the handle lives on as long as its loop or stream record does.
bool alxIsValidHandle(U32 handle) {
    if (handle == 0)
        return false;
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES) {
        if (mHandle[i] & AUDIOHANDLE_INACTIVE_BIT)
            return true;
        int state = 0;
        alGetSourcei(mSource[i], AL_SOURCE_STATE, &state);
        return state == AL_PLAYING || state == AL_PAUSED || mAsyncPending[i];
    }
    if (handle & AUDIOHANDLE_LOOPING_BIT)
        return findLooping(handle) != nullptr;
    if (handle & AUDIOHANDLE_STREAMING_BIT)
        return findStream(handle) != nullptr;
    return false;
}

U32 alxFindSource(U32 handle) {
    U32 i = findIndex(handle);
    return i == MAX_AUDIOSOURCES ? 0xFFFFFFFF : mSource[i];
}

U32 alxFindIndex(U32 handle) {
    return findIndex(handle);
}

AudioStreamSource* alxFindAudioStreamSource(U32 handle) {
    return findStream(handle);
}

// ---- start and shutdown ----

bool Audio::OpenALInit() {
    // Makes a second call a restart instead of leaking the first device and context.
    OpenALShutdown();
    if (!OpenALDLLInit())
        return false;
    mDevice = alcOpenDevice(nullptr);
    if (!mDevice)
        return false;
    mContext = alcCreateContext(mDevice, nullptr);
    if (!mContext)
        return false;
    alcMakeContextCurrent(mContext);
    // Clears an older error, so that the loop below sees only what alGenSources reports.
    alGetError();
    mRequestSources = MAX_AUDIOSOURCES;
    // Asks for one source fewer after each refusal until the request succeeds. If 64 are refused
    // and 63 granted, the pool has 63 voices; at 0 the start is given up.
    for (;;) {
        alGenSources(mRequestSources, mSource);
        if (alGetError() == AL_NO_ERROR)
            break;
        if (--mRequestSources == 0) {
            OpenALShutdown();
            return false;
        }
    }
    mNumSources = mRequestSources;
    for (U32 i = 0; i < MAX_AUDIOSOURCES; ++i) {
        mHandle[i] = 0;
        mAsyncPending[i] = false;
        mPausedByAll[i] = false;
        mLoadFailed[i] = false;
    }
    mAllPaused = false;
    // Channel volumes set before the start are overwritten here and must be set again afterwards.
    for (F32& v : mAudioTypeVolume)
        v = 1.0f;
    alGetError();
    alEnable(0xD000);
    alDistanceModel(AL_INVERSE_DISTANCE);
    alListenerf(AL_GAIN_LINEAR, 1.0f);
    return true;
}

// Takes everything down in reverse order of the start: sounds, sources, context, device, library.
// Each step checks what exists, so it also works when nothing was opened, as on the first
// OpenALInit.
void Audio::OpenALShutdown() {
    // Stopping sounds calls OpenAL and so needs a context. It also moves the loop images to the
    // free list, which is deleted below.
    if (mContext) {
        alxStopAll();
    }
    for (LoopingImage* l : mLoopingList) {
        l->clear();
        delete l;
    }
    mLoopingList.clear();
    for (LoopingImage* l : mLoopingFreeList)
        delete l;
    mLoopingFreeList.clear();
    mLoopingInactiveList.clear();
    mLoopingCulledList.clear();
    // The samples are let go while the context still exists.
    for (U32 i = 0; i < MAX_AUDIOSOURCES; ++i)
        mBuffer[i].purge();
    if (mContext) {
        alDeleteSources(mNumSources, mSource);
        alcDestroyContext(mContext);
        mContext = nullptr;
    }
    if (mDevice) {
        alcCloseDevice(mDevice);
        mDevice = nullptr;
    }
    OpenALDLLShutdown();
}

// Creates the sources again after shutdownContext has dropped their names, and marks all voices
// free. It also has the samples of preloaded profiles make their OpenAL buffers now instead of at
// first play.
bool Audio::prepareContext() {
    mNumSources = mRequestSources;
    alGenSources(mRequestSources, mSource);
    for (U32 i = 0; i < MAX_AUDIOSOURCES; ++i)
        mHandle[i] = 0;
    if (SimGroup* group = Sim::getDataBlockGroup()) {
        for (SimObject* obj : *group) {
            // The group holds other datablocks as well; for those the cast gives null and they are
            // passed over.
            auto* profile = dynamic_cast<AudioProfile*>(obj);
            if (profile && profile->mPreload) {
                Resource<AudioBuffer> buffer = AudioBuffer::find(profile->mFilename);
                if (buffer)
                    buffer->getALBuffer();
            }
        }
    }
    return true;
}

// Forgets the source names without deleting the sources; prepareContext has to run before a voice
// is used again.
void Audio::shutdownContext() {
    for (U32& s : mSource)
        s = 0;
}

void Audio::errorCallback(char* message) {
    // The message goes in as an argument, so a percent sign in it is printed and not read as a
    // format.
    Con::errorf("%s", message);
}

// ---- state for tests and scripts ----

U32 Audio::numSources() {
    return mContext ? mNumSources : 0;
}
U32 Audio::voiceHandle(U32 index) {
    return index < MAX_AUDIOSOURCES ? mHandle[index] : 0;
}
U32 Audio::voiceSource(U32 index) {
    return index < MAX_AUDIOSOURCES ? mSource[index] : 0;
}
F32 Audio::voiceScore(U32 index) {
    return index < MAX_AUDIOSOURCES ? mScore[index] : 0.0f;
}
U32 Audio::loopingCount() {
    return U32(mLoopingList.size());
}
U32 Audio::loopingInactiveCount() {
    return U32(mLoopingInactiveList.size());
}
U32 Audio::loopingCulledCount() {
    return U32(mLoopingCulledList.size());
}
U32 Audio::loopingFreeCount() {
    return U32(mLoopingFreeList.size());
}
U32 Audio::streamingCount() {
    return U32(mStreamingList.size());
}
bool Audio::environmentEnabled() {
    return mEnvironmentEnabled;
}

// ---- parameters ----

namespace {

// Keeps a setting in the record, where it outlasts the voice. AL_GAIN arrives on the mapped scale
// and is stored linear, so 0.123 becomes volume 0.5; AL_GAIN_LINEAR is stored as it is. Other
// parameters are ignored, as is a null record, which lets callers pass a failed lookup straight
// in.
void recordSourcef(AudioSoundRecord* r, int param, float value) {
    if (!r)
        return;
    Audio::Description& d = r->mDescription;
    switch (param) {
    case AL_GAIN: d.volume = Audio::DBToLinear(value); break;
    case AL_GAIN_LINEAR: d.volume = value; break;
    case AL_PITCH: r->mPitch = value; break;
    case AL_REFERENCE_DISTANCE: d.referenceDistance = value; break;
    case AL_MAX_DISTANCE: d.maxDistance = value; break;
    default: break;
    }
}

void recordSourcefv(AudioSoundRecord* r, int param, const float* v) {
    if (r && param == AL_POSITION)
        r->mPosition.set(v[0], v[1], v[2]);
    else if (r && param == AL_DIRECTION)
        r->mDirection.set(v[0], v[1], v[2]);
}

void recordSourcei(AudioSoundRecord* r, int param, int value) {
    if (r && param == AL_CONE_INNER_ANGLE)
        r->mDescription.coneInsideAngle = value;
    else if (r && param == AL_CONE_OUTER_ANGLE)
        r->mDescription.coneOutsideAngle = value;
}

// Answers from the record in the same two scales recordSourcef accepts. Without a record, or for
// another parameter, *value is left as the caller set it.
void recordGetSourcef(const AudioSoundRecord* r, int param, float* value) {
    if (!r)
        return;
    const Audio::Description& d = r->mDescription;
    switch (param) {
    case AL_GAIN: *value = Audio::linearToDB(d.volume); break;
    case AL_GAIN_LINEAR: *value = d.volume; break;
    case AL_PITCH: *value = r->mPitch; break;
    case AL_REFERENCE_DISTANCE: *value = d.referenceDistance; break;
    case AL_MAX_DISTANCE: *value = d.maxDistance; break;
    default: break;
    }
}

void recordGetSourcefv(const AudioSoundRecord* r, int param, float* v) {
    const Point3F* p = !r ? nullptr : param == AL_POSITION ? &r->mPosition : param == AL_DIRECTION ? &r->mDirection : nullptr;
    if (p)
        v[0] = p->x, v[1] = p->y, v[2] = p->z;
}

void recordGetSource3f(const AudioSoundRecord* r, int param, float* x, float* y, float* z) {
    // Starts from the caller's values, so they come back unchanged when the record has no answer.
    float v[3] = {*x, *y, *z};
    recordGetSourcefv(r, param, v);
    *x = v[0], *y = v[1], *z = v[2];
}

void recordGetSourcei(const AudioSoundRecord* r, int param, int* value) {
    if (!r)
        return;
    if (param == AL_LOOPING)
        *value = 1;
    else if (param == AL_CONE_INNER_ANGLE)
        *value = r->mDescription.coneInsideAngle;
    else if (param == AL_CONE_OUTER_ANGLE)
        *value = r->mDescription.coneOutsideAngle;
}

// Keeps the volume as given and sends OpenAL the scaled gain. With the channel at 0.5, a volume of
// 0.5 is stored as 0.5, while the source gets the table entry for 0.25, which is 0.053.
void setVoiceVolume(U32 i, F32 volume) {
    mSourceVolume[i] = volume;
    alSourcef(mSource[i], AL_GAIN, channelGain(volume, mType[i]));
}

} // namespace

// Sets the voice and the record alike, so the value still counts after the sound has been culled
// and has come back. Gains go through setVoiceVolume, since writing them straight to the source
// would lose the channel volume and be overwritten by the next recomputation.
void alxSourcef(U32 handle, int param, float value) {
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES) {
        if (param == AL_GAIN)
            setVoiceVolume(i, Audio::DBToLinear(value));
        else if (param == AL_GAIN_LINEAR)
            setVoiceVolume(i, value);
        else
            alSourcef(mSource[i], param, value);
    }
    alxLoopSourcef(handle, param, value);
    alxStreamSourcef(handle, param, value);
}

void alxSourcefv(U32 handle, int param, const float* values) {
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES)
        alSourcefv(mSource[i], param, values);
    recordSourcefv(findLooping(handle), param, values);
    recordSourcefv(findStream(handle), param, values);
}

void alxSource3f(U32 handle, int param, float x, float y, float z) {
    float v[3] = {x, y, z};
    alxSourcefv(handle, param, v);
}

void alxSourcei(U32 handle, int param, int value) {
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES)
        alSourcei(mSource[i], param, value);
    alxLoopSourcei(handle, param, value);
    alxStreamSourcei(handle, param, value);
}

// Moves the record along with the voice; a culled sound is scored at the record's position, and
// that decides whether it returns.
void alxSourceMatrixF(U32 handle, const MatrixF* transform) {
    Point3F pos = transform->getPosition();
    Point3F dir = transform->getColumn3F(1);
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES) {
        alSource3f(mSource[i], AL_POSITION, pos.x, pos.y, pos.z);
        alSource3f(mSource[i], AL_DIRECTION, -dir.x, -dir.y, -dir.z);
    }
    for (AudioSoundRecord* r : {static_cast<AudioSoundRecord*>(findLooping(handle)),
                                static_cast<AudioSoundRecord*>(findStream(handle))})
        if (r)
            r->mPosition = pos, r->mDirection = dir;
}

// Gain is answered from mSourceVolume, because the source's own gain has master and channel volume
// mixed in and is set to 0 beyond the maximum distance. Without a voice the record answers.
void alxGetSourcef(U32 handle, int param, float* value) {
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES) {
        if (param == AL_GAIN)
            *value = Audio::linearToDB(mSourceVolume[i]);
        else if (param == AL_GAIN_LINEAR)
            *value = mSourceVolume[i];
        else
            alGetSourcef(mSource[i], param, value);
        return;
    }
    if (handle & AUDIOHANDLE_LOOPING_BIT) {
        alxLoopGetSourcef(handle, param, value);
        return;
    }
    alxStreamGetSourcef(handle, param, value);
}

void alxGetSourcefv(U32 handle, int param, float* values) {
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES) {
        alGetSourcefv(mSource[i], param, values);
        return;
    }
    if (handle & AUDIOHANDLE_LOOPING_BIT)
        recordGetSourcefv(findLooping(handle), param, values);
    else
        recordGetSourcefv(findStream(handle), param, values);
}

void alxGetSource3f(U32 handle, int param, float* x, float* y, float* z) {
    float v[3] = {*x, *y, *z};
    alxGetSourcefv(handle, param, v);
    *x = v[0], *y = v[1], *z = v[2];
}

void alxGetSourcei(U32 handle, int param, int* value) {
    U32 i = findIndex(handle);
    if (i != MAX_AUDIOSOURCES) {
        alGetSourcei(mSource[i], param, value);
        return;
    }
    if (handle & AUDIOHANDLE_LOOPING_BIT) {
        alxLoopGetSourcei(handle, param, value);
        return;
    }
    alxStreamGetSourcei(handle, param, value);
}

// The alxLoop and alxStream calls work on the record alone and leave a sounding voice as it is.
// They do nothing for a handle of the other kind.
void alxLoopSourcef(U32 handle, int param, float value) {
    recordSourcef(findLooping(handle), param, value);
}
void alxLoopSource3f(U32 handle, int param, float x, float y, float z) {
    float v[3] = {x, y, z};
    recordSourcefv(findLooping(handle), param, v);
}
void alxLoopSourcei(U32 handle, int param, int value) {
    recordSourcei(findLooping(handle), param, value);
}
void alxLoopGetSourcef(U32 handle, int param, float* value) {
    recordGetSourcef(findLooping(handle), param, value);
}
void alxLoopGetSource3f(U32 handle, int param, float* x, float* y, float* z) {
    recordGetSource3f(findLooping(handle), param, x, y, z);
}
void alxLoopGetSourcei(U32 handle, int param, int* value) {
    recordGetSourcei(findLooping(handle), param, value);
}
void alxStreamSourcef(U32 handle, int param, float value) {
    recordSourcef(findStream(handle), param, value);
}
void alxStreamSource3f(U32 handle, int param, float x, float y, float z) {
    float v[3] = {x, y, z};
    recordSourcefv(findStream(handle), param, v);
}
void alxStreamSourcei(U32 handle, int param, int value) {
    recordSourcei(findStream(handle), param, value);
}
void alxStreamGetSourcef(U32 handle, int param, float* value) {
    recordGetSourcef(findStream(handle), param, value);
}
void alxStreamGetSource3f(U32 handle, int param, float* x, float* y, float* z) {
    recordGetSource3f(findStream(handle), param, x, y, z);
}
void alxStreamGetSourcei(U32 handle, int param, int* value) {
    recordGetSourcei(findStream(handle), param, value);
}

// Takes a linear volume. A sound without a voice is not changed, and the result is false.
bool alxSetVolume(U32 handle, float volume) {
    U32 i = findIndex(handle);
    if (i == MAX_AUDIOSOURCES)
        return false;
    setVoiceVolume(i, volume);
    return true;
}

float alxGetVolume(U32 handle) {
    U32 i = findIndex(handle);
    return i == MAX_AUDIOSOURCES ? 0.0f : mSourceVolume[i];
}

// Applies a changed channel volume to the voices of that channel by recomputing each gain from the
// stored volume. Voices neither playing nor paused are passed over.
void alxUpdateTypeGain(U32 channel) {
    for (U32 i = 0; i < mNumSources; ++i) {
        if (!mHandle[i] || mType[i] != S32(channel))
            continue;
        int state = 0;
        alGetSourcei(mSource[i], AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING || state == AL_PAUSED)
            setVoiceVolume(i, mSourceVolume[i]);
    }
}

// ---- listener and environment ----

void alxListenerMatrixF(const MatrixF* transform) {
    Point3F p = transform->getPosition();
    alListener3f(AL_POSITION, p.x, p.y, p.z);
    // OpenAL wants the view direction followed by the up vector. The view is column 2 reversed, so
    // an identity matrix gives (0, 0, -1) and (0, 1, 0), OpenAL's default orientation.
    Point3F at = transform->getColumn3F(2), up = transform->getColumn3F(1);
    float v[6] = {-at.x, -at.y, -at.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, v);
}

void alxListenerf(int param, float value) {
    if (param == AL_GAIN_LINEAR)
        alListenerf(AL_GAIN, Audio::linearToDB(value));
    else
        alListenerf(param, value);
}

// Undoes the mapping of alxListenerf, in steps of 1/128 rounded down: 0.9 is sent as entry 115,
// which is 0.410, and reads back as 115 / 128, about 0.898.
void alxGetListenerf(int param, float* value) {
    if (param == AL_GAIN_LINEAR) {
        alGetListenerf(AL_GAIN, value);
        *value = Audio::DBToLinear(*value);
    } else {
        alGetListenerf(param, value);
    }
}

void alxGetListenerPoint3F(int param, Point3F* point) {
    alGetListener3f(param, &point->x, &point->y, &point->z);
}

void alxSetEnvironment(const AudioEnvironment*) {}
const AudioEnvironment* alxGetEnvironment() {
    return nullptr;
}
void alxEnableEnvironmental(bool enable) {
    mEnvironmentEnabled = enable;
}
void alxEnvironmenti(int, int) {}
void alxEnvironmentf(int, float) {}
void alxGetEnvironmenti(int, int*) {}
void alxGetEnvironmentf(int, float*) {}
void alxEnvironmentInit() {}
void alxEnvironmentDestroy() {}

// ---- stream time ----

float alxGetStreamPosition(U32 handle) {
    // A stream without a voice is still found and asked for its time; -1 means that there is no
    // such stream.
    AudioStreamSource* s = handle ? findStream(handle) : nullptr;
    return s ? s->getElapsedTime() : -1.0f;
}

float alxGetStreamDuration(U32 handle) {
    AudioStreamSource* s = handle ? findStream(handle) : nullptr;
    return s ? s->getTotalTime() : -1.0f;
}

bool alxSeekToStreamPosition(U32 handle, float seconds) {
    AudioStreamSource* s = handle ? findStream(handle) : nullptr;
    // A stream without a voice has no source to seek on.
    return s && !(s->mHandle & AUDIOHANDLE_INACTIVE_BIT) ? s->seekToTime(seconds) : false;
}

// ---- the audio update ----

void alxUpdateMaxDistance() {
    // Mutes voices beyond their maximum distance, since the inverse distance model chosen in
    // OpenALInit fades a sound but does not reach zero. Voices in range have their gain computed
    // afresh from mSourceVolume, so one that comes back into range is heard again.
    Point3F listener = listenerPosition();
    for (U32 i = 0; i < mNumSources; ++i) {
        if (!mHandle[i])
            continue;
        int relative = 0;
        alGetSourcei(mSource[i], AL_SOURCE_RELATIVE, &relative);
        // Relative voices move with the listener, so distance has no meaning for them.
        if (relative == 1)
            continue;
        float pos[3] = {0, 0, 0}, maxDistance = 0.0f;
        alGetSourcefv(mSource[i], AL_POSITION, pos);
        alGetSourcef(mSource[i], AL_MAX_DISTANCE, &maxDistance);
        Point3F d(pos[0] - listener.x, pos[1] - listener.y, pos[2] - listener.z);
        F32 distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (maxDistance - distance < 0.0f)
            alSourcef(mSource[i], AL_GAIN, 0.0f);
        else
            alSourcef(mSource[i], AL_GAIN, channelGain(mSourceVolume[i], mType[i]));
    }
}

// Frees the voices whose source has ended or was not started. A loop's record moves to a waiting
// list according to why it lost the voice; a stream that played out stays in mStreamingList
// without a voice until alxStop deletes it. One-shots end here, and their handles become invalid.
void alxCloseHandles() {
    for (U32 i = 0; i < mNumSources; ++i) {
        U32 h = mHandle[i];
        if (!h || (h & AUDIOHANDLE_LOADING_BIT))
            continue;
        int state = 0;
        alGetSourcei(mSource[i], AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING || state == AL_PAUSED || mAsyncPending[i])
            continue;
        if (LoopingImage* l = findLooping(h)) {
            if (!(h & AUDIOHANDLE_INACTIVE_BIT) && !(l->mHandle & AUDIOHANDLE_INACTIVE_BIT) && mLoadFailed[i]) {
                // Its file cannot be played: it waits for alxPlay instead of being loaded again and
                // again by the return pass.
                l->mHandle |= AUDIOHANDLE_INACTIVE_BIT;
                mLoopingInactiveList.push_back(l);
            } else if (!(h & AUDIOHANDLE_INACTIVE_BIT) && !(l->mHandle & AUDIOHANDLE_INACTIVE_BIT)) {
                // A loop that was started and has stopped goes among the culled ones, from where
                // alxLoopingUpdate can start it again.
                mLoopingCulledList.push_back(l);
                l->mHandle |= AUDIOHANDLE_INACTIVE_BIT;
            } else if (h & AUDIOHANDLE_INACTIVE_BIT) {
                // Created but never started: it waits for alxPlay instead of being stranded.
                l->mHandle |= AUDIOHANDLE_INACTIVE_BIT;
                if (!contains(mLoopingInactiveList, l))
                    mLoopingInactiveList.push_back(l);
            }
        }
        // A stream that played out owns its voice no more.
        if (AudioStreamSource* s = findStream(h))
            streamLeavesVoice(s);
        releaseVoice(i);
    }
}

// Refreshes the scores that culling compares. Voices are scored from the source's current position
// and distances: volume 0.8 with distances 10 and 110, heard from 60, gives 0.8 * 50 / 100 = 0.4.
// voicesOnly is for alxCreateSource, which needs just the voices before it culls.
void alxUpdateScores(bool voicesOnly) {
    Point3F listener = listenerPosition();
    for (U32 i = 0; i < mNumSources; ++i) {
        if (!mHandle[i]) {
            mScore[i] = 0.0f;
            continue;
        }
        F32 score = mSourceVolume[i] * Audio::mAudioTypeVolume[mType[i]];
        // Preset to relative, so the distance rule applies only when the source says that it is
        // positional.
        int relative = 1;
        alGetSourcei(mSource[i], AL_SOURCE_RELATIVE, &relative);
        if (relative == 0) {
            float pos[3] = {0, 0, 0}, ref = 0.0f, max = 1.0f;
            alGetSourcefv(mSource[i], AL_POSITION, pos);
            alGetSourcef(mSource[i], AL_REFERENCE_DISTANCE, &ref);
            alGetSourcef(mSource[i], AL_MAX_DISTANCE, &max);
            F32 distance = distanceBetween(listener, Point3F(pos[0], pos[1], pos[2]));
            if (distance >= max)
                score = 0.0f;
            else if (distance > ref)
                score *= (max - distance) / (max - ref);
        }
        mScore[i] = score;
    }
    if (voicesOnly)
        return;
    U32 now = Platform::getRealMilliseconds();
    // Records are scored again only once the 500 ms wait of collectCandidates is over; before that
    // they could not return anyway.
    for (LoopingImage* l : mLoopingList)
        if ((l->mHandle & AUDIOHANDLE_INACTIVE_BIT) && U32(now - l->mCullTime) >= 500)
            l->mScore = recordScore(l->mDescription, l->mPosition);
    for (AudioStreamSource* s : mStreamingList)
        if ((s->mHandle & AUDIOHANDLE_INACTIVE_BIT) && U32(now - s->mCullTime) >= 500)
            s->mScore = recordScore(s->mDescription, s->mPosition);
}

// Finishes the loads alxPlay began and starts their voices. A load still running is left for the
// next update, so this does not wait for it.
void alxAsyncUpdate() {
    for (U32 i = 0; i < mNumSources; ++i) {
        if (!mAsyncPending[i])
            continue;
        // The sample has gone since the load was asked for, so there is nothing left to start.
        if (!mBuffer[i]) {
            mAsyncPending[i] = false;
            continue;
        }
        if (!mBuffer[i]->isAsyncLoadFinished())
            continue;
        U32 buffer = mBuffer[i]->endAsyncLoad() ? mBuffer[i]->getALBuffer() : 0;
        if (buffer) {
            // The sample must be on the source before startVoice plays it.
            alSourcei(mSource[i], AL_BUFFER, int(buffer));
            startVoice(i);
        } else {
            // The voice is not freed here. The next alxCloseHandles finds it silent and uses this
            // mark to park a loop on the inactive list.
            mLoadFailed[i] = true;
        }
        mAsyncPending[i] = false;
    }
}

// One pass of the audio system, in an order that matters: ended voices are closed first, so that
// returning sounds find them free, and the scores are refreshed before the two return passes cull
// by them.
void alxUpdate() {
    alxUpdateMaxDistance();
    alxCloseHandles();
    alxUpdateScores(false);
    alxAsyncUpdate();
    alxLoopingUpdate();
    alxStreamingUpdate();
}

// ---- culling and the return of culled sounds ----

bool cullSource(U32* index, float volume) {
    // Takes a voice from the sound with the lowest score, provided that is strictly below volume;
    // with scores 0.3, 0.1 and 0.2 and volume 0.25 it picks index 1. Equal scores do not displace
    // each other. Callers look for a free voice first and need current scores. On false, *index is
    // unchanged and nothing was stopped.
    alGetError();
    U32 victim = MAX_AUDIOSOURCES;
    F32 bound = volume;
    for (U32 i = 0; i < mNumSources; ++i) {
        if (mScore[i] < bound) {
            bound = mScore[i];
            victim = i;
        }
    }
    if (victim == MAX_AUDIOSOURCES)
        return false;
    // Copied because releaseVoice clears the entry, while the record has yet to be found and
    // sorted into a list.
    U32 h = mHandle[victim];
    if (LoopingImage* l = findLooping(h)) {
        // A loop that was not started must not begin by itself, so it waits for alxPlay. A started
        // one goes to the culled list with the time, which begins its 500 ms wait.
        if (h & AUDIOHANDLE_INACTIVE_BIT) {
            if (!contains(mLoopingInactiveList, l))
                mLoopingInactiveList.push_back(l);
        } else {
            l->mHandle |= AUDIOHANDLE_INACTIVE_BIT;
            l->mCullTime = Platform::getRealMilliseconds();
            mLoopingCulledList.push_back(l);
        }
    }
    if (AudioStreamSource* s = findStream(h)) {
        if (h & AUDIOHANDLE_INACTIVE_BIT) {
            mStreamingInactiveList.push_back(s);
        } else {
            s->mCullTime = Platform::getRealMilliseconds();
            mStreamingCulledList.push_back(s);
        }
        streamLeavesVoice(s);
    }
    alSourceStop(mSource[victim]);
    releaseVoice(victim);
    *index = victim;
    return true;
}

// Gives culled loops a voice again, best score first. Also called from alxPlay for a loop that has
// none.
void alxLoopingUpdate() {
    if (mLoopingCulledList.empty())
        return;
    collectCandidates(mLoopingCulledList, gLoopingWork);
    for (LoopingImage* l : gLoopingWork) {
        U32 i = MAX_AUDIOSOURCES;
        if (!findFreeSource(&i)) {
            // The candidates are sorted, so when this one beats no voice the rest cannot either
            // and the pass ends.
            if (!cullSource(&i, l->mScore))
                return;
            if (!l->mBuffer) {
                // Off the culled list before dropLooping, which puts the image in the pool.
                removeFrom(mLoopingCulledList, l);
                dropLooping(l);
                continue;
            }
        }
        removeFrom(mLoopingCulledList, l);
        // The handle still has the inactive flag from the time without a voice. alxPlay below
        // needs it, as it would otherwise take the loop for started and return without loading.
        mHandle[i] = l->mHandle;
        mBuffer[i] = l->mBuffer;
        mScore[i] = l->mScore;
        mSourceVolume[i] = l->mDescription.volume;
        mType[i] = l->mDescription.type;
        mSampleEnvironment[i] = l->mEnvironment;
        mAsyncPending[i] = false;
        mPausedByAll[i] = false;
        mLoadFailed[i] = false;
        alGetError();
        alxSourcePlay(mSource[i], l);
        // The loop now has a voice, so alxPlay takes its first branch and does not call back into
        // this function while gLoopingWork is being walked.
        alxPlay(mHandle[i]);
    }
}

void alxStreamingUpdate() {
    // A stream starts its own source when fed: while everything is paused none is fed (a paused
    // source needs nothing), so none starts.
    for (U32 i = 0; i < mNumSources && !mAllPaused; ++i) {
        AudioStreamSource* s = mHandle[i] ? findStream(mHandle[i]) : nullptr;
        if (!s || (s->mHandle & AUDIOHANDLE_INACTIVE_BIT))
            continue;
        s->updateBuffers();
        // Its voice is kept for it until the stream has started its source.
        int state = 0;
        alGetSourcei(mSource[i], AL_SOURCE_STATE, &state);
        // The source has started, so the loading flag goes from both voice and record; from now on
        // alxCloseHandles may free the voice when the stream ends.
        if ((mHandle[i] & AUDIOHANDLE_LOADING_BIT) && state != AL_INITIAL) {
            mHandle[i] &= ~AUDIOHANDLE_LOADING_BIT;
            s->mHandle &= ~AUDIOHANDLE_LOADING_BIT;
        }
    }
    // Streams whose voice has gone (culled, or freed after they played out) are fed no more.
    if (mStreamingCulledList.empty())
        return;
    // The same return as for loops: best score first, ending at the first stream that finds no
    // voice and beats none.
    collectCandidates(mStreamingCulledList, gStreamingWork);
    for (AudioStreamSource* s : gStreamingWork) {
        U32 i = MAX_AUDIOSOURCES;
        if (!findFreeSource(&i) && !cullSource(&i, s->mScore))
            return;
        // The freed voice takes the stream just as a free one does.
        removeFrom(mStreamingCulledList, s);
        // Set before alxSourcePlay, which opens the stream and sets up the source named here.
        s->mSource = mSource[i];
        alxSourcePlay(s);
        // The loading flag protects the voice until the stream has been fed and started, as after
        // creation. The inactive flag is still in the handle and lets alxPlay go on to clear it.
        mHandle[i] = s->mHandle | AUDIOHANDLE_LOADING_BIT;
        s->mHandle = mHandle[i];
        mScore[i] = s->mScore;
        mSourceVolume[i] = s->mDescription.volume;
        mType[i] = s->mDescription.type;
        mSampleEnvironment[i] = s->mEnvironment;
        mAsyncPending[i] = false;
        mPausedByAll[i] = false;
        mLoadFailed[i] = false;
        alGetError();
        alxPlay(mHandle[i]);
    }
}
