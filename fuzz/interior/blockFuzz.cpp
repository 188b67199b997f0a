// Feeds arbitrary bytes to one interior record; the first byte picks whether a vehicle-collision
// record follows. A record that loads is written back, read again and must write the same bytes.
#include <memory>

#include "fuzzStart.h"
#include "interior/interior.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    interiorfuzz::startUp();
    if (size < 1)
        return 0;
    const bool vehicle = data[0] & 1;
    MemStream stream(U32(size - 1), const_cast<U8*>(data + 1), true, false);
    auto interior = std::make_unique<Interior>();
    if (!interior->read(stream) || (vehicle && !interior->readVehicleCollision(stream)))
        return 0;
    auto write = [&](const Interior& i) {
        return interiorfuzz::written([&](Stream& s) { return i.write(s) && i.writeVehicleCollision(s); });
    };
    const std::vector<U8> first = write(*interior);
    if (first.empty())
        return 0;
    MemStream again(U32(first.size()), const_cast<U8*>(first.data()), true, false);
    auto back = std::make_unique<Interior>();
    if (!back->read(again) || !back->readVehicleCollision(again) || write(*back) != first)
        __builtin_trap();
    return 0;
}
