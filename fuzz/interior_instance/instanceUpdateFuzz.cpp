// Feeds arbitrary bytes to the readers of placed interiors: the first byte picks the instance's
// update (into a ghost of a building with twenty triggerable lights over two detail levels), the
// pathed interior's update, the floor-plan file or the pathed interior's record form.
#include "core/bitStream.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "interior/floorPlan.h"
#include "interior/interior.h"
#include "interior/interiorInstance.h"
#include "interior/pathedInterior.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <cstring>
#include <vector>

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

// A ghost instance lets the harness reach its state.
class Ghost : public InteriorInstance {
public:
    Ghost() {
        mNetFlags |= NetObject::IsGhost;
        mInteriorFileName = StringTable->insert("fuzz/lights.dif");
    }
};

class GhostPiece : public PathedInterior {
public:
    GhostPiece() { mNetFlags |= NetObject::IsGhost; }
};

// Two detail levels of ten triggerable and two ambient lights each, every light over four states.
InteriorResource* makeBuilding() {
    auto* res = new InteriorResource;
    for (U32 d = 0; d < 2; ++d) {
        auto* in = new Interior;
        in->mHasAlarmState = true;
        in->mBoundingBox = Box3F(0, 0, 0, 4, 4, 4);
        in->mLightSlotCount = 4;
        in->mSurfaces.setSize(1);
        std::memset(in->mSurfaces.address(), 0, sizeof(Interior::Surface));
        in->mNameText.push_back('L');
        in->mNameText.push_back(0);
        for (U32 j = 0; j < 12; ++j) {
            Interior::AnimatedLight light = {0, in->mLightStates.size(), 4, U16(j < 10 ? (j % 3) * 2 : 3), 900};
            in->mAnimatedLights.push_back(light);
            for (U32 s = 0; s < 4; ++s) {
                Interior::LightState state = {U8(60 * s), 10, 20, 200 * s, in->mStateData.size(), 1};
                in->mLightStates.push_back(state);
                in->mStateData.push_back({0, Interior::NoIntensityMap, U16(s)});
            }
        }
        in->mTriggerableLightCount = 10;
        res->mDetailLevels.push_back(in);
    }
    return res;
}

Ghost* gGhost = nullptr;

void startUp() {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        SceneObject::registerClass();
        InteriorInstance::registerClasses();
        PathedInterior::registerClasses();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        Sim::init();
        ResManager::create();
        ResourceManager->add("fuzz/lights.dif", makeBuilding(), true);
        // Updates only: no texture manager, so the ghost's render preparation is left out.
        InteriorInstance::smPrepForRendering = nullptr;
        gGhost = new Ghost;
        if (!gGhost->registerObject())
            __builtin_trap();
        return true;
    }();
    (void)started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    startUp();
    if (size < 1)
        return 0;
    std::vector<U8> bytes(data + 1, data + size);
    // Room past the end: the bit stream reads as far as the update says.
    bytes.resize(bytes.size() + 64, 0);
    switch (data[0] % 4) {
    case 0: {
        BitStream in(bytes.data(), U32(bytes.size()));
        gGhost->unpackUpdate(nullptr, &in);
        gGhost->updateAllLights(U32(size) * 7);
        break;
    }
    case 1: {
        GhostPiece piece;
        BitStream in(bytes.data(), U32(bytes.size()));
        piece.unpackUpdate(nullptr, &in);
        break;
    }
    case 2: {
        MemStream stream(U32(size - 1), const_cast<U8*>(data + 1), true, false);
        delete constructFloorPlanFLR(stream);
        break;
    }
    default: {
        MemStream stream(U32(size - 1), const_cast<U8*>(data + 1), true, false);
        PathedInterior piece;
        piece.readPI(stream);
        break;
    }
    }
    return 0;
}
