// The objects an interior file places with the building, created on request in the editor: game
// entities in the instance's group, and for each path follower a group "<name>_g" holding its
// path, its triggers and the moving piece itself.
#include "interior/interiorInstance.h"

#include "console/console.h"
#include "game/gameBase.h"
#include "game/mission/path.h"
#include "game/mission/trigger.h"
#include "interior/pathedInterior.h"
#include "platform/platformString.h"
#include "sim/simSet.h"

#include <cstring>

namespace {

// The class record of that name when it is a scene class; checked before anything is created,
// since the file chooses the class.
AbstractClassRep* findSceneClass(const char* name) {
    // A null name returns null here because strcmp below needs a real string.
    if (!name)
        return nullptr;
    for (AbstractClassRep* rep = AbstractClassRep::getClassList(); rep; rep = rep->getNextClass()) {
        if (std::strcmp(rep->getClassName(), name) != 0)
            continue;
        // The walk starts at the matched class itself, so SceneObject passes as well as its
        // descendants. The first class with the name settles the answer: if its parents never
        // reach SceneObject, the search ends with null.
        for (AbstractClassRep* walk = rep; walk; walk = walk->getParentClass())
            if (walk == SceneObject::getStaticClassRep())
                return rep;
        return nullptr;
    }
    return nullptr;
}

// Sets the object's "dataBlock" field from a datablock name as a script's assignment does, when
// its class has the field; a class without one keeps its default and gains no dynamic field.
void setDataBlockField(SimObject* object, StringTableEntry dataBlock) {
    if (!dataBlock || !dataBlock[0])
        return;
    StringTableEntry slot = StringTable->insert("dataBlock");
    if (!object->findField(slot))
        return;
    // The object's own ModStaticFields setting is saved and put back, so the flag is forced on for
    // this one assignment only.
    const bool modStatic = (object->getFlags() & SimObject::ModStaticFields) != 0;
    object->setModStaticFields(true);
    object->setDataField(slot, nullptr, dataBlock);
    object->setModStaticFields(modStatic);
}

// Entries are applied in dictionary order, each through setDataField. The ModStaticFields flag is
// left as the caller set it.
void setProperties(SimObject* object, const InteriorDict& dict) {
    for (const InteriorDictEntry& entry : dict)
        object->setDataField(StringTable->insert(entry.name), nullptr, entry.value);
}

} // namespace

// Scaling must come before the matrix, which rotates and translates; the other way round, the
// instance's world position would be scaled too. Unrotated at (10, 0, 0) with scale 2, the point
// (1, 0, 3) becomes (2, 0, 6) and then (12, 0, 6).
Point3F InteriorInstance::placePoint(const Point3F& interiorPoint) const {
    Point3F p = interiorPoint;
    p.convolve(mObjScale);
    mObjToWorld.mulP(p);
    return p;
}

void InteriorInstance::createTriggerTransform(const InteriorResTrigger* trigger, MatrixF* transform) const {
    Point3F offset = trigger->mOffset;
    offset.convolve(mObjScale);
    // mulV rotates without translating, because the instance's position is added below; mulP here
    // would count that position twice.
    mObjToWorld.mulV(offset);
    *transform = mObjToWorld;
    transform->setPosition(mObjToWorld.getPosition() + offset);
}

// Each call creates a new set of objects. An entry that cannot be created or registered is
// reported and skipped, and the loops go on with the next one. The instance may be in no group;
// the objects are then still made, just not added to one.
void InteriorInstance::addChildren() {
    if (!isLoaded())
        return;
    SimGroup* group = getGroup();
    InteriorResource* res = mInteriorRes.getObject();

    for (U32 i = 0; i < res->getNumGameEntities(); ++i) {
        const ItrGameEntity* entity = res->getGameEntity(i);
        const char* className = entity->mGameClass ? entity->mGameClass : "";
        SceneObject* object = nullptr;
        // The class is checked by record first, so an unknown or non-scene name leaves object null
        // and ends in the error below without constructing anything.
        if (findSceneClass(className)) {
            ConsoleObject* made = ConsoleObject::create(className);
            object = dynamic_cast<SceneObject*>(made);
            if (!object)
                delete made;
        }
        if (!object) {
            Con::errorf("Invalid game class for entity: %s", className);
            continue;
        }
        if (dynamic_cast<GameBase*>(object))
            setDataBlockField(object, entity->mDataBlock);
        // Static fields are opened for the dictionary so its entries can set the class's declared
        // fields, then the flag returns to its earlier value.
        const bool modStatic = (object->getFlags() & SimObject::ModStaticFields) != 0;
        object->setModStaticFields(true);
        setProperties(object, entity->mDictionary);
        object->setModStaticFields(modStatic);
        // Only the position follows the building; the rotation is identity whatever the instance's
        // own. This runs after the dictionary, so this transform has the last word on placement.
        MatrixF at(true);
        at.setPosition(placePoint(entity->mPos));
        object->setTransform(at);
        const char* dataBlock = entity->mDataBlock ? entity->mDataBlock : "";
        // Until registration succeeds the object belongs to nothing else, so a failure deletes it
        // here.
        if (!object->registerObject()) {
            Con::errorf("Failed to register entity: %s: %s", className, dataBlock);
            delete object;
            continue;
        }
        // At error level, as the engine has always reported it, though it reports a success.
        Con::errorf("Created entity: %s: %s", className, dataBlock);
        if (group)
            group->addObject(object);
    }

    for (U32 f = 0; f < res->getNumInteriorPathFollowers(); ++f) {
        const InteriorPathFollower* follower = res->getInteriorPathFollower(f);
        // The moving piece is configured now but registered last, when its group already holds the
        // path and the triggers.
        auto* pathed = new PathedInterior;
        pathed->setFollower(follower->mName, mInteriorFileName, follower->mInteriorResIndex, follower->mOffset);
        setDataBlockField(pathed, follower->mDataBlock);
        setProperties(pathed, follower->mDictionary);

        auto* followerGroup = new SimGroup;
        followerGroup->registerObject();
        if (group)
            group->addObject(followerGroup);
        std::string groupName = follower->mName ? follower->mName : "";
        groupName += "_g";
        // The cut falls on the suffix first: a 254-character name plus "_g" makes 256, and the
        // result keeps only the underscore.
        if (groupName.size() > 255)
            groupName.resize(255);
        followerGroup->assignName(groupName.c_str());

        auto* path = new Path;
        path->registerObject();
        followerGroup->addObject(path);
        for (U32 w = 0; w < follower->mWayPoints.size(); ++w) {
            const InteriorPathFollower::WayPoint& point = follower->mWayPoints[w];
            auto* marker = new Marker;
            // Sequence numbers follow the file's waypoint order from 0, matching the order in
            // which the markers join the path.
            marker->mSeqNum = S32(w);
            marker->mMSToNext = S32(point.msToNext);
            marker->mSmoothingType = S32(point.smoothingType);
            marker->registerObject();
            path->addObject(marker);
            MatrixF at(true);
            at.setPosition(placePoint(point.pos));
            marker->setTransform(at);
        }

        for (U32 id : follower->mTriggerIds) {
            // The ids come from the file and index the resource's trigger table, so they are
            // checked first: with 5 triggers, 0 to 4 are valid and 5 is reported and skipped. A
            // trigger named by two followers gets a separate object in each group.
            if (id >= res->getNumTriggers()) {
                Con::errorf("InteriorInstance: path follower %s names trigger %u of %u", follower->mName, id,
                            res->getNumTriggers());
                continue;
            }
            const InteriorResTrigger* record = res->getTrigger(id);
            auto* trigger = new Trigger;
            setDataBlockField(trigger, record->mDataBlock);
            setProperties(trigger, record->mDictionary);
            MatrixF at;
            createTriggerTransform(record, &at);
            // The polyhedron is handed over unscaled; size comes from setScale and placement from
            // the transform, whose offset already includes the instance's scale.
            trigger->setTriggerPolyhedron(record->mPolyhedron);
            trigger->setScale(mObjScale);
            trigger->setTransform(at);
            if (!trigger->registerObject()) {
                Con::errorf("InteriorInstance: could not register trigger %s", record->mName);
                delete trigger;
                continue;
            }
            followerGroup->addObject(trigger);
            trigger->assignName(record->mName);
        }

        MatrixF base = mObjToWorld;
        const Point3F offset = placePoint(follower->mOffset);
        base.setPosition(base.getPosition() - offset);
        pathed->setBaseTransform(base, mObjScale);
        followerGroup->addObject(pathed);
        pathed->assignName(follower->mName);
        if (!pathed->registerObject()) {
            Con::warnf("Warning, could not register door. Door skipped!");
            // Unlike the triggers, the piece joined the group before registering, so it must be
            // taken out before the delete or the group would keep a dangling pointer. The group
            // stays, with its path and triggers.
            followerGroup->removeObject(pathed);
            delete pathed;
        }
    }
}
