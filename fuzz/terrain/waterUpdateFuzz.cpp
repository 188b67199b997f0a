// Feeds arbitrary bytes to a water block as a series of whole-state updates (each preceded by its
// length byte) on one object, so that later updates meet what earlier ones placed, and asks the
// placed water where it is after each. Nothing read may crash or place the fluid outside its
// pyramid.
#include <cstddef>
#include <cstring>

#include "audio/audioDataBlock.h"
#include "core/bitStream.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sim/sim.h"
#include "terrain/waterBlock.h"

#include "objectFuzzStart.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    startObjectFuzz([] {
        audioRegisterDataBlocks();
        SceneObject::registerClass();
        WaterBlock::registerClass();
    });

    WaterBlock water;
    size_t at = 0;
    while (at < size) {
        const size_t declared = data[at];
        at++;
        const size_t length = std::min<size_t>(declared, size - at);
        U8 buffer[256] = {};
        std::memcpy(buffer, data + at, length);
        at += length;
        BitStream stream(buffer, S32(length));
        water.unpackUpdate(nullptr, &stream);
        const fluid& f = water.getFluid();
        if (f.m_WidthBlocks < 1 || f.m_WidthBlocks > 32 || f.m_HeightBlocks < 1 || f.m_HeightBlocks > 32)
            __builtin_trap();
        water.isPointSubmerged(water.getPosition());
    }
    return 0;
}
