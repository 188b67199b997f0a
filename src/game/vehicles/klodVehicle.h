// The wheeled vehicle under a second pair of class names. It drives, and travels the wire, exactly
// as the wheeled vehicle; only its collision mask adds type bit 0x80.
#pragma once

#include "game/vehicles/wheeledVehicle.h"

class KLODVehicleData : public WheeledVehicleData {
    typedef WheeledVehicleData Parent;

public:
    DECLARE_CLASS_RECORD(KLODVehicleData)
};

class KLODVehicle : public WheeledVehicle {
    typedef WheeledVehicle Parent;

public:
    DECLARE_CLASS_RECORD(KLODVehicle)
    static void registerClasses();

    // The wheeled vehicle's mask plus a type bit that has no name.
    static constexpr U32 ExtraTypeBit = 0x80;
    U32 getCollisionMask() override { return Parent::getCollisionMask() | ExtraTypeBit; }
};
