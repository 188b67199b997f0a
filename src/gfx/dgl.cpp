/*
 * Draws bitmaps, text, lines, rectangles and simple 3-D shapes through the zuved GL calls, and
 * keeps the clip rectangle, viewport, frustum and enable state that go with them. Apart from the
 * rotated one, the bitmap calls end in dglDrawBitmapStretchSR, and the text calls end in the
 * UTF-16 dglDrawTextN, which batches glyph quads by font sheet. Both take their colour from a
 * shared modulation colour set beforehand, which colour codes inside a text can change for later
 * draws too. Viewport and frustum are cached here because the world-to-screen scale depends on
 * both, so each setter recomputes it. The remaining functions put the GL into a known state, test
 * for it, or save and restore parts of it.
 */
#include "gfx/dgl.h"

#include "core/unicode.h"
#include "gfx/gFont.h"
#include "gfx/gTexManager.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "platform/frameAllocator.h"
#include "platform/platformString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// When true, the canonical-state and transform-state functions leave the texture unit selection
// alone and treat the GL as having a single unit, even if multitexturing is supported.
bool gOpenGLDisableARBMT = false;

namespace {

constexpr F32 kPi = 3.14159265358979323846f;

// Colour for the next bitmap or glyph. Text colour codes write to it directly, so a change made
// inside a string outlives the call that drew it.
ColorI sg_bitmapModulation(255, 255, 255, 255);
// The colour that text code 15 returns to.
ColorI sg_textAnchorColor(255, 255, 255, 255);
// One saved colour, written by text code 16 and read back by code 17. It also survives from one
// text call to the next.
ColorI sg_stackColor(255, 255, 255, 255);
U32 sg_bitmapBlendSrc = GL_SRC_ALPHA;
U32 sg_bitmapBlendDst = GL_ONE_MINUS_SRC_ALPHA;
RectI sgCurrentClipRect;
// The last rectangle given to dglSetViewport. dglSetClipRect changes the GL viewport without
// touching this copy, so the two can differ.
RectI viewPort;
// All zero until dglSetFrustum runs; dglSetViewport tests for that zero width before dividing by
// it.
F64 frustLeft = 0, frustRight = 0, frustBottom = 0, frustTop = 0, frustNear = 0, frustFar = 0;
bool isOrtho = false;
F32 pixelScale = 0.0f;
// Screen pixels covered by one world unit at distance one; dglProjectRadius divides by the real
// distance.
F32 worldToScreenScale = 0.0f;

// One corner of a glyph quad. The GL reads these fields in place through the pointers that
// TextBatch sets, so types and order must agree with those calls.
struct TextVertex {
    F32 x, y, u, v;
    ColorI colour;
};
// Four floats take 16 bytes and the four colour bytes make 20; padding or a wider colour would
// break the layout the array pointers describe.
static_assert(sizeof(TextVertex) == 20, "text vertices are used as one interleaved array");

U8 toByte(F32 c) {
    // Clamping comes first so that the cast cannot overflow a byte, and the added half rounds to
    // nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255.
    return U8(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
}

ColorI toColorI(const ColorF& c) {
    return ColorI(toByte(c.red), toByte(c.green), toByte(c.blue), toByte(c.alpha));
}

S32 windowHeight() {
    // A height of zero is replaced by 480, so the viewport flips below still have a height to
    // subtract from.
    const U32 h = zuvedWindowHeight();
    return S32(h ? h : 480);
}

void setColour(const ColorI& c) {
    zuvedColor4ub(c.red, c.green, c.blue, c.alpha);
}

// Texture coordinates of a source rectangle, with the flips applied.
struct TexRect {
    F32 left, right, top, bottom;
};

TexRect texRectOf(const TextureObject* texture, const RectI& src, U32 flip) {
    // Coordinates are fractions of the texture's size, not the bitmap's. A source 64 wide starting
    // at x = 32 in a 256-wide texture runs from 0.125 to 0.375. A size of zero counts as 1 to keep
    // the division defined.
    const F32 tw = F32(texture->textureWidth ? texture->textureWidth : 1);
    const F32 th = F32(texture->textureHeight ? texture->textureHeight : 1);
    TexRect t{F32(src.point.x) / tw, F32(src.point.x + src.extent.x) / tw, F32(src.point.y) / th,
              F32(src.point.y + src.extent.y) / th};
    // Mirroring only exchanges texture edges; the quad's corners keep their places and winding.
    if (flip & GFlip_X)
        std::swap(t.left, t.right);
    if (flip & GFlip_Y)
        std::swap(t.top, t.bottom);
    return t;
}

void beginTextured(const TextureObject* texture) {
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, texture->glName);
}

void blendOn() {
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// A factor pair the emulation refuses leaves the default pair in place.
void bitmapBlendOn() {
    blendOn();
    if (sg_bitmapBlendSrc != GL_SRC_ALPHA || sg_bitmapBlendDst != GL_ONE_MINUS_SRC_ALPHA)
        zuvedBlendFunc(sg_bitmapBlendSrc, sg_bitmapBlendDst);
}

void primitiveState(const ColorI& colour) {
    // Blending is still enabled when the primitive has been drawn, unlike after the bitmap and
    // text calls, which switch it off.
    blendOn();
    zuvedDisable(GL_TEXTURE_2D);
    setColour(colour);
}

// Text colour codes 1..7, 11, 12 and 14 index the caller's table; -1 for other characters.
S32 colourCodeIndex(U16 c) {
    if (c >= 1 && c <= 7)
        return c - 1;
    // Codes 8, 9, 10 and 13 are left out, which keeps 9 free as the tab. The table goes on without
    // a gap: 11, 12 and 14 take entries 7, 8 and 9.
    if (c == 11)
        return 7;
    if (c == 12)
        return 8;
    if (c == 14)
        return 9;
    return -1;
}

} // namespace

// ---- colours ----

void dglSetBitmapModulation(const ColorF& colour) {
    // The anchor is set as well, so text code 15 returns to this colour. A different anchor has to
    // be set after this call, or it is overwritten.
    sg_bitmapModulation = sg_textAnchorColor = toColorI(colour);
}

void dglSetTextAnchorColor(const ColorF& colour) {
    sg_textAnchorColor = toColorI(colour);
}

void dglGetBitmapModulation(ColorF* colour) {
    *colour = ColorF(sg_bitmapModulation.red / 255.0f, sg_bitmapModulation.green / 255.0f,
                     sg_bitmapModulation.blue / 255.0f, sg_bitmapModulation.alpha / 255.0f);
}

void dglGetBitmapModulation(ColorI* colour) {
    *colour = sg_bitmapModulation;
}

void dglClearBitmapModulation() {
    // The text anchor keeps its value here, unlike in dglSetBitmapModulation.
    sg_bitmapModulation = ColorI(255, 255, 255, 255);
}

void dglSetBitmapBlend(U32 srcFactor, U32 dstFactor) {
    // Nothing is sent to the GL yet. dglDrawBitmapStretchSR applies the pair through
    // bitmapBlendOn, while rotated bitmaps and text keep the default pair.
    sg_bitmapBlendSrc = srcFactor;
    sg_bitmapBlendDst = dstFactor;
}

void dglClearBitmapBlend() {
    dglSetBitmapBlend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// ---- bitmaps ----

void dglDrawBitmapStretchSR(TextureObject* texture, const RectI& dst, const RectI& src, U32 flip, F32 spin,
                            bool silhouette) {
    // Zero and negative sizes draw nothing, so a mirrored bitmap has to be asked for with the flip
    // flags, not with a negative extent.
    if (!texture || dst.extent.x <= 0 || dst.extent.y <= 0)
        return;
    zuvedDisable(GL_LIGHTING);
    beginTextured(texture);
    if (silhouette) {
        // The emulation has no GL_BLEND environment: the combiners give the same picture, the
        // environment colour over the bitmap's shape (its alpha times the modulation alpha).
        const F32 env[4] = {sg_bitmapModulation.red / 255.0f, sg_bitmapModulation.green / 255.0f,
                            sg_bitmapModulation.blue / 255.0f, sg_bitmapModulation.alpha / 255.0f};
        zuvedTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_REPLACE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_CONSTANT_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
        // Alpha is the product of two sources: a texel alpha of 0.5 under a modulation alpha of
        // 0.5 gives 0.25, and fully transparent texels stay invisible.
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_MODULATE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_TEXTURE);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
        // The GL numbers its combiner sources and operands consecutively, so adding 1 to the first
        // names the second.
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB + 1, GL_PRIMARY_COLOR_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB + 1, GL_SRC_ALPHA);
    } else {
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    bitmapBlendOn();

    const F32 x = F32(dst.point.x), y = F32(dst.point.y), w = F32(dst.extent.x), h = F32(dst.extent.y);
    // Corners run from the bottom left through bottom right and top right to top left, with y
    // growing downwards. The uv table below has to follow the same order.
    Point2F corners[4] = {{x, y + h}, {x + w, y + h}, {x + w, y}, {x, y}};
    if (spin != 0.0f) {
        // The spin is in degrees about the rectangle's centre and looks clockwise, since y grows
        // downwards. For a 100 by 50 rectangle at the origin turned by 90, the corner (0, 50) is
        // (-50, 25) from the centre, becomes (-25, -50), and lands at (25, -25).
        const F32 cx = x + w / 2, cy = y + h / 2;
        const F32 a = spin * kPi / 180.0f, c = std::cos(a), s = std::sin(a);
        for (Point2F& p : corners) {
            const F32 rx = p.x - cx, ry = p.y - cy;
            p = Point2F(rx * c - ry * s + cx, rx * s + ry * c + cy);
        }
    }
    const TexRect t = texRectOf(texture, src, flip);
    const F32 uv[4][2] = {{t.left, t.bottom}, {t.right, t.bottom}, {t.right, t.top}, {t.left, t.top}};
    setColour(sg_bitmapModulation);
    zuvedBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < 4; i++) {
        zuvedTexCoord2f(uv[i][0], uv[i][1]);
        zuvedVertex2f(corners[i].x, corners[i].y);
    }
    zuvedEnd();
    if (silhouette) {
        const F32 clear[4] = {0, 0, 0, 0};
        zuvedTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, clear);
        // Leaving the combine mode is enough to end the silhouette: the combiner sources set above
        // stay as they are but have no effect under GL_MODULATE.
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_TEXTURE_2D);
}

void dglDrawBitmap(TextureObject* texture, const Point2I& pos, U32 flip) {
    if (!texture)
        return;
    // Both rectangles use the bitmap's own size, so it is drawn one texel to a pixel. A 100-wide
    // bitmap in a 128-wide texture ends at u = 0.78125, leaving the rest of the texture out.
    const Point2I size(S32(texture->bitmapWidth), S32(texture->bitmapHeight));
    dglDrawBitmapStretchSR(texture, RectI(pos, size), RectI(Point2I(0, 0), size), flip);
}

void dglDrawBitmapStretch(TextureObject* texture, const RectI& dst, U32 flip, F32 spin, bool silhouette) {
    if (!texture)
        return;
    const RectI src(0, 0, S32(texture->bitmapWidth), S32(texture->bitmapHeight));
    dglDrawBitmapStretchSR(texture, dst, src, flip, spin, silhouette);
}

void dglDrawBitmapSR(TextureObject* texture, const Point2I& pos, const RectI& src, U32 flip) {
    // The destination takes the source's extent, so nothing is scaled. A null texture needs no
    // test here because the called function makes it.
    dglDrawBitmapStretchSR(texture, RectI(pos, src.extent), src, flip);
}

void dglDrawBitmapRotated(TextureObject* texture, const RectI& dst, const RectI& src, U32 flip, F32 angle,
                          const Point2I& pivot) {
    if (!texture || dst.extent.x <= 0 || dst.extent.y <= 0)
        return;
    beginTextured(texture);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    blendOn();
    setColour(sg_bitmapModulation);
    const TexRect t = texRectOf(texture, src, flip);
    // The quad is built around its bottom centre: half the width to either side, the full height
    // upwards and zero at the bottom. That point is what the rotation turns about.
    const F32 hw = F32(dst.extent.x) / 2, h = F32(dst.extent.y);
    const F32 a = angle * 3.14f / 180.0f, c = std::cos(a), s = std::sin(a);
    // The bottom centre goes to the destination's corner plus the pivot. With a 20 by 40 rectangle
    // at (100, 100), a pivot of (10, 40) and no angle, the quad covers x 100 to 120 and y 100 to
    // 140, exactly the rectangle.
    const F32 ox = F32(dst.point.x + pivot.x), oy = F32(dst.point.y + pivot.y);
    const F32 quad[4][4] = {{t.left, t.top, -hw, -h}, {t.left, t.bottom, -hw, 0}, {t.right, t.bottom, hw, 0},
                            {t.right, t.top, hw, -h}};
    zuvedBegin(GL_TRIANGLE_FAN);
    for (const auto& q : quad) {
        zuvedTexCoord2f(q[0], q[1]);
        zuvedVertex2f(q[2] * c - q[3] * s + ox, q[2] * s + q[3] * c + oy);
    }
    zuvedEnd();
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_TEXTURE_2D);
}

// ---- text ----

namespace {

// One batch of glyph quads on one sheet, drawn from a frame-allocated buffer of kDGLTextChunk
// characters; a longer text flushes the batch when the buffer is full.
class TextBatch {
public:
    // Short texts reserve only what they need, four vertices a character. The caller guarantees
    // that n is at least 1, so the buffer is never empty when its address is taken.
    explicit TextBatch(U32 n) : mCapacity(std::min(n, kDGLTextChunk)), mVertices(mCapacity * 4) {
        // The three pointers step through the same buffer with the same stride. They are set once,
        // because every flush draws from the start of the buffer and refills it in place.
        zuvedVertexPointer(2, GL_FLOAT, sizeof(TextVertex), &mVertices.get()->x);
        zuvedColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TextVertex), &mVertices.get()->colour);
        zuvedTexCoordPointer(2, GL_FLOAT, sizeof(TextVertex), &mVertices.get()->u);
    }
    void setSheet(U32 glName) {
        // Waiting vertices hold coordinates of the old sheet and must be drawn before the name
        // changes. On the first call there are none, so the flush does nothing.
        if (glName != mSheet)
            flush();
        mSheet = glName;
    }
    bool full() const { return mCount == mCapacity * 4; }
    // No bounds are checked here: full() has to be tested before each group of four, which
    // suffices because the capacity is a multiple of four.
    TextVertex& next() { return mVertices.get()[mCount++]; }
    void flush() {
        if (!mCount)
            return;
        zuvedBindTexture(GL_TEXTURE_2D, mSheet);
        zuvedDrawArrays(GL_QUADS, 0, GLsizei(mCount));
        mCount = 0;
    }

private:
    // Must stay declared before mVertices, whose size is computed from it, since members are
    // initialised in declaration order.
    U32 mCapacity;
    FrameTemp<TextVertex> mVertices;
    U32 mCount = 0;
    U32 mSheet = ~0u;
};

} // namespace

U32 dglDrawTextN(GFont* font, const Point2I& pt, const U16* str, U32 n, const ColorI* colorTable, U32 maxColorIndex,
                 F32 rot) {
    if (n < 1 || !font || !str)
        return U32(pt.x);
    TextBatch batch(n);
    zuvedDisable(GL_LIGHTING);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    blendOn();
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnableClientState(GL_COLOR_ARRAY);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);

    const bool rotated = rot != 0.0f;
    const F32 ra = rot * kPi / 180.0f, rc = std::cos(ra), rs = std::sin(ra);
    // A tab moves the pen by a fixed three spaces and does not align to columns: with a space 8
    // wide it adds 24 wherever it stands.
    const S32 tabWidth = 3 * font->getCharInfo(32).xIncrement;
    S32 pen = 0;
    // Drawing ends at n characters or at a zero, whichever comes first, so n may be larger than
    // the text.
    for (U32 i = 0; i < n && str[i]; i++) {
        const U16 c = str[i];
        const S32 code = colourCodeIndex(c);
        if (code >= 0) {
            // maxColorIndex is the last usable entry, not a count. A code beyond it, or any code
            // without a table, changes no colour but is still consumed.
            if (colorTable && U32(code) <= maxColorIndex)
                sg_bitmapModulation = colorTable[code];
            continue;
        }
        if (c == 15) {
            sg_bitmapModulation = sg_textAnchorColor;
            continue;
        }
        if (c == 16) {
            // There is a single slot, so a second save overwrites the first; saves do not nest.
            sg_stackColor = sg_bitmapModulation;
            continue;
        }
        if (c == 17) {
            sg_bitmapModulation = sg_stackColor;
            continue;
        }
        if (c == 9) {
            pen += tabWidth;
            continue;
        }
        // A character the font does not have is dropped without moving the pen.
        if (!font->isValidChar(c))
            continue;
        const GFont::CharInfo& ci = font->getCharInfo(c);
        if (ci.bitmapIndex < 0) {
            pen += ci.xOrigin + ci.xIncrement;
            continue;
        }
        // A glyph without area, such as a blank, only moves the pen and takes no place in the
        // batch.
        if (!ci.width || !ci.height) {
            pen += ci.xIncrement;
            continue;
        }
        const TextureHandle sheet = font->getTextureHandle(U32(ci.bitmapIndex));
        // The sheet is chosen before the test for room, since a change of sheet already empties
        // the batch.
        batch.setSheet(sheet.getGLName());
        if (batch.full())
            batch.flush();
        const TextureObject* so = sheet.getObject();
        const F32 invW = 1.0f / F32(so && so->textureWidth ? so->textureWidth : 1);
        const F32 invH = 1.0f / F32(so && so->textureHeight ? so->textureHeight : 1);
        // The origin shifts the glyph only, and the end of the loop takes it back out. With the
        // pen at 10, an origin of 2 and an increment of 9, the glyph starts at 12 and the pen ends
        // at 19.
        pen += ci.xOrigin;
        const F32 left = F32(pen), right = F32(pen + S32(ci.width));
        // yOrigin is the glyph's rise above the baseline: a baseline of 12, a yOrigin of 10 and a
        // height of 13 put it from 2 to 15 below the text's top.
        const F32 top = F32(S32(font->getBaseline()) - ci.yOrigin), bottom = top + F32(ci.height);
        const F32 u0 = F32(ci.xOffset) * invW, u1 = F32(ci.xOffset + ci.width) * invW;
        const F32 v0 = F32(ci.yOffset) * invH, v1 = F32(ci.yOffset + ci.height) * invH;
        const F32 quad[4][4] = {{left, bottom, u0, v1}, {right, bottom, u1, v1}, {right, top, u1, v0},
                                {left, top, u0, v0}};
        for (const auto& q : quad) {
            TextVertex& v = batch.next();
            F32 x = q[0], y = q[1];
            // Rotation comes before pt is added, so the whole string turns as one piece about pt
            // and not each glyph about itself.
            if (rotated) {
                const F32 rx = x * rc - y * rs, ry = x * rs + y * rc;
                x = rx, y = ry;
            }
            v.x = x + F32(pt.x);
            v.y = y + F32(pt.y);
            v.u = q[2];
            v.v = q[3];
            // The colour travels with each vertex, so a colour code in the middle of a text needs
            // no flush.
            v.colour = sg_bitmapModulation;
        }
        pen += ci.xIncrement - ci.xOrigin;
    }
    // The last quads must be drawn while the client arrays are still enabled.
    batch.flush();
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_COLOR_ARRAY);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_TEXTURE_2D);
    return U32(pen);
}

U32 dglDrawTextN(GFont* font, const Point2I& pt, const char* str, U32 n, const ColorI* colorTable, U32 maxColorIndex,
                 F32 rot) {
    if (!str)
        return U32(pt.x);
    // A UTF-8 text never has fewer bytes than its UTF-16 form has units, so the byte count plus
    // one for the terminator is always room enough.
    const U32 len = dStrlen(str) + 1;
    FrameTemp<U16> wide(len);
    convertUTF8toUTF16(str, wide, len);
    // n counts UTF-16 units here, not the bytes of the original string.
    return dglDrawTextN(font, pt, wide.get(), n, colorTable, maxColorIndex, rot);
}

U32 dglDrawText(GFont* font, const Point2I& pt, const U16* str, const ColorI* colorTable, U32 maxColorIndex, F32 rot) {
    U32 n = 0;
    // A null string counts as empty, and dglDrawTextN then returns at once.
    while (str && str[n])
        n++;
    return dglDrawTextN(font, pt, str, n, colorTable, maxColorIndex, rot);
}

U32 dglDrawText(GFont* font, const Point2I& pt, const char* str, const ColorI* colorTable, U32 maxColorIndex,
                F32 rot) {
    // The byte length may exceed the number of converted units, as with a two-byte letter that
    // becomes one unit; the terminator then ends the drawing.
    return dglDrawTextN(font, pt, str, str ? dStrlen(str) : 0, colorTable, maxColorIndex, rot);
}

// ---- primitives ----

void dglDrawLine(int x1, int y1, int x2, int y2, const ColorI& colour) {
    primitiveState(colour);
    zuvedBegin(GL_LINES);
    // Half a pixel moves the ends from pixel corners to pixel centres, so that rounding does not
    // decide which row or column is lit.
    zuvedVertex2f(F32(x1) + 0.5f, F32(y1) + 0.5f);
    zuvedVertex2f(F32(x2) + 0.5f, F32(y2) + 0.5f);
    zuvedEnd();
}

void dglDrawLine(const Point2I& start, const Point2I& end, const ColorI& colour) {
    dglDrawLine(start.x, start.y, end.x, end.y, colour);
}

void dglDrawRect(const Point2I& upperL, const Point2I& lowerR, const ColorI& colour) {
    primitiveState(colour);
    const F32 l = F32(upperL.x) + 0.5f, t = F32(upperL.y) + 0.5f, r = F32(lowerR.x) + 0.5f, b = F32(lowerR.y) + 0.5f;
    zuvedBegin(GL_LINE_LOOP);
    zuvedVertex2f(l, t);
    zuvedVertex2f(r, t);
    zuvedVertex2f(r, b);
    zuvedVertex2f(l, b);
    zuvedEnd();
}

void dglDrawRect(const RectI& rect, const ColorI& colour) {
    // The outline's lower right corner is itself drawn, hence the minus one: a rectangle at 10
    // with extent 5 lights pixels 10 to 14.
    dglDrawRect(rect.point, Point2I(rect.point.x + rect.extent.x - 1, rect.point.y + rect.extent.y - 1), colour);
}

void dglDrawRectFill(const Point2I& upperL, const Point2I& lowerR, const ColorI& colour) {
    primitiveState(colour);
    zuvedRecti(upperL.x, upperL.y, lowerR.x, lowerR.y);
}

void dglDrawRectFill(const RectI& rect, const ColorI& colour) {
    // A fill stops short of its lower right edge, so nothing is subtracted: the same rectangle at
    // 10 with extent 5 runs to 15 and also fills pixels 10 to 14.
    dglDrawRectFill(rect.point, Point2I(rect.point.x + rect.extent.x, rect.point.y + rect.extent.y), colour);
}

void dglDraw2DSquare(const Point2F& center, F32 width, F32 spin) {
    // Texture, colour and blending are whatever the caller has set. The spin is in radians, where
    // dglDrawBitmapStretchSR takes degrees.
    const F32 h = width / 2;
    Point2F corners[4] = {{-h, -h}, {-h, h}, {h, h}, {h, -h}};
    const F32 uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const F32 c = std::cos(spin), s = std::sin(spin);
    zuvedBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < 4; i++) {
        Point2F p = corners[i];
        if (spin != 0.0f)
            p = Point2F(p.x * c - p.y * s, p.x * s + p.y * c);
        zuvedTexCoord2f(uv[i][0], uv[i][1]);
        zuvedVertex2f(p.x + center.x, p.y + center.y);
    }
    zuvedEnd();
}

// ---- clip rectangle, viewport and projection ----

void dglSetClipRect(const RectI& clip) {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    // Together with the translation below, this keeps drawing in window coordinates. For a clip at
    // (100, 50) of 200 by 80, the point (100, 50) falls on the viewport's top left and (300, 130)
    // on its bottom right. Both matrices are replaced, so whatever the caller had loaded is lost.
    zuvedOrtho(clip.point.x, clip.point.x + clip.extent.x, clip.extent.y, 0, 0, 1);
    zuvedTranslatef(0, F32(-clip.point.y), 0);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
    // The GL measures y from the bottom of the window. In a window 480 high, a clip from y = 50 of
    // height 80 starts at 480 - 130 = 350.
    zuvedViewport(clip.point.x, windowHeight() - (clip.point.y + clip.extent.y), clip.extent.x, clip.extent.y);
    sgCurrentClipRect = clip;
}

const RectI& dglGetClipRect() {
    return sgCurrentClipRect;
}

void dglSetViewport(const RectI& viewport) {
    viewPort = viewport;
    zuvedViewport(viewport.point.x, windowHeight() - (viewport.point.y + viewport.extent.y), viewport.extent.x,
                  viewport.extent.y);
    // Relative to a view 640 pixels wide: a width of 1280 gives 2.
    pixelScale = F32(viewport.extent.x) / 640.0f;
    worldToScreenScale = frustRight != frustLeft ? F32(frustNear * viewport.extent.x / (frustRight - frustLeft)) : 0;
}

void dglGetViewport(RectI* viewport) {
    *viewport = viewPort;
}

void dglSetFrustum(F64 left, F64 right, F64 bottom, F64 top, F64 nearPlane, F64 farPlane, bool ortho) {
    // The values are kept for dglGetFrustum and for the scale that dglSetViewport recomputes. The
    // matrices below are multiplied onto the current one, so the caller has to select the matrix
    // mode and reset it first.
    frustLeft = left, frustRight = right, frustBottom = bottom, frustTop = top;
    frustNear = nearPlane, frustFar = farPlane;
    isOrtho = ortho;
    if (ortho)
        zuvedOrtho(left, right, bottom, top, nearPlane, farPlane);
    else
        zuvedFrustum(left, right, bottom, top, nearPlane, farPlane);
    const F64 span = right - left;
    // A near plane of 0.1 and a frustum 0.2 wide give 320 in a viewport 640 wide. A width of zero
    // leaves the former scale in place.
    if (span != 0)
        worldToScreenScale = F32((ortho ? 1.0 : nearPlane) * viewPort.extent.x / span);
    // The engine's Z-up, Y-forward world to the GL's Y-up, minus-Z-forward eye space.
    static const F32 darkToOGLCoord[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    // The array is in column order and turns (x, y, z) into (x, z, -y). Being multiplied on last,
    // it acts on a vertex before the projection does.
    zuvedMultMatrixf(darkToOGLCoord);
}

void dglGetFrustum(F64* left, F64* right, F64* bottom, F64* top, F64* nearPlane, F64* farPlane) {
    *left = frustLeft, *right = frustRight, *bottom = frustBottom, *top = frustTop;
    *nearPlane = frustNear, *farPlane = frustFar;
}

bool dglIsOrtho() {
    return isOrtho;
}

F32 dglGetPixelScale() {
    return pixelScale;
}

F32 dglGetWorldToScreenScale() {
    return worldToScreenScale;
}

F32 dglProjectRadius(F32 dist, F32 radius) {
    // With a scale of 320, a radius of 2 at distance 10 covers 64 pixels. The distance must not be
    // zero.
    return radius / dist * worldToScreenScale;
}

bool dglDoesSupportTransposeMatrix() {
    return gGLState.suppTransposeMatrix;
}

namespace {
// The engine's matrices are row-major: sent transposed by the GL when it can, else transposed here.
void sendMatrix(const MatrixF* m, void (*transposed)(const GLfloat*), void (*plain)(const GLfloat*)) {
    if (dglDoesSupportTransposeMatrix()) {
        transposed(*m);
        return;
    }
    // The transpose goes into a local copy, so the caller's matrix is left unchanged.
    F32 columns[16];
    m->transposeTo(columns);
    plain(columns);
}
} // namespace

void dglLoadMatrix(const MatrixF* m) {
    sendMatrix(m, zuvedLoadTransposeMatrixfARB, zuvedLoadMatrixf);
}

void dglMultMatrix(const MatrixF* m) {
    sendMatrix(m, zuvedMultTransposeMatrixfARB, zuvedMultMatrixf);
}

namespace {
void readMatrix(GLenum transposed, GLenum plain, MatrixF* m) {
    // The reverse of sendMatrix: either way the result is in the engine's row order, so a matrix
    // read here can be passed back to dglLoadMatrix.
    if (dglDoesSupportTransposeMatrix()) {
        zuvedGetFloatv(transposed, *m);
    } else {
        zuvedGetFloatv(plain, *m);
        m->transpose();
    }
}
} // namespace

void dglGetModelview(MatrixF* m) {
    readMatrix(GL_TRANSPOSE_MODELVIEW_MATRIX_ARB, GL_MODELVIEW_MATRIX, m);
}

void dglGetProjection(MatrixF* m) {
    readMatrix(GL_TRANSPOSE_PROJECTION_MATRIX_ARB, GL_PROJECTION_MATRIX, m);
}

// ---- state ----

void dglSetEnable(U32 cap, bool on) {
    zuvedSetEnable(cap, on);
}

void dglSetClientEnable(U32 array, bool on) {
    if ((zuvedIsEnabled(array) != 0) == on)
        return;
    if (on)
        zuvedEnableClientState(array);
    else
        zuvedDisableClientState(array);
}

void dglSetCanonicalState() {
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_CULL_FACE);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    zuvedDisable(GL_LIGHTING);
    const bool multi = gGLState.suppARBMultitexture && !gOpenGLDisableARBMT;
    const U32 units = multi ? std::max<U32>(gGLState.maxARBMultitexture, 1) : 1;
    // Units are visited downwards so that unit 0 is the active one afterwards. The decrement sits
    // in the test because an unsigned counter cannot go below zero: four units give 3, 2, 1, 0.
    for (U32 u = units; u-- > 0;) {
        if (multi) {
            zuvedActiveTextureARB(GL_TEXTURE0_ARB + u);
            zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + u);
        }
        zuvedDisable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    zuvedDisableClientState(GL_COLOR_ARRAY);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_NORMAL_ARRAY);
}

bool dglIsInCanonicalState() {
    bool ok = !zuvedIsEnabled(GL_BLEND) && !zuvedIsEnabled(GL_CULL_FACE) && !zuvedIsEnabled(GL_LIGHTING);
    const bool multi = gGLState.suppARBMultitexture && !gOpenGLDisableARBMT;
    if (multi) {
        for (U32 u = std::max<U32>(gGLState.maxARBMultitexture, 1); u-- > 0;) {
            // Selecting the unit stands outside the short-circuited test, so the loop reaches unit
            // 0 even after a check has failed. The query therefore changes the active unit.
            zuvedActiveTextureARB(GL_TEXTURE0_ARB + u);
            zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + u);
            ok = ok && !zuvedIsEnabled(GL_TEXTURE_2D);
        }
    } else {
        GLint mode = 0;
        zuvedGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        ok = ok && !zuvedIsEnabled(GL_TEXTURE_2D) && mode == GL_REPLACE && !zuvedIsEnabled(GL_TEXTURE_COORD_ARRAY);
    }
    // The loop ends on unit 0; without multitexturing it never left it.
    return ok && !zuvedIsEnabled(GL_COLOR_ARRAY) && !zuvedIsEnabled(GL_VERTEX_ARRAY) &&
           !zuvedIsEnabled(GL_NORMAL_ARRAY);
}

void dglGetTransformState(int* modelviewDepth, int* projectionDepth, int* texture0Depth, F32* texture0Matrix,
                          int* texture1Depth, F32* texture1Matrix, RectI* viewport) {
    zuvedGetIntegerv(GL_MODELVIEW_STACK_DEPTH, modelviewDepth);
    zuvedGetIntegerv(GL_PROJECTION_STACK_DEPTH, projectionDepth);
    const bool multi = gGLState.suppARBMultitexture && !gOpenGLDisableARBMT;
    if (multi)
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    zuvedGetIntegerv(GL_TEXTURE_STACK_DEPTH, texture0Depth);
    zuvedGetFloatv(GL_TEXTURE_MATRIX, texture0Matrix);
    // Reading unit 1 needs it active for a moment; unit 0 is selected again afterwards.
    if (multi && gGLState.maxARBMultitexture > 1) {
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + 1);
        zuvedGetIntegerv(GL_TEXTURE_STACK_DEPTH, texture1Depth);
        zuvedGetFloatv(GL_TEXTURE_MATRIX, texture1Matrix);
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    } else {
        *texture1Depth = 0;
        // Without a second unit the outputs are still filled, with zeros, so that two snapshots
        // compare equal in dglCheckState.
        std::memset(texture1Matrix, 0, 16 * sizeof(F32));
    }
    // The viewport is the cached one, not read from the GL, so a viewport set by dglSetClipRect
    // does not show up here.
    dglGetViewport(viewport);
}

bool dglCheckState(int modelviewDepth, int projectionDepth, int texture0Depth, const F32* texture0Matrix,
                   int texture1Depth, const F32* texture1Matrix, const RectI& viewport) {
    int mv, pr, t0, t1;
    F32 m0[16], m1[16];
    RectI vp;
    // Takes a new snapshot and compares it with the caller's earlier one. The matrices must match
    // bit for bit, so even a rounding difference from undoing a transform by multiplication counts
    // as a change.
    dglGetTransformState(&mv, &pr, &t0, m0, &t1, m1, &vp);
    return mv == modelviewDepth && pr == projectionDepth && t0 == texture0Depth && t1 == texture1Depth &&
           std::memcmp(m0, texture0Matrix, sizeof(m0)) == 0 && std::memcmp(m1, texture1Matrix, sizeof(m1)) == 0 &&
           vp == viewport;
}

static void applyEnable(GLenum cap, bool on) {
    // Only a real difference reaches the GL; a state that already matches costs one query.
    if (bool(zuvedIsEnabled(cap)) != on)
        on ? zuvedEnable(cap) : zuvedDisable(cap);
}

static void applyClientEnable(GLenum array, bool on) {
    if (bool(zuvedIsEnabled(array)) != on)
        on ? zuvedEnableClientState(array) : zuvedDisableClientState(array);
}

void DGLStateSaver::save() {
    // A second save before a restore is ignored, so the first snapshot is the one that comes back.
    if (saved)
        return;
    lighting = zuvedIsEnabled(GL_LIGHTING);
    blend = zuvedIsEnabled(GL_BLEND);
    polygonOffsetFill = zuvedIsEnabled(GL_POLYGON_OFFSET_FILL);
    cullFace = zuvedIsEnabled(GL_CULL_FACE);
    depthTest = zuvedIsEnabled(GL_DEPTH_TEST);
    alphaTest = zuvedIsEnabled(GL_ALPHA_TEST);
    vertexArray = zuvedIsEnabled(GL_VERTEX_ARRAY);
    normalArray = zuvedIsEnabled(GL_NORMAL_ARRAY);
    GLint v = 0;
    zuvedGetIntegerv(GL_DEPTH_WRITEMASK, &v);
    depthMask = v != 0;
    zuvedGetIntegerv(GL_BLEND_SRC, &blendSrc);
    zuvedGetIntegerv(GL_BLEND_DST, &blendDst);
    // Channel 1 first so that channel 0 is the one left active.
    for (U32 c = kColorChannels; c-- > 0;) {
        // The colour array switch and the current colour belong to the active channel, so each
        // channel has to be selected before it is read.
        zuvedActiveColorZORVIK(ZUVED_COLOR0 + c);
        colorArray[c] = zuvedIsEnabled(GL_COLOR_ARRAY);
        zuvedGetFloatv(GL_CURRENT_COLOR, color[c]);
    }
    for (U32 u = kTextureUnits; u-- > 0;) {
        // The server and client selections are separate in the GL: the environment and enables
        // follow the first, the coordinate array the second, so both must move together.
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + u);
        zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + u);
        zuvedGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &texEnvMode[u]);
        texCoordArray[u] = zuvedIsEnabled(GL_TEXTURE_COORD_ARRAY);
        texture2D[u] = zuvedIsEnabled(GL_TEXTURE_2D);
        texGenS[u] = zuvedIsEnabled(GL_TEXTURE_GEN_S);
        texGenT[u] = zuvedIsEnabled(GL_TEXTURE_GEN_T);
    }
    saved = true;
}

void DGLStateSaver::restore() {
    // Without a snapshot nothing is touched, so an extra restore does no harm to the current
    // state.
    if (!saved)
        return;
    applyEnable(GL_LIGHTING, lighting);
    applyEnable(GL_BLEND, blend);
    applyEnable(GL_POLYGON_OFFSET_FILL, polygonOffsetFill);
    applyEnable(GL_CULL_FACE, cullFace);
    applyEnable(GL_DEPTH_TEST, depthTest);
    applyEnable(GL_ALPHA_TEST, alphaTest);
    applyClientEnable(GL_VERTEX_ARRAY, vertexArray);
    applyClientEnable(GL_NORMAL_ARRAY, normalArray);
    zuvedDepthMask(depthMask);
    zuvedBlendFunc(GLenum(blendSrc), GLenum(blendDst));
    // The active unit and colour channel are not part of the snapshot. Both loops count down, so
    // unit 0 and channel 0 are active afterwards, whatever was selected before the save.
    for (U32 u = kTextureUnits; u-- > 0;) {
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + u);
        zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + u);
        zuvedTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(texEnvMode[u]));
        applyClientEnable(GL_TEXTURE_COORD_ARRAY, texCoordArray[u]);
        applyEnable(GL_TEXTURE_2D, texture2D[u]);
        applyEnable(GL_TEXTURE_GEN_S, texGenS[u]);
        applyEnable(GL_TEXTURE_GEN_T, texGenT[u]);
    }
    for (U32 c = kColorChannels; c-- > 0;) {
        zuvedActiveColorZORVIK(ZUVED_COLOR0 + c);
        applyClientEnable(GL_COLOR_ARRAY, colorArray[c]);
        zuvedColor4fv(color[c]);
    }
    // Frees the saver for another save and restore pair.
    saved = false;
}

// ---- 3-D helpers ----

void dglDrawBillboard(const Point3F& center, F32 width, F32 spin) {
    const F32 h = width / 2;
    // The square lies in the XZ plane because Y is the engine's forward axis, so it is seen face
    // on. The spin, in radians, turns it within that plane.
    const F32 corners[4][3] = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
    const F32 uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    GLfloat mv[16];
    zuvedGetFloatv(GL_MODELVIEW_MATRIX, mv);
    const F32 c = std::cos(spin), s = std::sin(spin);
    zuvedBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < 4; i++) {
        F32 p[3] = {corners[i][0], corners[i][1], corners[i][2]};
        if (spin != 0.0f) {
            const F32 x = p[0] * c + p[2] * s, z = -p[0] * s + p[2] * c;
            p[0] = x, p[2] = z;
        }
        // The transpose of the modelview undoes the camera's rotation, so the square faces it.
        F32 q[3];
        // The GL returns the matrix in column order, so each group of four is a column, and using
        // it as a row multiplies by the transpose. That equals the inverse only for a pure
        // rotation; a scale in the modelview would also change the square's size.
        for (int r = 0; r < 3; r++)
            q[r] = mv[r * 4 + 0] * p[0] + mv[r * 4 + 1] * p[1] + mv[r * 4 + 2] * p[2];
        zuvedTexCoord2f(uv[i][0], uv[i][1]);
        zuvedVertex3f(q[0] + center.x, q[1] + center.y, q[2] + center.z);
    }
    zuvedEnd();
}

static void drawCube(const Point3F& halfExtent, const Point3F& center, GLenum mode) {
    // The bits of a corner number choose its signs: 4 for x, 2 for y, 1 for z, so corner 5 is (+,
    // -, +). Neighbours within a face differ in one bit, which walks its edge as both the line
    // loop and the fan need; swapping two entries would cross the face.
    static const int faces[6][4] = {{0, 2, 6, 4}, {0, 2, 3, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {7, 6, 4, 5}, {3, 7, 5, 1}};
    for (const auto& face : faces) {
        zuvedBegin(mode);
        for (int i : face) {
            const F32 x = (i & 4) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f, z = (i & 1) ? 1.0f : -1.0f;
            zuvedVertex3f(center.x + halfExtent.x * x, center.y + halfExtent.y * y, center.z + halfExtent.z * z);
        }
        zuvedEnd();
    }
}

void dglWireCube(const Point3F& halfExtent, const Point3F& center) {
    zuvedDisable(GL_CULL_FACE);
    drawCube(halfExtent, center, GL_LINE_LOOP);
}

void dglSolidCube(const Point3F& halfExtent, const Point3F& center) {
    drawCube(halfExtent, center, GL_TRIANGLE_FAN);
}

bool dglPointToScreen(const Point3F& world, Point3F& screen) {
    GLdouble model[16], proj[16];
    zuvedGetDoublev(GL_MODELVIEW_MATRIX, model);
    zuvedGetDoublev(GL_PROJECTION_MATRIX, proj);
    // The viewport in screen pixels, flipped so that y grows downwards from its top edge.
    const RectI& vp = viewPort;
    // Starting at the bottom edge with a negative height turns y over. For a viewport of 640 by
    // 480 at the origin, the top of the view gives 480 - 480 = 0 and the bottom gives 480.
    const GLint flipped[4] = {vp.point.x, vp.point.y + vp.extent.y, vp.extent.x, -vp.extent.y};
    GLdouble x, y, z;
    // On failure the caller's point keeps its old value, so the result has to be checked before it
    // is used.
    if (!kiogluProject(world.x, world.y, world.z, model, proj, flipped, &x, &y, &z))
        return false;
    screen.set(F32(x), F32(y), F32(z));
    return true;
}
