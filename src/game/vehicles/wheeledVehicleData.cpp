// The wheeled vehicle's datablocks: tyres, springs and the vehicle with its wheel layout, and
// their network forms.
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/physicsLimits.h"
#include "game/shapes/shapeBaseImageData.h"
#include "game/vehicles/wheeledVehicle.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

// Defines three datablocks that scripts fill and the server sends to clients, describing tyres,
// springs and the vehicle that rides on them. Each goes through the same stages: initPersistFields
// exposes the members to scripts, packData and unpackData carry them over the network in one fixed
// order, and preload then makes them usable. Preload derives what the shape decides, the tyre's
// radius and the vehicle's wheel layout, and clamps the numbers the simulation integrates. Since
// clamping runs on both server and client, the values a client unpacks go through the same limits
// again.
IMPLEMENT_NET_CLASS_RECORD(WheeledVehicleTire, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(WheeledVehicleSpring, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(WheeledVehicleData, 1, AbstractClassRep::NetTypeDataBlock, 0);

// ---- tyre ----

WheeledVehicleTire::WheeledVehicleTire() {
    // Replaces the member's null default with a string table entry, so packData has a string to
    // write even when no script sets shapeFile.
    shapeName = StringTable->insert("");
}

// Defined here because the header only forward-declares TSShape, while this file sees the full
// type that the Resource member refers to.
WheeledVehicleTire::~WheeledVehicleTire() = default;

void WheeledVehicleTire::initPersistFields() {
    Parent::initPersistFields();
    addField("shapeFile", TypeFilename, FIELD_OFFSET(shapeName, WheeledVehicleTire));
    addField("mass", TypeF32, FIELD_OFFSET(mass, WheeledVehicleTire));
    addField("radius", TypeF32, FIELD_OFFSET(radius, WheeledVehicleTire));
    addField("staticFriction", TypeF32, FIELD_OFFSET(staticFriction, WheeledVehicleTire));
    addField("kineticFriction", TypeF32, FIELD_OFFSET(kineticFriction, WheeledVehicleTire));
    addField("restitution", TypeF32, FIELD_OFFSET(restitution, WheeledVehicleTire));
    addField("lateralForce", TypeF32, FIELD_OFFSET(lateralForce, WheeledVehicleTire));
    addField("lateralDamping", TypeF32, FIELD_OFFSET(lateralDamping, WheeledVehicleTire));
    addField("lateralRelaxation", TypeF32, FIELD_OFFSET(lateralRelaxation, WheeledVehicleTire));
    addField("longitudinalForce", TypeF32, FIELD_OFFSET(longitudinalForce, WheeledVehicleTire));
    addField("longitudinalDamping", TypeF32, FIELD_OFFSET(longitudinalDamping, WheeledVehicleTire));
    // The script name is spelled differently from the member. Scripts must use this spelling, and
    // clampFields reports the field under the same one.
    addField("logitudinalRelaxation", TypeF32, FIELD_OFFSET(longitudinalRelaxation, WheeledVehicleTire));
}

// A tyre without a shape name keeps the radius from the script or the stream and still succeeds. A
// named shape that can't be loaded, or that fails the memory check, makes preload fail with a
// message; errorBuffer must hold at least 256 bytes.
bool WheeledVehicleTire::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (shapeName && shapeName[0]) {
        shape = ResourceManager ? ResourceManager->load(shapeName) : nullptr;
        if (!shape || !TSShapeInstance::fitsInMemory(*shape)) {
            dSprintf(errorBuffer, 256, "WheeledVehicleTire: Couldn't load shape \"%s\"", shapeName);
            return false;
        }
        const Box3F& b = shape->bounds;
        // The shape overrides any radius set by script: half its height becomes the radius, so
        // bounds from z = -0.5 to 0.7 give 0.6. The width and depth of the bounds play no part.
        radius = (b.max.z - b.min.z) * 0.5f;
    }
    // Must follow the shape's radius, so that a very flat or very large model is also held to the
    // permitted range.
    clampFields();
    return true;
}

void WheeledVehicleTire::clampFields() {
    // The wheel's top spin is maxWheelSpeed / radius. Friction factors scale the spring's load into
    // the grip that caps the tyre force; stiffness (per unit of deflection) and damping (per unit of
    // slip speed) are forces the grip then cuts. A relaxation, times the spin, is the decay rate of
    // the deflection, which the step holds to one tick.
    using namespace PhysicsLimits;
    // The floor is MinLength rather than 0 because the radius is a divisor: with the defaults, 40
    // / 0.6 allows a spin of about 66.7 radians per second.
    clampField(this, "radius", radius, MinLength, MaxLength);
    clampField(this, "staticFriction", staticFriction, 0, MaxFactor);
    clampField(this, "kineticFriction", kineticFriction, 0, MaxFactor);
    clampField(this, "lateralForce", lateralForce, 0, MaxForce);
    clampField(this, "lateralDamping", lateralDamping, 0, MaxForce);
    clampField(this, "lateralRelaxation", lateralRelaxation, 0, MaxFactor);
    clampField(this, "longitudinalForce", longitudinalForce, 0, MaxForce);
    clampField(this, "longitudinalDamping", longitudinalDamping, 0, MaxForce);
    clampField(this, "logitudinalRelaxation", longitudinalRelaxation, 0, MaxFactor);
}

void WheeledVehicleTire::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->writeString(shapeName);
    // This order is the wire format and differs from the order in initPersistFields, with radius
    // after restitution. The list in unpackData must match it entry for entry, or each later value
    // lands in the wrong member.
    for (F32 v : {mass, staticFriction, kineticFriction, restitution, radius, lateralForce, lateralDamping,
                  lateralRelaxation, longitudinalForce, longitudinalDamping, longitudinalRelaxation})
        stream->write(v);
}

void WheeledVehicleTire::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    // Sized for the longest string the format allows, 255 characters and the terminator. The name
    // is then interned, because this buffer ends with the call.
    char name[256];
    stream->readString(name);
    shapeName = StringTable->insert(name);
    for (F32* v : {&mass, &staticFriction, &kineticFriction, &restitution, &radius, &lateralForce, &lateralDamping,
                   &lateralRelaxation, &longitudinalForce, &longitudinalDamping, &longitudinalRelaxation})
        stream->read(v);
}

// ---- spring ----

void WheeledVehicleSpring::initPersistFields() {
    Parent::initPersistFields();
    addField("length", TypeF32, FIELD_OFFSET(length, WheeledVehicleSpring));
    addField("force", TypeF32, FIELD_OFFSET(force, WheeledVehicleSpring));
    addField("damping", TypeF32, FIELD_OFFSET(damping, WheeledVehicleSpring));
    addField("antiSwayForce", TypeF32, FIELD_OFFSET(antiSwayForce, WheeledVehicleSpring));
}

bool WheeledVehicleSpring::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // The step divides the compression speed by the length; force, damping (per unit of that
    // relative speed) and anti-sway are forces on the body.
    using namespace PhysicsLimits;
    // Length gets MinLength as its floor, where the forces below may be 0, because it is the
    // divisor.
    clampField(this, "length", length, MinLength, MaxLength);
    clampField(this, "force", force, 0, MaxForce);
    clampField(this, "damping", damping, 0, MaxForce);
    clampField(this, "antiSwayForce", antiSwayForce, 0, MaxForce);
    return true;
}

void WheeledVehicleSpring::packData(BitStream* stream) {
    Parent::packData(stream);
    // Must stay in step with the list in unpackData, as the values carry no tags that tell them
    // apart.
    for (F32 v : {length, force, damping, antiSwayForce})
        stream->write(v);
}

void WheeledVehicleSpring::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    for (F32* v : {&length, &force, &damping, &antiSwayForce})
        stream->read(v);
}

// ---- vehicle ----

void WheeledVehicleData::initPersistFields() {
    Parent::initPersistFields();
    // Each sound is a script field of its own but is stored in one array, so packing, unpacking
    // and resolving can loop over the Sounds enum.
    addField("jetSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[JetSound], WheeledVehicleData));
    addField("engineSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[EngineSound], WheeledVehicleData));
    addField("squealSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[SquealSound], WheeledVehicleData));
    addField("WheelImpactSound", TypeAudioProfilePtr, FIELD_OFFSET(sound[WheelImpactSound], WheeledVehicleData));
    addField("tireEmitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(tireEmitter, WheeledVehicleData));
    addField("maxWheelSpeed", TypeF32, FIELD_OFFSET(maxWheelSpeed, WheeledVehicleData));
    addField("engineTorque", TypeF32, FIELD_OFFSET(engineTorque, WheeledVehicleData));
    addField("engineBrake", TypeF32, FIELD_OFFSET(engineBrake, WheeledVehicleData));
    addField("brakeTorque", TypeF32, FIELD_OFFSET(brakeTorque, WheeledVehicleData));
}

// Poses a temporary instance of the shape to measure where each hub sits and how far its spring
// moves it. Returns the number of hubs found; out must have room for MaxWheels entries.
S32 WheeledVehicleData::findWheels(TSShape* shape, Wheel* out) {
    TSShapeInstance si(shape, false);
    TSThread* thread = si.addThread();
    S32 count = 0;
    for (S32 i = 0; i < MaxWheels; i++) {
        char name[16];
        dSprintf(name, sizeof(name), "hub%d", i);
        const S32 node = shape->findNode(name);
        // Gaps in the numbering are closed up: with only hub0 and hub2 present, they become wheels
        // 0 and 1. The spring sequence is still looked up by the hub's number, so wheel 1 uses
        // spring2.
        if (node == -1)
            continue;
        Wheel& w = out[count];
        // Clears what an earlier preload may have left in the caller's array.
        w = Wheel();
        w.springNode = node;
        dSprintf(name, sizeof(name), "spring%d", i);
        w.springSequence = shape->findSequence(name);
        if (w.springSequence == -1) {
            // Without a spring sequence the hub's position comes from the instance's current pose,
            // and springLength stays 0.
            si.animateNodeSubtrees(true);
            si.nodeTransforms[U32(node)].getColumn(3, &w.pos);
        } else {
            // The sequence's start gives the wheel's position and its end gives the travel. A hub
            // at z = 0.2 at the start and -0.3 at the end has a springLength of 0.5; the value is
            // signed, so a hub that rises gives a negative one.
            si.setSequence(thread, w.springSequence, 0.0f);
            si.animate();
            si.nodeTransforms[U32(node)].getColumn(3, &w.pos);
            si.setPos(thread, 1.0f);
            si.animate();
            Point3F down;
            si.nodeTransforms[U32(node)].getColumn(3, &down);
            w.springLength = w.pos.z - down.z;
            // A sequence that doesn't change the hub's height is dropped, so a wheel that keeps
            // its springSequence has a nonzero springLength.
            if (w.springLength == 0.0f)
                w.springSequence = -1;
        }
        // A hub within half a unit in y of an earlier one is its mirror across x = 0.
        w.opposite = -1;
        for (S32 j = 0; j < count; j++)
            if (std::fabs(out[j].pos.y - w.pos.y) < 0.5f) {
                // The earlier hub's position is copied with x negated, making the pair exactly
                // symmetric even if the model isn't. With the first at (1.0, 2.1, 0.3) and this
                // one at (-0.9, 2.3, 0.3), y differs by 0.2, so this wheel moves to (-1.0, 2.1,
                // 0.3). Its own springLength is kept.
                w.pos.set(-out[j].pos.x, out[j].pos.y, out[j].pos.z);
                w.opposite = j;
                // The link runs both ways; count is still this wheel's index because it is raised
                // only after the search.
                out[j].opposite = count;
                break;
            }
        count++;
    }
    return count;
}

bool WheeledVehicleData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (!server) {
        // Only a client holds ids from the stream; unpackData has cleared the pointers that these
        // calls fill in.
        resolveIds(sound, soundId, MaxSounds);
        resolveIds(&tireEmitter, &tireEmitterId, 1);
    }
    // Reset first so that a datablock without a shape ends up with no wheels and no sequences,
    // even if preload ran before with one.
    wheelCount = 0;
    steeringSequence = brakeLightSequence = -1;
    if (TSShape* s = shape ? shape.getObject() : nullptr) {
        wheelCount = findWheels(s, wheel);
        steeringSequence = s->findSequence("steering");
        brakeLightSequence = s->findSequence("brakelight");
    }
    // Torques act on each wheel's share of the mass like forces; the top wheel speed is a speed.
    using namespace PhysicsLimits;
    clampField(this, "maxWheelSpeed", maxWheelSpeed, 0, MaxSpeed);
    clampField(this, "engineTorque", engineTorque, 0, MaxForce);
    clampField(this, "engineBrake", engineBrake, 0, MaxForce);
    clampField(this, "brakeTorque", brakeTorque, 0, MaxForce);
    return true;
}

void WheeledVehicleData::packData(BitStream* stream) {
    Parent::packData(stream);
    // When packed is set, the stored ids go along with the pointers, so a datablock that itself
    // came from a stream can be written again. Otherwise 0 is passed and the pointer alone
    // identifies the object.
    writeRef(stream, tireEmitter, packed ? tireEmitterId : 0);
    // The order of the Sounds enum is the wire order, so reordering it changes the format.
    for (S32 i = 0; i < MaxSounds; i++)
        writeRef(stream, sound[i], packed ? soundId[i] : 0);
    for (F32 v : {maxWheelSpeed, engineTorque, engineBrake, brakeTorque})
        stream->write(v);
}

void WheeledVehicleData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    // Pointers are cleared and only ids are kept, as the objects they name are looked up later, in
    // the client's preload.
    tireEmitter = nullptr;
    tireEmitterId = readRef(stream);
    for (S32 i = 0; i < MaxSounds; i++) {
        sound[i] = nullptr;
        soundId[i] = readRef(stream);
    }
    for (F32* v : {&maxWheelSpeed, &engineTorque, &engineBrake, &brakeTorque})
        stream->read(v);
}
