// What the shape fuzz targets feed their input to; the corpus replay test runs the same code.
#pragma once

#include "core/memStream.h"
#include "core/stringTable.h"
#include "ts/tsShape.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tsfuzz {

inline void setup() {
    if (!StringTable)
        _StringTable::create();
}

inline MemStream streamOf(const uint8_t* data, size_t size) {
    MemStream s(U32(size), const_cast<uint8_t*>(data), true, false);
    s.setStatus(Stream::Ok);
    return s;
}

// A whole shape file; a loaded shape is also written back and read again.
inline void shape(const uint8_t* data, size_t size) {
    setup();
    MemStream s = streamOf(data, size);
    TSShape shape;
    if (!shape.read(&s))
        return;
    std::vector<char> out(size * 4 + 4096);
    MemStream w(U32(out.size()), out.data(), false, true);
    w.setStatus(Stream::Ok);
    if (shape.write(&w)) {
        MemStream r(w.getPosition(), out.data(), true, false);
        r.setStatus(Stream::Ok);
        TSShape again;
        again.read(&r);
    }
}

// A sequence file imported into the base shape given as bytes.
inline void sequences(const std::string& base, const uint8_t* data, size_t size) {
    setup();
    MemStream b = streamOf(reinterpret_cast<const uint8_t*>(base.data()), base.size());
    TSShape shape;
    if (!shape.read(&b))
        return;
    MemStream s = streamOf(data, size);
    shape.importSequences(&s);
}

// A material list: the first byte picks the version of the layout.
inline void materialList(const uint8_t* data, size_t size) {
    if (size < 1)
        return;
    MemStream s = streamOf(data + 1, size - 1);
    TSMaterialList list;
    list.read(s, data[0] % 32);
}

} // namespace tsfuzz
