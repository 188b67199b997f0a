/*
 * Places a sound in the world: the server holds and checks its settings, and the client's ghost
 * plays it. packData sends the fields marked in mDirtyFields, unpackData stores them and marks the
 * same bits, and update() uses those bits to choose between retuning the running source and
 * building a new one. The first unpack leaves that call to onAdd. Loops with a gap or a limited
 * count are played one source at a time, with a simulation event leading to each restart. The bit
 * order of packData and unpackData must stay the same.
 */
#include "game/mission/audioEmitter.h"

#include "audio/audio.h"
#include "audio/audioBuffer.h"
#include "audio/audioDataBlock.h"
#include "audio/kioal.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/mission/ambientAudioManager.h"
#include "math/mRandom.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simEvent.h"

IMPLEMENT_NET_CLASS_RECORD(AudioEmitter, 1, AbstractClassRep::NetTypeObject, 0);

// Serves as the starting value of each new emitter and as the yardstick packData compares with on
// the first update. Server and client must hold the same values, because a field equal to its
// default is not sent.
Audio::Description AudioEmitter::smDefaultDescription;

namespace {

// Restart gaps come from the emitters' own generator.
MRandomLCG gEmitterRandom(S32(0xDEADBEEF));

class AudioEmitterLoopEvent : public SimEvent {
public:
    // The cast holds because these events are posted only by emitters, with themselves as the
    // target.
    void process(SimObject* object) override { static_cast<AudioEmitter*>(object)->processLoopEvent(); }
};

// What the inspector's apply step compares against.
struct Snapshot {
    Point3F position;
    AudioProfile* profile = nullptr;
    AudioDescription* description = nullptr;
    const char* filename = nullptr;
    bool useProfileDescription = false;
    Audio::Description desc;
    bool outsideAmbient = true;
} gSaved;

// Id 0 stands for no object, and an object of another type gives null as well.
template <class T> T* resolve(S32 id) {
    return id ? dynamic_cast<T*>(Sim::findObject(U32(id))) : nullptr;
}

F32 clampF(F32 v, F32 lo, F32 hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

S32 clampS(S32 v, S32 lo, S32 hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

void AudioEmitter::registerClasses() {
    // Lets the function be called repeatedly while the class is registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&AudioEmitter::dynClassRep);
}

void AudioEmitter::initPersistFields() {
    Parent::initPersistFields();
    // Fills the shared defaults, so this has to run before the first emitter is constructed and
    // copies them.
    Audio::Description& d = smDefaultDescription;
    d = Audio::Description();
    d.volume = 1.0f;
    d.isLooping = true;
    d.isStreaming = false;
    d.is3D = true;
    d.referenceDistance = 1.0f;
    d.maxDistance = 100.0f;
    d.coneInsideAngle = 360;
    d.coneOutsideAngle = 360;
    d.coneOutsideVolume = 1.0f;
    d.coneVector.set(0, 0, 1);
    d.environmentLevel = 0.0f;
    // -1 means loop without end; a positive count is used up by processLoopEvent.
    d.loopCount = -1;
    d.minLoopGap = 0;
    d.maxLoopGap = 0;
    d.type = 0;
    d.kiomote = false;

    typedef AudioEmitter E;
    addGroup("Profile");
    // The fields are bound to member offsets, so values written through them get no range check
    // here. validate() does that when the server object is added.
    addField("profile", TypeAudioProfilePtr, FIELD_OFFSET(mAudioProfile, E));
    addField("useProfileDescription", TypeBool, FIELD_OFFSET(mUseProfileDescription, E));
    endGroup("Profile");
    addGroup("Media");
    addField("description", TypeAudioDescriptionPtr, FIELD_OFFSET(mAudioDescription, E));
    addField("fileName", TypeFilename, FIELD_OFFSET(mFilename, E));
    addField("type", TypeS32, FIELD_OFFSET(mDescription.type, E));
    endGroup("Media");
    addGroup("Sound");
    addField("volume", TypeF32, FIELD_OFFSET(mDescription.volume, E));
    addField("outsideAmbient", TypeBool, FIELD_OFFSET(mOutsideAmbient, E));
    addField("ReferenceDistance", TypeF32, FIELD_OFFSET(mDescription.referenceDistance, E));
    addField("maxDistance", TypeF32, FIELD_OFFSET(mDescription.maxDistance, E));
    endGroup("Sound");
    addGroup("Looping");
    addField("isLooping", TypeBool, FIELD_OFFSET(mDescription.isLooping, E));
    addField("loopCount", TypeS32, FIELD_OFFSET(mDescription.loopCount, E));
    addField("minLoopGap", TypeS32, FIELD_OFFSET(mDescription.minLoopGap, E));
    addField("maxLoopGap", TypeS32, FIELD_OFFSET(mDescription.maxLoopGap, E));
    endGroup("Looping");
    addGroup("Advanced");
    addField("enableVisualFeedback", TypeBool, FIELD_OFFSET(mEnableVisualFeedback, E));
    addField("is3D", TypeBool, FIELD_OFFSET(mDescription.is3D, E));
    addField("coneInsideAngle", TypeS32, FIELD_OFFSET(mDescription.coneInsideAngle, E));
    addField("coneOutsideAngle", TypeS32, FIELD_OFFSET(mDescription.coneOutsideAngle, E));
    addField("coneOutsideVolume", TypeF32, FIELD_OFFSET(mDescription.coneOutsideVolume, E));
    addField("coneVector", TypePoint3F, FIELD_OFFSET(mDescription.coneVector, E));
    endGroup("Advanced");
}

// mLoopCount is the number of restarts still due, while mDescription.loopCount stays as
// configured.
AudioEmitter::AudioEmitter() : mDescription(smDefaultDescription), mLoopCount(smDefaultDescription.loopCount) {
    mTypeMask |= MarkerObjectType;
    // ScopeAlways has the emitter ghosted to clients whatever their distance from it.
    mNetFlags |= Ghostable | ScopeAlways;
}

AudioEmitter::~AudioEmitter() = default;

// Looks for the description in use: the profile's, then the description object's, then the
// emitter's own. AmbientAudioManager multiplies this value by the outside scale. A profile without
// a description counts as silent.
F32 AudioEmitter::getVolume() const {
    if (mUseProfileDescription && mAudioProfile) {
        const Audio::Description* d = mAudioProfile->getDescription();
        return d ? d->volume : 0.0f;
    }
    if (mAudioDescription)
        return mAudioDescription->getDescription()->volume;
    return mDescription.volume;
}

// ---- life cycle ----

void AudioEmitter::validate() {
    // Only the emitter's own description is corrected; a profile or description object is left as
    // it is.
    Audio::Description& d = mDescription;
    d.volume = clampF(d.volume, 0.0f, 1.0f);
    if (d.loopCount < -1)
        d.loopCount = -1;
    // The larger gap wins: a minimum of 500 with a maximum of 200 gives 500 for both. This must
    // come before the minimum is raised to 0, as it compares the values as entered.
    d.maxLoopGap = d.minLoopGap > d.maxLoopGap ? d.minLoopGap : d.maxLoopGap;
    d.minLoopGap = d.minLoopGap > 0 ? d.minLoopGap : 0;
    if (d.is3D) {
        if (d.referenceDistance < 0.0f)
            d.referenceDistance = 0.0f;
        // Keeps the maximum above the reference distance: reference 5 and maximum 3 give a maximum
        // of 5.01. The negated test also catches a maximum that is not a number.
        if (!(d.maxDistance > d.referenceDistance))
            d.maxDistance = d.referenceDistance + 0.01f;
        d.coneInsideAngle = clampS(d.coneInsideAngle, 0, 360);
        // The outer cone may not be narrower than the inner one: inside 90 and outside 45 give 90
        // for both. The inner angle must therefore be clamped first.
        const S32 outside = d.coneOutsideAngle < 360 ? d.coneOutsideAngle : 360;
        d.coneOutsideAngle = outside > d.coneInsideAngle ? outside : d.coneInsideAngle;
        d.coneOutsideVolume = clampF(d.coneOutsideVolume, 0.0f, 1.0f);
        d.coneVector.normalize();
    }
}

bool AudioEmitter::onAdd() {
    if (!Parent::onAdd())
        return false;
    if (isServerObject()) {
        validate();
    } else {
        // The ghost's fields were unpacked before this call, so the source can be built now. A
        // failure is only logged, and the emitter still joins the scene and the manager.
        if (!update())
            Con::errorf("AudioEmitter::onAdd: client failed initial update!");
        // Comes after update() so that the new source, if there is one, gets the outside scale at
        // once.
        gAmbientAudioManager.addEmitter(this);
    }
    const Point3F& s = getScale();
    // The scale gives half the box's size: a scale of 1, 1, 1 makes a box 2 units wide, centred on
    // the emitter.
    mObjBox = Box3F(-s.x, -s.y, -s.z, s.x, s.y, s.z);
    resetWorldBox();
    addToScene();
    return true;
}

void AudioEmitter::onRemove() {
    if (isClientObject()) {
        // The manager keeps a plain pointer, which would dangle if the emitter stayed listed.
        gAmbientAudioManager.removeEmitter(this);
        if (mAudioHandle)
            alxStop(mAudioHandle);
        mAudioHandle = 0;
    }
    removeFromScene();
    Parent::onRemove();
}

void AudioEmitter::setTransform(const MatrixF& mat) {
    // The cone follows the object's forward axis, so setting a transform replaces any coneVector
    // entered earlier.
    mat.getColumn(1, &mDescription.coneVector);
    Parent::setTransform(mat);
    setMaskBits(TransformUpdateMask);
}

// Requests to change the scale are ignored, so the box built in onAdd keeps its size.
void AudioEmitter::setScale(const Point3F&) {}

// ---- the sound ----

bool AudioEmitter::update() {
    // A new loop count starts the countdown afresh; otherwise the restarts still due carry over.
    if (mDirtyFields & LoopCount)
        mLoopCount = mDescription.loopCount;

    // Some changes need a new source: another sound or description, or a different type, looping
    // or 3D mode. The emitter's own settings count only while the profile's description is not in
    // use, and changed loop settings only while the sound loops.
    bool restart = (mDirtyFields & (SourceFields | UseProfileDescription)) != 0;
    if (!restart && !mUseProfileDescription)
        restart = (mDescription.isLooping && (mDirtyFields & LoopingFields)) ||
                  (mDirtyFields & (AudioType | IsLooping | Is3D));

    if (!restart) {
        // With no source there is nothing to retune. The dirty bits stay set for a later call.
        if (!mAudioHandle)
            return true;
        const MatrixF& mat = getTransform();
        if (mDirtyFields & Transform) {
            Point3F pos, dir;
            mat.getColumn(3, &pos);
            mat.getColumn(1, &dir);
            alxSource3f(mAudioHandle, AL_POSITION, pos.x, pos.y, pos.z);
            alxSource3f(mAudioHandle, AL_DIRECTION, dir.x, dir.y, dir.z);
        }
        const Audio::Description* desc = nullptr;
        // The same order of preference as in getVolume(), so the values sent to the source come
        // from the description in use.
        if (mUseProfileDescription && mAudioProfile)
            desc = mAudioProfile->getDescription();
        else if (mAudioDescription)
            desc = mAudioDescription->getDescription();
        else
            desc = &mDescription;
        if (!desc)
            return true;
        if (mDirtyFields & Volume)
            alxSourcef(mAudioHandle, AL_GAIN_LINEAR, desc->volume);
        // Either distance changing sends both.
        if (mDirtyFields & (ReferenceDistance | MaxDistance)) {
            alxSourcef(mAudioHandle, AL_REFERENCE_DISTANCE, desc->referenceDistance);
            alxSourcef(mAudioHandle, AL_MAX_DISTANCE, desc->maxDistance);
        }
        if (mDirtyFields & ConeInsideAngle)
            alxSourcei(mAudioHandle, AL_CONE_INNER_ANGLE, desc->coneInsideAngle);
        if (mDirtyFields & ConeOutsideAngle)
            alxSourcei(mAudioHandle, AL_CONE_OUTER_ANGLE, desc->coneOutsideAngle);
        if (mDirtyFields & ConeOutsideVolume)
            alxSourcef(mAudioHandle, AL_CONE_OUTER_GAIN, desc->coneOutsideVolume);
        mDirtyFields = 0;
        return true;
    }

    // The emitter keeps a single handle. Without this stop the old source would play on with
    // nothing left to reach it.
    if (mAudioHandle)
        alxStop(mAudioHandle);
    mAudioHandle = 0;
    // The client received only ids; they become objects here, before the code below reads either
    // pointer. An id of 0 clears the pointer.
    if (mDirtyFields & Profile)
        mAudioProfile = resolve<AudioProfile>(mAudioProfileId);
    if (mDirtyFields & Description)
        mAudioDescription = resolve<AudioDescription>(mAudioDescriptionId);

    const MatrixF transform = getTransform();
    // In this mode the profile supplies both the file and the description, so the emitter's own
    // file name is not used.
    if (mUseProfileDescription && mAudioProfileId) {
        mAudioHandle = alxCreateSource(mAudioProfile.get(), &transform);
    } else {
        const char* file = nullptr;
        // The emitter's own file name comes first, and the profile's file is the fallback.
        if (mFilename && mFilename[0])
            file = mFilename;
        else if (mAudioProfile)
            file = mAudioProfile->mFilename;
        // The old source is already stopped at this point, so the emitter stays silent. The dirty
        // bits are kept.
        if (!file || !file[0]) {
            Con::errorf("AudioEmitter::update: invalid audio filename!");
            return false;
        }
        if (mAudioDescription) {
            // With a description object, looping is left to the sound layer: no restart event is
            // posted on this path.
            mAudioHandle = alxCreateSource(mAudioDescription.get(), file, &transform);
        } else {
            // The two gaps are sorted here, since a minimum above the maximum can still reach the
            // client through a later edit.
            const S32 lo0 =
                mDescription.minLoopGap < mDescription.maxLoopGap ? mDescription.minLoopGap : mDescription.maxLoopGap;
            const S32 hi =
                mDescription.minLoopGap > mDescription.maxLoopGap ? mDescription.minLoopGap : mDescription.maxLoopGap;
            // A single play, or an endless loop without a gap, needs no help from the emitter. A
            // limited count or any gap takes the other branch.
            if (!mDescription.isLooping || (mDescription.loopCount == -1 && hi == 0)) {
                mAudioHandle = alxCreateSource(&mDescription, file, &transform);
            } else {
                // The emitter restarts the sound itself: one play per source.
                mDescription.isLooping = false;
                mAudioHandle = alxCreateSource(&mDescription, file, &transform);
                // Put back at once, because processLoopEvent and the next update() read this flag
                // to decide whether to play again.
                mDescription.isLooping = true;
                // The wave's length sets the time of the next restart. If it stays 0, no new event
                // is posted.
                U32 length = 0;
                Resource<AudioBuffer> buffer = AudioBuffer::find(file);
                if (bool(buffer)) {
                    const U32 al = buffer->getALBuffer();
                    if (al)
                        length = alxGetWaveLen(al);
                }
                if (length) {
                    const S32 lo = lo0 > 0 ? lo0 : 0;
                    const S32 a = lo < hi ? lo : hi;
                    const S32 b = lo < hi ? hi : lo;
                    // Both ends of the range can be drawn, and the + 1 also prevents a division by
                    // zero when they are equal. Gaps of 1000 and 3000 give a remainder of 0 to
                    // 2000 and so a gap of 1000 to 3000. With a length of 2000, the delay below is
                    // then 4000 to 6000.
                    const S32 gap = a + S32(gEmitterRandom.randI() % U32(b - a + 1));
                    // The minimum gap counts twice, as the restart has always been timed.
                    const U32 delay = length + U32(lo) + U32(gap);
                    // At most one restart may be pending; a second event would start its own chain
                    // of restarts.
                    if (mEventID)
                        Sim::cancelEvent(mEventID);
                    mEventID = Sim::postEvent(this, new AudioEmitterLoopEvent, Sim::getCurrentTime() + delay);
                }
                // Not reported as an error on this path: if an event was posted, it will try to
                // build the source again.
                if (!mAudioHandle)
                    return true;
            }
        }
    }
    if (!mAudioHandle) {
        Con::errorf("AudioEmitter::update: failed to create source!");
        return false;
    }
    alxPlay(mAudioHandle);
    mDirtyFields = 0;
    return true;
}

void AudioEmitter::processLoopEvent() {
    // The event has fired, so its id must not be left for update() to cancel.
    mEventID = 0;
    // The countdown is used up and the chain of events ends. An endless loop holds -1 and never
    // stops here.
    if (mLoopCount == 0)
        return;
    // The settings may have changed since the event was posted. If the sound no longer loops, or
    // loops without the emitter's help, the event only lowers a positive count.
    if ((mUseProfileDescription && mAudioProfileId) || !mDescription.isLooping ||
        (mDescription.loopCount <= 0 && mDescription.maxLoopGap == 0)) {
        if (mLoopCount > 0)
            --mLoopCount;
        return;
    }
    // A play begins at the sound layer's next update: until then its voice is not yet playing, but
    // the sound layer counts it as playing, and so does the wait for it to end.
    if (alxIsPlaying(mAudioHandle)) {
        // Looks again 50 time units later, so that a sound running longer than expected is not cut
        // off.
        mEventID = Sim::postEvent(this, new AudioEmitterLoopEvent, Sim::getCurrentTime() + 50);
        return;
    }
    // A restart uses up one loop; the polls that wait for the last play to end do not.
    if (mLoopCount > 0)
        --mLoopCount;
    // Marking the source fields forces update() down its rebuilding path, which also posts the
    // event for the following restart.
    mDirtyFields |= SourceFields;
    update();
}

// ---- inspector ----

void AudioEmitter::inspectPreApply() {
    // Edits count on the server object alone; ghosts get them by replication.
    if (isClientObject())
        return;
    Parent::inspectPreApply();
    // There is one snapshot for all emitters, so the apply step of one must finish before the next
    // one's begins.
    getTransform().getColumn(3, &gSaved.position);
    gSaved.profile = mAudioProfile;
    gSaved.description = mAudioDescription;
    gSaved.filename = mFilename;
    gSaved.useProfileDescription = mUseProfileDescription;
    gSaved.desc = mDescription;
    gSaved.outsideAmbient = mOutsideAmbient;
}

void AudioEmitter::inspectPostApply() {
    if (isClientObject())
        return;
    Parent::inspectPostApply();
    const Audio::Description& o = gSaved.desc;
    const Audio::Description& n = mDescription;
    Point3F pos;
    getTransform().getColumn(3, &pos);
    U32 dirty = 0;
    // Only the position is compared. The bit makes the apply count as a change, while the matrix
    // itself is sent under TransformUpdateMask, which setTransform sets.
    if (pos.x != gSaved.position.x || pos.y != gSaved.position.y || pos.z != gSaved.position.z)
        dirty |= Transform;
    if (mAudioProfile.get() != gSaved.profile)
        dirty |= Profile;
    if (mAudioDescription.get() != gSaved.description)
        dirty |= Description;
    // Compares pointers, not text: equal names count as unchanged only if they are the same stored
    // string.
    if (mFilename != gSaved.filename)
        dirty |= Filename;
    if (mUseProfileDescription != gSaved.useProfileDescription)
        dirty |= UseProfileDescription;
    if (n.volume != o.volume)
        dirty |= Volume;
    if (n.isLooping != o.isLooping)
        dirty |= IsLooping;
    if (n.is3D != o.is3D)
        dirty |= Is3D;
    if (n.referenceDistance != o.referenceDistance)
        dirty |= ReferenceDistance;
    if (n.maxDistance != o.maxDistance)
        dirty |= MaxDistance;
    if (n.coneInsideAngle != o.coneInsideAngle)
        dirty |= ConeInsideAngle;
    if (n.coneOutsideAngle != o.coneOutsideAngle)
        dirty |= ConeOutsideAngle;
    if (n.coneOutsideVolume != o.coneOutsideVolume)
        dirty |= ConeOutsideVolume;
    if (n.coneVector.x != o.coneVector.x || n.coneVector.y != o.coneVector.y || n.coneVector.z != o.coneVector.z)
        dirty |= ConeVector;
    if (n.loopCount != o.loopCount)
        dirty |= LoopCount;
    if (n.minLoopGap != o.minLoopGap)
        dirty |= MinLoopGap;
    if (n.maxLoopGap != o.maxLoopGap)
        dirty |= MaxLoopGap;
    if (n.type != o.type)
        dirty |= AudioType;
    if (mOutsideAmbient != gSaved.outsideAmbient)
        dirty |= OutsideAmbient;
    mDirtyFields = dirty;
    // An apply that changed nothing causes no network update.
    if (dirty)
        setMaskBits(DirtyUpdateMask);
}

// ---- replication ----

U32 AudioEmitter::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    // The parent's data goes first, and unpackUpdate reads it in the same order.
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    packData(conn, mask, stream);
    return retMask;
}

void AudioEmitter::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    unpackData(conn, stream);
}

void AudioEmitter::packData(NetConnection*, U32 mask, BitStream* stream) {
    const bool initial = stream->writeFlag(mask & InitialUpdateMask);
    if (initial) {
        // The first update starts with every field marked and then drops those a new ghost already
        // has by construction: no profile, description or file name, and outsideAmbient true.
        mDirtyFields = AllFields;
        if (!mAudioProfile)
            mDirtyFields &= ~Profile;
        if (!mAudioDescription)
            mDirtyFields &= ~Description;
        if (!mFilename || !mFilename[0])
            mDirtyFields &= ~Filename;
        if (!mUseProfileDescription)
            mDirtyFields &= ~UseProfileDescription;
        if (mOutsideAmbient)
            mDirtyFields &= ~OutsideAmbient;
    }
    if (stream->writeFlag(initial || (mask & TransformUpdateMask)))
        stream->writeAffineTransform(getTransform());

    // The first flag says that the field is sent, the second whether there is an object at all.
    // The id travels as an offset from the first datablock id in 10 bits, which hold 0 to 1023.
    if (stream->writeFlag(mDirtyFields & Profile))
        if (stream->writeFlag(mAudioProfile.get() != nullptr))
            stream->writeInt(S32(mAudioProfile->getId() - Sim::DataBlockObjectIdFirst), 10);
    if (stream->writeFlag(mDirtyFields & Description))
        if (stream->writeFlag(mAudioDescription.get() != nullptr))
            stream->writeInt(S32(mAudioDescription->getId() - Sim::DataBlockObjectIdFirst), 10);
    if (stream->writeFlag(mDirtyFields & Filename))
        stream->writeString(mFilename ? mFilename : "");
    if (stream->writeFlag(mDirtyFields & UseProfileDescription)) {
        // Without a profile there is no description to use, so the server falls back to the
        // emitter's own settings before sending the flag.
        if (mUseProfileDescription && !mAudioProfile)
            mUseProfileDescription = false;
        // The profile's description replaces the separate settings, so they need not be sent. When
        // the mode is off, all are marked, because the client may not have received them before.
        if (mUseProfileDescription)
            mDirtyFields &= ~DescriptionFields;
        else
            mDirtyFields |= DescriptionFields;
        stream->writeFlag(mUseProfileDescription);
    }
    // A description object replaces the emitter's own settings in the same way.
    if (mAudioDescription && !mUseProfileDescription)
        mDirtyFields &= ~DescriptionFields;

    // Leaves out each setting that equals the shared default. If only the volume was changed, to
    // 0.5 say, Volume is the one description field that remains marked.
    if (initial && !mUseProfileDescription) {
        const Audio::Description& d = smDefaultDescription;
        const Audio::Description& m = mDescription;
        if (m.volume == d.volume)
            mDirtyFields &= ~Volume;
        // The default is looping, so a difference means the sound does not loop and its count and
        // gaps do not matter.
        if (m.isLooping == d.isLooping) {
            mDirtyFields &= ~IsLooping;
            if (m.loopCount == d.loopCount)
                mDirtyFields &= ~LoopCount;
            if (m.minLoopGap == d.minLoopGap)
                mDirtyFields &= ~MinLoopGap;
            if (m.maxLoopGap == d.maxLoopGap)
                mDirtyFields &= ~MaxLoopGap;
        } else {
            mDirtyFields &= ~LoopingFields;
        }
        // Works like looping: a sound that is not 3D needs no distances or cone.
        if (m.is3D == d.is3D) {
            mDirtyFields &= ~Is3D;
            if (m.referenceDistance == d.referenceDistance)
                mDirtyFields &= ~ReferenceDistance;
            if (m.maxDistance == d.maxDistance)
                mDirtyFields &= ~MaxDistance;
            if (m.coneInsideAngle == d.coneInsideAngle)
                mDirtyFields &= ~ConeInsideAngle;
            if (m.coneOutsideAngle == d.coneOutsideAngle)
                mDirtyFields &= ~ConeOutsideAngle;
            if (m.coneOutsideVolume == d.coneOutsideVolume)
                mDirtyFields &= ~ConeOutsideVolume;
            if (m.coneVector.x == d.coneVector.x && m.coneVector.y == d.coneVector.y &&
                m.coneVector.z == d.coneVector.z)
                mDirtyFields &= ~ConeVector;
        } else {
            mDirtyFields &= ~Fields3D;
        }
        if (m.type == d.type)
            mDirtyFields &= ~AudioType;
    }

    if (stream->writeFlag(mDirtyFields & Volume))
        stream->write(mDescription.volume);
    // Switching looping on sends its count and gaps too, since they may have been left out while
    // it was off. Switching it off drops them. This must come before those fields are written
    // further down.
    if (stream->writeFlag(mDirtyFields & IsLooping)) {
        if (mDescription.isLooping)
            mDirtyFields |= LoopingFields;
        else
            mDirtyFields &= ~LoopingFields;
        stream->writeFlag(mDescription.isLooping);
    }
    // The same rule for 3D: the mode decides whether distances and cone follow, so it is written
    // ahead of them.
    if (stream->writeFlag(mDirtyFields & Is3D)) {
        if (mDescription.is3D)
            mDirtyFields |= Fields3D;
        else
            mDirtyFields &= ~Fields3D;
        stream->writeFlag(mDescription.is3D);
    }
    if (stream->writeFlag(mDirtyFields & ReferenceDistance))
        stream->write(mDescription.referenceDistance);
    if (stream->writeFlag(mDirtyFields & MaxDistance))
        stream->write(mDescription.maxDistance);
    if (stream->writeFlag(mDirtyFields & ConeInsideAngle))
        stream->write(mDescription.coneInsideAngle);
    if (stream->writeFlag(mDirtyFields & ConeOutsideAngle))
        stream->write(mDescription.coneOutsideAngle);
    if (stream->writeFlag(mDirtyFields & ConeOutsideVolume))
        stream->write(mDescription.coneOutsideVolume);
    if (stream->writeFlag(mDirtyFields & ConeVector)) {
        stream->write(mDescription.coneVector.x);
        stream->write(mDescription.coneVector.y);
        stream->write(mDescription.coneVector.z);
    }
    if (stream->writeFlag(mDirtyFields & LoopCount))
        stream->write(mDescription.loopCount);
    if (stream->writeFlag(mDirtyFields & MinLoopGap))
        stream->write(mDescription.minLoopGap);
    if (stream->writeFlag(mDirtyFields & MaxLoopGap))
        stream->write(mDescription.maxLoopGap);
    if (stream->writeFlag(mDirtyFields & AudioType))
        stream->write(mDescription.type);
    if (stream->writeFlag(mDirtyFields & OutsideAmbient))
        stream->writeFlag(mOutsideAmbient);
    // Sent with every update and without a flag of its own, so the reader must always take this
    // byte.
    stream->write(U8(mEnableVisualFeedback ? 1 : 0));
    mDirtyFields = 0;
}

void AudioEmitter::readDirtyFlag(BitStream* stream, U32 bit) {
    if (stream->readFlag())
        mDirtyFields |= bit;
}

void AudioEmitter::unpackData(NetConnection*, BitStream* stream) {
    // Kept until the end, where it decides who calls update().
    const bool initial = stream->readFlag();
    if (stream->readFlag()) {
        mDirtyFields |= Transform;
        MatrixF mat;
        stream->readAffineTransform(&mat);
        // The parent's version is called on purpose: this class's own would replace coneVector
        // with the forward axis and set a mask bit.
        Parent::setTransform(mat);
    }
    if (stream->readFlag()) {
        mDirtyFields |= Profile;
        // Only the id is stored; update() looks up the object when it rebuilds the source. 0 means
        // that the server has no profile.
        mAudioProfileId = stream->readFlag() ? stream->readInt(10) + S32(Sim::DataBlockObjectIdFirst) : 0;
    }
    if (stream->readFlag()) {
        mDirtyFields |= Description;
        mAudioDescriptionId = stream->readFlag() ? stream->readInt(10) + S32(Sim::DataBlockObjectIdFirst) : 0;
    }
    if (stream->readFlag()) {
        mDirtyFields |= Filename;
        char buffer[256];
        stream->readString(buffer);
        // The string table keeps a copy that outlives the local buffer.
        mFilename = StringTable->insert(buffer);
    }
    if (stream->readFlag()) {
        mDirtyFields |= UseProfileDescription;
        mUseProfileDescription = stream->readFlag();
    }
    if (stream->readFlag()) {
        mDirtyFields |= Volume;
        stream->read(&mDescription.volume);
    }
    if (stream->readFlag()) {
        // The bit is set even if the value is the same as before, so update() treats the field as
        // changed.
        mDirtyFields |= IsLooping;
        mDescription.isLooping = stream->readFlag();
    }
    if (stream->readFlag()) {
        mDirtyFields |= Is3D;
        mDescription.is3D = stream->readFlag();
    }
    if (stream->readFlag()) {
        mDirtyFields |= ReferenceDistance;
        stream->read(&mDescription.referenceDistance);
    }
    if (stream->readFlag()) {
        mDirtyFields |= MaxDistance;
        stream->read(&mDescription.maxDistance);
    }
    if (stream->readFlag()) {
        mDirtyFields |= ConeInsideAngle;
        stream->read(&mDescription.coneInsideAngle);
    }
    if (stream->readFlag()) {
        mDirtyFields |= ConeOutsideAngle;
        stream->read(&mDescription.coneOutsideAngle);
    }
    if (stream->readFlag()) {
        mDirtyFields |= ConeOutsideVolume;
        stream->read(&mDescription.coneOutsideVolume);
    }
    if (stream->readFlag()) {
        mDirtyFields |= ConeVector;
        stream->read(&mDescription.coneVector.x);
        stream->read(&mDescription.coneVector.y);
        stream->read(&mDescription.coneVector.z);
    }
    if (stream->readFlag()) {
        mDirtyFields |= LoopCount;
        stream->read(&mDescription.loopCount);
    }
    if (stream->readFlag()) {
        mDirtyFields |= MinLoopGap;
        stream->read(&mDescription.minLoopGap);
        // Negative gaps become 0, which keeps the unsigned sum of the restart delay in update()
        // from wrapping.
        if (mDescription.minLoopGap < 0)
            mDescription.minLoopGap = 0;
    }
    if (stream->readFlag()) {
        mDirtyFields |= MaxLoopGap;
        stream->read(&mDescription.maxLoopGap);
        if (mDescription.maxLoopGap < 0)
            mDescription.maxLoopGap = 0;
    }
    if (stream->readFlag()) {
        mDirtyFields |= AudioType;
        stream->read(&mDescription.type);
        // A type of 32 or more falls back to 0, the default.
        if (mDescription.type >= 32)
            mDescription.type = 0;
    }
    if (stream->readFlag()) {
        mDirtyFields |= OutsideAmbient;
        mOutsideAmbient = stream->readFlag();
    }
    U8 feedback = 0;
    // If the byte cannot be read, the old setting stays.
    if (stream->read(&feedback))
        mEnableVisualFeedback = feedback != 0;
    // On the first update the ghost is not yet added; its dirty bits wait for onAdd, which builds
    // the source. Later updates take effect here at once.
    if (!initial)
        update();
}
