// The GL emulation's texture object: GX format and storage of the main image and of the optional
// separate alpha image, palette, filters and wrap modes.
#pragma once

#include "platform/types.h"

enum : U32 {
    ZUVED_TEXTURE_MAGIC = 0xB00B1351,
    ZUVED_TEX_COLOR = 0x1, // the image carries colour
    ZUVED_TEX_ALPHA = 0x2, // the image carries alpha
    ZUVED_TEX_PALETTE = 0x4,
    ZUVED_TEX_DELETE = 0x8,
    ZUVED_TEX_STORAGE = 0x10,
    ZUVED_TEX_TRANSLUCENT = 0x20,
    ZUVED_TEX_POW2 = 0x40,
    ZUVED_TEX_LISTED = 0x80, // loaded while a display list recorded: the list holds its storage
};

struct TZuvedTexture {
    U32 magic = ZUVED_TEXTURE_MAGIC;
    U32 flags = ZUVED_TEX_COLOR;
    U32 width = 8, height = 8;
    U32 levelMask = 0;
    S32 maxLevel = 0;
    U32 format = 4;
    U8* image = nullptr;
    U32 imageSize = 0;
    S32 altFormat = -1;
    U8* altImage = nullptr;
    U32 altSize = 0;
    U32 tableFormat = 0;
    U16* table = nullptr;
    U32 tableCount = 0;
    U32 minFilter = 4, magFilter = 1;
    U32 wrapS = 1, wrapT = 1;
    TZuvedTexture* next = nullptr;
    TZuvedTexture* prev = nullptr;
};
