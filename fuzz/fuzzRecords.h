// Fuzz inputs that hold a sequence of records, each a kind byte, a length byte and that many
// bytes (fewer where the input ends). `each(kind, stream)` reads one record from a stream over
// its bytes, with the connection error cleared; it returns false to stop the walk.
#pragma once

#include "core/bitStream.h"
#include "net/netConnection.h"

#include <cstddef>
#include <cstring>

template <class Each> void forEachFuzzRecord(const U8* data, size_t size, Each&& each) {
    size_t at = 0;
    while (at < size) {
        const U8 kind = data[at++];
        const size_t length = at < size ? data[at++] : 0;
        const size_t take = length < size - at ? length : size - at;
        U8 buffer[256];
        std::memcpy(buffer, data + at, take);
        at += take;
        BitStream stream(buffer, S32(take));
        NetConnection::setLastError("%s", "");
        if (!each(kind, stream))
            return;
    }
}
