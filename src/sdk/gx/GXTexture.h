// Texture image formats of the graphics processor: tile geometry, level sizes, and the decoder that
// turns a tiled big-endian level into RGBA rows (also used by the frame-buffer copy encoder).
//
//   format  code  bits  tile   texel layout inside a tile (big-endian)
//   I4         0     4  8x8    intensity nibbles, left texel in the high nibble
//   I8         1     8  8x4    intensity bytes
//   IA4        2     8  8x4    alpha in the high nibble, intensity in the low nibble
//   IA8        3    16  4x4    alpha byte, intensity byte
//   RGB565     4    16  4x4    r5 g6 b5
//   RGB5A3     5    16  4x4    1 r5 g5 b5 (opaque) or 0 a3 r4 g4 b4
//   RGBA8      6    32  4x4    64-byte tile: 16 (A, R) pairs, then 16 (G, B) pairs
//   C4         8     4  8x8    palette index nibbles
//   C8         9     8  8x4    palette index bytes
//   CMPR      14     4  8x8    four 4x4 blocks (TL, TR, BL, BR): c0 c1 (RGB565), 32 bits of 2-bit indices
//
// Palettes are big-endian 16-bit entries in IA8, RGB565 or RGB5A3 form.
#pragma once

#include "platform/types.h"

U32 gxTexBitsPerTexel(U32 format);
U32 gxTexTileWidth(U32 format);
U32 gxTexTileHeight(U32 format);
U32 gxTexBytesPerTile(U32 format);
// Bytes of one level of w x h texels, rounded up to 32.
U32 gxTexLevelSize(U32 format, U32 w, U32 h);

// Decodes one level into w * h * 4 bytes (R, G, B, A). Palettised formats read `tlutCount`
// entries of `tlut`; an index past the palette gives transparent black. False for an unknown format.
bool gxDecodeTexture(U32 format, const U8* src, U32 w, U32 h, const U8* tlut, U32 tlutFmt, U32 tlutCount, U8* rgba);

// Encodes w * h RGBA texels into a tiled level as the frame-buffer copy does (intensity is luma).
bool gxEncodeTexture(U32 format, const U8* rgba, U32 w, U32 h, U8* dst);

// Expansion of one 16-bit texel or palette entry to RGBA.
void gxDecodeRGB565(U16 v, U8 out[4]);
void gxDecodeRGB5A3(U16 v, U8 out[4]);
// Decodes one 8-byte CMPR block into 16 RGBA texels, row by row.
void gxDecodeCmprBlock(const U8* block, U8 out[16][4]);
