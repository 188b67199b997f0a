// Feeds arbitrary bytes to the item's readers: records of a kind byte and a length byte before
// their bytes. Kind 0 (mod 2) is an update of one item ghost, which then ticks and is drawn in
// light; kind 1 is an item datablock's network form, read into a fresh datablock, added and
// preloaded as a client does. A reader may refuse a packet; it must never touch memory it does
// not own.
#include "itemsFuzzStartUp.h"

#include "../fuzzRecords.h"

namespace {
class FuzzItemGhost : public Item {
    typedef Item Parent;

public:
    DECLARE_CLASS_RECORD(FuzzItemGhost)
    FuzzItemGhost() { mNetFlags |= IsGhost; }
};
} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzItemGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        startItemsQuietly(&FuzzItemGhost::dynClassRep);
        return true;
    }();
    (void)started;
    Sim::init();
    addFuzzDataBlocks();
    NetConnection* connection = new NetConnection;
    FuzzItemGhost* ghost = new FuzzItemGhost;
    ghost->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject(3)));
    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        if (kind % 2 == 0) {
            ghost->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            ghost->processTick(nullptr);
            ghost->interpolateTick(0.5f);
            ghost->registerLights(nullptr, false);
        } else {
            ItemData* received = new ItemData;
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
