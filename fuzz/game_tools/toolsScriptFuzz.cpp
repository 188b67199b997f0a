// Calls the ban list's and the shape viewer's script functions with arbitrary arguments: a series
// of records, each a kind byte and a length byte before its bytes. The kind picks the function;
// the bytes, split at zero bytes, are its arguments, written into the call as escaped string
// literals and run through the interpreter. The test shapes of tests/data/game are on the disc,
// so names such as "sbody.dts" load a real shape. Kind 0xFE deletes the first shape, 0xFF lets
// the viewer step and the ban clock run.
#include "../fuzzRecords.h"
#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "game/tools/banList.h"
#include "game/tools/showTSShape.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sdk/dvd/dvd.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "ts/tsShape.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

const char* const kFunctions[] = {
    "BanList::add",
    "BanList::addAbsolute",
    "BanList::removeBan",
    "BanList::isBanned",
    "BanList::export",
    "showShapeLoad",
    "showSequenceLoad",
    "showSelectSequence",
    "showSetDetailSlider",
    "showUpdateThreadControl",
    "showPlay",
    "showStop",
    "showSetScale",
    "showSetPos",
    "showNewThread",
    "showDeleteThread",
    "showToggleRoot",
    "showToggleStick",
    "showSetCamera",
    "showSetKeyboard",
    "showTurnLeft",
    "showTurnRight",
    "showSetLightDirection",
};
constexpr size_t kFunctionCount = sizeof(kFunctions) / sizeof(kFunctions[0]);

U32 gNow = 1000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        _StringTable::create();
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        SceneObject::registerClass();
        BanList::registerClass();
        ShowTSShape::registerClass();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        ShowInit();
        DVDHostMount(BRASK_TEST_DATA "/game");
        ResManager::create();
        ResourceManager->registerExtension(".dts", constructTSShape);
        BanList::setClock([] { return gNow; });
        return true;
    }();
    (void)started;

    Sim::init();
    gBanList.clear();
    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        if (kind == 0xFE) {
            Con::evaluate("if (isObject(showSet) && showSet.getCount()) showSet.getObject(0).delete();", false,
                          nullptr);
            return true;
        }
        if (kind == 0xFF) {
            ShowTSShape::advanceTime(U32(stream.getStreamSize()) * 7);
            gNow += 13;
            return true;
        }
        const U8* bytes = stream.getBuffer();
        const size_t length = stream.getStreamSize();
        std::vector<std::string> args(1);
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] == 0)
                args.emplace_back();
            else
                args.back().push_back(char(bytes[i]));
        }
        std::string call = std::string(kFunctions[kind % kFunctionCount]) + "(";
        for (size_t i = 0; i < args.size() && i < 5; ++i) {
            std::string escaped(args[i].size() * 4 + 1, '\0');
            expandEscape(escaped.data(), args[i].c_str());
            call += (i ? ", \"" : "\"") + std::string(escaped.c_str()) + "\"";
        }
        call += ");";
        Con::evaluate(call.c_str(), false, nullptr);
        return true;
    });
    Sim::shutdown();
    return 0;
}
