// Feeds arbitrary bytes to the mission lighting cache reader. The first byte picks the mode:
// bit 0 vertex lighting (the interior light maps skipped by size), bit 1 a reduced profile (the
// engine's own bitmap form instead of PNG). A file that reads is written back and read again,
// and the second write must give the same bytes. Then every interior chunk is applied to a
// placed building (the two-room house of the scene-lighting disc), as a mission's cached
// lighting is: its colours and light maps go into the building's own copies.
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../interior/fuzzStart.h"
#include "console/console.h"
#include "core/memStream.h"
#include "gfx/gTexManager.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorRes.h"
#include "light/lightManager.h"
#include "lighting/interiorProxy.h"
#include "lighting/persistInfo.h"
#include "lighting/sceneLighting.h"

namespace {

constexpr const char* kHouse = "fuzz/house.dif";

class House : public InteriorInstance {
public:
    House() { mInteriorFileName = StringTable->insert(kHouse); }
    U32& lmHandle() { return mLMHandle; }
};

House* gHouse = nullptr;

// The house placed once, each detail level and the house registered with the light-map manager.
void startUp() {
    interiorfuzz::startServerScene([] {
        TextureManager::create();
        SceneLighting::install();
        std::ifstream in(std::string(BRASK_TEST_DATA) + "/lighting_bake/disc/house.dif", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        ResourceInstance* house = constructInteriorDIF(stream);
        if (!house || !ResourceManager->add(kHouse, house, true))
            __builtin_trap();
        gHouse = new House;
        if (!gHouse->registerObject())
            __builtin_trap();
        for (U32 d = 0; d < gHouse->getNumDetailLevels(); ++d) {
            Interior* level = gHouse->getDetailLevel(d);
            if (level->getLMHandle() == Interior::NoLMHandle)
                gInteriorLMManager.addInterior(level->mLMHandle, U32(level->mLightMaps.size()), level);
            gInteriorLMManager.addInstance(level->getLMHandle(), gHouse->lmHandle(), gHouse);
        }
    });
}

bool written(PersistInfo& info, std::vector<U8>& out) {
    out.assign(8 << 20, 0);
    MemStream stream(U32(out.size()), out.data(), false, true);
    if (!info.write(stream))
        return false;
    out.resize(stream.getPosition());
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    startUp();
    if (size < 1)
        return 0;
    SceneLighting::smUseVertexLighting = (data[0] & 1) != 0;
    Interior::smUseVertexLighting = SceneLighting::smUseVertexLighting;
    LightManager::lkLightingProfileQuality = (data[0] & 2) ? 1 : 0;
    std::vector<U8> bytes(data + 1, data + size);
    MemStream stream(U32(bytes.size()), bytes.data(), true, false);
    PersistInfo info;
    if (!info.read(stream))
        return 0;
    // Interior chunks read in vertex mode lack their light maps; a write of them is not whole.
    std::vector<U8> first, second;
    if (written(info, first)) {
        MemStream again(U32(first.size()), first.data(), true, false);
        PersistInfo back;
        if (!back.read(again) || !written(back, second) || first != second)
            __builtin_trap();
    }
    for (PersistInfo::PersistChunk* chunk : info.mChunks) {
        if (chunk->mChunkType != PersistInfo::PersistChunk::InteriorChunkType)
            continue;
        InteriorProxy proxy(gHouse);
        if (proxy.loadResources())
            proxy.setPersistInfo(chunk);
    }
    return 0;
}
