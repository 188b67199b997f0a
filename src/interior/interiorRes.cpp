// The interior file container and the records of the objects placed with a building.
#include "interior/interiorRes.h"
#include "interior/interiorMapRes.h"

#include <cstring>
#include <memory>

#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/crc.h"
#include "core/res/resStreamBytes.h"
#include "core/unicode.h"
#include "gfx/gBitmap.h"
#include "gfx/materialList.h"
#include "interior/forceField.h"
#include "interior/interior.h"
#include "interior/interiorSubObject.h"
#include "interior/itrReader.h"

namespace {
// Three floats, 12 bytes in x, y, z order; the minimum sizes given for points and offsets when
// reading count on this.
void writePoint(Stream& s, const Point3F& p) {
    s.write(p.x);
    s.write(p.y);
    s.write(p.z);
}

// A short string into a fixed field, cut to the field.
void readShort(Stream& stream, char* field, U32 fieldSize) {
    // The whole string is read before the cut, so the stream ends up at the next field even when
    // the target keeps only the front of a long string.
    char buffer[256];
    stream.readString(buffer);
    utf8CopyCut(field, fieldSize, buffer);
}

// Takes lists with null slots too, since deleting null does nothing. That matters after a load
// that stopped half way through a list.
template <class T> void deleteAll(Vector<T*>& list) {
    for (T* object : list)
        delete object;
    list.clear();
}

// A list of owned records: the count against the bytes left, then each record through its
// reader. message names the failing record by its index.
template <class T>
bool readRecords(ItrReader& in, Vector<T*>& list, U32 minBytes, const char* name, const char* message) {
    U32 n = 0;
    if (!in.count(n, minBytes, name) || !in.room<T*>(n, name))
        return false;
    list.setSize(n);
    // Each slot is cleared before the first record is made, because the list is freed as a whole
    // if reading stops. With n = 5 and a failure at index 2, slots 0 to 2 hold objects and slots 3
    // and 4 must be null for deleteAll.
    for (U32 i = 0; i < n; ++i)
        list[i] = nullptr;
    for (U32 i = 0; i < n; ++i) {
        // The object goes into the list before it is read, so a record that fails is already owned
        // by the list and is freed with it.
        list[i] = new T;
        if (!list[i]->read(in.stream())) {
            Con::errorf(message, i);
            return in.fail();
        }
    }
    return true;
}

// The minimum comes to 2048 bytes a record: with 10000 bytes left, a count of 5 would need at
// least 10240 and cannot be true.
bool readInteriors(ItrReader& in, Vector<Interior*>& list, const char* name, const char* message) {
    // A record is at least its fixed fields, the 256 coordinate bins among them.
    return readRecords(in, list, 256 * 8, name, message);
}
} // namespace

// ---------------------------------------------------------------------------------------------

bool InteriorDict::read(Stream& stream) {
    ItrReader in(stream, "InteriorDict::read");
    // The 2 is the least an entry can take: two empty strings of one length byte each.
    return in.list(*this, 2, "dictionary entries", [&](InteriorDictEntry& entry) {
        readShort(stream, entry.name, sizeof(entry.name));
        readShort(stream, entry.value, sizeof(entry.value));
        // The callback returns nothing, so a string that could not be read is reported by marking
        // the reader failed.
        if (stream.getStatus() != Stream::Ok)
            in.fail();
    });
}

// Writes the fields as they are held, so an entry that was cut on loading is stored in its cut
// form.
bool InteriorDict::write(Stream& stream) const {
    stream.write(U32(size()));
    for (const InteriorDictEntry& entry : *this) {
        stream.writeString(entry.name);
        stream.writeString(entry.value);
    }
    return stream.getStatus() == Stream::Ok;
}

InteriorResTrigger::InteriorResTrigger() {
    // The array has no initializer of its own; without this, writing a trigger that was never read
    // would run through indeterminate bytes.
    mName[0] = 0;
}

bool InteriorResTrigger::read(Stream& stream) {
    ItrReader in(stream, "InteriorResTrigger::read");
    readShort(stream, mName, sizeof(mName));
    itrReadName(stream, mDataBlock);
    // The dictionary makes its own reader over the same stream, so its result has to be handed to
    // this one through check.
    if (!in.check(mDictionary.read(stream)))
        return false;
    // The results of the three lists and of the offset are not tested one by one; the in.ok() test
    // below covers them together. The minimum sizes are three floats for a point, four for a plane
    // and four 4-byte indices for an edge.
    in.list(mPolyhedron.pointList, 12, "points", [&](Point3F& p) { in.get(p); });
    in.list(mPolyhedron.planeList, 16, "planes", [&](PlaneF& p) { in.get(p); });
    in.list(mPolyhedron.edgeList, 16, "edges", [&](Polyhedron::Edge& e) {
        in.get(e.face[0]);
        in.get(e.face[1]);
        in.get(e.vertex[0]);
        in.get(e.vertex[1]);
    });
    in.get(mOffset);
    if (!in.ok() || stream.getStatus() != Stream::Ok)
        return false;
    // Runs only once the three lists are complete, since edges refer to the other two by index.
    // With 6 planes, face 5 passes and face 6 fails the trigger.
    for (const Polyhedron::Edge& e : mPolyhedron.edgeList)
        if (e.face[0] >= mPolyhedron.planeList.size() || e.face[1] >= mPolyhedron.planeList.size() ||
            e.vertex[0] >= mPolyhedron.pointList.size() || e.vertex[1] >= mPolyhedron.pointList.size())
            return in.fail("an edge names a face or a vertex that does not exist.");
    return true;
}

bool InteriorResTrigger::write(Stream& s) const {
    s.writeString(mName);
    // The entry is null until something sets it, so null is stored as an empty string to keep the
    // field in its place in the record.
    s.writeString(mDataBlock ? mDataBlock : "");
    mDictionary.write(s);
    s.write(U32(mPolyhedron.pointList.size()));
    for (const Point3F& p : mPolyhedron.pointList)
        writePoint(s, p);
    s.write(U32(mPolyhedron.planeList.size()));
    for (const PlaneF& p : mPolyhedron.planeList) {
        writePoint(s, p);
        s.write(p.d);
    }
    s.write(U32(mPolyhedron.edgeList.size()));
    for (const Polyhedron::Edge& e : mPolyhedron.edgeList) {
        s.write(e.face[0]);
        s.write(e.face[1]);
        s.write(e.vertex[0]);
        s.write(e.vertex[1]);
    }
    writePoint(s, mOffset);
    return s.getStatus() == Stream::Ok;
}

bool InteriorPathFollower::read(Stream& stream) {
    ItrReader in(stream, "InteriorPathFollower::read");
    itrReadName(stream, mName);
    itrReadName(stream, mDataBlock);
    in.get(mInteriorResIndex);
    // Not taken from the stream; a follower starts at 0 whatever the object held before.
    mPathIndex = 0;
    in.get(mOffset);
    if (!in.ok() || !in.check(mDictionary.read(stream)))
        return false;
    in.values(mTriggerIds, "trigger ids");
    // 36 bytes a waypoint: 12 for the position, 16 for the rotation and 4 each for the time and
    // the smoothing type. The rotation is stored x, y, z, w, and write keeps the same order.
    in.list(mWayPoints, 36, "waypoints", [&](WayPoint& w) {
        in.get(w.pos);
        in.get(w.rot.x);
        in.get(w.rot.y);
        in.get(w.rot.z);
        in.get(w.rot.w);
        in.get(w.msToNext);
        in.get(w.smoothingType);
    });
    // Taken from the file as it stands; it is not compared with the sum of the waypoints'
    // msToNext.
    in.get(mTotalMS);
    return in.ok() && stream.getStatus() == Stream::Ok;
}

// The order of the fields must match read exactly, because nothing in the record marks where one
// field ends and the next begins.
bool InteriorPathFollower::write(Stream& s) const {
    s.writeString(mName ? mName : "");
    s.writeString(mDataBlock ? mDataBlock : "");
    s.write(mInteriorResIndex);
    writePoint(s, mOffset);
    mDictionary.write(s);
    s.write(U32(mTriggerIds.size()));
    for (U32 id : mTriggerIds)
        s.write(id);
    s.write(U32(mWayPoints.size()));
    for (const WayPoint& w : mWayPoints) {
        writePoint(s, w.pos);
        s.write(w.rot.x);
        s.write(w.rot.y);
        s.write(w.rot.z);
        s.write(w.rot.w);
        s.write(w.msToNext);
        s.write(w.smoothingType);
    }
    s.write(mTotalMS);
    return s.getStatus() == Stream::Ok;
}

bool AISpecialNode::read(Stream& stream) {
    ItrReader in(stream, "AISpecialNode::read");
    itrReadName(stream, mName);
    in.get(mPos);
    return in.ok() && stream.getStatus() == Stream::Ok;
}

bool AISpecialNode::write(Stream& s) const {
    s.writeString(mName ? mName : "");
    writePoint(s, mPos);
    return s.getStatus() == Stream::Ok;
}

bool ItrGameEntity::read(Stream& stream) {
    ItrReader in(stream, "ItrGameEntity::read");
    itrReadName(stream, mDataBlock);
    itrReadName(stream, mGameClass);
    in.get(mPos);
    // The fixed fields are tested first, so the dictionary's count is not read from a stream that
    // has already failed.
    if (!in.ok() || !in.check(mDictionary.read(stream)))
        return false;
    return stream.getStatus() == Stream::Ok;
}

bool ItrGameEntity::write(Stream& s) const {
    s.writeString(mDataBlock ? mDataBlock : "");
    s.writeString(mGameClass ? mGameClass : "");
    writePoint(s, mPos);
    mDictionary.write(s);
    return s.getStatus() == Stream::Ok;
}

// ---------------------------------------------------------------------------------------------

InteriorResource::~InteriorResource() {
    deleteAll(mDetailLevels);
    deleteAll(mSubObjects);
    deleteAll(mTriggers);
    deleteAll(mInteriorPathFollowers);
    deleteAll(mForceFields);
    deleteAll(mAISpecialNodes);
    deleteAll(mGameEntities);
    // The resource owns this bitmap. read() leaves the pointer null, so there is something to free
    // only when other code has set it.
    delete mPreviewBitmap;
    mPreviewBitmap = nullptr;
}

bool InteriorResource::getFileCRC(U32& crc) {
    // A separate flag marks the value as known, because 0 is itself a valid result and could not
    // stand for "not read yet".
    if (!mFileCRCKnown) {
        if (!owner || !ResourceManager)
            return false;
        // With neither flag set there is no file behind the resource to open, so the value is 0
        // and is kept like a computed one.
        if (!(owner->flags & (ResourceObject::DiskFile | ResourceObject::ArchiveMember))) {
            mFileCRC = 0;
        } else {
            Stream* stream = ResourceManager->openStream(owner);
            if (!stream)
                return false;
            const U32 value = calculateCRCStream(stream);
            // Reading up to the end may leave the stream at EOS, so that counts as success. The
            // status is taken before closeStream, and the stream is closed before the failure
            // return so that both paths give it back.
            const bool ok = stream->getStatus() == Stream::Ok || stream->getStatus() == Stream::EOS;
            ResourceManager->closeStream(stream);
            if (!ok)
                return false;
            mFileCRC = value;
        }
        // Reached only when no step failed, which is what lets a failed request be tried again.
        mFileCRCKnown = true;
    }
    crc = mFileCRC;
    return true;
}

bool InteriorResource::read(Stream& stream) {
    ItrReader in(stream, "InteriorResource::read");
    U32 version = 0;
    if (!in.get(version) || version != FileVersion) {
        Con::errorf("InteriorResource::read: incompatible file version found.");
        return false;
    }
    U8 previewFlag = 0;
    if (in.get(previewFlag) && previewFlag) {
        // The image is decoded only to move the stream past it, and is dropped at the end of this
        // block. A resource that was just loaded therefore writes a preview flag of 0.
        GBitmap preview;
        if (!in.check(preview.readPNG(stream), "the preview image cannot be read."))
            return false;
    }
    if (!in.ok())
        return false;

    // The lists stand in the file in this order and the first failure stops the chain. A trigger's
    // minimum is 30 bytes: two empty strings, four counts and a 12-byte offset. A path follower's
    // is 34: two empty strings, its sub-object index, the offset, three counts and the total time.
    if (!readInteriors(in, mDetailLevels, "detail levels", "Unable to read detail level %d in interior resource") ||
        !readInteriors(in, mSubObjects, "sub-objects", "Unable to read subobject %d in interior resource") ||
        !readRecords(in, mTriggers, 1 + 1 + 4 * 4 + 12, "triggers", "Unable to read trigger %d in interior resource") ||
        !readRecords(in, mInteriorPathFollowers, 1 + 1 + 4 + 12 + 4 * 4, "path followers",
                     "Unable to read child %d in interior resource") ||
        !readRecords(in, mForceFields, 4 + 1 + 4 + 40 + 8 + 4 * 6 + 4, "force fields",
                     "Unable to read field %d in interior resource") ||
        !readRecords(in, mAISpecialNodes, 1 + 12, "AI special nodes",
                     "Unable to read SpecNode %d in interior resource"))
        return false;

    // The word is consumed whatever its value. With another value, or with no detail level to own
    // the record, reading goes straight on to the next word.
    const U32 vehicleMarker = in.get<U32>();
    if (in.ok() && vehicleMarker == VehicleMarker && !mDetailLevels.empty()) {
        // A damaged block fails the file: ignored, its half-read tables would reach the vehicles'
        // collision and every word after it would be read from the wrong place.
        if (!mDetailLevels[0]->readVehicleCollision(stream))
            return in.fail("the vehicle collision record cannot be read.");
    }
    if (!in.ok())
        return false;

    // Surfaces painted with the hidden-wall material are never drawn (detail levels only).
    for (Interior* level : mDetailLevels) {
        const MaterialList* materials = level->getMaterialList();
        for (Interior::Surface& surface : level->mSurfaces) {
            const char* name = materials ? materials->getMaterialName(surface.textureIndex) : nullptr;
            // The text may stand anywhere in the name, so a path in front of it still matches, but
            // the case must be the same. Both a level without a material list and a material
            // without a name are passed over.
            if (name && std::strstr(name, "WALL_STUCCO_128X128"))
                surface.surfaceFlags |= Interior::SurfaceHidden;
        }
    }

    // Has to wait until the detail levels, sub-objects and triggers are all loaded, since their
    // sizes are the limits for the indices.
    if (!checkReferences())
        return false;

    const U32 entityMarker = in.get<U32>();
    if (!in.ok())
        return false;
    // Any other word means the file has no entities and the load is complete; write() puts 0 here
    // in that case.
    if (entityMarker != EntityMarker)
        return stream.getStatus() == Stream::Ok;
    if (!readRecords(in, mGameEntities, 1 + 1 + 12 + 4, "game entities",
                     "Unable to read game entity %d in interior resource"))
        return false;
    in.get<U32>(); // trailing word, unused
    return in.ok() && stream.getStatus() == Stream::Ok;
}

// What the placed instance and the pathed interiors look up by index: the sub-object interior
// of each path follower, the triggers it names, and each mirror's surfaces.
bool InteriorResource::checkReferences() const {
    for (U32 i = 0; i < mInteriorPathFollowers.size(); ++i) {
        const InteriorPathFollower* follower = mInteriorPathFollowers[i];
        // The index is unsigned, so this one comparison is enough; with no sub-objects at all, any
        // follower is refused.
        if (follower->mInteriorResIndex >= mSubObjects.size()) {
            Con::errorf("InteriorResource::read: path follower %u names sub-object %u of %u.", i,
                        follower->mInteriorResIndex, mSubObjects.size());
            return false;
        }
        for (U32 id : follower->mTriggerIds)
            if (id >= mTriggers.size()) {
                Con::errorf("InteriorResource::read: path follower %u names trigger %u of %u.", i, id,
                            mTriggers.size());
                return false;
            }
    }
    for (const Interior* level : mDetailLevels)
        for (const InteriorSubObject* object : level->mSubObjects) {
            const MirrorSubObject* mirror = dynamic_cast<const MirrorSubObject*>(object);
            if (!mirror)
                continue;
            // The surfaces belong to the detail level the mirror names, which need not be the
            // level that holds the mirror. This local hides the resource's own owner member, the
            // one getFileCRC uses.
            const Interior* owner =
                mirror->mDetailLevel < mDetailLevels.size() ? mDetailLevels[mirror->mDetailLevel] : nullptr;
            // The start is tested first so that the subtraction cannot go below zero, and start +
            // count is avoided because it could wrap around. With 100 surfaces, start 90 and count
            // 20, 20 is more than the 10 left and the mirror is refused. A level without zones
            // still accepts zone 0.
            if (!owner || mirror->mSurfaceCount == 0 || mirror->mSurfaceStart > owner->mSurfaces.size() ||
                mirror->mSurfaceCount > owner->mSurfaces.size() - mirror->mSurfaceStart ||
                mirror->mZone >= std::max<U32>(owner->mZones.size(), 1)) {
                Con::errorf("InteriorResource::read: a mirror names surfaces or a zone that do not exist.");
                return false;
            }
        }
    return true;
}

// Writes the sections in the order read() expects them. A detail level or sub-object that fails
// stops the writing at once; for the smaller records the stream's status at the end decides.
bool InteriorResource::write(Stream& s) const {
    s.write(U32(FileVersion));
    if (mPreviewBitmap) {
        s.write(U8(1));
        mPreviewBitmap->writePNG(s, false);
    } else {
        s.write(U8(0));
    }
    s.write(U32(mDetailLevels.size()));
    for (const Interior* level : mDetailLevels)
        if (!level->write(s))
            return false;
    s.write(U32(mSubObjects.size()));
    for (const Interior* object : mSubObjects)
        if (!object->write(s))
            return false;
    s.write(U32(mTriggers.size()));
    for (const InteriorResTrigger* trigger : mTriggers)
        trigger->write(s);
    s.write(U32(mInteriorPathFollowers.size()));
    for (const InteriorPathFollower* follower : mInteriorPathFollowers)
        follower->write(s);
    s.write(U32(mForceFields.size()));
    for (const ForceField* field : mForceFields)
        field->write(s);
    s.write(U32(mAISpecialNodes.size()));
    for (const AISpecialNode* node : mAISpecialNodes)
        node->write(s);
    // Written even when there is no detail level and so no record after it; read() makes the same
    // test for an empty list, so the two stay in step.
    s.write(U32(VehicleMarker));
    if (!mDetailLevels.empty())
        mDetailLevels[0]->writeVehicleCollision(s);
    if (!mGameEntities.empty()) {
        s.write(U32(EntityMarker));
        s.write(U32(mGameEntities.size()));
        for (const ItrGameEntity* entity : mGameEntities)
            entity->write(s);
    }
    // This word has two roles. After entities it is the trailing word that read() discards;
    // without them it stands where the entity marker would be, and being other than 2 it ends the
    // load.
    s.write(U32(0));
    return s.getStatus() == Stream::Ok;
}

// Reads just the head of the file, up to the end of the image, without building a resource. The
// caller owns the returned bitmap; null means a wrong version, no preview or an image that cannot
// be read.
GBitmap* InteriorResource::extractPreview(Stream& stream) {
    U32 version = 0;
    if (!stream.read(&version) || version != FileVersion) {
        Con::errorf("InteriorResource::read: incompatible file version found.");
        return nullptr;
    }
    U8 flag = 0;
    if (!stream.read(&flag) || !flag)
        return nullptr;
    GBitmap* bitmap = new GBitmap;
    if (!bitmap->readPNG(stream)) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// The interior's load: a file the heaps cannot hold is refused by name like a damaged one, and
// what its read took is given back with the resource.
ResourceInstance* constructInteriorDIF(Stream& stream) {
    // Declared outside the callback so that it outlives it: on success it is released to the
    // caller, otherwise it is destroyed on return together with the records read so far.
    std::unique_ptr<InteriorResource> resource;
    bool ok = false;
    Con::loadOrRefuse(resLoadingName(), [&] {
        PendingNames names;
        resource.reset(new InteriorResource);
        ok = resource->read(stream);
        // The names are interned only after the whole file has been read and checked, so a file
        // that read() rejects does not get this far.
        if (ok)
            names.intern();
    });
    return ok ? resource.release() : nullptr;
}

void registerInteriorResources() {
    if (ResourceManager)
        ResourceManager->registerExtension(".dif", constructInteriorDIF);
    // Called whether or not there is a resource manager; the test above covers only the ".dif"
    // line.
    registerInteriorMapResources();
}
