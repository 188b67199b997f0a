#include "app/appGame.h"

#include "sdk/vi/VI.h"

#include <vector>

// The front buffer is what the video interface shows: its frame, rows from the bottom up as a
// read from (0, 0) gives them. Pixels outside the frame stay as they were.
bool AppStartup::readFrontBuffer(U32 width, U32 height, U8* rgb) {
    std::vector<U8> frame;
    viHostFrame(frame);
    if (frame.size() < size_t(VI_SCREEN_WIDTH) * VI_SCREEN_HEIGHT * 4)
        return false;
    for (U32 i = 0; i < height && i < U32(VI_SCREEN_HEIGHT); ++i) {
        const U8* row = &frame[size_t(VI_SCREEN_HEIGHT - 1 - i) * VI_SCREEN_WIDTH * 4];
        U8* out = rgb + size_t(i) * width * 3;
        for (U32 x = 0; x < width && x < U32(VI_SCREEN_WIDTH); ++x) {
            out[x * 3 + 0] = row[x * 4 + 0];
            out[x * 3 + 1] = row[x * 4 + 1];
            out[x * 3 + 2] = row[x * 4 + 2];
        }
    }
    return true;
}
