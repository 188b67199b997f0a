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
    // Texture features the console does not have; the texture manager asks before using them.
    bool suppClampToEdge;
    bool suppTextureCompression;
    bool suppTexAnisotropic;
    F32 maxAnisotropy;
};

extern GLState gGLState;
