/*
 * Fits the picture into the window with 64-bit integer products, and maps window points back
 * through the same rectangle.
 */
#include "sdk/window/windowPicture.h"

#include "sdk/vi/VI.h"

WindowPicture WindowPicture::fit(S32 windowWidth, S32 windowHeight) {
    WindowPicture p;
    if (windowWidth <= 0 || windowHeight <= 0)
        return p;
    const S64 sw = VI_SCREEN_WIDTH, sh = VI_SCREEN_HEIGHT;
    // Width-bound when the window is narrower than 4:3, height-bound otherwise.
    if (S64(windowWidth) * sh <= S64(windowHeight) * sw) {
        // A 1280 x 1024 window is width-bound: the height becomes 1280 * 480 / 640 = 960, and y
        // 32.
        p.w = windowWidth;
        p.h = S32(S64(windowWidth) * sh / sw);
    } else {
        p.h = windowHeight;
        p.w = S32(S64(windowHeight) * sw / sh);
    }
    p.x = (windowWidth - p.w) / 2;
    p.y = (windowHeight - p.h) / 2;
    return p;
}

bool WindowPicture::pixelAt(S32 windowX, S32 windowY, S32& px, S32& py) const {
    const S64 dx = S64(windowX) - x, dy = S64(windowY) - y;
    if (w <= 0 || h <= 0 || dx < 0 || dy < 0 || dx >= w || dy >= h)
        return false;
    // dx is below w here, so the result stays below the screen width.
    px = S32(dx * VI_SCREEN_WIDTH / w);
    py = S32(dy * VI_SCREEN_HEIGHT / h);
    return true;
}
