// Feeds arbitrary bytes to the fireball atmosphere's readers: records of a kind byte and a
// length byte before their bytes. Kind 0 (mod 2) is an update of one atmosphere ghost, whose
// clock then runs and which drops (to no debris layer); kind 1 is a fireball datablock's network
// form, read into a fresh datablock and added. A reader may refuse a packet; it must never touch
// memory it does not own.
#include "itemsFuzzStartUp.h"

#include "../fuzzRecords.h"

namespace {
class FuzzFireballGhost : public FireballAtmosphere {
    typedef FireballAtmosphere Parent;

public:
    DECLARE_CLASS_RECORD(FuzzFireballGhost)
    FuzzFireballGhost() { mNetFlags |= IsGhost; }
};

// A camera where the bytes say, so that drops are computed.
struct FuzzCamera : FireballServices {
    bool cameraPosition(Point3F* p) override {
        p->set(1, 2, 3);
        return true;
    }
} gCamera;
} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzFireballGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        startItemsQuietly(&FuzzFireballGhost::dynClassRep);
        FireballServices::set(&gCamera);
        return true;
    }();
    (void)started;
    Sim::init();
    addFuzzDataBlocks();
    NetConnection* connection = new NetConnection;
    FuzzFireballGhost* ghost = new FuzzFireballGhost;
    ghost->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(5)));
    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        if (kind % 2 == 0) {
            ghost->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            ghost->advanceTime(30.0f);
            ghost->dropNewFireball();
        } else {
            FireballAtmosphereData* received = new FireballAtmosphereData;
            received->unpackData(&stream);
            if (received->registerObject())
                received->deleteObject();
            else
                delete received;
        }
        return true;
    });
    delete ghost;
    delete connection;
    Sim::shutdown();
    return 0;
}
