/*
 * Places one piece of an interior file on a mission path and replicates its path time. On the
 * server, script sets a current and a target time, and processTick steps the first towards the
 * second. The path is looked up lazily in the object's group, so the setters and packUpdate each
 * try to resolve it before they use it. The client gets the path key and times through
 * unpackUpdate and turns a received time into a position. The datablock carries the sounds, sent
 * as ids and turned back into objects in preload.
 */
#include "interior/pathedInterior.h"

#include "audio/audio.h"
#include "collision/abstractPolyList.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/stream.h"
#include "game/mission/path.h"
#include "game/mission/pathManager.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "interior/interior.h"
#include "math/mQuat.h"
#include "platform/frameAllocator.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(PathedInteriorData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(PathedInterior, 1, AbstractClassRep::NetTypeObject, 0);

// Head of a list threaded through mNextClientPI; onAdd links client objects in and onRemove must
// unlink them before they are destroyed.
PathedInterior* PathedInterior::mClientPathedInteriors = nullptr;

// ---- datablock ----

void PathedInteriorData::initPersistFields() {
    Parent::initPersistFields();
    addField("StartSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[StartSound], PathedInteriorData));
    addField("SustainSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[SustainSound], PathedInteriorData));
    addField("StopSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[StopSound], PathedInteriorData));
}

void PathedInteriorData::packData(BitStream* stream) {
    // One flag per slot tells the reader whether an id follows, so unpackData has to visit the
    // slots in the same order.
    for (U32 i = 0; i < MaxSounds; ++i)
        if (stream->writeFlag(sound[i].get() != nullptr))
            writeDataBlockId(stream, sound[i]->getId());
    SimDataBlock::packData(stream);
}

void PathedInteriorData::unpackData(BitStream* stream) {
    for (U32 i = 0; i < MaxSounds; ++i)
        soundId[i] = stream->readFlag() ? readDataBlockId(stream) : 0;
    Parent::unpackData(stream);
}

bool PathedInteriorData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // Only the client needs this lookup, because the server's pointers were set through the
    // fields. An id that finds nothing, or an object of another class, leaves the slot null.
    if (!server)
        for (U32 i = 0; i < MaxSounds; ++i)
            if (soundId[i] != 0)
                sound[i] = dynamic_cast<AudioProfile*>(Sim::findObject(soundId[i]));
    return true;
}

// ---- object ----

PathedInterior::PathedInterior() {
    mNetFlags |= Ghostable;
    mTypeMask |= InteriorObjectType;
}

PathedInterior::~PathedInterior() {
    mInteriorRes.unlock();
}

void PathedInterior::initPersistFields() {
    Parent::initPersistFields();
    addField("interiorResource", TypeFilename, FIELD_OFFSET(mInteriorResName, PathedInterior));
    addField("interiorIndex", TypeS32, FIELD_OFFSET(mInteriorResIndex, PathedInterior));
    // Position and rotation are two views of the same matrix: both fields share one offset, and
    // their types select the part that is read or written.
    addField("basePosition", TypeMatrixPosition, FIELD_OFFSET(mBaseTransform, PathedInterior));
    addField("baseRotation", TypeMatrixRotation, FIELD_OFFSET(mBaseTransform, PathedInterior));
    addField("baseScale", TypePoint3F, FIELD_OFFSET(mBaseScale, PathedInterior));
}

void PathedInterior::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&PathedInteriorData::dynClassRep);
    AbstractClassRep::registerClassRep(&PathedInterior::dynClassRep);
}


bool PathedInterior::onAdd() {
    if (!Parent::onAdd())
        return false;
    // An object can be added again after a removal, and onRemove does not release the resource, so
    // any earlier lock is dropped first.
    mInteriorRes.unlock();
    mInterior = nullptr;
    const char* file = mInteriorResName ? mInteriorResName : "";
    if (ResourceManager && file[0])
        mInteriorRes = ResourceManager->load(file);
    // The index names one of the file's sub-interiors; anything else fails the add.
    if (!mInteriorRes || mInteriorResIndex >= mInteriorRes->getNumSubObjects() ||
        !(mInterior = mInteriorRes->getSubObject(mInteriorResIndex))) {
        Con::errorf("PathedInterior: unable to load piece %u of interior %s", mInteriorResIndex, file);
        mInteriorRes.unlock();
        // Parent::onAdd has already succeeded at this point, so it must be undone before the
        // failure is reported.
        Parent::onRemove();
        return false;
    }
    // The box has to be set before the world box is derived from it, and both before addToScene
    // files the object by its extent.
    mObjBox = mInterior->getBoundingBox();
    resetWorldBox();
    setScale(mBaseScale);
    setTransform(mBaseTransform);
    if (isClientObject()) {
        mNextClientPI = mClientPathedInteriors;
        mClientPathedInteriors = this;
        setTransform(mBaseTransform);
    }
    addToScene();
    return true;
}

void PathedInterior::onRemove() {
    if (isClientObject()) {
        if (mSustainHandle) {
            alxStop(mSustainHandle);
            mSustainHandle = 0;
        }
        // Walking the links instead of the nodes lets the head be unlinked just like any other
        // entry.
        for (PathedInterior** link = &mClientPathedInteriors; *link; link = &(*link)->mNextClientPI)
            if (*link == this) {
                *link = mNextClientPI;
                break;
            }
        mNextClientPI = nullptr;
    }
    removeFromScene();
    Parent::onRemove();
}

// ---- path ----

Point3F PathedInterior::pathPosition(F64 time) const {
    const PathManager* manager = isClientObject() ? gClientPathManager : gServerPathManager;
    // The origin is the answer while no path is known.
    Point3F pos(0, 0, 0);
    QuatF rot;
    if (manager && mPathKey != NoPathKey)
        manager->getPathPosition(mPathKey, time, pos, rot);
    return pos;
}

U32 PathedInterior::getPathTotalTime() const {
    // Reads the server's manager whichever side the object is on. A missing path counts as length
    // 0, which makes the setters clamp positive times to 0.
    if (!gServerPathManager || mPathKey == NoPathKey || !gServerPathManager->isValidPath(mPathKey))
        return 0;
    return gServerPathManager->getPathTotalTime(mPathKey);
}

void PathedInterior::resolvePathKey() {
    // Does nothing once a key is found, but retries on each call until then, because the group or
    // its path may appear after this object. The first Path in the group wins.
    if (mPathKey != NoPathKey || !isServerObject())
        return;
    SimGroup* group = getGroup();
    if (!group)
        return;
    for (SimObject* member : *group)
        if (auto* path = dynamic_cast<Path*>(member)) {
            mPathKey = path->getPathIndex();
            break;
        }
    // The key must be set before this, since pathPosition needs it. The offset makes time 0 fall
    // on the base position: a base at x = 10 and a path starting at x = 4 give an offset of 6.
    if (mPathKey != NoPathKey)
        mOffset = mBaseTransform.getPosition() - pathPosition(0);
}

void PathedInterior::setPathPosition(S32 time) {
    resolvePathKey();
    // Capped before the cast so that a very long path cannot turn into a negative total.
    const S32 total = S32(std::min<U32>(getPathTotalTime(), 0x7FFFFFFF));
    if (time < 0)
        time = 0;
    if (time > total)
        time = total;
    mCurrentTime = time;
    mTargetTime = time;
    setMaskBits(NewPositionMask | NewTargetMask);
}

void PathedInterior::setTargetPosition(S32 time) {
    resolvePathKey();
    const S32 total = S32(std::min<U32>(getPathTotalTime(), 0x7FFFFFFF));
    // -1 and -2 pass through as commands to run forwards or backwards without end; anything lower
    // becomes 0. With a total of 1000, a request for 1500 becomes 1000 and -5 becomes 0.
    if (time < -2)
        time = 0;
    if (time > total)
        time = total;
    if (time == mTargetTime)
        return;
    mTargetTime = time;
    setMaskBits(NewTargetMask);
}

// A path of total time 0 keeps the time at 0 instead of wrapping for ever.
void PathedInterior::processTick(const Move* move) {
    Parent::processTick(move);
    // The current time is kept at 0 or above, so it never equals -1 or -2 and an endless run does
    // not stop here. For an ordinary target the step is cut to the remaining distance, so it is
    // not overshot.
    if (!isServerObject() || mCurrentTime == F64(mTargetTime))
        return;
    S32 step;
    if (mTargetTime == -1)
        step = TickStepMs;
    else if (mTargetTime == -2)
        step = -TickStepMs;
    else
        step = S32(std::clamp<F64>(std::trunc(F64(mTargetTime) - mCurrentTime), -TickStepMs, TickStepMs));
    mCurrentTime += step;
    const F64 total = F64(getPathTotalTime());
    if (total <= 0) {
        mCurrentTime = 0;
        return;
    }
    // With a total of 1000, 1020 wraps to 20 and -12 to 988. Exactly 1000 is left alone, so a
    // target at the very end of the path can be reached.
    if (mCurrentTime > total)
        mCurrentTime = std::fmod(mCurrentTime, total);
    if (mCurrentTime < 0)
        mCurrentTime = std::fmod(mCurrentTime, total) + total;
}

// ---- replication ----

U32 PathedInterior::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 ret = Parent::packUpdate(conn, mask, stream);
    // Resolved before anything is written, so that the initial block can already carry the key.
    resolvePathKey();
    if (stream->writeFlag(mask & InitialMask)) {
        stream->writeString(mInteriorResName ? mInteriorResName : "");
        stream->write(mInteriorResIndex);
        stream->writeAffineTransform(mBaseTransform);
        stream->write(mBaseScale.x);
        stream->write(mBaseScale.y);
        stream->write(mBaseScale.z);
        stream->write(mPathKey);
    }
    const PathManager* manager = gServerPathManager;
    // The number of bits for a time comes from the path, so without a valid path both flags below
    // go out as false and no time follows.
    const bool havePath = mPathKey != NoPathKey && manager && manager->isValidPath(mPathKey);
    if (stream->writeFlag((mask & NewPositionMask) && havePath))
        stream->writeInt(S32(mCurrentTime), manager->getPathTimeBits(mPathKey));
    if (stream->writeFlag((mask & NewTargetMask) && havePath)) {
        // setTargetPosition lets through no negative value but -1 and -2, so a single further flag
        // tells them apart. After the leading flag, -2 is sent as 1, 0, and 500 as 0 and then the
        // number.
        if (stream->writeFlag(mTargetTime < 0))
            stream->writeFlag(mTargetTime == -1);
        else
            stream->writeInt(mTargetTime, manager->getPathTimeBits(mPathKey));
    }
    return ret;
}

void PathedInterior::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        mInteriorResName = stream->readSTString();
        stream->read(&mInteriorResIndex);
        stream->readAffineTransform(&mBaseTransform);
        stream->read(&mBaseScale.x);
        stream->read(&mBaseScale.y);
        stream->read(&mBaseScale.z);
        stream->read(&mPathKey);
    }
    const bool havePath = mPathKey != NoPathKey && gClientPathManager && gClientPathManager->isValidPath(mPathKey);
    // The width must equal the one packUpdate used, or everything read after it is misaligned.
    const U32 bits = havePath ? gClientPathManager->getPathTimeBits(mPathKey) : 32;
    if (stream->readFlag()) {
        mCurrentTime = stream->readInt(bits);
        if (isProperlyAdded()) {
            MatrixF mat = getTransform();
            mat.setPosition(pathPosition(mCurrentTime) + mOffset);
            setTransform(mat);
        }
    }
    if (stream->readFlag()) {
        if (stream->readFlag())
            mTargetTime = stream->readFlag() ? -1 : -2;
        else
            mTargetTime = stream->readInt(bits);
    }
}

// ---- collision and drawing ----

bool PathedInterior::buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF&) {
    if (!mInteriorRes || !mInterior)
        return false;
    // The transform and the owner are set first so that they apply to the polygons the interior
    // adds next.
    list->setTransform(&mObjToWorld, mObjScale);
    list->setObject(this);
    return mInterior->buildPolyList(list, box, mWorldToObj, mObjScale);
}

bool PathedInterior::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    // The object may be offered once for each zone it touches; remembering the state and key
    // limits it to one pass per traversal.
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (mPathKey == NoPathKey)
        return false;
    // One visible zone is enough, and stopping there avoids a second image for an object that
    // spans several.
    for (const SceneObjectRef* ref = getZoneRefHead(); ref; ref = ref->nextInObj) {
        if (ref->zone < state->getZoneCount() && state->getZoneState(ref->zone).render) {
            auto* image = new SceneRenderImage;
            image->object = this;
            image->sortType = SceneRenderImage::SortNormal;
            state->insertRenderImage(image);
            break;
        }
    }
    return false;
}

// The piece draws through its interior's shape path, which draws nothing yet.
void PathedInterior::renderObject(SceneState*, SceneRenderImage*) {
    const U32 mark = FrameAllocator::getWaterMark();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&getRenderTransform());
    zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);
    zuvedEnable(GL_CULL_FACE);
    zuvedDisable(GL_CULL_FACE);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    FrameAllocator::setWaterMark(mark);
    TextureManager::smUseSmallTextures = false;
}

// ---- record form ----

bool PathedInterior::readPI(Stream& stream) {
    mFollowerName = stream.readSTString();
    mInteriorResName = stream.readSTString();
    stream.read(&mInteriorResIndex);
    stream.read(&mFollowerWord);
    stream.read(&mOffset.x);
    stream.read(&mOffset.y);
    stream.read(&mOffset.z);
    U32 count = 0;
    // The count sizes the trigger list, so it is checked against the bytes left before memory is
    // reserved: with 40 bytes remaining, a count of 1000 is refused.
    if (!stream.read(&count))
        return false;
    // Each name takes at least its length byte.
    if (count > stream.getStreamSize() - stream.getPosition())
        return false;
    mTriggers.setSize(count);
    for (U32 i = 0; i < count; ++i)
        mTriggers[i] = stream.readSTString();
    return stream.getStatus() == Stream::Ok;
}

// Field order and widths must stay in step with readPI, since the record carries no tags to
// resynchronise on.
bool PathedInterior::writePI(Stream& stream) const {
    stream.writeString(mFollowerName ? mFollowerName : "");
    stream.writeString(mInteriorResName ? mInteriorResName : "");
    stream.write(mInteriorResIndex);
    stream.write(mFollowerWord);
    stream.write(mOffset.x);
    stream.write(mOffset.y);
    stream.write(mOffset.z);
    stream.write(U32(mTriggers.size()));
    for (StringTableEntry name : mTriggers)
        stream.writeString(name);
    return stream.getStatus() == Stream::Ok;
}

// The caller owns the copy, which is not registered with the simulation. It takes over no path
// key, so it looks for a path in its own group later.
PathedInterior* PathedInterior::clone() const {
    auto* copy = new PathedInterior;
    copy->mFollowerName = mFollowerName;
    copy->mInteriorResName = mInteriorResName;
    copy->mInteriorResIndex = mInteriorResIndex;
    copy->mFollowerWord = mFollowerWord;
    copy->mOffset = mOffset;
    return copy;
}

// ---- script ----

ConsoleMethod(PathedInterior, setPathPosition, void, 3, 3, "(time)") {
    object->setPathPosition(dAtoi(argv[2]));
}

// argv[2] is the first script argument, after the method name and the object. Script passes -1 or
// -2 here to start an endless run.
ConsoleMethod(PathedInterior, setTargetPosition, void, 3, 3, "(time)") {
    object->setTargetPosition(dAtoi(argv[2]));
}
