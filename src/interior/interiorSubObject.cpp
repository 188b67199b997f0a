// The keyed sub-object records of an interior record, and the mirror's record.
#include "interior/interiorSubObject.h"

#include "console/console.h"
#include "core/stream.h"
#include <memory>

IMPLEMENT_CLASS_RECORD(MirrorSubObject);

void MirrorSubObject::registerClass() {
    AbstractClassRep::registerClassRep(&MirrorSubObject::dynClassRep);
}

InteriorSubObject::~InteriorSubObject() {
    mInstance = nullptr;
}

InteriorSubObject* InteriorSubObject::readISO(Stream& stream) {
    U32 key = 0;
    if (!stream.read(&key))
        return nullptr;
    std::unique_ptr<InteriorSubObject> object;
    switch (key) {
    case MirrorSubObjectKey:
        object = std::make_unique<MirrorSubObject>();
        break;
    default:
        Con::errorf("Bad key in subObject stream!");
        return nullptr;
    }
    if (!object->_readISO(stream))
        return nullptr;
    return object.release();
}

bool InteriorSubObject::writeISO(Stream& stream) const {
    stream.write(getSubObjectKey());
    return _writeISO(stream);
}

bool InteriorSubObject::_readISO(Stream& stream) {
    return stream.getStatus() == Stream::Ok;
}

bool InteriorSubObject::_writeISO(Stream& stream) const {
    return stream.getStatus() == Stream::Ok;
}

bool MirrorSubObject::_readISO(Stream& stream) {
    if (!Parent::_readISO(stream))
        return false;
    // Every one of the eight values must arrive: a cut record is refused.
    return stream.read(&mDetailLevel) && stream.read(&mZone) && stream.read(&mAlphaLevel) &&
           stream.read(&mSurfaceCount) && stream.read(&mSurfaceStart) && stream.read(&mCentroid.x) &&
           stream.read(&mCentroid.y) && stream.read(&mCentroid.z);
}

// The stream is also checked after the values, not only before them: a write that ran out of room
// is a failure, never a success with a cut record.
bool MirrorSubObject::_writeISO(Stream& stream) const {
    if (!Parent::_writeISO(stream))
        return false;
    stream.write(mDetailLevel);
    stream.write(mZone);
    stream.write(mAlphaLevel);
    stream.write(mSurfaceCount);
    stream.write(mSurfaceStart);
    stream.write(mCentroid.x);
    stream.write(mCentroid.y);
    stream.write(mCentroid.z);
    return stream.getStatus() == Stream::Ok;
}

InteriorSubObject* MirrorSubObject::clone(InteriorInstance* instance) const {
    MirrorSubObject* copy = new MirrorSubObject;
    copy->mDetailLevel = mDetailLevel;
    copy->mZone = mZone;
    copy->mAlphaLevel = mAlphaLevel;
    copy->mCentroid = mCentroid;
    copy->mSurfaceCount = mSurfaceCount;
    copy->mSurfaceStart = mSurfaceStart;
    copy->mInstance = instance;
    copy->mInitialized = false;
    return copy;
}
