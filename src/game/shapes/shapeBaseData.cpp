// The shape datablock: fields, loading of the shape and its collision, sight and mount details,
// the network form, and the two deploy helpers scripts call on it.
#include "game/shapes/shapeBase.h"

#include "game/fx/explosion.h"
#include "game/shapes/shapeFiles.h"

#include "collision/earlyOutPolyList.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/crc.h"
#include "core/stream.h"
#include "game/physicsLimits.h"
#include "math/mQuat.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/typeValidators.h"
#include "ts/tsShapeInstance.h"

#include <cmath>
#include <cstdio>
#include <vector>

// Holds the settings that shapes of one kind share and turns their file names into loaded
// resources. Where script fills the fields, preload loads the shape and derives node, sequence and
// detail indices from it, and packData writes the fields. On a client, unpackData reads them in
// exactly that order and keeps references as ids, which preload then resolves, so unpackData must
// run before preload. The derived indices are not sent: each side finds them in its own copy of
// the shape. gShapeBaseDataProto supplies the default values that the stream leaves out.
IMPLEMENT_NET_CLASS_RECORD(ShapeBaseData, 1, AbstractClassRep::NetTypeDataBlock, 0);

// Starts at -1; gExplosionPtrType holds its address so that registration can fill it in, and
// initPersistFields must read it after that.
S32 TypeExplosionDataPtr = -1;
// The image datablock uses this id too, for its casing field, so it cannot move into the unnamed
// namespace below.
S32 TypeDebrisDataPtr = -1;

namespace {

// A body's mass divides every impulse and force: 0 or less would make it weightless or fall up.
FLowerBoundValidator gMassValidator(0.0f, false);

DataBlockPtrType<ExplosionData> gExplosionPtrType(&TypeExplosionDataPtr, "TypeExplosionDataPtr", "ExplosionData");
DataBlockPtrType<DebrisData> gDebrisPtrType(&TypeDebrisDataPtr, "TypeDebrisDataPtr", "DebrisData");

// Used while no services object is set, so get() never returns null.
ShapeBaseServices gNoServices;
ShapeBaseServices* gServices = &gNoServices;

// One flag tells whether an id follows, so a null reference costs just that flag. readRef turns
// the cleared flag into 0, which therefore stands for no datablock.
void writeRef(BitStream* s, SimObject* obj) {
    if (s->writeFlag(obj != nullptr))
        writeDataBlockId(s, obj->getId());
}

U32 readRef(BitStream* s) {
    return s->readFlag() ? readDataBlockId(s) : 0;
}

// Points an unset field at the datablock a received id names when it is of class T; false only
// when there was an id to resolve and it names no such datablock.
template <class T> bool resolveRef(SimObjectPtr<SimDataBlock>& field, U32 id) {
    // A field that is already set wins over the id, so preloading again keeps the object found the
    // first time.
    if (field || id == 0)
        return true;
    // An unknown id and an object of another class both end up as null here, and field then stays
    // untouched.
    T* data = dynamic_cast<T*>(Sim::findObject(id));
    if (!data)
        return false;
    field = data;
    return true;
}

// Sends the value only when it differs from the default: a drag equal to proto costs one flag,
// another drag costs the flag and the number. It works only if readOpt is given the same proto at
// the other end.
void writeOpt(BitStream* s, F32 value, F32 proto) {
    if (s->writeFlag(value != proto))
        s->write(value);
}

// Starts from proto, so a cleared flag yields the very value that writeOpt left out for being
// equal to it.
F32 readOpt(BitStream* s, F32 proto) {
    F32 value = proto;
    if (s->readFlag())
        s->read(&value);
    return value;
}

// The seven-number transform text: missing numbers give position 0, axis (0, 0, 1), angle 0.
MatrixF parseTransform(const char* text) {
    Point3F pos(0, 0, 0);
    Point3F axis(0, 0, 1);
    F32 angle = 0;
    // sscanf stops at the first number it cannot read and leaves the rest as set above: "1 2 3"
    // gives position (1, 2, 3) and no turn. Null text is read as empty.
    std::sscanf(text ? text : "", "%g %g %g %g %g %g %g", &pos.x, &pos.y, &pos.z, &axis.x, &axis.y, &axis.z, &angle);
    MatrixF mat;
    AngAxisF(axis, angle).setMatrix(&mat);
    // Goes in after the rotation so that nothing setMatrix writes can replace it.
    mat.setColumn(3, pos);
    return mat;
}

} // namespace

// Must run before initPersistFields, which passes on the type ids that registering the two pointer
// types supplies.
void ShapeBaseData::registerTypes() {
    AbstractClassRep::registerClassRep(&ExplosionData::dynClassRep);
    AbstractClassRep::registerClassRep(&DebrisData::dynClassRep);
    ConsoleBaseType::registerType(&gExplosionPtrType);
    ConsoleBaseType::registerType(&gDebrisPtrType);
}

ShapeBaseServices::ShadowRenderer ShapeBaseServices::smShadowRenderer = nullptr;
// Optional hook: ShapeBase::setGlobalShadowDetailLevel tests it for null before calling.
void (*ShapeBaseServices::smShadowDetailChanged)(F32) = nullptr;

ShapeBaseServices* ShapeBaseServices::get() {
    return gServices;
}
void ShapeBaseServices::set(ShapeBaseServices* services) {
    // Null brings back gNoServices instead of leaving a null pointer for get() to hand out. Only
    // the pointer is stored, so the caller keeps ownership.
    gServices = services ? services : &gNoServices;
}

// A datablock with nothing set. Its values are what writeOpt and readOpt leave out of the stream,
// so both ends must be built with the same defaults.
ShapeBaseData gShapeBaseDataProto;

ShapeBaseData::ShapeBaseData() {
    shapeName = StringTable->insert("");
    cloakTexName = StringTable->insert("");
    // -1 marks a missing node, because 0 is the index of a real one.
    for (S32& n : mountPointNode)
        n = -1;
}

ShapeBaseData::~ShapeBaseData() = default;

// Puts what preload derives from the shape back to not found, so that preloading again neither
// appends a second set of details nor keeps indices into an earlier shape. The shape itself and
// cameraMaxDist are not touched.
void ShapeBaseData::resetLoaded() {
    collisionDetails.clear();
    collisionBounds.clear();
    LOSDetails.clear();
    eyeNode = cameraNode = shadowNode = -1;
    for (S32& n : mountPointNode)
        n = -1;
    debrisDetail = damageSequence = visibilitySequence = -1;
}

// Ties script names to members. The two can differ, as shapeFile and shapeName do, so renaming a
// member need not change what scripts write.
void ShapeBaseData::initPersistFields() {
    Parent::initPersistFields();

    addGroup("Shadows");
    addField("shadowEnable", TypeBool, FIELD_OFFSET(shadowEnable, ShapeBaseData));
    addField("shadowCanMove", TypeBool, FIELD_OFFSET(shadowCanMove, ShapeBaseData));
    addField("shadowCanAnimate", TypeBool, FIELD_OFFSET(shadowCanAnimate, ShapeBaseData));
    endGroup("Shadows");

    addGroup("Render");
    addField("shapeFile", TypeFilename, FIELD_OFFSET(shapeName, ShapeBaseData));
    addField("cloakTexture", TypeFilename, FIELD_OFFSET(cloakTexName, ShapeBaseData));
    addField("emap", TypeBool, FIELD_OFFSET(emap, ShapeBaseData));
    endGroup("Render");

    addGroup("Destruction", "Parameters related to the destruction effects of this object.");
    addField("explosion", TypeExplosionDataPtr, FIELD_OFFSET(explosion, ShapeBaseData));
    addField("underwaterExplosion", TypeExplosionDataPtr, FIELD_OFFSET(underwaterExplosion, ShapeBaseData));
    addField("debris", TypeDebrisDataPtr, FIELD_OFFSET(debris, ShapeBaseData));
    addField("renderWhenDestroyed", TypeBool, FIELD_OFFSET(renderWhenDestroyed, ShapeBaseData));
    addField("debrisShapeName", TypeFilename, FIELD_OFFSET(debrisShapeName, ShapeBaseData));
    endGroup("Destruction");

    addGroup("Physics");
    // The validator attached here is the one unpackData applies to a received mass, so both ways
    // in follow the same rule.
    addFieldV("mass", TypeF32, FIELD_OFFSET(mass, ShapeBaseData), &gMassValidator);
    addField("drag", TypeF32, FIELD_OFFSET(drag, ShapeBaseData));
    addField("density", TypeF32, FIELD_OFFSET(density, ShapeBaseData));
    endGroup("Physics");

    addGroup("Damage/Energy");
    addField("maxEnergy", TypeF32, FIELD_OFFSET(maxEnergy, ShapeBaseData));
    addField("maxDamage", TypeF32, FIELD_OFFSET(maxDamage, ShapeBaseData));
    addField("disabledLevel", TypeF32, FIELD_OFFSET(disabledLevel, ShapeBaseData));
    addField("destroyedLevel", TypeF32, FIELD_OFFSET(destroyedLevel, ShapeBaseData));
    addField("repairRate", TypeF32, FIELD_OFFSET(repairRate, ShapeBaseData));
    addField("inheritEnergyFromMount", TypeBool, FIELD_OFFSET(inheritEnergyFromMount, ShapeBaseData));
    addField("isInvincible", TypeBool, FIELD_OFFSET(isInvincible, ShapeBaseData));
    endGroup("Damage/Energy");

    addGroup("Camera");
    addField("cameraMaxDist", TypeF32, FIELD_OFFSET(cameraMaxDist, ShapeBaseData));
    addField("cameraMinDist", TypeF32, FIELD_OFFSET(cameraMinDist, ShapeBaseData));
    addField("cameraDefaultFov", TypeF32, FIELD_OFFSET(cameraDefaultFov, ShapeBaseData));
    addField("cameraMinFov", TypeF32, FIELD_OFFSET(cameraMinFov, ShapeBaseData));
    addField("cameraMaxFov", TypeF32, FIELD_OFFSET(cameraMaxFov, ShapeBaseData));
    addField("firstPersonOnly", TypeBool, FIELD_OFFSET(firstPersonOnly, ShapeBaseData));
    addField("useEyePoint", TypeBool, FIELD_OFFSET(useEyePoint, ShapeBaseData));
    addField("observeThroughObject", TypeBool, FIELD_OFFSET(observeThroughObject, ShapeBaseData));
    endGroup("Camera");

    addGroup("HUD", "@deprecated Kept for old scripts; nothing draws these images.");
    // This name and hudImageNameFriendly write the same array, so the one a script sets last wins.
    addField("hudImageName", TypeFilename, FIELD_OFFSET(hudImageNameFriendly, ShapeBaseData), NumHudRenderImages,
             nullptr);
    addField("hudImageNameFriendly", TypeFilename, FIELD_OFFSET(hudImageNameFriendly, ShapeBaseData),
             NumHudRenderImages, nullptr);
    addField("hudImageNameEnemy", TypeFilename, FIELD_OFFSET(hudImageNameEnemy, ShapeBaseData), NumHudRenderImages,
             nullptr);
    addField("hudRenderCenter", TypeBool, FIELD_OFFSET(hudRenderCenter, ShapeBaseData), NumHudRenderImages, nullptr);
    addField("hudRenderModulated", TypeBool, FIELD_OFFSET(hudRenderModulated, ShapeBaseData), NumHudRenderImages,
             nullptr);
    addField("hudRenderAlways", TypeBool, FIELD_OFFSET(hudRenderAlways, ShapeBaseData), NumHudRenderImages, nullptr);
    addField("hudRenderDistance", TypeBool, FIELD_OFFSET(hudRenderDistance, ShapeBaseData), NumHudRenderImages,
             nullptr);
    addField("hudRenderName", TypeBool, FIELD_OFFSET(hudRenderName, ShapeBaseData), NumHudRenderImages, nullptr);
    endGroup("HUD");

    addGroup("Misc");
    addField("aiAvoidThis", TypeBool, FIELD_OFFSET(aiAvoidThis, ShapeBaseData));
    addField("computeCRC", TypeBool, FIELD_OFFSET(computeCRC, ShapeBaseData));
    endGroup("Misc");
}

// Works in stages: limits, received references, debris shape, main shape, then client textures.
// Undoing on failure begins at kept, so the clamped fields, resolved references and debris shape
// from the earlier stages stay even when a later stage refuses the datablock.
bool ShapeBaseData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // What every shape's step reads (bounds in physicsLimits.h): mass divides forces; drag is an
    // explicit decay rate; buoyancy is the water's density over this one, so at least 0.01 holds it
    // to 100 times the water's.
    PhysicsLimits::clampField(this, "mass", mass, PhysicsLimits::MinMass, PhysicsLimits::MaxMass);
    PhysicsLimits::clampField(this, "drag", drag, 0, PhysicsLimits::MaxRate);
    PhysicsLimits::clampField(this, "density", density, 0.01f, PhysicsLimits::MaxMass);
    bool shapeError = false;

    if (!server) {
        // An id that cannot be resolved is reported but does not fail the preload; explosion just
        // stays unset.
        if (!resolveRef<ExplosionData>(explosion, explosionId))
            Con::errorf("ShapeBaseData::preload: Invalid packet, bad datablockId(explosion): 0x%x", explosionId);
        if (!resolveRef<ExplosionData>(underwaterExplosion, underwaterExplosionId))
            Con::errorf("ShapeBaseData::preload: Invalid packet, bad datablockId(underwaterExplosion): 0x%x",
                        underwaterExplosionId);
        resolveRef<DebrisData>(debris, debrisId);
    }

    // A debris shape left by an earlier preload is kept and not loaded again.
    if (debrisShapeName && debrisShapeName[0] && !debrisShape) {
        if (!loadFieldShape(debrisShape, debrisShapeName, server, "ShapeBaseData::load: Couldn't load shape \"%s\"",
                            "debrisShapeName", errorBuffer))
            return false;
        if (!server) {
            // Missing textures count as an error only when files were downloaded, and the error is
            // returned at the end, so the remaining stages still run.
            if (!debrisShape->preloadMaterialList() && NetConnection::mFilesWereDownloaded)
                shapeError = true;
            // create reports failure by returning null, so a debris shape too large for memory is
            // refused here and not when debris is first needed. The instance itself is thrown
            // away.
            TSShapeInstance* probe = TSShapeInstance::create(debrisShape, true);
            if (!probe) {
                dSprintf(errorBuffer, 256, "ShapeBaseData::load: not enough memory for shape \"%s\"", debrisShapeName);
                return false;
            }
            delete probe;
        }
    }

    // A refused preload leaves what the last accepted one found: a client's preload of a datablock
    // the server shares must not take the server's shape and collision details with it.
    struct Kept {
        ShapeBaseData& data;
        // Holds a reference across the shape.purge() below, so the old shape is still there to put
        // back.
        Resource<TSShape> shape;
        std::vector<S32> collisionDetails, LOSDetails;
        std::vector<Box3F> collisionBounds;
        S32 eyeNode, cameraNode, shadowNode, debrisDetail, damageSequence, visibilitySequence;
        S32 mountPointNode[NumMountPoints];
        // Saved because preload may raise this field to suit the new shape.
        F32 cameraMaxDist;
        TextureHandle hudImageFriendly[NumHudRenderImages], hudImageEnemy[NumHudRenderImages];
        // Until preload sets this, any return makes the destructor put the saved state back.
        bool done = false;
        // Moves the vectors out, which is cheap but leaves the datablock's own in a moved-from
        // state, so resetLoaded has to clear them before they are filled again.
        explicit Kept(ShapeBaseData& d)
            : data(d), shape(d.shape), collisionDetails(std::move(d.collisionDetails)),
              LOSDetails(std::move(d.LOSDetails)), collisionBounds(std::move(d.collisionBounds)), eyeNode(d.eyeNode),
              cameraNode(d.cameraNode), shadowNode(d.shadowNode), debrisDetail(d.debrisDetail),
              damageSequence(d.damageSequence), visibilitySequence(d.visibilitySequence),
              cameraMaxDist(d.cameraMaxDist) {
            std::copy(std::begin(d.mountPointNode), std::end(d.mountPointNode), mountPointNode);
            std::copy(std::begin(d.hudImageFriendly), std::end(d.hudImageFriendly), hudImageFriendly);
            std::copy(std::begin(d.hudImageEnemy), std::end(d.hudImageEnemy), hudImageEnemy);
        }
        // Runs on every way out of preload, so the failing returns below need no restoring code of
        // their own.
        ~Kept() {
            if (done)
                return;
            data.shape = shape;
            data.collisionDetails = std::move(collisionDetails);
            data.LOSDetails = std::move(LOSDetails);
            data.collisionBounds = std::move(collisionBounds);
            data.eyeNode = eyeNode;
            data.cameraNode = cameraNode;
            data.shadowNode = shadowNode;
            data.debrisDetail = debrisDetail;
            data.damageSequence = damageSequence;
            data.visibilitySequence = visibilitySequence;
            data.cameraMaxDist = cameraMaxDist;
            std::copy(std::begin(mountPointNode), std::end(mountPointNode), data.mountPointNode);
            std::copy(std::begin(hudImageFriendly), std::end(hudImageFriendly), data.hudImageFriendly);
            std::copy(std::begin(hudImageEnemy), std::end(hudImageEnemy), data.hudImageEnemy);
        }
    } kept(*this);
    // Must follow the construction of kept, or the old indices would be gone before they were
    // saved.
    resetLoaded();
    if (shapeName && shapeName[0]) {
        U32 crc = 0;
        // haveCrc tells checkShapeCrc whether crc can be used; it stays false when computeCRC is
        // off.
        bool haveCrc = computeCRC && shapeFileCrc(shapeName, &crc);
        shape.purge();
        shape = ResourceManager ? ResourceManager->load(shapeName) : nullptr;
        // A shape one instance of which would not fit in memory is refused as a bad one.
        if (!shape || !TSShapeInstance::fitsInMemory(*shape)) {
            dSprintf(errorBuffer, 256, "ShapeBaseData: Couldn't load shape \"%s\"", shapeName);
            return false;
        }
        if (computeCRC && !checkShapeCrc(shapeName, server, haveCrc, crc, shapeCrc, errorBuffer))
            return false;

        TSShape* s = shape.getObject();
        const S32 detailCount = S32(s->details.size());
        // Collision details, each with its line-of-sight detail.
        for (S32 i = 0; i < detailCount; ++i) {
            // Any detail whose name contains this text counts. What gets listed is its index in
            // the shape, not the number in its name.
            if (!detailNameContains(s->getName(s->details[U32(i)].nameIndex), "collision-"))
                continue;
            // The same pass adds one entry each to collisionBounds and LOSDetails, so entry k of
            // the three lists belongs to one collision detail.
            collisionDetails.push_back(i);
            Box3F box;
            s->computeBounds(i, box);
            const S32 index = S32(collisionDetails.size()) - 1;
            const Box3F& sb = s->bounds;
            // A box that sticks out on any side is replaced by the shape's whole bounds, not
            // trimmed: with the shape's x from 0 to 4, a detail from 1 to 5 gets 0 to 4, and the
            // shape's y and z as well.
            if (sb.min.x > box.min.x || sb.min.y > box.min.y || sb.min.z > box.min.z || sb.max.x < box.max.x ||
                sb.max.y < box.max.y || sb.max.z < box.max.z) {
                Con::warnf("Warning: shape %s collision detail %d (Collision-%d) bounds exceed that of shape.",
                           shapeName, index, i);
                box = sb;
            } else if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z) {
                // Reached by a box that does not stick out yet has min above max on some axis; it
                // gets the shape's bounds too.
                Con::errorf("Error: shape %s-collision detail %d (Collision-%d) bounds box invalid!", shapeName, index,
                            i);
                box = sb;
            }
            collisionBounds.push_back(box);
            char name[32];
            // The name is built from the detail's index plus 9, so the collision detail at index 2
            // looks for LOS-11. If there is none, the collision detail itself is used for line of
            // sight.
            dSprintf(name, sizeof(name), "LOS-%d", i + 9);
            const S32 los = s->findDetail(name);
            LOSDetails.push_back(los >= 0 ? los : i);
        }
        // Needs the finished list of collision details, so it has to follow the loop.
        if (!s->loadAccelerators(collisionDetails)) {
            dSprintf(errorBuffer, 256, "ShapeBaseData: not enough memory for shape \"%s\"", shapeName);
            return false;
        }
        // Remaining line-of-sight details.
        for (S32 j = 0; j < detailCount; ++j) {
            if (!detailNameContains(s->getName(s->details[U32(j)].nameIndex), "los-"))
                continue;
            bool present = false;
            // Skips details that the first loop already paired. The others go after the paired
            // entries and so do not disturb the match with collisionDetails.
            for (S32 d : LOSDetails)
                present |= d == j;
            if (!present)
                LOSDetails.push_back(j);
        }
        debrisDetail = s->findDetail("Debris-17");
        eyeNode = s->findNode("eye");
        cameraNode = s->findNode("cam");
        // Without a cam node the camera uses the eye node; a shape with neither keeps -1 in both.
        if (cameraNode == -1)
            cameraNode = eyeNode;
        for (U32 i = 0; i < NumMountPoints; ++i) {
            char name[16];
            // Five letters, at most ten digits and the terminator just fill the 16 bytes.
            dSprintf(name, sizeof(name), "mount%u", i);
            mountPointNode[i] = s->findNode(name);
        }
        // Comes after the loop so that this node replaces whatever the loop stored in that slot.
        mountPointNode[AIRepairNode] = s->findNode("AIRepairNode");
        visibilitySequence = s->findSequence("Visibility");
        damageSequence = s->findSequence("Damage");

        // The farthest camera distance may not be less than half the shape's y extent: bounds from
        // -3 to 5 give 4, so a cameraMaxDist of 2 becomes 4. The field itself changes, and
        // packData sends the raised value.
        const F32 halfY = (s->bounds.max.y - s->bounds.min.y) * 0.5f;
        if (cameraMaxDist < halfY)
            cameraMaxDist = halfY;
    }

    if (!server) {
        for (U32 i = 0; i < NumHudRenderImages; ++i) {
            // A null or empty name leaves the handle as it was.
            if (hudImageNameFriendly[i] && hudImageNameFriendly[i][0])
                hudImageFriendly[i] = TextureHandle(hudImageNameFriendly[i], PlainTexture);
            if (hudImageNameEnemy[i] && hudImageNameEnemy[i][0])
                hudImageEnemy[i] = TextureHandle(hudImageNameEnemy[i], PlainTexture);
        }
        // Last, as nothing after it can be refused: the shape, which others share, keeps the
        // textures only of a preload that was accepted.
        if (shapeName && shapeName[0] && !shape->preloadMaterialList() && NetConnection::mFilesWereDownloaded)
            shapeError = true;
    }
    // From here on the new state stays, even if missing textures make the result false.
    kept.done = true;
    return !shapeError;
}

// The order and conditions of these writes are the format: a field added here needs its read at
// the same place in unpackData. Fields not written here, such as repairRate, do not reach a client
// through this method.
void ShapeBaseData::packData(BitStream* s) {
    Parent::packData(s);
    if (s->writeFlag(computeCRC))
        s->write(shapeCrc);
    s->writeFlag(shadowEnable);
    s->writeFlag(shadowCanMove);
    s->writeFlag(shadowCanAnimate);
    s->writeString(shapeName);
    s->writeString(cloakTexName);
    const ShapeBaseData& p = gShapeBaseDataProto;
    writeOpt(s, mass, p.mass);
    writeOpt(s, drag, p.drag);
    writeOpt(s, density, p.density);
    writeOpt(s, maxEnergy, p.maxEnergy);
    writeOpt(s, cameraMaxDist, p.cameraMaxDist);
    writeOpt(s, cameraMinDist, p.cameraMinDist);
    // Changes the member, not just the value sent. The upper limit is applied last and so wins if
    // the limits cross; with limits 5 and 120, a default of 150 becomes 120.
    if (cameraDefaultFov < cameraMinFov)
        cameraDefaultFov = cameraMinFov;
    if (cameraDefaultFov > cameraMaxFov)
        cameraDefaultFov = cameraMaxFov;
    writeOpt(s, cameraDefaultFov, p.cameraDefaultFov);
    writeOpt(s, cameraMinFov, p.cameraMinFov);
    writeOpt(s, cameraMaxFov, p.cameraMaxFov);
    // May be null, as the constructor gives text only to shapeName and cloakTexName.
    s->writeString(debrisShapeName ? debrisShapeName : "");
    s->writeFlag(observeThroughObject);
    writeRef(s, debris);
    s->writeFlag(emap);
    s->writeFlag(isInvincible);
    s->writeFlag(renderWhenDestroyed);
    writeRef(s, explosion);
    writeRef(s, underwaterExplosion);
    s->writeFlag(inheritEnergyFromMount);
    s->writeFlag(firstPersonOnly);
    s->writeFlag(useEyePoint);
}

// Stores what arrives and loads nothing; references stay plain ids until preload looks them up.
void ShapeBaseData::unpackData(BitStream* s) {
    Parent::unpackData(s);
    computeCRC = s->readFlag();
    if (computeCRC)
        s->read(&shapeCrc);
    shadowEnable = s->readFlag();
    shadowCanMove = s->readFlag();
    shadowCanAnimate = s->readFlag();
    // One buffer serves all three names, because each goes into the string table before the next
    // read overwrites it.
    char text[256];
    s->readString(text);
    shapeName = StringTable->insert(text);
    s->readString(text);
    cloakTexName = StringTable->insert(text);
    const ShapeBaseData& p = gShapeBaseDataProto;
    mass = readOpt(s, p.mass);
    // A refused mass marks the whole stream as bad instead of being corrected; the remaining
    // fields are still read.
    if (!gMassValidator.accepts(mass))
        s->setError();
    drag = readOpt(s, p.drag);
    density = readOpt(s, p.density);
    maxEnergy = readOpt(s, p.maxEnergy);
    cameraMaxDist = readOpt(s, p.cameraMaxDist);
    cameraMinDist = readOpt(s, p.cameraMinDist);
    cameraDefaultFov = readOpt(s, p.cameraDefaultFov);
    cameraMinFov = readOpt(s, p.cameraMinFov);
    cameraMaxFov = readOpt(s, p.cameraMaxFov);
    s->readString(text);
    debrisShapeName = StringTable->insert(text);
    observeThroughObject = s->readFlag();
    debrisId = readRef(s);
    emap = s->readFlag();
    isInvincible = s->readFlag();
    renderWhenDestroyed = s->readFlag();
    explosionId = readRef(s);
    underwaterExplosionId = readRef(s);
    inheritEnergyFromMount = s->readFlag();
    firstPersonOnly = s->readFlag();
    useEyePoint = s->readFlag();
}

// ---- script methods ----

ConsoleMethod(ShapeBaseData, checkDeployPos, bool, 3, 3, "(Transform xform)") {
    (void)argc;
    // With no shape there are no bounds to test, so the answer is no.
    if (!object->shape)
        return false;
    MatrixF mat = parseTransform(argv[2]);
    Box3F box = object->shape->bounds;
    const Point3F centre = box.getCenter();
    // Shrinks the box to 90 percent about its centre, so a shape that merely touches a floor or
    // wall is not blocked: an edge from 0 to 2 becomes 0.1 to 1.9.
    box.min = centre + (box.min - centre) * 0.9f;
    box.max = centre + (box.max - centre) * 0.9f;
    // A copy, because box must stay in object space for the face planes below. The transformed
    // copy is the axis-aligned region to search.
    Box3F world = box;
    mat.mul(world);

    EarlyOutPolyList list;
    list.rejectNormal.set(0, 0, 0);
    static const Point3F normals[6] = {Point3F(1, 0, 0),  Point3F(-1, 0, 0), Point3F(0, 1, 0),
                                       Point3F(0, -1, 0), Point3F(0, 0, 1),  Point3F(0, 0, -1)};
    for (U32 i = 0; i < 6; ++i) {
        const Point3F& n = normals[i];
        // Finds a point on the face: the normal's nonzero axis picks a side of the box and the
        // other two take the centre. For (-1, 0, 0) that is (box.min.x, centre.y, centre.z).
        const Point3F onFace(n.x > 0 ? box.max.x : (n.x < 0 ? box.min.x : centre.x),
                             n.y > 0 ? box.max.y : (n.y < 0 ? box.min.y : centre.y),
                             n.z > 0 ? box.max.z : (n.z < 0 ? box.min.z : centre.z));
        PlaneF plane(onFace, n);
        PlaneF transformed;
        // Takes each face to world space, so the six planes follow the turned box closely where
        // the axis-aligned search region is larger.
        mTransformPlane(mat, Point3F(1, 1, 1), plane, &transformed);
        list.clipPlaneList.push_back(transformed);
    }
    gServerContainer.buildPolyList(world, InteriorObjectType | StaticShapeObjectType, &list);
    // True when no interior or static shape polygon was collected between the planes; other kinds
    // of object are not asked for and so do not block.
    return list.isEmpty();
}

// Builds a frame whose z axis is the given normal and returns it as position, axis and angle, the
// same seven numbers that checkDeployPos parses.
ConsoleMethod(ShapeBaseData, getDeployTransform, const char*, 4, 4, "(Point3F pos, Point3F normal)") {
    (void)argc, (void)object;
    Point3F pos(0, 0, 0), normal(0, 0, 0);
    std::sscanf(argv[2], "%g %g %g", &pos.x, &pos.y, &pos.z);
    std::sscanf(argv[3], "%g %g %g", &normal.x, &normal.y, &normal.z);
    normal.normalize();
    Point3F x;
    // A cross product with a parallel axis would be zero, so a mostly vertical normal is crossed
    // with the y axis and the others, ties included, with the z axis. For (0, 0, 1) this gives x =
    // (1, 0, 0) and then y = (0, 1, 0), which is no turn at all.
    if (std::fabs(normal.z) > std::fabs(normal.x) && std::fabs(normal.z) > std::fabs(normal.y))
        mCross(Point3F(0, 1, 0), normal, &x);
    else
        mCross(Point3F(0, 0, 1), normal, &x);
    Point3F y;
    mCross(normal, x, &y);
    MatrixF mat(true);
    mat.setColumn(0, x);
    mat.setColumn(1, y);
    mat.setColumn(2, normal);
    mat.setColumn(3, pos);
    AngAxisF aa(mat);
    // The console's return buffer is used because the text must outlive this function's own stack.
    char* buf = Con::getReturnBuffer(256);
    dSprintf(buf, 256, "%g %g %g %g %g %g %g", pos.x, pos.y, pos.z, aa.axis.x, aa.axis.y, aa.axis.z, aa.angle);
    return buf;
}
