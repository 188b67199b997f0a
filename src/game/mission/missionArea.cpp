/*
 * Holds a mission's rectangle and flight ceiling on the server and copies them to the ghosts on
 * the clients. A change made through setArea() sets the update bit, packUpdate() then writes all
 * six values and unpackUpdate() reads them back. Scripts read the area on either side but may
 * change it only on the server.
 */
#include "game/mission/missionArea.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_NET_CLASS_RECORD(MissionArea, 1, AbstractClassRep::NetTypeObject, 0);

void MissionArea::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&MissionArea::dynClassRep);
}

MissionArea::MissionArea() {
    mNetFlags |= ScopeAlways | Ghostable;
}

void MissionArea::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Dimensions");
    addField("area", TypeRectI, FIELD_OFFSET(mArea, MissionArea));
    addField("flightCeiling", TypeF32, FIELD_OFFSET(mFlightCeiling, MissionArea));
    addField("flightCeilingRange", TypeF32, FIELD_OFFSET(mFlightCeilingRange, MissionArea));
    endGroup("Dimensions");
}

bool MissionArea::onAdd() {
    // Looks for another area before the base class adds this one, so a second is refused early.
    // Ghosts on a client skip the test.
    if (isServerObject() && Sim::gGhostAlwaysSet) {
        for (SimObject* object : *Sim::gGhostAlwaysSet) {
            if (object != this && dynamic_cast<MissionArea*>(object)) {
                Con::errorf("MissionArea::onAdd - MissionArea already instantiated!");
                return false;
            }
        }
    }
    return Parent::onAdd();
}

void MissionArea::setArea(const RectI& area) {
    mArea = area;
    if (isServerObject())
        setMaskBits(UpdateMask);
}

U32 MissionArea::packUpdate(NetConnection*, U32 mask, BitStream* stream) {
    // One bit covers the rectangle and both ceiling values, so they travel together.
    // unpackUpdate() must read them in this same order and width.
    if (stream->writeFlag(mask & UpdateMask)) {
        stream->write(mArea.point.x);
        stream->write(mArea.point.y);
        stream->write(mArea.extent.x);
        stream->write(mArea.extent.y);
        stream->write(mFlightCeiling);
        stream->write(mFlightCeilingRange);
    }
    // Leaves no mask bits pending for a later update.
    return 0;
}

void MissionArea::unpackUpdate(NetConnection*, BitStream* stream) {
    if (stream->readFlag()) {
        stream->read(&mArea.point.x);
        stream->read(&mArea.point.y);
        stream->read(&mArea.extent.x);
        stream->read(&mArea.extent.y);
        stream->read(&mFlightCeiling);
        stream->read(&mFlightCeilingRange);
    }
}

ConsoleMethod(MissionArea, getArea, const char*, 2, 2, "()") {
    char* buf = Con::getReturnBuffer(48);
    const RectI& area = object->getArea();
    // 48 bytes is an exact fit: four numbers of up to 11 characters, three spaces and the
    // terminator.
    dSprintf(buf, 48, "%d %d %d %d", area.point.x, area.point.y, area.extent.x, area.extent.y);
    return buf;
}

ConsoleMethod(MissionArea, setArea, void, 6, 6, "(int x, int y, int width, int height)") {
    if (object->isClientObject()) {
        Con::errorf("MissionArea::cSetArea - cannot alter client object!");
        return;
    }
    // The script's own arguments start at argv[2], after the method name and the object.
    object->setArea(RectI(ScriptNumber::toS32(argv[2]), ScriptNumber::toS32(argv[3]), ScriptNumber::toS32(argv[4]),
                          ScriptNumber::toS32(argv[5])));
}
