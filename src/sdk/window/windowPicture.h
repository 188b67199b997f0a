// Where the 640 x 480 picture lies in a window of any size: as large as fits with its aspect
// kept, centred, the rest black bars.
#pragma once

#include "platform/types.h"

struct WindowPicture {
    S32 x = 0, y = 0, w = 0, h = 0;

    static WindowPicture fit(S32 windowWidth, S32 windowHeight);
    // The picture pixel under a window point; false outside the picture.
    bool pixelAt(S32 windowX, S32 windowY, S32& px, S32& py) const;
};
