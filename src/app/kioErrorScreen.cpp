/*
 * Draws system-font text through the GL emulation, either as a full black message screen or over
 * the picture being drawn, and holds the program in a loop while the disc drive reports a
 * condition that has a message. Each drawing path loads the font on first need, saves the GL
 * state, sets a pixel projection and draws one textured quad per glyph. The font and the sheet
 * texture are shared by all the paths and outlive each call.
 */
#include "app/kioErrorScreen.h"
#include "platform/loadTripwire.h"

#include "app/kioMessages.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "gfx/zuvedGL.h"
#include "platform/platformMemory.h"
#include "platform/platformShutdown.h"
#include "platform/platformTime.h"
#include "sdk/dvd/dvd.h"
#include "sdk/osfont/osFont.h"

#include <algorithm>

namespace {

S32 gDepth = 0;
// Set only once OSInitFont has succeeded; until then each call to kioErrorInit tries again,
// reusing the buffer if it was already allocated.
bool gFontLoaded = false;
OSFontHeader* gFont = nullptr;
U32 gSheetTexture = 0;
// Polls in a row that found a drive message; dvdVerifyStatus sets it back to zero when the drive
// has none.
U32 gErrorCount = 0;

struct Screen {
    S32 width, height;
};

Screen screen() {
    const ZuvedVideoMode mode = zuvedGetVideoMode();
    return {S32(mode.width), S32(mode.height)};
}

// Each glyph's own sheet is loaded: a text whose letters lie on two sheets shows both. A
// texture's image is given once, so another sheet takes a fresh texture in place of the last.
void bindSheet(void* image) {
    static void* loaded = nullptr;
    // The image pointer identifies the sheet, so a run of glyphs from one sheet uploads it once
    // and afterwards only binds it.
    if (!gSheetTexture || image != loaded) {
        if (gSheetTexture)
            zuvedDeleteTextures(1, &gSheetTexture);
        zuvedGenTextures(1, &gSheetTexture);
        loaded = image;
        zuvedBindTexture(GL_TEXTURE_2D, gSheetTexture);
        zuvedGXTexImageZORVIK(ZUVED_TEX_I4, 0, 0, gFont->sheetWidth, gFont->sheetHeight, 0, 0, image, nullptr, nullptr);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        return;
    }
    zuvedBindTexture(GL_TEXTURE_2D, gSheetTexture);
}

// What the screen changes in the emulation's state, put back afterwards.
struct SavedState {
    // Being a member, this is restored after the destructor's body has run, so it has the last
    // word on any state both of them touch.
    DGLStateSaver gl; // enables, blending, texture environment, colour
    GLboolean fog = zuvedIsEnabled(GL_FOG), scissor = zuvedIsEnabled(GL_SCISSOR_TEST);
    SavedState() {
        zuvedMatrixMode(GL_PROJECTION);
        zuvedPushMatrix();
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedPushMatrix();
    }
    ~SavedState() {
        zuvedMatrixMode(GL_PROJECTION);
        zuvedPopMatrix();
        // Model-view is popped last, which leaves it as the current matrix mode for whatever draws
        // next.
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedPopMatrix();
        fog ? zuvedEnable(GL_FOG) : zuvedDisable(GL_FOG);
        scissor ? zuvedEnable(GL_SCISSOR_TEST) : zuvedDisable(GL_SCISSOR_TEST);
    }
};

// Glyph sheets added onto the picture as they stand.
void setUpGlyphs() {
    for (GLenum cap : {GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST, GL_SCISSOR_TEST})
        zuvedDisable(cap);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedEnable(GL_BLEND);
    // With both factors one, the texels are added to the picture: black parts of a cell change
    // nothing, so no alpha test is needed.
    zuvedBlendFunc(GL_ONE, GL_ONE);
    zuvedColor4f(1, 1, 1, 1);
}

// White text on black.
void setUpText() {
    kioScreenProjection();
    // Must come before the clear: it turns the scissor test off, which would otherwise limit the
    // clear to a part of the screen.
    setUpGlyphs();
    zuvedClearColor(0, 0, 0, 0);
    zuvedClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void drawGlyph(S32 x, S32 y, void* sheet, S32 cellX, S32 cellY) {
    bindSheet(sheet);
    const F32 sw = gFont->sheetWidth, sh = gFont->sheetHeight;
    const F32 cw = gFont->cellWidth, ch = gFont->cellHeight;
    // Cell pixels become fractions of the sheet: a cell 24 wide at cellX 48 on a sheet 512 wide
    // spans s from 0.09375 to 0.140625.
    const F32 s0 = cellX / sw, t0 = cellY / sh, s1 = (cellX + cw) / sw, t1 = (cellY + ch) / sh;
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(s0, t0);
    zuvedVertex2f(F32(x), F32(y));
    zuvedTexCoord2f(s1, t0);
    zuvedVertex2f(x + cw, F32(y));
    zuvedTexCoord2f(s1, t1);
    zuvedVertex2f(x + cw, y + ch);
    zuvedTexCoord2f(s0, t1);
    zuvedVertex2f(F32(x), y + ch);
    zuvedEnd();
}

} // namespace

void kioErrorInit() {
    if (gFontLoaded)
        return;
    U32 size = 0;
    switch (OSGetFontEncode()) {
    case OS_FONT_ENCODE_ANSI:
        size = OS_FONT_SIZE_ANSI;
        break;
    case OS_FONT_ENCODE_SJIS:
        size = OS_FONT_SIZE_SJIS;
        break;
    default:
        // Any other encoding leaves the font unloaded, and the drawing functions then return
        // without drawing.
        return;
    }
    // Kept for the run: a screen drawn from within another uses it too.
    if (!gFont) {
        Memory::EngineOwned own("the system font of the error screens, kept for the run",
                                std::max<U64>(OS_FONT_SIZE_ANSI, OS_FONT_SIZE_SJIS));
        gFont = static_cast<OSFontHeader*>(_kioAlloc(size, "kioError", 34));
    }
    gFontLoaded = gFont && OSInitFont(gFont);
}

// Gives the widest line before wrapping, and a height that allows for wrapped rows. Both are zero
// for null text or when the font is not loaded.
void kioErrorStringWidth(const char* text, S32* width, S32* height) {
    kioErrorInit();
    *width = *height = 0;
    if (!gFontLoaded || !text)
        return;
    const S32 screenWidth = screen().width;
    S32 widest = 0, line = 0, lines = 1;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            // Rounds up to whole rows: on a screen 640 wide, a line of 700 gives (700 + 639) / 640
            // = 2 and one of 600 gives 1.
            if (screenWidth > 0)
                lines += (line + screenWidth - 1) / screenWidth;
            line = 0;
            continue;
        }
        S32 advance = 0;
        OSGetFontWidth(p, &advance);
        line += advance;
        widest = line > widest ? line : widest;
    }
    *width = widest;
    *height = S32(gFont->cellHeight) * lines;
}

void kioErrorMsg(const char* text) {
    ++gDepth;
    zuvedInit();
    kioErrorInit();
    if (!gFontLoaded || !zuvedIsStarted()) {
        --gDepth;
        return;
    }
    const Screen s = screen();
    {
        // The inner block ends this object's life, so the caller's state is back before
        // zuvedDirtyAll runs.
        SavedState saved;
        setUpText();
        S32 w = 0, h = 0;
        kioErrorStringWidth(text, &w, &h);
        // Centres the text but never starts off the screen: on 640, a width of 400 starts at 120,
        // while 700 would give -30 and so starts at 0.
        const S32 x0 = (s.width - w) / 2 > 0 ? (s.width - w) / 2 : 0;
        const S32 y0 = (s.height - h) / 2 > 0 ? (s.height - h) / 2 : 0;
        S32 x = x0, y = y0;
        for (const char* p = text ? text : ""; *p; ++p) {
            if (*p == '\n') {
                x = x0;
                y += gFont->cellHeight;
                continue;
            }
            void* sheet = nullptr;
            S32 cellX = 0, cellY = 0, advance = 0;
            OSGetFontTexture(p, &sheet, &cellX, &cellY, &advance);
            // A glyph that would reach the right edge, even exactly, starts the next row instead.
            if (x + advance >= s.width) {
                x = x0;
                y += gFont->cellHeight;
            }
            drawGlyph(x, y, sheet, cellX, cellY);
            x += advance;
        }
        zuvedSwapBuffers();
    }
    zuvedDirtyAll();
    --gDepth;
}

void kioScreenProjection() {
    const Screen s = screen();
    zuvedViewport(0, 0, s.width, s.height);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    // Top and bottom are swapped from GL's usual order, so one unit is one pixel and y grows
    // downwards from the top left corner.
    zuvedOrtho(0, s.width, s.height, 0, -1, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
}

// Adds one row of text to the current picture without clearing, wrapping or swapping, so the
// caller must present the frame. False means the font or the emulation was not ready; null text
// draws nothing and still gives true.
bool kioErrorDrawText(S32 x, S32 y, const char* text) {
    kioErrorInit();
    if (!gFontLoaded || !zuvedIsStarted())
        return false;
    SavedState saved;
    kioScreenProjection();
    setUpGlyphs();
    for (const char* p = text; p && *p; ++p) {
        void* sheet = nullptr;
        S32 cellX = 0, cellY = 0, advance = 0;
        OSGetFontTexture(p, &sheet, &cellX, &cellY, &advance);
        drawGlyph(x, y, sheet, cellX, cellY);
        x += advance;
    }
    return true;
}

// Returns only when the drive status has no message, and the result is then always true.
bool dvdVerifyStatus() {
    bool shown = false;
    for (;;) {
        const S32 status = DVDGetDriveStatus();
        const char* message = kioGetDvdMessage(status);
        if (!message)
            break;
        // The first nine polls pass silently and the tenth draws, so a brief condition never
        // flashes a screen.
        if (gErrorCount > 8) {
            kioFreezeTime();
            kioErrorMsg(message);
            shown = true;
        }
        ++gErrorCount;
        if (status != -1)
            checkShutdownState();
    }
    if (shown) {
        // A lone space clears the message to a black screen before time runs again.
        kioErrorMsg(" ");
        kioUnfreezeTime();
    }
    gErrorCount = 0;
    return true;
}
