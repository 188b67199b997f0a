// Shared by the GX command writers: the byte counter and the emit step. Every writer builds one
// command of the stream format of the graphics processor (sdk/gx/GXCommand.h) and writes it through
// the write-gather pipe, wherever the pipe points: the live FIFO or a display list being recorded.
#pragma once

#include "sdk/gx/GX.h"

// Bytes written by the command writers since the display-list recorder last zeroed it.
extern U32 __writeSize;

inline void gdEmit(GXCmd& cmd) {
    gxPipeWrite(cmd.data(), cmd.size());
    __writeSize += cmd.size();
}

// Light objects are named by mask bit (GX_LIGHT0 .. GX_LIGHT7); the register index is the bit number.
inline U32 gdLightIndex(U32 light) {
    for (U32 i = 0; i < 8; ++i)
        if (light == (1u << i))
            return i;
    return 0xFF;
}
