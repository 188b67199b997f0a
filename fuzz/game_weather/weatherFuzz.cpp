// Feeds arbitrary bytes to every reader of the weather effects: a series of records, each a kind
// byte and a length byte before its bytes. Kind (mod 8) 0 is a storm datablock's network form,
// read into a fresh datablock that is then added and preloaded as a client would; 1 an update of
// a storm ghost, which then builds a strike and ages it; 2 a strike event, resolved on a client
// that holds the storm ghost at index 1, processed; 3, 4 and 5 the same for sky lightning; 6 a
// precipitation datablock, added; 7 an update of a precipitation ghost, whose drops are then
// made (when few), spawned and wrapped. A reader may refuse a packet; it must never touch memory
// it does not own, nor hang.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "../fuzzRecords.h"
#include "game/fx/lightning.h"
#include "game/fx/precipitation.h"
#include "game/fx/weatherLightning.h"
#include "game/fx/weatherServices.h"
#include "sim/simSet.h"

#include <cstddef>

namespace {

class FuzzStorm : public Lightning {
    typedef Lightning Parent;

public:
    DECLARE_CLASS_RECORD(FuzzStorm)
    FuzzStorm() { mNetFlags |= IsGhost; }
};

class FuzzSky : public WeatherLightning {
    typedef WeatherLightning Parent;

public:
    DECLARE_CLASS_RECORD(FuzzSky)
    FuzzSky() { mNetFlags |= IsGhost; }
};

class FuzzRain : public Precipitation {
    typedef Precipitation Parent;

public:
    DECLARE_CLASS_RECORD(FuzzRain)
    FuzzRain() { mNetFlags |= IsGhost; }
};

class FuzzClient : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(FuzzClient)
    void put(S32 index, NetObject* ghost) {
        if (!isGhostingTo())
            setGhostTo(true);
        mLocalGhosts[index] = ghost;
    }
};

} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzStorm, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzSky, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(FuzzRain, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_CLASS_RECORD(FuzzClient);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        Lightning::registerClasses();
        WeatherLightning::registerClasses();
        Precipitation::registerClasses();
        AbstractClassRep::registerClassRep(&FuzzSky::dynClassRep);
        AbstractClassRep::registerClassRep(&FuzzRain::dynClassRep);
        AbstractClassRep::registerClassRep(&FuzzClient::dynClassRep);
        startShapeLevelQuietly(&FuzzStorm::dynClassRep);
        weatherHooks().playSound = [](const AudioProfile*, const MatrixF*) { return 0u; };
        return true;
    }();
    (void)started;

    Sim::init();
    gRandGen.setSeed(1);
    auto* client = new FuzzClient;
    client->registerObject();
    Sim::getRootGroup()->addObject(client);
    auto* stormData = new LightningData;
    stormData->registerObject();
    auto* skyData = new WeatherLightningData;
    skyData->registerObject();
    auto* storm = new FuzzStorm;
    storm->setDataBlock(stormData);
    storm->registerObject();
    auto* sky = new FuzzSky;
    sky->setDataBlock(skyData);
    sky->registerObject();
    auto* rain = new FuzzRain;
    client->put(1, storm);
    client->put(2, sky);

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        char error[256];
        switch (kind % 8) {
        case 0: {
            auto* received = new LightningData;
            received->unpackData(&stream);
            if (received->registerObject())
                received->preload(false, error);
            received->deleteObject();
            break;
        }
        case 1: {
            storm->unpackUpdate(client, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            LightningStrikeEvent event;
            event.mStrikePoint[0] = 0.5f;
            event.mStrikePoint[1] = 0.25f;
            storm->processEvent(&event);
            storm->advanceTime(0.3f);
            storm->advanceTime(2.0f);
            break;
        }
        case 2: {
            LightningStrikeEvent event;
            event.unpack(client, &stream);
            event.process(client);
            storm->advanceTime(2.0f);
            break;
        }
        case 3: {
            auto* received = new WeatherLightningData;
            received->unpackData(&stream);
            if (received->registerObject())
                received->preload(false, error);
            received->deleteObject();
            break;
        }
        case 4: {
            sky->unpackUpdate(client, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            WeatherLightningStrikeEvent event;
            event.mStrikePoint[0] = 0.75f;
            sky->processEvent(&event);
            sky->advanceTime(0.2f);
            sky->advanceTime(1e9f);
            break;
        }
        case 5: {
            WeatherLightningStrikeEvent event;
            event.unpack(client, &stream);
            event.process(client);
            sky->advanceTime(1e9f);
            break;
        }
        case 6: {
            auto* received = new PrecipitationData;
            received->unpackData(&stream);
            received->registerObject();
            received->deleteObject();
            break;
        }
        default: {
            rain->unpackUpdate(client, &stream);
            if (NetConnection::getLastError()[0])
                return false;
            if (rain->targetDropCount() <= 64)
                rain->fillDropList();
            const Point3F half(rain->mBoxWidth / 2, rain->mBoxWidth / 2, rain->mBoxHeight / 2);
            const Box3F box(Point3F(5, 5, 5) - half, Point3F(5, 5, 5) + half);
            for (Raindrop& drop : rain->drops()) {
                drop.position.set(-1e6f, 3e7f, -2e5f);
                rain->wrapDrop(&drop, box);
                rain->createSplash(&drop);
            }
            break;
        }
        }
        return true;
    });
    delete rain;
    Sim::shutdown();
    return 0;
}
