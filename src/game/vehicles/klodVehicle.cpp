/*
 * Adds the two KLOD class records to the class registry after the wheeled vehicle's own, with a
 * static flag turning every repeat call into a no-op.
 */
#include "game/vehicles/klodVehicle.h"

IMPLEMENT_NET_CLASS_RECORD(KLODVehicleData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(KLODVehicle, 1, AbstractClassRep::NetTypeObject, 0);

void KLODVehicle::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    WheeledVehicle::registerClasses();
    AbstractClassRep::registerClassRep(&KLODVehicleData::dynClassRep);
    AbstractClassRep::registerClassRep(&KLODVehicle::dynClassRep);
}
