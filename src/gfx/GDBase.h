// Shared by the GX command writers: the byte counter and the emit step. Every writer builds one
// command of the stream format of the graphics processor (sdk/gx/GXCommand.h) and writes it through
// the write-gather pipe, wherever the pipe points: the live FIFO or a display list being recorded.
#pragma once

#include "sdk/gx/GX.h"

// Bytes written by the command writers since the display-list recorder last zeroed it.
extern U32 __writeSize;
// While a display list is recorded: the end of the memory that takes it, and whether a command did
// not fit (the recorder then refuses the list). Null otherwise.
extern U8* g_gdRecordEnd;
extern bool g_gdRecordOverflow;

// Sound however the cursor got where it is: a cursor at or past the end has no room at all.
inline bool gdRoom(U32 bytes) {
    if (g_gdRecordEnd && (gxPipe.cur > g_gdRecordEnd || static_cast<size_t>(g_gdRecordEnd - gxPipe.cur) < bytes)) {
        g_gdRecordOverflow = true;
        return false;
    }
    return true;
}

inline void gdEmit(GXCmd& cmd) {
    if (!gdRoom(cmd.size()))
        return;
    gxPipeWrite(cmd.data(), cmd.size());
    __writeSize += cmd.size();
}

// The one-byte vertex cache invalidation, checked like every other write while a list records.
inline void gdInvalidateVtxCache() {
    if (gdRoom(1))
        GXInvalidateVtxCache();
}

inline void gdInvalidateTexAll() {
    if (gdRoom(4))
        GXInvalidateTexAll();
}

// Light objects are named by mask bit (GX_LIGHT0 .. GX_LIGHT7); the register index is the bit number.
inline U32 gdLightIndex(U32 light) {
    for (U32 i = 0; i < 8; ++i)
        if (light == (1u << i))
            return i;
    return 0xFF;
}
