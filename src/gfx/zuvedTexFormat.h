// Conversion of RGBA working images into the graphics processor's tiled texture formats, with the
// block-compression (CMPR) encoder, and the sizes and offsets of mip levels.
//
// Formats (code: tile w x h, bytes per tile): I4 0: 8x8, 32; I8 1: 8x4, 32; IA4 2: 8x4, 32;
// IA8 3: 4x4, 32; RGB565 4: 4x4, 32; RGB5A3 5: 4x4, 32; RGBA8 6: 4x4, 64; C4 8: 8x8, 32;
// C8 9: 8x4, 32; CMPR 14: 8x8, 32. Tiles run row by row, left to right; 16-bit texels are big-endian.
// A level is bytes-per-tile x tiles, rounded up to 32; levels follow each other from level 0.
// The RGBA working image is 4 bytes per texel (R, G, B, A), rows from the top, no padding.
#pragma once

#include "gfx/zuvedTexture.h"

U32 zuvedGetBitsPerTexel(U32 format);
U32 zuvedGetTileWidth(U32 format);
U32 zuvedGetTileHeight(U32 format);
U32 zuvedGetBytesPerTile(U32 format);
U32 zuvedGetOffsetToMip(const TZuvedTexture* texture, U32 level, bool alternate);
void zuvedCalculateTextureSize(const TZuvedTexture* texture, U32 maxLevel, U32* mainSize, U32* alternateSize);

// Converts one level from the RGBA working image into the texture's main (and alternate) storage.
void swizzleTexture(TZuvedTexture* texture, const U8* rgba, U32 level);

// Tile converters: the tile whose top-left texel is (x, y) of a level of levelWidth x levelHeight.
void swizzleTileI4(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileI8(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileIA4(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileIA8(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileRGB565(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileRGB5A3(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileRGBA8(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileC4(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileC8(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
void swizzleTileCMPR(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);
// One 4x4 CMPR block (8 bytes) whose top-left texel is (x, y).
void swizzleSubTileCMPR(TZuvedTexture* texture, U8* dst, const U8* rgba, U32 x, U32 y, U32 levelWidth, U32 levelHeight);

// Texel rules shared with palette conversion.
U16 zuvedPackRGB565(U8 r, U8 g, U8 b);
U16 zuvedPackRGB5A3(U8 r, U8 g, U8 b, U8 a);
