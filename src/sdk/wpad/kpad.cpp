/*
 * Keeps four remotes as state in memory: one set of calls reads samples, sends speaker data and
 * asks about connections, the other feeds in samples, keys and connection changes. Samples pass
 * through a short queue per remote, filled by KPADHostPush and emptied by KPADRead, while typed
 * keys share one queue of their own. An input script is parsed whole by KPADHostLoadScript, then
 * KPADHostScriptStep plays one frame of it per call into remote 0 and the key queue. One mutex
 * covers the queues and the script, and connection callbacks run after it is released.
 */
#include "sdk/wpad/kpad.h"

#include "sdk/os/osHostEngine.h"

#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One remote's state. The queue holds samples oldest first; streamBytes holds the newest speaker
// bytes, up to kMaxStreamBytes.
struct Remote {
    std::deque<KPADStatus> queue;
    WPADConnectCallback callback = nullptr;
    bool connected = false;
    U32 extension = WPAD_DEV_CORE;
    bool dpd = true;
    U32 disconnects = 0;
    U32 speakerCommand = WPAD_SPEAKER_OFF;
    U32 streamPackets = 0;
    std::deque<U8> streamBytes;
};

constexpr size_t kMaxStreamBytes = 16 * 1024;

// One parsed script line. The kind decides which of the other fields count: buttons for the three
// button kinds, x and y for Pointer and Stick, keys for Keys.
struct ScriptLine {
    S32 frame;
    enum Kind { Buttons, MouseButtons, KeyButtons, Pointer, PointerOff, Stick, StickOff, Keys } kind;
    U32 buttons;
    F32 x, y;
    std::vector<KPADHostKey> keys;
};

constexpr size_t kMaxQueuedKeys = 256;
std::deque<KPADHostKey> gKeys;

// Not recursive: a function that holds it must not call another that takes it, nor a callback that
// may come back into these functions.
std::mutex gLock;
Remote gRemote[4];
std::vector<ScriptLine> gScript;
size_t gScriptNext = 0;
S32 gScriptFrame = 0;
KPADStatus gScriptState;
bool gHaveScript = false;

bool valid(S32 chan) {
    return chan >= 0 && chan < 4;
}

// Takes no lock itself, because KPADHostResetAll calls it with gLock held. Only remote 0 starts
// connected.
void initialState() {
    for (auto& r : gRemote)
        r = Remote();
    gRemote[0].connected = true;
    gKeys.clear();
}

// The named edit keys of a script's key line.
bool editKey(const std::string& name, KPADHostKey& key) {
    static const struct {
        const char* name;
        U16 code;
    } kNames[] = {{"backspace", KPAD_KEY_BACKSPACE}, {"enter", KPAD_KEY_RETURN}, {"escape", KPAD_KEY_ESCAPE}};
    for (const auto& k : kNames)
        if (name == k.name) {
            key = {k.code, 0};
            return true;
        }
    return false;
}

// Sets the remotes up during static initialisation. It must stay below gRemote and gKeys, since
// objects in one file are constructed in the order they are defined.
struct Init {
    Init() { initialState(); }
} gInit;

} // namespace

// Hands out the newest sample first and empties the queue, even of samples that did not fit. With
// a, b, c queued and a length of 2, the caller gets c, b, and a is gone.
S32 KPADRead(S32 chan, KPADStatus* samples, U32 length) {
    if (!valid(chan) || !samples)
        return 0;
    std::lock_guard<std::mutex> guard(gLock);
    auto& q = gRemote[chan].queue;
    U32 n = 0;
    for (auto it = q.rbegin(); it != q.rend() && n < length; ++it)
        samples[n++] = *it;
    q.clear();
    return S32(n);
}

void KPADReset() {
    std::lock_guard<std::mutex> guard(gLock);
    for (auto& r : gRemote)
        r.queue.clear();
}

void KPADSetConnectCallback(S32 chan, WPADConnectCallback callback) {
    if (!valid(chan))
        return;
    bool connected;
    {
        // The callback is stored and the connection read under one lock, but the call below comes
        // after its release, so the callback may use the functions here that lock.
        std::lock_guard<std::mutex> guard(gLock);
        gRemote[chan].callback = callback;
        connected = gRemote[chan].connected;
    }
    // A remote already there is announced to its new callback, as the library does on attach.
    if (callback && connected)
        callback(chan, WPAD_ERR_NONE);
}

WPADConnectCallback KPADHostConnectCallback(S32 chan) {
    if (!valid(chan))
        return nullptr;
    std::lock_guard<std::mutex> guard(gLock);
    return gRemote[chan].callback;
}

void KPADSetBtnRepeat(S32, F32, F32) {}
void KPADSetAccParam(S32, F32, F32) {}
void KPADSetPosParam(S32, F32, F32) {}

void KPADEnableDPD(S32 chan) {
    if (valid(chan))
        gRemote[chan].dpd = true;
}

void KPADDisableDPD(S32 chan) {
    if (valid(chan))
        gRemote[chan].dpd = false;
}

void WPADControlDpd(S32, U32, WPADCallback) {}
// The command is recorded even for a remote that is not connected; only the result given to the
// callback differs. The callback runs before this function returns.
void WPADControlSpeaker(S32 chan, U32 command, WPADCallback callback) {
    if (!valid(chan))
        return;
    bool connected;
    {
        std::lock_guard<std::mutex> guard(gLock);
        gRemote[chan].speakerCommand = command;
        connected = gRemote[chan].connected;
    }
    if (callback)
        callback(chan, connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER);
}

bool WPADCanSendStreamData(S32 chan) {
    if (!valid(chan))
        return false;
    std::lock_guard<std::mutex> guard(gLock);
    return gRemote[chan].connected;
}

S32 WPADSendStreamData(S32 chan, const void* data, U32 length) {
    if (!valid(chan))
        return WPAD_ERR_NO_CONTROLLER;
    std::lock_guard<std::mutex> guard(gLock);
    Remote& r = gRemote[chan];
    if (!r.connected)
        return WPAD_ERR_NO_CONTROLLER;
    ++r.streamPackets;
    const U8* bytes = static_cast<const U8*>(data);
    r.streamBytes.insert(r.streamBytes.end(), bytes, bytes + length);
    // Keeps the last 16 KiB by dropping the oldest bytes. The packet count is not affected by
    // this.
    if (r.streamBytes.size() > kMaxStreamBytes)
        r.streamBytes.erase(r.streamBytes.begin(), r.streamBytes.begin() + (r.streamBytes.size() - kMaxStreamBytes));
    return WPAD_ERR_NONE;
}

U32 KPADHostSpeakerCommand(S32 chan) {
    std::lock_guard<std::mutex> guard(gLock);
    return valid(chan) ? gRemote[chan].speakerCommand : WPAD_SPEAKER_OFF;
}

U32 KPADHostStreamPackets(S32 chan) {
    std::lock_guard<std::mutex> guard(gLock);
    return valid(chan) ? gRemote[chan].streamPackets : 0;
}

std::vector<U8> KPADHostStreamBytes(S32 chan) {
    std::lock_guard<std::mutex> guard(gLock);
    if (!valid(chan))
        return {};
    return std::vector<U8>(gRemote[chan].streamBytes.begin(), gRemote[chan].streamBytes.end());
}

void WPADDisconnect(S32 chan) {
    if (!valid(chan))
        return;
    WPADConnectCallback callback;
    {
        std::lock_guard<std::mutex> guard(gLock);
        Remote& r = gRemote[chan];
        // Counts requests, so a call for a remote that is already gone still adds one, though it
        // makes no callback.
        ++r.disconnects;
        if (!r.connected)
            return;
        r.connected = false;
        r.queue.clear();
        callback = r.callback;
    }
    if (callback)
        callback(chan, WPAD_ERR_NO_CONTROLLER);
}

// An invalid channel leaves type untouched; a valid one without a remote sets it to
// WPAD_DEV_NOT_FOUND.
S32 WPADProbe(S32 chan, U32* type) {
    if (!valid(chan))
        return WPAD_ERR_NO_CONTROLLER;
    std::lock_guard<std::mutex> guard(gLock);
    if (!gRemote[chan].connected) {
        if (type)
            *type = WPAD_DEV_NOT_FOUND;
        return WPAD_ERR_NO_CONTROLLER;
    }
    if (type)
        *type = gRemote[chan].extension;
    return WPAD_ERR_NONE;
}

void KPADHostPush(S32 chan, const KPADStatus& sample) {
    if (!valid(chan))
        return;
    std::lock_guard<std::mutex> guard(gLock);
    auto& q = gRemote[chan].queue;
    q.push_back(sample);
    // A reader that falls behind loses the oldest samples, so the queue always ends with the
    // latest state.
    while (q.size() > size_t(KPAD_MAX_READ_BUFS))
        q.pop_front();
}

void KPADHostConnect(S32 chan, bool connected) {
    if (!valid(chan))
        return;
    WPADConnectCallback callback;
    {
        std::lock_guard<std::mutex> guard(gLock);
        Remote& r = gRemote[chan];
        // Only a real change reaches the callback; setting the same state again does nothing.
        // Samples queued before a disconnect are dropped, so they cannot be read afterwards.
        if (r.connected == connected)
            return;
        r.connected = connected;
        if (!connected)
            r.queue.clear();
        callback = r.callback;
    }
    if (callback)
        callback(chan, connected ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER);
}

bool KPADHostConnected(S32 chan) {
    std::lock_guard<std::mutex> guard(gLock);
    return valid(chan) && gRemote[chan].connected;
}

U32 KPADHostExtension(S32 chan) {
    std::lock_guard<std::mutex> guard(gLock);
    return valid(chan) ? gRemote[chan].extension : WPAD_DEV_NOT_FOUND;
}

void KPADHostSetExtension(S32 chan, U32 type) {
    std::lock_guard<std::mutex> guard(gLock);
    if (valid(chan))
        gRemote[chan].extension = type;
}

bool KPADHostDpdEnabled(S32 chan) {
    return valid(chan) && gRemote[chan].dpd;
}

U32 KPADHostDisconnectCount(S32 chan) {
    return valid(chan) ? gRemote[chan].disconnects : 0;
}

void KPADHostResetAll() {
    // Callbacks, extensions and counters go back to their defaults as well, without any callback
    // being told. The KPADHostTextFocus hook is left as it is.
    std::lock_guard<std::mutex> guard(gLock);
    initialState();
    gScript.clear();
    gScriptNext = 0;
    gScriptFrame = 0;
    gScriptState = KPADStatus();
    gHaveScript = false;
}

// ---- keys ----

bool (*KPADHostTextFocus)() = nullptr;

// Without a hook installed, no text control is taken to have the focus.
bool KPADHostTextWanted() {
    return KPADHostTextFocus && KPADHostTextFocus();
}

void KPADHostPushKey(const KPADHostKey& key) {
    std::lock_guard<std::mutex> guard(gLock);
    // A full queue refuses the new key, where the sample queue drops its oldest entry: the text
    // already typed keeps its start.
    if (gKeys.size() < kMaxQueuedKeys)
        gKeys.push_back(key);
}

// Gives the keys in the order they were typed. Those beyond length stay queued for the next call,
// unlike the samples of KPADRead.
S32 KPADHostReadKeys(KPADHostKey* keys, U32 length) {
    if (!keys)
        return 0;
    std::lock_guard<std::mutex> guard(gLock);
    U32 n = 0;
    while (n < length && !gKeys.empty()) {
        keys[n++] = gKeys.front();
        gKeys.pop_front();
    }
    return S32(n);
}

// ---- the input script ----

U32 KPADHostNextUtf8(const unsigned char*& p) {
    // The text must end in a zero byte, and callers test for that end before each call, because
    // this step moves past whatever byte it reads.
    const U32 lead = *p++;
    if (lead < 0x80)
        return lead;
    // Counts the continuation bytes to follow. Bytes 0x80 to 0xc1 and those above 0xf4 cannot
    // start a character, so they give -1.
    const int more = lead >= 0xc2 && lead <= 0xdf   ? 1
                     : lead >= 0xe0 && lead <= 0xef ? 2
                     : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                    : -1;
    if (more < 0)
        return KPAD_HOST_BROKEN_UTF8;
    // The shift leaves the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 more bytes. The bytes
    // e2 82 ac give 0x2, then 0x82, then 0x20ac.
    U32 c = lead & (0x3f >> more);
    for (int i = 0; i < more; ++i, ++p) {
        // The closing zero byte fails this test too, so a character cut short never carries the
        // read past the end of the text.
        if ((*p & 0xc0) != 0x80)
            return KPAD_HOST_BROKEN_UTF8;
        c = c << 6 | (*p & 0x3f);
    }
    static const U32 kLeast[] = {0, 0x80, 0x800, 0x10000};
    // Rejects characters written longer than needed, surrogates and values past Unicode's end. The
    // bytes e0 80 80 decode to 0, below the 0x800 that three bytes must reach.
    if (c < kLeast[more] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        return KPAD_HOST_BROKEN_UTF8;
    return c;
}

bool KPADHostLoadScript(const std::string& text, std::string& error) {
    // Lines gather here and replace the running script only once all of them have parsed, so a bad
    // text leaves the old script playing.
    std::vector<ScriptLine> lines;
    std::istringstream in(text);
    std::string raw;
    S32 number = 0;
    S32 lastFrame = 0;
    while (std::getline(in, raw)) {
        ++number;
        size_t hash = raw.find('#');
        // This happens before the words are told apart, so a # ends a text line as well.
        if (hash != std::string::npos)
            raw.erase(hash);
        std::istringstream words(raw);
        std::string frameText, what;
        // Blank and comment lines are skipped but already counted, so the number in an error
        // matches the file.
        if (!(words >> frameText))
            continue;
        auto fail = [&](const char* why) {
            error = "input line " + std::to_string(number) + ": " + why;
            return false;
        };
        char* end = nullptr;
        long frame = std::strtol(frameText.c_str(), &end, 10);
        if (*end || frame < 0 || frame > 0x7fffffff)
            return fail("the frame must be a number from 0");
        // Equal frames are allowed. KPADHostScriptStep depends on the order, as it stops at the
        // first line that is not yet due.
        if (S32(frame) < lastFrame)
            return fail("frames must not go backwards");
        lastFrame = S32(frame);
        ScriptLine line{S32(frame), ScriptLine::Buttons, 0, 0.0f, 0.0f, {}};
        if (!(words >> what))
            return fail("missing buttons, mouse, keys, pointer, stick, text or key");
        if (what == "text") {
            // The characters after the one blank that follows the word, as typed.
            const size_t at = raw.find("text") + 4;
            // The frame before it is a plain number, so the first "text" found is the word itself.
            // One blank is skipped and further ones are typed: two blanks before "hi" type " hi".
            std::string typed = at < raw.size() ? raw.substr(at + 1) : std::string();
            // Files with CR LF line ends leave a CR here, which would otherwise fail as a control
            // character.
            while (!typed.empty() && (typed.back() == '\r' || typed.back() == '\n'))
                typed.pop_back();
            if (typed.empty())
                return fail("text takes the characters to type");
            const auto* p = reinterpret_cast<const unsigned char*>(typed.c_str());
            while (*p) {
                const U32 c = KPADHostNextUtf8(p);
                if (c == KPAD_HOST_BROKEN_UTF8)
                    return fail("text takes UTF-8 text (a byte starts no character, or a character is cut "
                                "short)");
                if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
                    return fail("text takes printable characters, no control characters");
                // A key carries its character in 16 bits, so a larger one would be cut to a
                // different character.
                if (c > 0xffff)
                    return fail("text takes characters up to U+FFFF");
                line.keys.push_back({0, U16(c)});
            }
            line.kind = ScriptLine::Keys;
            lines.push_back(std::move(line));
            continue;
        }
        std::string a, b;
        words >> a >> b;
        std::string rest;
        if (words >> rest)
            return fail("too many values");
        // Both values must be present, fully numeric and from -1 to 1. The range tests are negated
        // as a whole so that "nan", which strtod accepts, fails them.
        auto number2 = [&](F32& x, F32& y) {
            char* e1 = nullptr;
            char* e2 = nullptr;
            double dx = std::strtod(a.c_str(), &e1);
            double dy = std::strtod(b.c_str(), &e2);
            if (a.empty() || b.empty() || *e1 || *e2 || !(dx >= -1.0 && dx <= 1.0) || !(dy >= -1.0 && dy <= 1.0))
                return false;
            x = F32(dx);
            y = F32(dy);
            return true;
        };
        if (what == "buttons" || what == "mouse" || what == "keys") {
            unsigned long word = std::strtoul(a.c_str(), &end, 16);
            if (a.empty() || *end || !b.empty() || word > 0xffff)
                return fail("buttons, mouse and keys take one hexadecimal word up to ffff");
            line.buttons = U32(word);
            if (what != "buttons")
                line.kind = what == "mouse" ? ScriptLine::MouseButtons : ScriptLine::KeyButtons;
        } else if (what == "pointer" || what == "stick") {
            bool pointer = what == "pointer";
            // "off" followed by another value falls through to number2, which refuses it because
            // "off" is not a number.
            if (a == "off" && b.empty())
                line.kind = pointer ? ScriptLine::PointerOff : ScriptLine::StickOff;
            else if (number2(line.x, line.y))
                line.kind = pointer ? ScriptLine::Pointer : ScriptLine::Stick;
            else
                return fail("takes X Y from -1 to 1, or off");
        } else if (what == "key") {
            KPADHostKey key;
            if (!editKey(a, key) || !b.empty())
                return fail("key takes backspace, enter or escape");
            line.keys.push_back(key);
            line.kind = ScriptLine::Keys;
        } else {
            return fail("unknown word (buttons, mouse, keys, pointer, stick, text or key)");
        }
        lines.push_back(std::move(line));
    }
    // Parsing needed no lock; only the swap does. The script's clock starts again at frame 0 with
    // nothing held.
    std::lock_guard<std::mutex> guard(gLock);
    gScript = std::move(lines);
    gScriptNext = 0;
    gScriptFrame = 0;
    gScriptState = KPADStatus();
    gHaveScript = true;
    return true;
}

bool KPADHostLoadScriptFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the input file " + path;
        return false;
    }
    const std::string tooLong =
        path + ": longer than the " + std::to_string(KPAD_HOST_MAX_SCRIPT_BYTES) + " bytes an input file may have";
    // The size is checked before the text is read where the file tells it, and the read itself
    // stops at the bound (a pipe tells no size).
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size > std::streamoff(KPAD_HOST_MAX_SCRIPT_BYTES)) {
        error = tooLong;
        return false;
    }
    file.clear();
    file.seekg(0);
    std::string text;
    char chunk[4096];
    // The last, short read sets the stream's failure state yet still delivers bytes, so the loop
    // goes by gcount and not by the stream.
    while (file.read(chunk, sizeof chunk), file.gcount() > 0) {
        if (text.size() + size_t(file.gcount()) > KPAD_HOST_MAX_SCRIPT_BYTES) {
            error = tooLong;
            return false;
        }
        text.append(chunk, size_t(file.gcount()));
    }
    if (file.bad()) {
        error = "cannot read the input file " + path;
        return false;
    }
    OSHostNoteRead("input script", text.size());
    if (KPADHostLoadScript(text, error))
        return true;
    // Puts the path before the parser's message, which already names the line.
    error = path + ": " + error;
    return false;
}

bool KPADHostHasScript() {
    std::lock_guard<std::mutex> guard(gLock);
    return gHaveScript;
}

void KPADHostScriptStep() {
    KPADStatus sample;
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (!gHaveScript)
            return;
        // The buttons at the end of the last step. Presses and releases are worked out against
        // these, not line by line.
        U32 previous = gScriptState.hold;
        U32 byMouse = 0, byKeys = 0;
        // Takes every line that is due, so lines of the same frame merge into one sample. Pressing
        // and letting go of a button on one frame therefore shows nothing; a tap needs two frames.
        while (gScriptNext < gScript.size() && gScript[gScriptNext].frame <= gScriptFrame) {
            const ScriptLine& line = gScript[gScriptNext++];
            switch (line.kind) {
            case ScriptLine::Buttons:
                gScriptState.hold = line.buttons;
                break;
            case ScriptLine::MouseButtons:
                // The exclusive or marks just the buttons this line changes, so one held since an
                // earlier line is not credited to the mouse.
                byMouse |= gScriptState.hold ^ line.buttons;
                gScriptState.hold = line.buttons;
                break;
            case ScriptLine::KeyButtons:
                byKeys |= gScriptState.hold ^ line.buttons;
                gScriptState.hold = line.buttons;
                break;
            case ScriptLine::Pointer:
                gScriptState.pos = {line.x, line.y};
                gScriptState.dpdValid = 1;
                break;
            case ScriptLine::PointerOff:
                // The position stays at its last value; only its validity goes.
                gScriptState.dpdValid = 0;
                break;
            case ScriptLine::Stick:
                gScriptState.devType = WPAD_DEV_FREESTYLE;
                gScriptState.stick = {line.x, line.y};
                break;
            case ScriptLine::StickOff:
                gScriptState.devType = WPAD_DEV_CORE;
                gScriptState.stick = {};
                break;
            case ScriptLine::Keys:
                for (const KPADHostKey& key : line.keys)
                    if (gKeys.size() < kMaxQueuedKeys)
                        gKeys.push_back(key);
                break;
            }
        }
        // Counts on after the last line too: the final state is then repeated each step, with no
        // new presses or releases.
        ++gScriptFrame;
        // With 0x0800 held before and 0x0100 now, trig is 0x0100 and release is 0x0800.
        gScriptState.trig = gScriptState.hold & ~previous;
        gScriptState.release = previous & ~gScriptState.hold;
        // Only changes that survive the whole step keep their origin. Where mouse and key lines
        // both changed a button, the mouse has it, so no button is in both words.
        gScriptState.hostMouse = byMouse & (gScriptState.trig | gScriptState.release);
        gScriptState.hostKeys = byKeys & ~byMouse & (gScriptState.trig | gScriptState.release);
        // Written on each step, so while a script is loaded it overrides what KPADHostSetExtension
        // set for remote 0.
        gRemote[0].extension = gScriptState.devType;
        sample = gScriptState;
        // By now the frame has advanced and the keys are queued, so the script keeps its time
        // while the remote is disconnected; only the sample is left out.
        if (!gRemote[0].connected)
            return;
    }
    // Outside the block above because KPADHostPush takes gLock itself and would deadlock under it.
    KPADHostPush(0, sample);
}
