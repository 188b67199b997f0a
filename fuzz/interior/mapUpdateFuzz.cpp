// Feeds arbitrary bytes to the placed brush map's update, as a ghost of a registered map would
// receive them, then asks the ghost for a ray cast and convexes at its new placement.
#include <cstring>
#include <vector>

#include "collision/convex.h"
#include "core/bitStream.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "interior/interiorMap.h"
#include "interior/interiorMapRes.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

namespace {

void quiet(ConsoleLogEntry::Level, const char*) {}

class Ghost : public InteriorMap {
public:
    Ghost() {
        mNetFlags |= NetObject::IsGhost;
        setFile("fuzz/box.map");
    }
};

const char kMap[] = "{\n\"classname\" \"worldspawn\"\n{\n"
                    "( 1 0 0 ) ( 1 1 0 ) ( 1 1 1 ) t [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                    "( -1 0 0 ) ( -1 0 1 ) ( -1 1 1 ) t [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                    "( 0 1 0 ) ( 0 1 1 ) ( 1 1 1 ) t [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                    "( 0 -1 0 ) ( 1 -1 0 ) ( 1 -1 1 ) t [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                    "( 0 0 1 ) ( 1 0 1 ) ( 1 1 1 ) t [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                    "( 0 0 -1 ) ( 1 1 -1 ) ( 1 0 -1 ) t [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                    "}\n}\n";

Ghost* gGhost = nullptr;

void startUp() {
    static bool started = [] {
        MathTypes::registerTypes();
        Sim::installObjectModel();
        registerNetClasses();
        SceneObject::registerClass();
        InteriorMap::registerClasses();
        Con::addConsumer(quiet);
        Con::init();
        Sim::initializeClassRegistry();
        Sim::init();
        ResManager::create();
        MemStream text(U32(std::strlen(kMap)), const_cast<char*>(kMap), true, false);
        ResourceManager->add("fuzz/box.map", constructInteriorMAP(text), true);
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
    std::vector<U8> bytes(data, data + size);
    // Room past the end: the bit stream reads as far as the update says.
    bytes.resize(bytes.size() + 64, 0);
    BitStream in(bytes.data(), U32(bytes.size()));
    gGhost->unpackUpdate(nullptr, &in);
    RayInfo info;
    gGhost->castRay(Point3F(0, 0, 5), Point3F(0, 0, -5), &info);
    Convex convex;
    gGhost->buildConvex(gGhost->getWorldBox(), &convex);
    return 0;
}
