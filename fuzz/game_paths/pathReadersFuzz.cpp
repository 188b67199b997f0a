// Feeds arbitrary bytes to the readers of the mission objects: a series of records, each a kind
// byte and a length byte before its bytes. Kind mod 6: 0 a path camera ghost's own update section
// (then a tick), 1 a path event (then processed into the client table and a position asked), 2 a
// marker update, 3 an audio emitter ghost update, 4 a mission area update, 5 the demo section of
// the path table. A reader may refuse a packet; it must never touch memory it does not own.
#include "../fuzzRecords.h"
#include "audio/audioHost.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/mission/audioEmitter.h"
#include "game/mission/missionArea.h"
#include "game/mission/path.h"
#include "game/mission/pathCamera.h"
#include "game/mission/pathManager.h"
#include "net/netConnection.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <cstddef>

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

template <class T> class Ghost : public T {
public:
    Ghost() { this->mNetFlags |= NetObject::IsGhost; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        audioRegisterClasses();
        SceneObject::registerClass();
        GameBase::registerClasses();
        ShapeBase::registerClasses();
        PathCamera::registerClasses();
        registerPathClasses();
        MissionArea::registerClasses();
        AudioEmitter::registerClasses();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        PathManager::init();
        return true;
    }();
    (void)started;

    Sim::init();
    gClientPathManager->clearPaths();
    Ghost<PathCamera>* camera = new Ghost<PathCamera>;
    Ghost<Marker>* marker = new Ghost<Marker>;
    Ghost<AudioEmitter>* emitter = new Ghost<AudioEmitter>;
    Ghost<MissionArea>* area = new Ghost<MissionArea>;
    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        switch (kind % 6) {
        case 0:
            camera->unpackPathState(&stream);
            if (!NetConnection::getLastError()[0])
                camera->advancePosition(32);
            break;
        case 1: {
            PathManagerEvent event;
            event.unpack(nullptr, &stream);
            if (!NetConnection::getLastError()[0])
                event.process(nullptr);
            Point3F pos;
            QuatF rot;
            gClientPathManager->getPathPosition(event.modifiedPath, 1234.5, pos, rot);
            break;
        }
        case 2:
            marker->unpackUpdate(nullptr, &stream);
            break;
        case 3:
            emitter->unpackUpdate(nullptr, &stream);
            break;
        case 4:
            area->unpackUpdate(nullptr, &stream);
            break;
        default:
            gClientPathManager->readState(&stream);
            break;
        }
        return !NetConnection::getLastError()[0];
    });
    delete camera;
    delete marker;
    delete emitter;
    delete area;
    Sim::shutdown();
    return 0;
}
