// Art for the tree view tests, drawn by code: the profile's bitmap array of 13 pieces (connectors,
// expanders, the vertical piece and the hover highlight) and small square icons.
#pragma once

#include "gfx/gBitmap.h"

namespace treetest {

enum { PieceW = 16, PieceH = 20 };

inline void put(GBitmap* b, S32 x, S32 y, U8 r, U8 g, U8 bl, U8 a = 255) {
    U8* p = b->getAddress(x, y);
    p[0] = r, p[1] = g, p[2] = bl, p[3] = a;
}

// Thirteen 16 x 20 pieces in one row from x = 0, magenta separators: 1 and 2 leaf connectors, 3 to 10
// expanders (minus when expanded, plus when collapsed; a line up unless first root, a line down
// with a following sibling), 11 the vertical piece, 12 the highlight.
inline GBitmap* treeArt() {
    const S32 w = 13 * (PieceW + 1), h = PieceH + 2;
    GBitmap* b = new GBitmap(U32(w), U32(h), false, GBitmap::RGBA);
    b->fullColour = true;
    for (S32 y = 0; y < h; y++)
        for (S32 x = 0; x < w; x++)
            put(b, x, y, 255, 0, 255);
    for (S32 piece = 0; piece < 13; piece++) {
        const S32 x0 = piece * (PieceW + 1), y0 = 1;
        auto px = [&](S32 x, S32 y, U8 r, U8 g, U8 bl) { put(b, x0 + x, y0 + y, r, g, bl); };
        for (S32 y = 0; y < PieceH; y++)
            for (S32 x = 0; x < PieceW; x++)
                put(b, x0 + x, y0 + y, 0, 0, 0, 0);
        const S32 mid = 10;
        auto vline = [&](S32 from, S32 to) {
            for (S32 y = from; y <= to; y++)
                px(7, y, 90, 90, 90);
        };
        auto hline = [&](S32 from) {
            for (S32 x = from; x < PieceW; x++)
                px(x, mid, 90, 90, 90);
        };
        if (piece == 1 || piece == 2) {
            vline(0, piece == 2 ? PieceH - 1 : mid);
            hline(7);
        } else if (piece >= 3 && piece <= 10) {
            const bool expanded = piece <= 6;
            const S32 k = (piece - 3) % 4; // 0, 1 first root; 2, 3 others; odd ones have a sibling
            if (k >= 2)
                vline(0, mid - 5);
            if (k % 2)
                vline(mid + 5, PieceH - 1);
            for (S32 i = -4; i <= 4; i++) {
                px(7 + i, mid - 4, 20, 20, 120);
                px(7 + i, mid + 4, 20, 20, 120);
                px(3, mid + i, 20, 20, 120);
                px(11, mid + i, 20, 20, 120);
            }
            for (S32 i = -2; i <= 2; i++) {
                px(7 + i, mid, 20, 20, 120);
                if (!expanded)
                    px(7, mid + i, 20, 20, 120);
            }
            hline(12);
        } else if (piece == 11) {
            vline(0, PieceH - 1);
        } else if (piece == 12) {
            for (S32 y = mid - 6; y <= mid + 6; y++)
                for (S32 x = 1; x <= 13; x++)
                    px(x, y, 250, 220, 120);
        } else {
            px(0, 0, 1, 1, 1);
        }
    }
    return b;
}

// A 12 x 12 square in the index's colour with a dark rim.
inline GBitmap* iconArt(U32 index) {
    GBitmap* b = new GBitmap(12, 12, false, GBitmap::RGBA);
    b->fullColour = true;
    for (S32 y = 0; y < 12; y++)
        for (S32 x = 0; x < 12; x++) {
            const bool rim = x == 0 || y == 0 || x == 11 || y == 11;
            put(b, x, y, rim ? 30 : U8(40 + index * 7), rim ? 30 : U8(200 - index * 5), rim ? 30 : U8(index * 11),
                255);
        }
    return b;
}

} // namespace treetest
