// Feeds arbitrary bytes to the shape objects' readers: a series of records, each a kind byte and
// a length byte before its bytes. Kind 0 (mod 3) is an update packet of one shape ghost (the
// datablocks 3, a shape with sequences and nodes, and 4, a shape datablock without a shape,
// exist, and 5 is a sound profile); kind 1 is the control object's packet data; kind 2 is a
// shape datablock's network form, read into a fresh datablock and preloaded as a client does.
// A reader may refuse a packet; it must never touch memory it does not own.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "../fuzzRecords.h"
#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "game/gameBase.h"
#include "game/shapes/shapeBase.h"
#include "net/netConnection.h"
#include "net/netStringTable.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "sim/simSet.h"
#include "ts/tsShape.h"

#include <cstddef>
#include <cstring>

namespace {

class FuzzShapeGhost : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(FuzzShapeGhost)
    FuzzShapeGhost() { mNetFlags |= IsGhost; }
};

} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzShapeGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        startShapeLevelQuietly(&FuzzShapeGhost::dynClassRep);
        return true;
    }();
    (void)started;

    Sim::init();
    ShapeBaseData* body = new ShapeBaseData;
    body->shapeName = StringTable->insert("sbody.dts");
    ShapeBaseData* plain = new ShapeBaseData;
    AudioProfile* profile = new AudioProfile;
    SimDataBlock* blocks[] = {body, plain, profile};
    for (U32 i = 0; i < 3; ++i) {
        if (blocks[i]->registerObject(3 + i))
            Sim::gDataBlockGroup->addObject(blocks[i]);
        char error[256] = "";
        blocks[i]->preload(true, error);
    }
    NetConnection* connection = new NetConnection;
    FuzzShapeGhost* ghost = new FuzzShapeGhost;

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        switch (kind % 3) {
        case 0:
            ghost->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            ghost->advanceTime(0.05f);
            ghost->processTick(nullptr);
            break;
        case 1:
            ghost->readPacketData(nullptr, &stream);
            break;
        default: {
            ShapeBaseData received;
            received.unpackData(&stream);
            char error[256] = "";
            received.preload(false, error);
            break;
        }
        }
        return true;
    });
    delete ghost;
    delete connection;
    Sim::shutdown();
    return 0;
}
