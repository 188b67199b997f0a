// Feeds arbitrary bytes to the projectile's readers: records of a kind byte and a length byte
// before their bytes. Kind 0 (mod 2) is an update of one projectile ghost (explosion and bounce
// blocks included), which then ticks, interpolates and animates; kind 1 is a projectile
// datablock's network form, read into a fresh datablock, added and preloaded as a client does
// (references resolved, decals compacted). A reader may refuse a packet; it must never touch
// memory it does not own.
#include "itemsFuzzStartUp.h"

#include "../fuzzRecords.h"

namespace {
class FuzzProjectileGhost : public Projectile {
    typedef Projectile Parent;

public:
    DECLARE_CLASS_RECORD(FuzzProjectileGhost)
    FuzzProjectileGhost() { mNetFlags |= IsGhost; }
};
} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzProjectileGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        startItemsQuietly(&FuzzProjectileGhost::dynClassRep);
        return true;
    }();
    (void)started;
    Sim::init();
    addFuzzDataBlocks();
    NetConnection* connection = new NetConnection;
    FuzzProjectileGhost* ghost = new FuzzProjectileGhost;
    ghost->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(4)));
    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        if (kind % 2 == 0) {
            ghost->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            ghost->processTick(nullptr);
            ghost->interpolateTick(0.5f);
            ghost->advanceTime(0.05f);
        } else {
            ProjectileData* received = new ProjectileData;
            received->unpackData(&stream);
            char error[256] = "";
            if (received->registerObject()) {
                received->preload(false, error);
                received->deleteObject();
            } else {
                delete received;
            }
        }
        return true;
    });
    delete ghost;
    delete connection;
    Sim::shutdown();
    return 0;
}
