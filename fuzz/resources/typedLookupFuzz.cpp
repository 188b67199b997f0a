// Typed look-ups of names that another type owns: the input is a list of steps, each adding an
// instance of one of three types under one of a few names, asking for a name through a handle of
// one of the types (held or dropped), or purging. A handle may only ever hold its own type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "console/console.h"
#include "core/res/resManager.h"

namespace {

struct Picture : ResourceInstance {
    U32 width = 1;
};
struct Sequence : ResourceInstance {
    U8 data[16] = {};
};
struct Table : Sequence {};

const char* const kNames[] = {"a/grid.png", "a/tune.mid", "a/set.wt", "b/shape.dts"};

template <class T> void check(const Resource<T>& handle) {
    if (handle && !dynamic_cast<T*>(handle.getEntry()->getInstance()))
        std::abort();
}

struct Start {
    Start() {
        _StringTable::create();
        Con::init();
        ResManager::create();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Start start;
    Resource<Picture> pictures[2];
    Resource<Sequence> sequences[2];
    Resource<Table> tables[2];
    for (size_t i = 0; i < size && i < 64; ++i) {
        const U8 step = data[i];
        const char* name = kNames[step & 3];
        const U32 slot = (step >> 2) & 1;
        switch (step >> 3 & 7) {
        case 0: {
            // Refused over a loaded entry: the instance stays ours. An extra lock is never given
            // back, so added instances are always unlocked ones.
            Picture* p = new Picture;
            if (!ResourceManager->add(name, p, false))
                delete p;
            break;
        }
        case 1: {
            Sequence* s = new Sequence;
            if (!ResourceManager->add(name, s, false))
                delete s;
            break;
        }
        case 2: {
            Table* t = new Table;
            if (!ResourceManager->add(name, t, false))
                delete t;
            break;
        }
        case 3:
            pictures[slot] = ResourceManager->load(name);
            check(pictures[slot]);
            break;
        case 4:
            sequences[slot] = ResourceManager->load(name);
            check(sequences[slot]);
            break;
        case 5:
            tables[slot] = ResourceManager->load(name);
            check(tables[slot]);
            break;
        case 6:
            pictures[slot].unlock();
            sequences[slot].unlock();
            tables[slot].unlock();
            break;
        default:
            ResourceManager->purge();
            break;
        }
    }
    for (U32 slot = 0; slot < 2; ++slot) {
        pictures[slot].unlock();
        sequences[slot].unlock();
        tables[slot].unlock();
    }
    ResourceManager->purge();
    return 0;
}
