// BitRender: draws triangle silhouettes into a square 1-bit mask and expands masks to 8-bit
// images (shadow textures).
//
// Mask layout, dim x dim pixels (dim a multiple of 32):
//   row y        dim / 32 consecutive U32 words starting at word y * dim / 32
//   pixel x      bit (x mod 32), least significant first, of word x / 32 of its row
// 8-bit image: dim x dim bytes, pixel (x, y) at byte y * dim + x; 0 uncovered, 255 covered.
// Primitive record (stride given by the caller):
//   offset 0  S16  first index
//   offset 2  S16  number of indices
//
// Pixels and spans outside the mask are clipped; vertices farther than kMaxCoord from the
// origin make their triangle be skipped. The caller clears the mask beforehand.
#pragma once

#include "math/mPoint.h"
#include "platform/types.h"

class BitRender {
public:
    static constexpr S32 kMaxCoord = 1 << 16;

    // Each record's indices form a triangle strip; triangles repeating a vertex are skipped.
    static void render_strips(const U8* primitives, S32 count, S32 stride, const U16* indices, const Point2I* points,
                              S32 dim, U32* bits);
    // Each record's indices form independent triangles, three indices each.
    static void render_tris(const U8* primitives, S32 count, S32 stride, const U16* indices, const Point2I* points,
                            S32 dim, U32* bits);
    // One triangle; drawn only in the winding where (A - B) x (C - B) <= 0.
    static void render(const Point2I* a, const Point2I* b, const Point2I* c, S32 dim, U32* bits);

    // Every mask bit to one byte, 0x00 or 0xFF.
    static void bitTo8Bit(const U32* bits, U32* image, S32 dim);
    // The same followed by a 3x3 blur; the outermost rows and columns become 0.
    static void bitTo8Bit_3(const U32* bits, U32* image, S32 dim);
};
