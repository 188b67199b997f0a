// Feeds arbitrary bytes to the readers of the static shapes and the scenery shapes: a series of
// records, each a kind byte and a length byte before its bytes. Kind 0 (mod 5) is an update of a
// static shape ghost (datablock 3 is a static shape datablock with a shape); kind 1 an update of
// a board ghost (datablock 4, a board with its dummy shape); kind 2 an update of a scenery shape
// ghost, first before it is added and then after; kind 3 the control object's packet data of the
// static shape; kind 4 a static shape or board datablock's network form, read into a fresh
// datablock and preloaded as a client does. A reader may refuse a packet; it must never touch
// memory it does not own.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "../fuzzRecords.h"
#include "game/shapes/staticShape.h"
#include "game/shapes/tablero.h"
#include "game/shapes/tsStatic.h"

#include <cstddef>

namespace {

template <class T> class Ghost : public T {
public:
    Ghost() { this->mNetFlags |= NetObject::IsGhost; }
};

class FuzzStaticGhost : public Ghost<StaticShape> {
    typedef StaticShape Parent;

public:
    DECLARE_CLASS_RECORD(FuzzStaticGhost)
};

class FuzzBoardGhost : public Ghost<Tablero> {
    typedef Tablero Parent;

public:
    DECLARE_CLASS_RECORD(FuzzBoardGhost)
};

class FuzzSceneryGhost : public Ghost<TSStatic> {
    typedef TSStatic Parent;

public:
    DECLARE_CLASS_RECORD(FuzzSceneryGhost)
};

} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzStaticGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzBoardGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzSceneryGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        StaticShape::registerClasses();
        Tablero::registerClasses();
        TSStatic::registerClasses();
        AbstractClassRep::registerClassRep(&FuzzBoardGhost::dynClassRep);
        AbstractClassRep::registerClassRep(&FuzzSceneryGhost::dynClassRep);
        startShapeLevelQuietly(&FuzzStaticGhost::dynClassRep);
        return true;
    }();
    (void)started;

    Sim::init();
    StaticShapeData* post = new StaticShapeData;
    post->shapeName = StringTable->insert("sbody.dts");
    TableroData* board = new TableroData;
    board->shapeName = StringTable->insert("sbody.dts");
    board->tableroDummy = StringTable->insert("tdummy.dts");
    SimDataBlock* blocks[] = {post, board};
    for (U32 i = 0; i < 2; ++i) {
        if (blocks[i]->registerObject(3 + i))
            Sim::gDataBlockGroup->addObject(blocks[i]);
        char error[256] = "";
        blocks[i]->preload(true, error);
    }
    NetConnection* connection = new NetConnection;
    FuzzStaticGhost* shape = new FuzzStaticGhost;
    FuzzBoardGhost* tablero = new FuzzBoardGhost;
    FuzzSceneryGhost* scenery = new FuzzSceneryGhost;
    bool sceneryAdded = false;

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        switch (kind % 5) {
        case 0:
        case 1: {
            StaticShape* ghost = kind % 5 == 0 ? static_cast<StaticShape*>(shape) : tablero;
            ghost->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            ghost->processTick(nullptr);
            ghost->interpolateTick(0.5f);
            tablero->getCasillaTransform("e4");
            break;
        }
        case 2:
            if (!scenery)
                break;
            scenery->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            // The first update names the shape the ghost then loads.
            if (!sceneryAdded) {
                sceneryAdded = true;
                if (!scenery->registerObject()) {
                    delete scenery;
                    scenery = nullptr;
                    return false;
                }
            }
            break;
        case 3:
            shape->readPacketData(nullptr, &stream);
            break;
        default: {
            StaticShapeData* received = (kind / 5) & 1 ? new TableroData : new StaticShapeData;
            received->unpackData(&stream);
            char error[256] = "";
            received->preload(false, error);
            delete received;
            break;
        }
        }
        return true;
    });
    if (scenery && sceneryAdded)
        scenery->deleteObject();
    else
        delete scenery;
    delete tablero;
    delete shape;
    delete connection;
    Sim::shutdown();
    return 0;
}
