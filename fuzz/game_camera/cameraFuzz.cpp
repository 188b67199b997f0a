// Feeds arbitrary bytes to the camera's readers and its tick, on a local pair whose client
// controls a ghosted camera: a series of records, each a kind byte and a length byte before its
// bytes. Kind 0 (mod 4) is a ghost update of the client's camera, kind 1 its control-object packet
// data, kind 2 a move ticked on both cameras, kind 3 an orbit (point, rotation, distances as
// floats; a set first bit orbits the camera itself) ticked and interpolated.
// A reader may refuse a packet; it must never touch memory it does not own.
#include "../fuzzRecords.h"
#include "../game_connection/gameConnFuzzSupport.h"
#include "game/mission/camera.h"

#include <cstddef>

namespace {

F32 readF32(BitStream& stream) {
    F32 v = 0;
    stream.read(&v);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        Camera::registerClasses();
        gameconnfuzz::startUp();
        return true;
    }();
    (void)started;
    Sim::init();
    gameconnfuzz::Pair pair = gameconnfuzz::makePair(false);
    CameraData* block = new CameraData;
    block->assignId();
    block->registerObject();
    Sim::getDataBlockGroup()->addObject(block);
    Camera* camera = new Camera;
    camera->setDataBlock(block);
    SimObjectPtr<Camera> server(camera);
    SimObjectPtr<Camera> ghost;
    if (pair.client && camera->registerObject()) {
        pair.server->setControlObject(camera);
        for (int i = 0; i < 8; i++) {
            Platform::advanceTime(32);
            Sim::advanceTime(32);
            GNet->processServer();
            GNet->processClient();
        }
        ghost = dynamic_cast<Camera*>(pair.client->getControlObject());
    }
    if (ghost) {
        forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
            if (!ghost || !server)
                return false;
            switch (kind % 4) {
            case 0:
                ghost->unpackUpdate(pair.client, &stream);
                ghost->processTick(nullptr);
                ghost->interpolateTick(0.5f);
                break;
            case 1:
                ghost->readPacketData(pair.client, &stream);
                ghost->interpolateTick(0.25f);
                break;
            case 2: {
                Move move;
                move.unpack(&stream);
                server->processTick(&move);
                ghost->processTick(&move);
                ghost->interpolateTick(0.5f);
                break;
            }
            default: {
                const bool other = stream.readFlag();
                Point3F point(readF32(stream), readF32(stream), readF32(stream));
                AngAxisF rotation(Point3F(readF32(stream), readF32(stream), readF32(stream)), readF32(stream));
                const F32 minDist = readF32(stream), maxDist = readF32(stream), curDist = readF32(stream);
                server->setOrbitMode(other ? static_cast<GameBase*>(server.get()) : nullptr, point, rotation, minDist,
                                     maxDist, curDist);
                Move move;
                server->processTick(&move);
                server->interpolateTick(0.5f);
                U8 buffer[512];
                BitStream out(buffer, sizeof(buffer));
                server->writePacketData(pair.server, &out);
                break;
            }
            }
            return true;
        });
    }
    gameconnfuzz::tearDown();
    return 0;
}
