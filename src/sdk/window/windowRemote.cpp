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

bool samePointer(bool validA, const KPADVec2& a, bool validB, const KPADVec2& b) {
    return validA == validB && (!validA || (a.x == b.x && a.y == b.y));
}

} // namespace

void WindowRemote::pushBack(const Pending& p) {
    if (mCount == kCapacity)
        return; // cannot happen: the counts bound the queue
    at(mCount) = p;
    ++mCount;
}

void WindowRemote::popFront() {
    mHead = (mHead + 1) % kCapacity;
    --mCount;
}

void WindowRemote::removeAt(U32 i) {
    for (U32 j = i; j + 1 < mCount; ++j)
        at(j) = at(j + 1);
    --mCount;
    // Moves are absolute: of two that now stand together the later one says where the pointer went.
    if (i > 0 && i < mCount && !at(i - 1).change && !at(i).change)
        removeAt(i - 1);
}

void WindowRemote::queueMove(bool valid, const KPADVec2& pos) {
    if (samePointer(valid, pos, mPointerValid, mPos))
        return;
    mPointerValid = valid;
    if (valid)
        mPos = pos;
    if (mCount && !at(mCount - 1).change)
        at(mCount - 1) = {false, 0, FromNone, valid, pos};
    else
        pushBack({false, 0, FromNone, valid, pos});
}

void WindowRemote::point(S32 x, S32 y, const WindowPicture& picture) {
    S32 px, py;
    if (!picture.pixelAt(x, y, px, py)) {
        queueMove(false, mPos);
        return;
    }
    // The centre of the pixel, so the controller code's truncation lands on the pixel itself.
    queueMove(true, {(F32(px) + 0.5f) / F32(VI_SCREEN_WIDTH / 2) - 1.0f,
                     (F32(py) + 0.5f) / F32(VI_SCREEN_HEIGHT / 2) - 1.0f});
}

U32 WindowRemote::sourceButtons() const {
    U32 buttons = 0;
    for (size_t i = 0; i < std::size(kSources); ++i)
        if (mHeld & (1u << i))
            buttons |= kSources[i].button;
    return buttons;
}

void WindowRemote::queueChanges(U32 before, From from) {
    const U32 changed = (before ^ sourceButtons()) & 0xFFFFu;
    for (U32 b = 0; b < 16; ++b) {
        if (!(changed & (1u << b)))
            continue;
        if (mPending[b] < kMaxPendingChanges) {
            ++mPending[b];
            pushBack({true, U8(b), from, false, {}});
            continue;
        }
        for (U32 i = mCount; i-- > 0;) {
            if (at(i).change && at(i).bit == b) {
                removeAt(i);
                --mPending[b];
                break;
            }
        }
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
    queueChanges(before, kSources[source].kind == Mouse ? FromMouse : FromKey);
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
            queueMove(false, mPos);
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
    queueChanges(before, FromNone);
}

KPADStatus WindowRemote::sample() {
    U32 hold = mShown;
    U32 byMouse = 0, byKeys = 0;
    // The pointer goes first when it moved before the next change; a move back to where the
    // last sample showed it is no move.
    bool moved = false;
    while (mCount && !at(0).change) {
        const Pending& move = at(0);
        if (!samePointer(move.valid, move.pos, mShownValid, mShownPos)) {
            moved = true;
            mShownValid = move.valid;
            if (move.valid)
                mShownPos = move.pos;
        }
        popFront();
    }
    // Then the changes that follow, each button once, up to the next move.
    while (!moved && mCount && at(0).change && !((hold ^ mShown) & (1u << at(0).bit))) {
        hold ^= 1u << at(0).bit;
        if (at(0).from == FromMouse)
            byMouse |= 1u << at(0).bit;
        else if (at(0).from == FromKey)
            byKeys |= 1u << at(0).bit;
        --mPending[at(0).bit];
        popFront();
    }
    KPADStatus s;
    s.hold = hold;
    s.trig = hold & ~mShown;
    s.release = mShown & ~hold;
    s.pos = mShownPos;
    s.dpdValid = mShownValid ? 1 : 0;
    s.hostMouse = byMouse;
    s.hostKeys = byKeys;
    mShown = hold;
    return s;
}
