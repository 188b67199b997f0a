// Feeds arbitrary bytes to the game objects' readers: a series of records, each a kind byte and
// a length byte before its bytes. Even kinds are update packets of one game-object ghost (scale
// and datablock, where the datablock ids 3 to 6 exist and the rest do not); odd kinds are decal
// datablock contents, read into a fresh datablock and then preloaded on the server side. A
// reader may refuse a packet; it must never touch memory it does not own.
#include "../fuzzRecords.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/decalData.h"
#include "game/gameBase.h"
#include "net/netConnection.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <cstddef>
#include <cstring>

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

class FuzzGameGhost : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(FuzzGameGhost)
    FuzzGameGhost() { mNetFlags |= IsGhost; }
};

} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzGameGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        SceneObject::registerClass();
        GameBase::registerClasses();
        DecalData::registerClass();
        AbstractClassRep::registerClassRep(&FuzzGameGhost::dynClassRep);
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        return true;
    }();
    (void)started;

    Sim::init();
    // Ids 3 and 4: plain game datablocks; 5 and 6: decal datablocks.
    for (U32 id = 3; id <= 6; ++id) {
        SimDataBlock* block = id <= 4 ? static_cast<SimDataBlock*>(new GameBaseData) : new DecalData;
        if (block->registerObject(id))
            Sim::gDataBlockGroup->addObject(block);
        else
            delete block;
    }
    FuzzGameGhost* ghost = new FuzzGameGhost;

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        if (kind & 1) {
            DecalData decal;
            decal.unpackData(&stream);
            char error[256] = "";
            decal.preload(true, error);
            return true;
        }
        ghost->unpackUpdate(nullptr, &stream);
        return !NetConnection::getLastError()[0];
    });
    delete ghost;
    Sim::shutdown();
    return 0;
}
