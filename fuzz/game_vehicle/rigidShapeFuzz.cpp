// Feeds arbitrary bytes to the rigid shape's and the vehicle's readers: a series of records, each a
// kind byte and a length byte before its bytes. Kind 0 (mod 6) is an update of one rigid shape
// ghost (datablock 3 is a rigid shape datablock with the generated cube, 4 a sound profile, 5 a
// vehicle datablock with the cube), after which the ghost ticks and advances; kind 1 is the rigid
// shape's control-object packet data; kind 2 is a rigid shape datablock's network form, read into
// a fresh datablock and preloaded as a client does; kinds 3, 4 and 5 are the same for a vehicle.
// A reader may refuse a packet; it must never touch memory it does not own.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "../fuzzRecords.h"
#include "game/vehicles/rigidShape.h"
#include "game/vehicles/vehicle.h"
#include "sim/simSet.h"

#include <cstddef>

namespace {

class FuzzRigidGhost : public RigidShape {
    typedef RigidShape Parent;

public:
    DECLARE_CLASS_RECORD(FuzzRigidGhost)
    FuzzRigidGhost() { mNetFlags |= IsGhost; }
};

class FuzzVehicleGhost : public Vehicle {
    typedef Vehicle Parent;

public:
    DECLARE_CLASS_RECORD(FuzzVehicleGhost)
    FuzzVehicleGhost() { mNetFlags |= IsGhost; }
    U32 getCollisionMask() override { return TerrainObjectType; }
};

} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzRigidGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzVehicleGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        RigidShape::registerClasses();
        Vehicle::registerClasses();
        AbstractClassRep::registerClassRep(&FuzzVehicleGhost::dynClassRep);
        startShapeLevelQuietly(&FuzzRigidGhost::dynClassRep);
        return true;
    }();
    (void)started;

    Sim::init();
    RigidShapeData* crate = new RigidShapeData;
    crate->shapeName = StringTable->insert("rbox.dts");
    AudioProfile* profile = new AudioProfile;
    VehicleData* car = new VehicleData;
    car->shapeName = StringTable->insert("rbox.dts");
    SimDataBlock* blocks[] = {crate, profile, car};
    for (U32 i = 0; i < 3; ++i) {
        if (blocks[i]->registerObject(3 + i))
            Sim::gDataBlockGroup->addObject(blocks[i]);
        char error[256] = "";
        blocks[i]->preload(true, error);
    }
    NetConnection* connection = new NetConnection;
    FuzzRigidGhost* ghost = new FuzzRigidGhost;
    FuzzVehicleGhost* vehicle = new FuzzVehicleGhost;

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        switch (kind % 6) {
        case 0:
            ghost->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            ghost->interpolateTick(0.5f);
            ghost->processTick(nullptr);
            ghost->advanceTime(0.05f);
            break;
        case 1:
            ghost->readPacketData(nullptr, &stream);
            ghost->processTick(nullptr);
            break;
        case 2: {
            RigidShapeData received;
            received.unpackData(&stream);
            char error[256] = "";
            received.preload(false, error);
            break;
        }
        case 3:
            vehicle->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            vehicle->interpolateTick(0.5f);
            vehicle->processTick(nullptr);
            vehicle->advanceTime(0.05f);
            break;
        case 4:
            vehicle->readPacketData(nullptr, &stream);
            vehicle->processTick(nullptr);
            break;
        default: {
            VehicleData received;
            received.unpackData(&stream);
            char error[256] = "";
            received.preload(false, error);
            break;
        }
        }
        return true;
    });
    delete vehicle;
    delete ghost;
    delete connection;
    Sim::shutdown();
    return 0;
}
