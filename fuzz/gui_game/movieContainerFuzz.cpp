// Movie containers: any bytes read as a movie; an accepted header's frames lie in the file.
#include "sdk/thp/THPPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    thp::Header header;
    std::string error;
    if (!thp::parseHeader(data, size, &header, &error))
        return 0;
    if (header.frames.empty() || header.width == 0 || header.height == 0)
        __builtin_trap();
    for (const auto& frame : header.frames)
        if (frame.first > size || frame.second > size - frame.first)
            __builtin_trap();
    return 0;
}
