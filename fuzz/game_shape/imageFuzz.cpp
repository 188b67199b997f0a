// Feeds arbitrary bytes to the readers of images, slots, triggers and zones: a series of records,
// each a kind byte and a length byte before its bytes. Kind 0 (mod 6) is an image datablock's
// network form, read into a fresh datablock and preloaded as a client does; kind 1 is the slot
// section of a shape update for a ghost (the image datablocks 4 and 5 exist) followed by a tick
// and a frame; kind 2 is a trigger datablock's network form; kind 3 a trigger update and kind 4 a
// physical zone update, each read by a fresh object; kind 5 is the text of a "polyhedron" field.
// A reader may refuse its data; it must never touch memory it does not own.
#include "../../tests/game_shape/shapeQuietStartUp.h"
#include "../fuzzRecords.h"
#include "core/bitStream.h"
#include "game/mission/physicalZone.h"
#include "game/mission/trigger.h"
#include "game/shapes/shapeBaseImageData.h"
#include "sim/consoleTypes.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

class FuzzImageGhost : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(FuzzImageGhost)
    FuzzImageGhost() { mNetFlags |= IsGhost; }
};

} // namespace

IMPLEMENT_NET_CLASS_RECORD(FuzzImageGhost, 1, AbstractClassRep::NetTypeObject, 0);

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        startShapeLevelQuietly(&FuzzImageGhost::dynClassRep);
        return true;
    }();
    (void)started;

    Sim::init();
    Con::evaluate("datablock ShapeBaseData(Body) { shapeFile = \"sbody.dts\"; };"
                  "datablock ShapeBaseImageData(Gun) { shapeFile = \"simage.dts\"; stateName[0] = \"A\"; "
                  "stateTransitionOnTriggerDown[0] = \"B\"; stateName[1] = \"B\"; stateFire[1] = true; "
                  "stateSequence[1] = \"fire\"; stateSequenceRandomFlash[1] = true; stateTimeoutValue[1] = 0.1; "
                  "stateTransitionOnTimeout[1] = \"A\"; lightType = \"WeaponFireLight\"; };"
                  "datablock ShapeBaseImageData(Plain) { shapeFile = \"simage-plain.dts\"; stateName[0] = \"S\"; "
                  "stateTransitionOnLoaded[0] = \"T\"; stateName[1] = \"T\"; stateTransitionOnNotLoaded[1] = \"S\"; };",
                  false, nullptr);
    NetConnection* connection = new NetConnection;
    FuzzImageGhost* ghost = new FuzzImageGhost;
    ghost->setDataBlock(dynamic_cast<GameBaseData*>(Sim::findObject("Body")));
    ghost->registerObject();

    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        switch (kind % 6) {
        case 0: {
            ShapeBaseImageData received;
            received.unpackData(&stream);
            char error[256] = "";
            received.preload(false, error);
            break;
        }
        case 1:
            if (!ghost->unpackImageSlots(connection, &stream))
                return false;
            ghost->processTick(nullptr);
            ghost->advanceTime(0.05f);
            break;
        case 2: {
            TriggerData received;
            received.unpackData(&stream);
            break;
        }
        case 3: {
            Trigger trigger;
            trigger.unpackUpdate(connection, &stream);
            break;
        }
        case 4: {
            PhysicalZone zone;
            zone.unpackUpdate(connection, &stream);
            break;
        }
        default: {
            const std::string text(reinterpret_cast<const char*>(stream.getBuffer()), size_t(stream.getStreamSize()));
            Polyhedron p;
            const char* argv[1] = {text.c_str()};
            ConsoleBaseType* type = ConsoleBaseType::getType(TypeTriggerPolyhedron);
            type->setData(&p, 1, argv, nullptr, 0);
            type->getData(&p, nullptr, 0);
            break;
        }
        }
        return true;
    });
    ghost->deleteObject();
    delete connection;
    Sim::shutdown();
    return 0;
}
