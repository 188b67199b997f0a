// src/game/mission: the objects a mission places that are neither players nor vehicles: the
// mission area (here) and markers, triggers and physical zones, the observer camera, camera
// splines and paths, audio emitters and the ambient audio manager.
//
// The playable rectangle of a mission and its flight ceiling: one per mission, always in scope,
// so every client has it as a ghost.
//
// Ghost update (no base-class data): flag (bit 0) [area point x, point y, extent x, extent y
// (4 x S32), flightCeiling F32, flightCeilingRange F32], raw 32-bit stream values.
#pragma once

#include "math/mRect.h"
#include "net/netObject.h"

class MissionArea : public NetObject {
    typedef NetObject Parent;

public:
    DECLARE_CLASS_RECORD(MissionArea)
    static void initPersistFields();
    static void registerClasses();

    enum { UpdateMask = 1 << 0 };

    MissionArea();

    bool onAdd() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    const RectI& getArea() const { return mArea; }
    void setArea(const RectI& area);
    F32 getFlightCeiling() const { return mFlightCeiling; }
    F32 getFlightCeilingRange() const { return mFlightCeilingRange; }

private:
    RectI mArea{768, 768, 512, 512};
    F32 mFlightCeiling = 2000.0f;
    F32 mFlightCeilingRange = 50.0f;
};
