// The engine's record of what the GL layer supports, filled when the display device sets its mode.
#pragma once

#include "platform/types.h"

struct GLState {
    bool suppARBMultitexture;
    bool suppPalettedTexture;
    bool suppLockedArrays;
    bool suppTexEnvCombine;
    bool suppTransposeMatrix;
    U32 maxARBMultitexture;
};

extern GLState gGLState;
