// Feeds arbitrary bytes to the readers of the objects placed with an interior: the first byte
// picks trigger, path follower, force field, AI special node, game entity or dictionary. A
// record that loads is written back, read again and must write the same bytes.
#include "fuzzStart.h"
#include "interior/forceField.h"
#include "interior/interiorRes.h"

namespace {
template <class T> void roundTrip(const U8* data, size_t size) {
    MemStream stream(U32(size), const_cast<U8*>(data), true, false);
    T record;
    if (!record.read(stream))
        return;
    const std::vector<U8> first = interiorfuzz::written([&](Stream& s) { return record.write(s); });
    if (first.empty())
        return;
    MemStream again(U32(first.size()), const_cast<U8*>(first.data()), true, false);
    T back;
    if (!back.read(again) || interiorfuzz::written([&](Stream& s) { return back.write(s); }) != first)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    interiorfuzz::startUp();
    if (size < 1)
        return 0;
    switch (data[0] % 6) {
    case 0:
        roundTrip<InteriorResTrigger>(data + 1, size - 1);
        break;
    case 1:
        roundTrip<InteriorPathFollower>(data + 1, size - 1);
        break;
    case 2:
        roundTrip<ForceField>(data + 1, size - 1);
        break;
    case 3:
        roundTrip<AISpecialNode>(data + 1, size - 1);
        break;
    case 4:
        roundTrip<ItrGameEntity>(data + 1, size - 1);
        break;
    default:
        roundTrip<InteriorDict>(data + 1, size - 1);
        break;
    }
    return 0;
}
