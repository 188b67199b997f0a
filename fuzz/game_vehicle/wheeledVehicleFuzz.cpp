// Feeds arbitrary bytes to the readers of the wheeled, flying and hover vehicles and the vehicle
// blocker: a series of records, each a kind byte and a length byte before its bytes. Kinds (mod 10):
// 0 a tyre's datablock form, 1 a spring's, 2 a wheeled vehicle's, 3 a flying vehicle's, 4 a hover
// vehicle's (each read into a fresh datablock and preloaded as a client does); 5 an update of a
// wheeled vehicle ghost (datablock 3 is a tyre, 4 a spring, 5 the generated car) after which it
// ticks and advances; 6 its control-object packet data; 7 a blocker's update; 8 a flying and 9 a
// hover vehicle ghost's update (datablocks 6 and 7). A reader may refuse a packet; it must never
// touch memory it does not own.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "../fuzzRecords.h"
#include "game/vehicles/flyingVehicle.h"
#include "game/vehicles/hoverVehicle.h"
#include "game/vehicles/vehicleBlocker.h"
#include "game/vehicles/wheeledVehicle.h"
#include "sim/simSet.h"

#include <cstddef>

namespace {

class FuzzCarGhost : public WheeledVehicle {
    typedef WheeledVehicle Parent;

public:
    DECLARE_CLASS_RECORD(FuzzCarGhost)
    FuzzCarGhost() { mNetFlags |= IsGhost; }
};
class FuzzFlyerGhost : public FlyingVehicle {
    typedef FlyingVehicle Parent;

public:
    DECLARE_CLASS_RECORD(FuzzFlyerGhost)
    FuzzFlyerGhost() { mNetFlags |= IsGhost; }
};
class FuzzHoverGhost : public HoverVehicle {
    typedef HoverVehicle Parent;

public:
    DECLARE_CLASS_RECORD(FuzzHoverGhost)
    FuzzHoverGhost() { mNetFlags |= IsGhost; }
};

template <class T> void readDataBlock(BitStream& stream) {
    T received;
    received.unpackData(&stream);
    char error[256] = "";
    received.preload(false, error);
}

template <class T> bool readUpdate(T* ghost, NetConnection* connection, BitStream& stream) {
    ghost->unpackUpdate(connection, &stream);
    if (NetConnection::getLastError()[0])
        return false;
    ghost->interpolateTick(0.5f);
    ghost->processTick(nullptr);
    ghost->advanceTime(0.05f);
    return true;
}

} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzCarGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzFlyerGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzHoverGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        WheeledVehicle::registerClasses();
        FlyingVehicle::registerClasses();
        HoverVehicle::registerClasses();
        VehicleBlocker::registerClasses();
        AbstractClassRep::registerClassRep(&FuzzFlyerGhost::dynClassRep);
        AbstractClassRep::registerClassRep(&FuzzHoverGhost::dynClassRep);
        startShapeLevelQuietly(&FuzzCarGhost::dynClassRep);
        return true;
    }();
    (void)started;

    Sim::init();
    WheeledVehicleTire* tire = new WheeledVehicleTire;
    tire->shapeName = StringTable->insert("wtire.dts");
    WheeledVehicleSpring* spring = new WheeledVehicleSpring;
    WheeledVehicleData* car = new WheeledVehicleData;
    car->shapeName = StringTable->insert("wcar.dts");
    FlyingVehicleData* flyer = new FlyingVehicleData;
    flyer->shapeName = StringTable->insert("rbox.dts");
    HoverVehicleData* hover = new HoverVehicleData;
    hover->shapeName = StringTable->insert("rbox.dts");
    SimDataBlock* blocks[] = {tire, spring, car, flyer, hover};
    for (U32 i = 0; i < 5; ++i) {
        if (blocks[i]->registerObject(3 + i))
            Sim::gDataBlockGroup->addObject(blocks[i]);
        char error[256] = "";
        blocks[i]->preload(true, error);
    }
    NetConnection* connection = new NetConnection;
    FuzzCarGhost* carGhost = new FuzzCarGhost;
    FuzzFlyerGhost* flyerGhost = new FuzzFlyerGhost;
    FuzzHoverGhost* hoverGhost = new FuzzHoverGhost;
    VehicleBlocker* blocker = new VehicleBlocker;

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        switch (kind % 10) {
        case 0:
            readDataBlock<WheeledVehicleTire>(stream);
            break;
        case 1:
            readDataBlock<WheeledVehicleSpring>(stream);
            break;
        case 2:
            readDataBlock<WheeledVehicleData>(stream);
            break;
        case 3:
            readDataBlock<FlyingVehicleData>(stream);
            break;
        case 4:
            readDataBlock<HoverVehicleData>(stream);
            break;
        case 5:
            return readUpdate(carGhost, connection, stream);
        case 6:
            carGhost->readPacketData(nullptr, &stream);
            carGhost->processTick(nullptr);
            break;
        case 7:
            blocker->unpackUpdate(connection, &stream);
            break;
        case 8:
            return readUpdate(flyerGhost, connection, stream);
        default:
            return readUpdate(hoverGhost, connection, stream);
        }
        return true;
    });
    delete blocker;
    delete hoverGhost;
    delete flyerGhost;
    delete carGhost;
    delete connection;
    Sim::shutdown();
    return 0;
}
