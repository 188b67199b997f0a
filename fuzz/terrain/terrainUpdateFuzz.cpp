// Feeds arbitrary bytes to the client half of a terrain block as a series of updates (each
// preceded by its length byte), over a shared file, so that runs updates meet the holes earlier
// ones made. An update may be refused; it must never change squares outside the block, and the
// holes always match the runs the block holds.
#include <cstddef>
#include <cstring>

#include "console/console.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"
#include "terrain/terrData.h"

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

class FuzzTerrainBlock : public TerrainBlock {
public:
    FuzzTerrainBlock() { mNetFlags |= IsGhost; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static Resource<TerrainFile> file = [] {
        if (!StringTable)
            _StringTable::create();
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        SceneObject::registerClass();
        TerrainBlock::registerClass();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        ResManager::create();
        TerrainFile* f = new TerrainFile;
        f->buildGridMap();
        ResourceManager->add("fuzz/block.ter", f, true);
        return Resource<TerrainFile>(ResourceManager->load("fuzz/block.ter"));
    }();

    FuzzTerrainBlock block;
    block.setFile(file);
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        const size_t take = length < size - at ? length : size - at;
        U8 buffer[256] = {};
        std::memcpy(buffer, data + at, take);
        at += take;
        BitStream stream(buffer, S32(take));
        NetConnection::setLastError("%s", "");
        block.unpackUpdate(nullptr, &stream);
        if (block.squareSize < 1)
            __builtin_trap();
        // A full update's runs are applied when the block is added, as here; the holes are
        // then exactly those of the runs.
        if (!block.unpackEmptySquares())
            continue;
        static bool want[65536];
        std::memset(want, 0, sizeof(want));
        for (S32 run : block.emptySquareRuns)
            for (U32 k = 0; k < (U32(run) >> 16); k++)
                want[(U32(run) & 0xFFFF) + k] = true;
        for (U32 i = 0; i < 65536; i++)
            if (want[i] != ((block.materialMap[i].flags & SquareMaterial::SquareEmpty) != 0))
                __builtin_trap();
    }
    // Leave the shared file without holes for the next input.
    block.emptySquareRuns.clear();
    block.unpackEmptySquares();
    return 0;
}
