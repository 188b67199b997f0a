// Feeds arbitrary bytes to the readers of the animated light, the sun flare and the test square:
// a series of records, each a kind byte and a length byte before its bytes. Kind 0 (mod 6) is an
// animated light datablock's network form, read into a fresh datablock that a client light then
// animates with for a few frames (wild key strings, times and distances); kind 1 an update of a
// light ghost, which then animates; kind 2 an update of a sun flare ghost, which then animates
// over a long pause; kind 3 an update of a test square ghost; kind 4 an update of a foliage
// replicator ghost whose replication has started, which rebuilds when its counts are small; kind
// 5 the same for a shape replicator ghost (the disc holds the test shapes). A reader may refuse a
// packet; it must never touch memory it does not own, nor hang.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "../fuzzRecords.h"
#include "game/fx/fxFoliageReplicator.h"
#include "game/fx/fxLight.h"
#include "game/fx/fxRenderObject.h"
#include "game/fx/fxShapeReplicator.h"
#include "game/fx/fxSunLight.h"

#include <cstddef>

namespace {

U32 gNow = 0;

template <class T> class Ghost : public T {
public:
    Ghost() { this->mNetFlags |= NetObject::IsGhost; }
};

class FuzzLightGhost : public Ghost<fxLight> {
    typedef fxLight Parent;

public:
    DECLARE_CLASS_RECORD(FuzzLightGhost)
    void useData(fxLightData* data) {
        mLightData = data;
        ResetAnimation();
    }
};

class FuzzSunGhost : public Ghost<fxSunLight> {
    typedef fxSunLight Parent;

public:
    DECLARE_CLASS_RECORD(FuzzSunGhost)
};

class FuzzFoliageGhost : public Ghost<fxFoliageReplicator> {
    typedef fxFoliageReplicator Parent;

public:
    DECLARE_CLASS_RECORD(FuzzFoliageGhost)
    // Replication started, without the rebuild in the update: the fuzzer rebuilds only when the
    // counts are small enough to finish quickly.
    void unpackOnly(NetConnection* connection, BitStream* stream) {
        mReplicationStarted = false;
        unpackUpdate(connection, stream);
        mReplicationStarted = true;
    }
};

class FuzzShapesGhost : public Ghost<fxShapeReplicator> {
    typedef fxShapeReplicator Parent;

public:
    DECLARE_CLASS_RECORD(FuzzShapesGhost)
    void unpackOnly(NetConnection* connection, BitStream* stream) {
        mReplicationStarted = false;
        unpackUpdate(connection, stream);
        mReplicationStarted = true;
    }
};

class FuzzSquareGhost : public Ghost<fxRenderObject> {
    typedef fxRenderObject Parent;

public:
    DECLARE_CLASS_RECORD(FuzzSquareGhost)
};

} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzLightGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzSunGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzSquareGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzFoliageGhost, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzShapesGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        fxLight::registerClasses();
        fxSunLight::registerClass();
        fxRenderObject::registerClass();
        AbstractClassRep::registerClassRep(&FuzzSunGhost::dynClassRep);
        AbstractClassRep::registerClassRep(&FuzzSquareGhost::dynClassRep);
        fxFoliageReplicator::registerClass();
        AbstractClassRep::registerClassRep(&FuzzFoliageGhost::dynClassRep);
        TSStatic::registerClasses();
        fxShapeReplicator::registerClasses();
        AbstractClassRep::registerClassRep(&FuzzShapesGhost::dynClassRep);
        startShapeLevelQuietly(&FuzzLightGhost::dynClassRep);
        FxClock::realMilliseconds = [] { return gNow; };
        FxClock::virtualMilliseconds = [] { return gNow; };
        return true;
    }();
    (void)started;

    Sim::init();
    gNow = 0;
    NetConnection* connection = new NetConnection;
    fxLightData* shared = new fxLightData;
    FuzzLightGhost* light = new FuzzLightGhost;
    light->useData(shared);
    FuzzSunGhost* sun = new FuzzSunGhost;
    FuzzSquareGhost* square = new FuzzSquareGhost;
    FuzzFoliageGhost* foliage = new FuzzFoliageGhost;
    FuzzShapesGhost* shapes = new FuzzShapesGhost;

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        switch (kind % 6) {
        case 0: {
            fxLightData* received = new fxLightData;
            received->unpackData(&stream);
            FuzzLightGhost client;
            client.useData(received);
            for (U32 frame = 0; frame < 4; ++frame) {
                gNow += 1 + (kind << 8) * frame;
                client.registerLights(nullptr, false);
            }
            client.useData(nullptr);
            delete received;
            break;
        }
        case 1:
            light->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            gNow += kind * 100u;
            light->registerLights(nullptr, false);
            break;
        case 2:
            sun->unpackUpdate(connection, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            sun->AnimateSun(F32(kind) * 1000.0f);
            sun->AnimateSun(0.016f);
            break;
        case 3:
            square->unpackUpdate(connection, &stream);
            break;
        case 5: {
            shapes->unpackOnly(connection, &stream);
            const fxShapeReplicator::tagFieldData& f = shapes->mFieldData;
            if (f.mShapeCount <= 16 && f.mShapeRetries <= 16)
                shapes->RenewShapes();
            break;
        }
        default: {
            foliage->unpackOnly(connection, &stream);
            const fxFoliageReplicator::tagFieldData& f = foliage->mFieldData;
            if (f.mFoliageCount <= 64 && f.mFoliageRetries <= 64)
                foliage->CreateFoliage();
            break;
        }
        }
        return true;
    });
    light->useData(nullptr);
    shapes->DestroyShapes();
    delete shapes;
    delete foliage;
    delete square;
    delete sun;
    delete light;
    delete shared;
    delete connection;
    Sim::shutdown();
    return 0;
}
