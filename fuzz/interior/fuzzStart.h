// Start-up shared by the interior fuzz targets: the string table and a silent console, once; or,
// for targets that place buildings, a server simulation and scene around them.
#pragma once

#include <cstddef>
#include <vector>

#include "../terrain/objectFuzzStart.h"
#include "console/console.h"
#include "core/memStream.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "core/stringTable.h"
#include "interior/interiorInstance.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sim/sim.h"

namespace interiorfuzz {

inline void quiet(ConsoleLogEntry::Level, const char*) {}

inline void startUp() {
    static bool started = [] {
        if (!StringTable)
            _StringTable::create();
        Con::addConsumer(quiet);
        Con::init();
        return true;
    }();
    (void)started;
}

// The object model with the interior classes and a silent console (as the object fuzzers start),
// then the simulation, the resource manager and a server scene graph, once; `more` runs last.
// Placement only: no render preparation.
template <class More> void startServerScene(More&& more) {
    startObjectFuzz([] {
        SceneObject::registerClass();
        InteriorInstance::registerClasses();
    });
    static bool started = [&] {
        Sim::init();
        ResManager::create();
        InteriorInstance::smPrepForRendering = nullptr;
        gServerSceneGraph = new SceneGraph(false);
        gServerSceneRoot = new SceneRoot;
        gServerSceneGraph->addObjectToScene(gServerSceneRoot);
        more();
        return true;
    }();
    (void)started;
}

// A stream that grows as it is written.
class GrowStream : public Stream {
public:
    GrowStream() { setStatus(Ok); }
    bool hasCapability(Capability) const override { return true; }
    U32 getPosition() const override { return U32(bytes.size()); }
    bool setPosition(U32 pos) override { return pos == bytes.size(); }
    U32 getStreamSize() override { return U32(bytes.size()); }
    std::vector<U8> bytes;

protected:
    bool _read(U32, void*) override { return false; }
    bool _write(U32 size, const void* buffer) override {
        const U8* p = static_cast<const U8*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
};

// What a writer produces, or an empty vector when it reports failure (a value the record's
// packed forms cannot hold).
template <class F> std::vector<U8> written(F&& write) {
    GrowStream stream;
    if (!write(stream))
        return {};
    return std::move(stream.bytes);
}

} // namespace interiorfuzz
