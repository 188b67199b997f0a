/*
 * Shows the wrist strap reminder once, as a picture from the disc or as text when that picture
 * cannot be decoded. showStrapReminder() reads and decodes the file, then passes a drawing
 * function to strapSequence(), which fades it in, holds it and fades it out. The picture's texture
 * lives in gTexture, which must be filled before showPicture() runs and is released after the
 * sequence. The language picks both the picture and the text through one shared index.
 */
#include "app/kioStrap.h"

#include "app/kioErrorScreen.h"
#include "app/kioHomeMenu.h"
#include "app/kioInput.h"
#include "app/kioMain.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gfx/zuvEd.h"
#include "gfx/zuvedGL.h"
#include "platform/platformShutdown.h"
#include "sdk/os/os.h"
#include "sdk/wpad/kpad.h"

namespace {

// The order must follow the language codes from 1 to 6, as languageIndex() turns a code into a
// position here.
const char* const strapAName[6] = {
    "strap/eu/strapA_640x480_English.bmp", "strap/eu/strapA_640x480_German.bmp",
    "strap/eu/strapA_640x480_French.bmp",  "strap/eu/strapA_640x480_Spanish_EU.bmp",
    "strap/eu/strapA_640x480_Italian.bmp", "strap/eu/strapA_640x480_Dutch.bmp",
};

// The reminder as text when the picture is damaged, by language as strapAName.
const char* const strapText[6] = {
    "Please use the wrist strap.",
    "Bitte benutze die Handgelenksschlaufe.",
    "Veuillez utiliser la dragonne.",
    "Usa la correa de mu\xf1"
    "eca.",
    "Usa il laccetto da polso.",
    "Gebruik de polsband.",
};

// The fades use a factor of 0.002 per millisecond, which is 1 / kFadeMs; changing kFadeMs alone
// would make the brightness jump.
constexpr U32 kFadeMs = 500, kMinimumMs = 1000, kLongestMs = 20000;
constexpr U32 kMaxSide = 1024;

bool gDoneStrap = false;
U32 gTexture = 0;

// Code 2 gives index 1, German; a code outside 1 to 6, such as 0 or 7, falls back to English and
// keeps the table reads in range.
int languageIndex() {
    return g_kioLanguage >= 1 && g_kioLanguage <= 6 ? g_kioLanguage - 1 : 0;
}

U64 nowMs() {
    return U64(OSGetTime()) / (OS_TIMER_CLOCK / 1000);
}

// Reads a little-endian number of up to four bytes, starting from the highest: 0x80 0x02 gives
// 0x0280, or 640. Working by bytes, it needs no alignment.
U32 le(const U8* p, int bytes) {
    U32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

void carryOutRequests() {
    if (!g_savingFlash.load())
        checkShutdownState();
}

// The picture over the whole screen at `alpha` over black, texture row 0 at the bottom.
void showPicture(F32 alpha) {
    const ZuvedVideoMode mode = zuvedGetVideoMode();
    const F32 w = F32(mode.width), h = F32(mode.height);
    zuvedViewport(0, 0, GLsizei(mode.width), GLsizei(mode.height));
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedOrtho(0, w, 0, h, -1, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
    zuvedBindTexture(GL_TEXTURE_2D, gTexture);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedColor4f(1, 1, 1, alpha);
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0);
    zuvedVertex2f(0, 0);
    zuvedTexCoord2f(1, 0);
    zuvedVertex2f(w, 0);
    zuvedTexCoord2f(1, 1);
    zuvedVertex2f(w, h);
    zuvedTexCoord2f(0, 1);
    zuvedVertex2f(0, h);
    zuvedEnd();
    zuvedDisable(GL_BLEND);
    zuvedSwapBuffers();
}

// The alpha is ignored, so the text stays at one brightness through both fades.
void showText(F32) {
    kioErrorMsg(strapText[languageIndex()]);
}

// The input script of a headless run counts the reminder's frames as passes.
void present(void (*show)(F32), F32 alpha) {
    show(alpha);
    if (KPADHostHasScript())
        KPADHostScriptStep();
}

// The caller owns the returned texture name and must delete it.
U32 uploadPicture(const StrapPicture& picture) {
    U32 name = 0;
    zuvedGenTextures(1, &name);
    zuvedBindTexture(GL_TEXTURE_2D, name);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGBA8, GLsizei(picture.width), GLsizei(picture.height), 0, GL_RGB,
                    GL_UNSIGNED_BYTE, picture.rgb.data());
    return name;
}

} // namespace

// Each check guards the ones after it, and `out` is written only once all have passed. On refusal
// `why`, if given, receives a phrase meant to follow the file's name.
bool decodeStrapBMP(const U8* data, U32 size, StrapPicture& out, const char** why) {
    auto refuse = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!data || size < 54)
        return refuse("is cut short before the end of its header");
    if (data[0] != 'B' || data[1] != 'M')
        return refuse("is not a BMP file");
    const U32 offset = le(data + 10, 4);
    const S32 width = S32(le(data + 18, 4)), height = S32(le(data + 22, 4));
    const U32 planes = le(data + 26, 2), bits = le(data + 28, 2), compression = le(data + 30, 4);
    // A negative height marks rows stored top-down. Widening before the negation keeps the lowest
    // 32-bit value from overflowing; it becomes 2147483648 rows and is refused below.
    const U32 rows = height < 0 ? U32(-S64(height)) : U32(height);
    if (planes != 1 || bits != 24 || compression != 0)
        return refuse("is not an uncompressed 24-bit picture");
    if (width <= 0 || U32(width) > kMaxSide || rows == 0 || rows > kMaxSide)
        return refuse("has a size no screen shows");
    // File rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes of pixels and
    // a stride of 16. The result has no padding.
    const U32 stride = (U32(width) * 3 + 3) & ~3u;
    // The offset is compared with the size first, so the subtraction cannot wrap below zero.
    if (offset < 54 || offset > size || U64(stride) * rows > size - offset)
        return refuse("is cut short: its pixels run past the end of the file");
    out.width = U32(width);
    out.height = rows;
    out.rgb.resize(size_t(width) * rows * 3);
    for (U32 r = 0; r < rows; ++r) {
        // Bottom-up in the result whatever the file's order.
        const U8* src = data + offset + size_t(height < 0 ? rows - 1 - r : r) * stride;
        U8* dst = out.rgb.data() + size_t(r) * width * 3;
        for (S32 x = 0; x < width; ++x) {
            // The file stores blue, green, red; the texture upload expects red, green, blue.
            dst[3 * x] = src[3 * x + 2];
            dst[3 * x + 1] = src[3 * x + 1];
            dst[3 * x + 2] = src[3 * x];
        }
    }
    return true;
}

const char* strapPicturePath() {
    return strapAName[languageIndex()];
}

bool checkButtonsForStrap() {
    static KPADStatus samples[4][KPAD_MAX_READ_BUFS];
    S32 counts[4];
    if (!kioReadRemotes(samples, counts))
        return false;
    // The first remote with a new press decides: HOME does not count as an answer, any other
    // button does.
    for (S32 chan = 0; chan < 4; ++chan) {
        if (counts[chan] <= 0)
            continue;
        const U32 pressed = samples[chan][0].trig;
        if (pressed & WPAD_BUTTON_HOME)
            return false;
        if (pressed)
            return true;
    }
    return false;
}

void strapSequence(void (*show)(F32 alpha)) {
    const U64 fadeIn = nowMs();
    // Brightness follows elapsed time rather than a frame count: 250 ms in gives 0.5, whatever the
    // frame rate.
    for (U64 t; (t = nowMs() - fadeIn) < kFadeMs;)
        present(show, F32(t) * 0.002f);
    const U64 shownAt = nowMs();
    for (;;) {
        if (nowMs() - shownAt >= kLongestMs)
            break;
        present(show, 1.0f);
        // Buttons are not polled before the minimum time is up, so an early press does not end the
        // reminder. Without a press, kLongestMs ends it.
        if (nowMs() - shownAt >= kMinimumMs && checkButtonsForStrap())
            break;
        carryOutRequests();
    }
    const U64 fadeOut = nowMs();
    for (U64 t; (t = nowMs() - fadeOut) < kFadeMs;)
        present(show, 1.0f - F32(t) * 0.002f);
}

void showStrapReminder() {
    if (gDoneStrap)
        return;
    // Set before anything can fail, so a failed read is not tried again until kioStrapInit()
    // clears it.
    gDoneStrap = true;
    std::vector<U8> file;
    if (!zuvedIsStarted() || !ReadDvdFile(strapPicturePath(), file))
        return;
    StrapPicture picture;
    const char* why = nullptr;
    if (!decodeStrapBMP(file.data(), U32(file.size()), picture, &why)) {
        Con::warnf("showStrapReminder: %s %s; the reminder is shown as text", strapPicturePath(), why);
        strapSequence(showText);
        kioErrorMsg(" ");
        return;
    }
    gTexture = uploadPicture(picture);
    strapSequence(showPicture);
    kioErrorMsg(" ");
    zuvedDeleteTextures(1, &gTexture);
    gTexture = 0;
    zuvedDirtyAll();
}

void kioStrapInit() {
    gDoneStrap = false;
}

ConsoleFunction(showStrapReminder, void, 1, 1, "()") {
    showStrapReminder();
}
