/*
 * Rasterises triangles into a bit mask and turns masks into byte images. The three render entry
 * points check the size, fetch vertices and pass triangles to drawTriangle, which drops the wrong
 * facing, walks a left and a right Boundary down the rows and lets fillSpan OR the pixels between
 * them into the mask. The constant gTables serves both halves: span masks for filling, nibble
 * patterns for expanding. Coverage adds up over calls, as nothing here clears the mask.
 */
#include "core/bitRender.h"

#include <cstring>
#include <memory>

namespace {

struct BitTables {
    U32 open[32];     // bits i..31
    U32 close[32];    // bits 0..i
    U8 expand[16][4]; // byte k = 0xFF when bit k of the index is set
    BitTables() {
        for (U32 i = 0; i < 32; ++i) {
            open[i] = 0xFFFFFFFFu << i;
            close[i] = i == 31 ? 0xFFFFFFFFu : (1u << (i + 1)) - 1u;
        }
        for (U32 n = 0; n < 16; ++n)
            for (U32 k = 0; k < 4; ++k)
                expand[n][k] = (n >> k) & 1 ? 0xFF : 0x00;
    }
};

const BitTables gTables;

bool validDim(S32 dim) {
    return dim > 0 && (dim & 31) == 0;
}

bool inRange(const Point2I& p) {
    return p.x >= -BitRender::kMaxCoord && p.x <= BitRender::kMaxCoord && p.y >= -BitRender::kMaxCoord &&
           p.y <= BitRender::kMaxCoord;
}

// One boundary walked a row at a time: x advances by the truncated quotient per row and the
// remainder accumulates until it is worth one more pixel.
struct Boundary {
    S32 x = 0;
    S32 err = 0;
    S32 step = 0;
    S32 rem = 0;
    S32 dy = 0;
    S32 dir = 1;

    // Sets the slope but leaves x and err, so a boundary can go on from a bend. After dy advances
    // err is back at 0 and x has moved by exactly dx. For dx = -7, dy = 3: step = -2, rem = 1, dir
    // = -1, and x runs 0, -2, -4, -7.
    void follow(S32 xa, S32 ya, S32 xb, S32 yb) {
        const S32 dx = xb - xa;
        dy = yb - ya;
        dir = dx <= 0 ? -1 : 1;
        if (dy == 0) {
            step = rem = 0;
            return;
        }
        step = dx / dy;
        rem = dx % dy;
        if (rem < 0)
            rem = -rem;
    }
    void advance() {
        if (dy == 0)
            return;
        x += step;
        err += rem;
        if (err >= dy) {
            x += dir;
            err -= dy;
        }
    }
};

void fillSpan(U32* bits, S32 dim, S32 y, S32 left, S32 right) {
    if (y < 0 || y >= dim)
        return;
    if (left < 0)
        left = 0;
    if (right >= dim)
        right = dim - 1;
    if (left > right)
        return;
    U32* row = bits + y * (dim >> 5);
    const S32 lw = left >> 5;
    const S32 rw = right >> 5;
    // Both ends in one word need the overlap of the two masks; setting them one after the other
    // would fill the whole word.
    if (lw == rw) {
        row[lw] |= gTables.open[left & 31] & gTables.close[right & 31];
        return;
    }
    row[lw] |= gTables.open[left & 31];
    for (S32 w = lw + 1; w < rw; ++w)
        row[w] = 0xFFFFFFFFu;
    row[rw] |= gTables.close[right & 31];
}

void drawTriangle(Point2I a, Point2I b, Point2I c, S32 dim, U32* bits) {
    if (!inRange(a) || !inRange(b) || !inRange(c))
        return;
    // Facing test; 64-bit so that no coordinate in range can overflow it.
    if (S64(a.x - b.x) * S64(c.y - b.y) > S64(a.y - b.y) * S64(c.x - b.x))
        return;

    // Rotate so that a is a topmost vertex, keeping the cyclic order.
    if (c.y < b.y) {
        // The tie counts here, so a level top edge always ends up as a, b and the general case
        // below has both b and c under a.
        if (a.y >= c.y) {
            const Point2I t = a;
            a = c;
            c = b;
            b = t;
        }
    } else if (b.y < a.y) {
        const Point2I t = a;
        a = b;
        b = c;
        c = t;
    }

    Boundary left, right;
    if (a.y == b.y) {
        if (c.y == a.y) {
            S32 lo = a.x, hi = a.x;
            for (S32 x : {b.x, c.x}) {
                lo = x < lo ? x : lo;
                hi = x > hi ? x : hi;
            }
            fillSpan(bits, dim, a.y, lo, hi);
            return;
        }
        left.x = a.x;
        left.follow(a.x, a.y, c.x, c.y);
        right.x = b.x;
        right.follow(b.x, b.y, c.x, c.y);
        const S32 last = c.y < dim ? c.y : dim - 1;
        // Rows above the mask are walked too, though fillSpan drops them: x is right only after
        // one advance per row.
        for (S32 y = a.y; y <= last; ++y) {
            fillSpan(bits, dim, y, left.x, right.x);
            left.advance();
            right.advance();
        }
        return;
    }

    left.x = right.x = a.x;
    left.follow(a.x, a.y, c.x, c.y);
    right.follow(a.x, a.y, b.x, b.y);
    const bool rightBends = b.y < c.y;
    const S32 bendRow = rightBends ? b.y : c.y;
    const S32 bottom = rightBends ? c.y : b.y;
    const S32 last = bottom < dim ? bottom : dim - 1;
    for (S32 y = a.y; y <= last; ++y) {
        fillSpan(bits, dim, y, left.x, right.x);
        left.advance();
        right.advance();
        // The advance just made put the bending side exactly on its vertex, so the new slope can
        // start from the present x and the row of the bend is drawn once.
        if (y + 1 == bendRow) {
            if (rightBends)
                right.follow(b.x, b.y, c.x, c.y);
            else
                left.follow(c.x, c.y, b.x, b.y);
        }
    }
}

struct Primitive {
    S32 start;
    S32 count;
};

// A record with a negative start or count yields nothing.
Primitive readPrimitive(const U8* primitives, S32 i, S32 stride) {
    // The stride is the caller's, so a record may lie at an odd address; memcpy reads it without
    // an aligned access.
    S16 start, count;
    std::memcpy(&start, primitives + size_t(i) * stride, sizeof(start));
    std::memcpy(&count, primitives + size_t(i) * stride + 2, sizeof(count));
    if (start < 0 || count < 0)
        return {0, 0};
    return {start, count};
}

} // namespace

void BitRender::render(const Point2I* a, const Point2I* b, const Point2I* c, S32 dim, U32* bits) {
    if (!validDim(dim))
        return;
    drawTriangle(*a, *b, *c, dim, bits);
}

void BitRender::render_strips(const U8* primitives, S32 count, S32 stride, const U16* indices, const Point2I* points,
                              S32 dim, U32* bits) {
    if (!validDim(dim))
        return;
    for (S32 i = 0; i < count; ++i) {
        const Primitive p = readPrimitive(primitives, i, stride);
        const U16* idx = indices + p.start;
        for (S32 k = 0; k + 2 < p.count; ++k) {
            U16 i0 = idx[k], i1 = idx[k + 1];
            const U16 i2 = idx[k + 2];
            // Every second triangle of a strip has the opposite winding; without the swap the
            // facing test would drop it. Indices 0 1 2 3 give (0, 1, 2) and (2, 1, 3).
            if (k & 1) {
                const U16 t = i0;
                i0 = i1;
                i1 = t;
            }
            if (i0 == i1 || i1 == i2 || i0 == i2)
                continue;
            drawTriangle(points[i0], points[i1], points[i2], dim, bits);
        }
    }
}

void BitRender::render_tris(const U8* primitives, S32 count, S32 stride, const U16* indices, const Point2I* points,
                            S32 dim, U32* bits) {
    if (!validDim(dim))
        return;
    for (S32 i = 0; i < count; ++i) {
        const Primitive p = readPrimitive(primitives, i, stride);
        const U16* idx = indices + p.start;
        for (S32 k = 0; k + 2 < p.count; k += 3)
            drawTriangle(points[idx[k]], points[idx[k + 1]], points[idx[k + 2]], dim, bits);
    }
}

void BitRender::bitTo8Bit(const U32* bits, U32* image, S32 dim) {
    if (!validDim(dim))
        return;
    U8* out = reinterpret_cast<U8*>(image);
    const S32 words = dim * (dim >> 5);
    for (S32 w = 0; w < words; ++w) {
        // The low nibble goes first to match the mask's pixel order: 5 becomes FF 00 FF 00.
        U32 v = bits[w];
        for (S32 nibble = 0; nibble < 8; ++nibble, v >>= 4, out += 4)
            std::memcpy(out, gTables.expand[v & 15], 4);
    }
}

void BitRender::bitTo8Bit_3(const U32* bits, U32* image, S32 dim) {
    if (!validDim(dim))
        return;
    // A ring of three expanded rows; on the stack for the usual sizes.
    U8 local[3 * 256];
    std::unique_ptr<U8[]> heap;
    U8* ring = local;
    if (dim > 256) {
        heap.reset(new U8[3 * size_t(dim)]);
        ring = heap.get();
    }
    const S32 wordsPerRow = dim >> 5;
    auto expandRow = [&](S32 y, U8* dst) {
        const U32* row = bits + y * wordsPerRow;
        for (S32 w = 0; w < wordsPerRow; ++w) {
            U32 v = row[w];
            for (S32 nibble = 0; nibble < 8; ++nibble, v >>= 4)
                std::memcpy(dst + w * 32 + nibble * 4, gTables.expand[v & 15], 4);
        }
    };

    U8* out = reinterpret_cast<U8*>(image);
    std::memset(out, 0, size_t(dim));
    std::memset(out + size_t(dim - 1) * dim, 0, size_t(dim));
    if (dim < 3)
        return;
    U8* rows[3] = {ring, ring + dim, ring + 2 * dim};
    expandRow(0, rows[0]);
    expandRow(1, rows[1]);
    // On entry rows[0] and rows[1] hold mask rows y - 1 and y, so just y + 1 has to be expanded;
    // the pointer rotation at the end keeps this true.
    for (S32 y = 1; y < dim - 1; ++y) {
        expandRow(y + 1, rows[2]);
        U8* dst = out + size_t(y) * dim;
        dst[0] = 0;
        dst[dim - 1] = 0;
        const U8* up = rows[0];
        const U8* mid = rows[1];
        const U8* down = rows[2];
        for (S32 x = 1; x < dim - 1; ++x) {
            // The weights sum to 4 * 3 + 5 * 4 = 32, so the shift by 5 divides by the total and an
            // evenly covered area stays 255. A lone pixel leaves 1020 >> 5 = 31 in place and 765
            // >> 5 = 23 at its corners.
            const U32 diagonal = U32(up[x - 1]) + up[x + 1] + down[x - 1] + down[x + 1];
            const U32 cross = U32(mid[x]) + mid[x - 1] + mid[x + 1] + up[x] + down[x];
            dst[x] = U8((3 * diagonal + 4 * cross) >> 5);
        }
        U8* t = rows[0];
        rows[0] = rows[1];
        rows[1] = rows[2];
        rows[2] = t;
    }
}
