#include "sdk/window/windowRemote.h"

#include "sdk/vi/VI.h"

#include <iterator>

namespace {

enum SourceKind { Key, Mouse };

struct Source {
    SourceKind kind;
    S32 code; // SDL key code or mouse button
    U32 button;
};

const Source kSources[] = {
    {Mouse, SDL_BUTTON_LEFT, WPAD_BUTTON_A}, {Mouse, SDL_BUTTON_RIGHT, WPAD_BUTTON_B},
    {Key, SDLK_RETURN, WPAD_BUTTON_A},       {Key, SDLK_KP_ENTER, WPAD_BUTTON_A},
    {Key, SDLK_ESCAPE, WPAD_BUTTON_B},       {Key, SDLK_LEFT, WPAD_BUTTON_LEFT},
    {Key, SDLK_RIGHT, WPAD_BUTTON_RIGHT},    {Key, SDLK_DOWN, WPAD_BUTTON_DOWN},
    {Key, SDLK_UP, WPAD_BUTTON_UP},          {Key, SDLK_1, WPAD_BUTTON_1},
    {Key, SDLK_KP_1, WPAD_BUTTON_1},         {Key, SDLK_2, WPAD_BUTTON_2},
    {Key, SDLK_KP_2, WPAD_BUTTON_2},         {Key, SDLK_PLUS, WPAD_BUTTON_PLUS},
    {Key, SDLK_EQUALS, WPAD_BUTTON_PLUS},    {Key, SDLK_KP_PLUS, WPAD_BUTTON_PLUS},
    {Key, SDLK_MINUS, WPAD_BUTTON_MINUS},    {Key, SDLK_KP_MINUS, WPAD_BUTTON_MINUS},
    {Key, SDLK_h, WPAD_BUTTON_HOME},
};
static_assert(std::size(kSources) <= 32, "one bit per source");

S32 findSource(SourceKind kind, S32 code) {
    for (size_t i = 0; i < std::size(kSources); ++i)
        if (kSources[i].kind == kind && kSources[i].code == code)
            return S32(i);
    return -1;
}

// The edit keys a text control takes, by SDL key code.
U16 editKey(S32 sym) {
    switch (sym) {
    case SDLK_BACKSPACE:
        return KPAD_KEY_BACKSPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return KPAD_KEY_RETURN;
    case SDLK_ESCAPE:
        return KPAD_KEY_ESCAPE;
    default:
        return 0;
    }
}

// Keys whose press types a character (it arrives as text input of its own).
bool typesCharacter(S32 sym) {
    return (sym >= 0x20 && sym <= 0x7e) || (sym >= SDLK_KP_1 && sym <= SDLK_KP_0) || sym == SDLK_KP_PLUS ||
           sym == SDLK_KP_MINUS || sym == SDLK_KP_PERIOD || sym == SDLK_KP_MULTIPLY || sym == SDLK_KP_DIVIDE;
}

// Queues the characters of SDL's UTF-8 text input; a malformed sequence or a character beyond
// 16 bits ends it.
void typeText(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const U32 c = KPADHostNextUtf8(p);
        if (c == KPAD_HOST_BROKEN_UTF8 || c > 0xFFFF)
            return;
        if (c >= 0x20 && c != 0x7F)
            KPADHostPushKey({0, U16(c)});
    }
}

} // namespace

void WindowRemote::point(S32 x, S32 y, const WindowPicture& picture) {
    S32 px, py;
    mPointerValid = picture.pixelAt(x, y, px, py);
    if (!mPointerValid)
        return;
    // The centre of the pixel, so the controller code's truncation lands on the pixel itself.
    mPos.x = (F32(px) + 0.5f) / F32(VI_SCREEN_WIDTH / 2) - 1.0f;
    mPos.y = (F32(py) + 0.5f) / F32(VI_SCREEN_HEIGHT / 2) - 1.0f;
}

U32 WindowRemote::sourceButtons() const {
    U32 buttons = 0;
    for (size_t i = 0; i < std::size(kSources); ++i)
        if (mHeld & (1u << i))
            buttons |= kSources[i].button;
    return buttons;
}

void WindowRemote::queueChanges(U32 before) {
    const U32 changed = (before ^ sourceButtons()) & 0xFFFFu;
    for (U32 b = 0; b < 16; ++b) {
        if (!(changed & (1u << b)))
            continue;
        if (mPending[b] < kMaxPendingChanges)
            ++mPending[b];
        else
            --mPending[b];
    }
}

void WindowRemote::press(S32 source, bool down) {
    if (source < 0)
        return;
    const U32 before = sourceButtons();
    if (down)
        mHeld |= 1u << source;
    else
        mHeld &= ~(1u << source);
    queueChanges(before);
}

void WindowRemote::take(const SDL_Event& event, const WindowPicture& picture) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
        point(event.motion.x, event.motion.y, picture);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        point(event.button.x, event.button.y, picture);
        press(findSource(Mouse, event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
        break;
    case SDL_KEYDOWN:
        // A text control in focus takes the keys that type and edit; the others stay buttons.
        if (KPADHostTextWanted()) {
            if (const U16 code = editKey(event.key.keysym.sym)) {
                KPADHostPushKey({code, 0});
                break;
            }
            if (typesCharacter(event.key.keysym.sym))
                break;
        }
        if (!event.key.repeat)
            press(findSource(Key, event.key.keysym.sym), true);
        break;
    case SDL_KEYUP:
        // Let go even when the focus changed since the press.
        press(findSource(Key, event.key.keysym.sym), false);
        break;
    case SDL_TEXTINPUT:
        if (KPADHostTextWanted())
            typeText(event.text.text);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_LEAVE)
            mPointerValid = false;
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            releaseAll();
        break;
    default:
        break;
    }
}

void WindowRemote::releaseAll() {
    const U32 before = sourceButtons();
    mHeld = 0;
    queueChanges(before);
}

KPADStatus WindowRemote::sample() {
    U32 hold = mShown;
    // The game reads a sample's buttons before its pointer, so a press that came with a move
    // would land where the pointer was. A changed pointer goes first, in a sample of its own; the
    // change waits one sample, never more, however the pointer goes on moving.
    const bool moved = mPointerValid != mShownValid || (mPointerValid && (mPos.x != mShownPos.x || mPos.y != mShownPos.y));
    bool pending = false;
    for (U8 n : mPending)
        pending |= n != 0;
    const bool pointerFirst = pending && moved && !mDeferred;
    mDeferred = pointerFirst;
    for (U32 b = 0; b < 16 && !pointerFirst; ++b) {
        if (mPending[b]) {
            hold ^= 1u << b;
            --mPending[b];
        }
    }
    mShownPos = mPos;
    mShownValid = mPointerValid;
    KPADStatus s;
    s.hold = hold;
    s.trig = hold & ~mShown;
    s.release = mShown & ~hold;
    s.pos = mPos;
    s.dpdValid = mPointerValid ? 1 : 0;
    mShown = hold;
    return s;
}
