// Start-up shared by the interior fuzz targets: the string table and a silent console, once.
#pragma once

#include <cstddef>
#include <vector>

#include "console/console.h"
#include "core/memStream.h"
#include "core/stream.h"
#include "core/stringTable.h"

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
