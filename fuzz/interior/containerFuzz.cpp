// Feeds arbitrary bytes to the interior file container. A file that loads is written back, read
// again and must write the same bytes.
#include <memory>

#include "fuzzStart.h"
#include "interior/interiorRes.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    interiorfuzz::startUp();
    MemStream stream(U32(size), const_cast<U8*>(data), true, false);
    std::unique_ptr<InteriorResource> file(static_cast<InteriorResource*>(constructInteriorDIF(stream)));
    if (!file)
        return 0;
    const std::vector<U8> first = interiorfuzz::written([&](Stream& s) { return file->write(s); });
    if (first.empty())
        return 0;
    MemStream again(U32(first.size()), const_cast<U8*>(first.data()), true, false);
    std::unique_ptr<InteriorResource> back(static_cast<InteriorResource*>(constructInteriorDIF(again)));
    if (!back || interiorfuzz::written([&](Stream& s) { return back->write(s); }) != first)
        __builtin_trap();
    return 0;
}
