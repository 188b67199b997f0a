/*
 * Turns input events into script calls through bindings kept per device, modifier set and event
 * code. Script text such as "shift a" is parsed into a descriptor, which getNode uses to store a
 * binding and findNode to look one up. A press runs its binding and leaves a copy in smBreakTable;
 * the matching release is answered from that table and not from the map, so it still works after a
 * rebind. Moves run their function directly and leave nothing behind. Bindings can also be written
 * out as script lines that recreate the map when they are run.
 */
#include "sim/actionMap.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

IMPLEMENT_CLASS_RECORD(ActionMap);

// One table for the whole class, not one per map: a release is matched here whichever map receives
// it, even if another map handled the press.
std::vector<ActionMap::BreakEntry> ActionMap::smBreakTable;

namespace {

// One row serves both directions: createEventDescriptor goes from name to type and code,
// getKeyString from code to name. Where two rows share a code, the earlier name is the one
// written, so 3 becomes "return" although "enter" is also read.
struct VirtualMapEntry {
    const char* name;
    // Copied to the descriptor's eventType: 0x0A on the key rows, 0x02 on the buttons, 0x03 on the
    // axes, the slider and the pov directions.
    U8 type;
    // Wider than the U16 the descriptor stores, so that the end mark 0xFFFFFFFF cannot equal a
    // real code such as 0xFFFE for "anykey".
    U32 code;
};

// Searched front to back; "nomatch" ends every search.
const VirtualMapEntry gVirtualMap[] = {
    {"backspace", 0x0A, 1},
    {"tab", 0x0A, 2},
    {"return", 0x0A, 3},
    {"enter", 0x0A, 3},
    {"shift", 0x0A, 6},
    {"ctrl", 0x0A, 4},
    {"alt", 0x0A, 5},
    {"pause", 0x0A, 7},
    {"capslock", 0x0A, 8},
    {"escape", 0x0A, 9},
    {"space", 0x0A, 10},
    {"pagedown", 0x0A, 11},
    {"pageup", 0x0A, 12},
    {"end", 0x0A, 13},
    {"home", 0x0A, 14},
    {"left", 0x0A, 15},
    {"up", 0x0A, 16},
    {"right", 0x0A, 17},
    {"down", 0x0A, 18},
    {"print", 0x0A, 19},
    {"insert", 0x0A, 20},
    {"delete", 0x0A, 21},
    {"help", 0x0A, 22},
    {"win_lwindow", 0x0A, 0x77},
    {"win_rwindow", 0x0A, 0x78},
    {"win_apps", 0x0A, 0x79},
    {"cmd", 0x0A, 5},
    {"opt", 0x0A, 0x90},
    {"lopt", 0x0A, 0x91},
    {"ropt", 0x0A, 0x92},
    {"numpad0", 0x0A, 70},
    {"numpad1", 0x0A, 71},
    {"numpad2", 0x0A, 72},
    {"numpad3", 0x0A, 73},
    {"numpad4", 0x0A, 74},
    {"numpad5", 0x0A, 75},
    {"numpad6", 0x0A, 76},
    {"numpad7", 0x0A, 77},
    {"numpad8", 0x0A, 78},
    {"numpad9", 0x0A, 79},
    {"numpadmult", 0x0A, 80},
    {"numpadadd", 0x0A, 81},
    {"numpadsep", 0x0A, 82},
    {"numpadminus", 0x0A, 83},
    {"numpaddecimal", 0x0A, 84},
    {"numpaddivide", 0x0A, 85},
    {"numpadenter", 0x0A, 86},
    {"f1", 0x0A, 87},
    {"f2", 0x0A, 88},
    {"f3", 0x0A, 89},
    {"f4", 0x0A, 90},
    {"f5", 0x0A, 91},
    {"f6", 0x0A, 92},
    {"f7", 0x0A, 93},
    {"f8", 0x0A, 94},
    {"f9", 0x0A, 95},
    {"f10", 0x0A, 96},
    {"f11", 0x0A, 97},
    {"f12", 0x0A, 98},
    {"f13", 0x0A, 99},
    {"f14", 0x0A, 100},
    {"f15", 0x0A, 101},
    {"f16", 0x0A, 102},
    {"f17", 0x0A, 103},
    {"f18", 0x0A, 104},
    {"f19", 0x0A, 105},
    {"f20", 0x0A, 106},
    {"f21", 0x0A, 107},
    {"f22", 0x0A, 108},
    {"f23", 0x0A, 109},
    {"f24", 0x0A, 110},
    {"numlock", 0x0A, 111},
    {"scrolllock", 0x0A, 112},
    {"lshift", 0x0A, 117},
    {"rshift", 0x0A, 118},
    {"lcontrol", 0x0A, 113},
    {"rcontrol", 0x0A, 114},
    {"lalt", 0x0A, 115},
    {"ralt", 0x0A, 116},
    {"tilde", 0x0A, 59},
    {"minus", 0x0A, 60},
    {"equals", 0x0A, 61},
    {"lbracket", 0x0A, 62},
    {"rbracket", 0x0A, 63},
    {"backslash", 0x0A, 64},
    {"semicolon", 0x0A, 65},
    {"apostrophe", 0x0A, 66},
    {"comma", 0x0A, 67},
    {"period", 0x0A, 68},
    {"slash", 0x0A, 69},
    {"lessthan", 0x0A, 0x80},
    {"button0", 0x02, 256},
    {"button1", 0x02, 257},
    {"button2", 0x02, 258},
    {"button3", 0x02, 259},
    {"button4", 0x02, 260},
    {"button5", 0x02, 261},
    {"button6", 0x02, 262},
    {"button7", 0x02, 263},
    {"button8", 0x02, 264},
    {"button9", 0x02, 265},
    {"button10", 0x02, 266},
    {"button11", 0x02, 267},
    {"button12", 0x02, 268},
    {"button13", 0x02, 269},
    {"button14", 0x02, 270},
    {"button15", 0x02, 271},
    {"button16", 0x02, 272},
    {"button17", 0x02, 273},
    {"button18", 0x02, 274},
    {"button19", 0x02, 275},
    {"button20", 0x02, 276},
    {"button21", 0x02, 277},
    {"button22", 0x02, 278},
    {"button23", 0x02, 279},
    {"button24", 0x02, 280},
    {"button25", 0x02, 281},
    {"button26", 0x02, 282},
    {"button27", 0x02, 283},
    {"button28", 0x02, 284},
    {"button29", 0x02, 285},
    {"button30", 0x02, 286},
    {"button31", 0x02, 287},
    {"xaxis", 0x03, 523},
    {"yaxis", 0x03, 524},
    {"zaxis", 0x03, 525},
    {"rxaxis", 0x03, 526},
    {"ryaxis", 0x03, 527},
    {"rzaxis", 0x03, 528},
    {"slider", 0x03, 529},
    {"xpov", 0x03, 516},
    {"ypov", 0x03, 517},
    {"upov", 0x03, 518},
    {"dpov", 0x03, 519},
    {"lpov", 0x03, 520},
    {"rpov", 0x03, 521},
    {"xpov2", 0x03, 530},
    {"ypov2", 0x03, 531},
    {"upov2", 0x03, 532},
    {"dpov2", 0x03, 533},
    {"lpov2", 0x03, 534},
    {"rpov2", 0x03, 535},
    {"anykey", 0x0A, 0xFFFE},
    {"nomatch", 0x01, 0xFFFFFFFF},
};
// The count includes the closing "nomatch" row. Adding or removing a row means changing this
// number too.
static_assert(sizeof(gVirtualMap) / sizeof(gVirtualMap[0]) == 144, "key table size");

// Names for characters that are awkward to write bare. A double quote, for example, would end the
// quoted descriptor in a saved line, so getKeyString writes "doublequote" instead.
struct AsciiMapEntry {
    const char* name;
    U16 character;
};

// Searched before gVirtualMap when a name is read. The row with 0xFFFF ends the loops, so it must
// stay last.
const AsciiMapEntry gAsciiMap[] = {
    {"space", 0x20},  {"doublequote", 0x22}, {"apostrophe", 0x27}, {"comma", 0x2C},
    {"minus", 0x2D},  {"period", 0x2E},      {"backslash", 0x5C},  {"grave", 0x60},
    {"super2", 0xB2}, {"super3", 0xB3},      {"acute", 0xB4},      {"nomatch", 0xFFFF},
};

// Space (0x20) is left out on purpose of the ranges: it separates modifiers from the key in a
// descriptor, so it has to be written by name.
bool isPrintable(U8 c) {
    return (c >= 0x21 && c <= 0x7E) || c == 0x91 || c == 0x92 || c >= 0xA0;
}

// Codes that report a position rather than a press. The pov directions 518 to 521 and 532 to 535
// are outside these ranges, so bindCmd accepts them, while xpov (516) and xpov2 (530) are refused.
bool isAxisCode(U32 code) {
    return code == 516 || code == 517 || (code >= 523 && code <= 531);
}

// Names written unquoted into the input map file must not carry script: letters, digits and
// underscores, optionally joined by "::" for namespaced functions.
bool isPlainName(const char* name) {
    // A leading digit would make the script read a number instead of a name, so it is refused
    // along with null and empty text.
    if (!name || !*name || std::isdigit(U8(*name)))
        return false;
    for (const char* p = name; *p; p++) {
        // Accepts "::" between two parts, as in "Game::jump". "::jump", "Game::" and "Game:::jump"
        // fail here and are then refused by the character test below, since a colon is no letter,
        // digit or underscore.
        if (*p == ':' && p[1] == ':' && p[2] && p[2] != ':' && p != name) {
            p++;
            continue;
        }
        // The cast matters: isalnum is undefined for negative values, which a plain char above
        // 0x7F can have.
        if (!std::isalnum(U8(*p)) && *p != '_')
            return false;
    }
    return true;
}

std::string formatFloats(const char* fmt, F64 a, F64 b) {
    char text[96];
    std::snprintf(text, sizeof(text), fmt, a, b);
    return text;
}

// Results handed to script must outlive the local string they were built in, so the text goes into
// the console's return buffer, with one more byte for the terminator.
char* copyToReturnBuffer(const std::string& text) {
    char* buffer = Con::getReturnBuffer(U32(text.size() + 1));
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

// Shapes the value of a press or release; moves have their own steps in processAction. The order
// counts, because the dead zone is compared with the value after inversion and scaling.
F32 transformValue(F32 value, U32 flags, F32 low, F32 high, F32 scale) {
    if (flags & ActionMap::Ranged) {
        // Stretches 0..1 to -1..1, so 0.75 becomes 0.5, and inversion then gives -0.5. A centred
        // value is inverted by its sign, an unranged one by taking it from 1.
        value = 2.0f * value - 1.0f;
        if (flags & ActionMap::Inverted)
            value = -value;
    } else if (flags & ActionMap::Inverted) {
        value = 1.0f - value;
    }
    if (flags & ActionMap::Scaled)
        value *= scale;
    // Both limits belong to the zone. With Ranged, a scale of 2 and a zone of -0.3 to 0.3, an
    // input of 0.55 becomes 0.1, then 0.2, and ends as 0.
    if ((flags & ActionMap::DeadZone) && value >= low && value <= high)
        value = 0.0f;
    return value;
}

// Calls a binding's function with the value; a bound object is called only while it still exists.
void callFunction(SimObject* object, U32 objectId, StringTableEntry function, F32 value) {
    // An empty function name is a valid binding that does nothing, so it is passed over without a
    // message.
    if (!function || !*function)
        return;
    if (object) {
        // The pointer may outlive its object, so it is compared with what the id finds now and not
        // followed before that. An id since given to another object fails the comparison too.
        if (objectId == 0 || Sim::findObject(objectId) != object)
            return;
        Con::executef(object, 2, function, Con::getFloatArg(value));
    } else {
        const char* argv[2] = {function, Con::getFloatArg(value)};
        Con::execute(2, argv);
    }
}

} // namespace

void ActionMap::initPersistFields() {
    Parent::initPersistFields();
}

ActionMap::ActionMap() = default;
ActionMap::~ActionMap() = default;

bool ActionMap::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The group may not exist, in which case the map is still registered but belongs to no group.
    if (Sim::gActionMapGroup)
        Sim::gActionMapGroup->addObject(this);
    return true;
}

//-----------------------------------------------------------------------------
// Text form

U32 ActionMap::widenModifiers(U32 modifiers) {
    U32 widened = 0;
    for (U32 group : {0x03u, 0x0Cu, 0x30u, 0xC0u})
        if (modifiers & group)
            widened |= group;
    return widened;
}

// Reads text such as "shift-ctrl a": modifiers joined by dashes, one space, then a key name or a
// single character. Letter case is ignored in the names. On failure the output may be partly
// written, so callers use it just after a true result.
bool ActionMap::createEventDescriptor(const char* text, EventDescriptor* out) {
    if (!text || !out)
        return false;
    // Longer text than the 260-byte working buffer is refused rather than cut.
    if (std::strlen(text) > 259)
        return false;
    std::string work(text);
    out->modifiers = 0;
    std::string keyPart = work;
    // The first space divides the text, so without one the whole text is the key and no modifier
    // is set.
    size_t space = work.find(' ');
    if (space != std::string::npos) {
        std::string modPart = work.substr(0, space);
        keyPart = work.substr(space + 1);
        size_t pos = 0;
        // Goes word by word to the last dash. A word that matches none of the names adds no bits,
        // and "cmd" sets the same bits as "alt".
        while (pos <= modPart.size()) {
            size_t dash = modPart.find('-', pos);
            std::string word = modPart.substr(pos, dash == std::string::npos ? std::string::npos : dash - pos);
            // Both bits of a pair are set at once, which is the widened form that findNode and
            // removeNode compare with.
            if (!dStricmp(word.c_str(), "shift"))
                out->modifiers |= 0x03;
            else if (!dStricmp(word.c_str(), "ctrl"))
                out->modifiers |= 0x0C;
            else if (!dStricmp(word.c_str(), "alt") || !dStricmp(word.c_str(), "cmd"))
                out->modifiers |= 0x30;
            else if (!dStricmp(word.c_str(), "opt"))
                out->modifiers |= 0xC0;
            if (dash == std::string::npos)
                break;
            pos = dash + 1;
        }
    }

    if (keyPart.size() == 1) {
        U8 c = U8(keyPart[0]);
        if (!isPrintable(c))
            return false;
        // The input layer is asked first. A result below 23 lies among the named keys of
        // gVirtualMap, not among characters, so letters and digits then get their code by
        // arithmetic.
        U16 code = Input::getKeyCode(c);
        if (code < 23) {
            // Letters run from 33 and digits from 23: 'a' is 0x61 - 0x40 = 33, 'z' is 58, '0' is
            // 0x30 - 0x19 = 23 and '9' is 32. getKeyString reverses the same ranges. Upper case is
            // folded, so "A" and "a" name one key.
            if (std::isalpha(c))
                code = U16(std::tolower(c) - 0x40);
            else if (std::isdigit(c))
                code = U16(c - 0x19);
            else
                return false;
        }
        out->eventType = SI_KEY;
        out->eventCode = code;
        return true;
    }

    out->eventCode = 0;
    for (const AsciiMapEntry* entry = gAsciiMap; entry->character != 0xFFFF; entry++) {
        if (dStricmp(entry->name, keyPart.c_str()))
            continue;
        U16 code = Input::getKeyCode(entry->character);
        // A character without a usable key code leaves this loop and is tried in gVirtualMap,
        // which also has rows for "space", "comma" and others found in both tables.
        if (code >= 23) {
            out->eventType = SI_KEY;
            out->eventCode = code;
            return true;
        }
        break;
    }
    for (const VirtualMapEntry* entry = gVirtualMap; entry->code != 0xFFFFFFFF; entry++) {
        if (!dStricmp(entry->name, keyPart.c_str())) {
            out->eventType = entry->type;
            out->eventCode = U16(entry->code);
            return true;
        }
    }
    return false;
}

// Splits a name into a device kind and the number after it: "joystick2" gives type 3 and instance
// 2, and "mouse" alone gives instance 0. The outputs are left untouched when false is returned.
bool ActionMap::getDeviceTypeAndInstance(const char* name, U32& type, U32& instance) {
    if (!name || std::strlen(name) > MaxDeviceNameLength)
        return false;
    struct Prefix {
        const char* text;
        U32 type;
        size_t length;
    };
    static const Prefix prefixes[] = {{"keyboard", 2, 8}, {"mouse", 1, 5}, {"joystick", 3, 8}};
    for (const Prefix& prefix : prefixes) {
        if (dStrnicmp(name, prefix.text, prefix.length))
            continue;
        type = prefix.type;
        const char* rest = name + prefix.length;
        S32 value = *rest ? dAtoi(rest) : 0;
        // A negative number would turn into a huge unsigned instance, so it counts as 0.
        instance = value < 0 ? 0 : U32(value);
        return true;
    }
    return false;
}

// The reverse of getDeviceTypeAndInstance, used for saving and for queries. The mouse and joystick
// names carry their instance, so type and number can be read back from "mouse0".
bool ActionMap::getDeviceName(U32 type, U32 instance, char* buffer) {
    char name[32];
    switch (type) {
    case KeyboardDeviceType:
        std::snprintf(name, sizeof(name), "keyboard");
        break;
    case MouseDeviceType:
        std::snprintf(name, sizeof(name), "mouse%d", S32(instance));
        break;
    case JoystickDeviceType:
        std::snprintf(name, sizeof(name), "joystick%d", S32(instance));
        break;
    default:
        Con::errorf("ActionMap::getDeviceName: unknown device type specified, %d (inst: %d)", S32(type), S32(instance));
        return false;
    }
    // The name is built in a roomier local array and measured before strcpy, which has no limit of
    // its own; callers in these methods pass arrays of 16 bytes.
    if (std::strlen(name) > MaxDeviceNameLength) {
        Con::errorf("ActionMap::getDeviceName: the name of device %s is longer than %u characters", name,
                    unsigned(MaxDeviceNameLength));
        return false;
    }
    std::strcpy(buffer, name);
    return true;
}

// Builds a four-bit index from the modifier pairs: shift 1, ctrl 2, alt 4, opt 8. For example 0x0F
// gives 3, "shift-ctrl ". The texts end in a space so that the key name can follow directly, and
// createEventDescriptor reads them back to the same bits.
const char* ActionMap::getModifierString(U32 modifiers) {
    static const char* const texts[16] = {
        "",          "shift ",          "ctrl ",         "shift-ctrl ",         "alt ",      "shift-alt ",
        "ctrl-alt ", "shift-ctrl-alt ", "opt ",          "shift-opt ",          "ctrl-opt ", "shift-ctrl-opt ",
        "cmd-opt ",  "cmd-shift-opt ",  "cmd-ctrl-opt ", "cmd-shift-ctrl-opt ",
    };
    U32 index = 0;
    if (modifiers & 0x03)
        index |= 1;
    if (modifiers & 0x0C)
        index |= 2;
    if (modifiers & 0x30)
        index |= 4;
    if (modifiers & 0xC0)
        index |= 8;
    return texts[index];
}

// Finds the text for a code, trying the keyboard's character first and fixed ranges and names
// after it. The caller's buffer must hold 16 bytes, the limit given to snprintf below.
bool ActionMap::getKeyString(U32 code, char* buffer) {
    U16 character = Input::getAscii(U16(code), STATE_LOWER);
    if (character && character < 0x100 && isPrintable(U8(character))) {
        // A character that has a name in gAsciiMap is written by that name, so '-' comes out as
        // "minus".
        for (const AsciiMapEntry* entry = gAsciiMap; entry->character != 0xFFFF; entry++) {
            if (entry->character == character) {
                std::snprintf(buffer, 16, "%s", entry->name);
                return true;
            }
        }
        buffer[0] = char(character);
        buffer[1] = 0;
        return true;
    }
    // Reached when the input layer gives no printable character for the code, so letters and
    // digits still get a text that createEventDescriptor can read.
    if (code >= 33 && code <= 58) {
        buffer[0] = char('a' + (code - 33));
        buffer[1] = 0;
        return true;
    }
    if (code >= 23 && code <= 32) {
        buffer[0] = char('0' + (code - 23));
        buffer[1] = 0;
        return true;
    }
    for (const VirtualMapEntry* entry = gVirtualMap; entry->code != 0xFFFFFFFF; entry++) {
        if (entry->code == code) {
            std::snprintf(buffer, 16, "%s", entry->name);
            return true;
        }
    }
    Con::errorf("ActionMap::getKeyString: no string for action %d", S32(code));
    return false;
}

// Gives the event in the form that bind accepts, such as "ctrl a", or an empty string when its
// code has no text.
const char* ActionMap::buildActionString(const InputEvent* event) {
    const char* modifiers = getModifierString(event->modifiers);
    char key[16];
    if (!getKeyString(event->objectCode, key))
        return "";
    return copyToReturnBuffer(std::string(modifiers) + key);
}

//-----------------------------------------------------------------------------
// Binding store

ActionMap::Node* ActionMap::getNode(U32 deviceType, U32 deviceInstance, U32 modifiers, U32 eventCode,
                                    SimObject* object) {
    DeviceMap* map = nullptr;
    for (auto& candidate : mDeviceMaps)
        if (candidate->deviceType == deviceType && candidate->deviceInstance == deviceInstance)
            map = candidate.get();
    if (!map) {
        // The device maps are allocated one by one, so their addresses survive growth of the outer
        // list. The nodes inside them do not: a Node pointer is good until its map's nodes are
        // next added to or erased.
        mDeviceMaps.push_back(std::make_unique<DeviceMap>());
        map = mDeviceMaps.back().get();
        map->deviceType = deviceType;
        map->deviceInstance = deviceInstance;
    }
    for (Node& node : map->nodes)
        if (node.modifiers == modifiers && node.eventCode == eventCode && (!object || node.object == object))
            return &node;
    map->nodes.emplace_back();
    Node& node = map->nodes.back();
    node.modifiers = modifiers;
    node.eventCode = eventCode;
    return &node;
}

// Erases the nodes of one event. A null object matches them whatever they are bound to; otherwise
// just the nodes of that object go.
void ActionMap::removeNode(U32 deviceType, U32 deviceInstance, U32 modifiers, U32 eventCode, SimObject* object) {
    modifiers = widenModifiers(modifiers);
    for (auto& map : mDeviceMaps) {
        if (map->deviceType != deviceType || map->deviceInstance != deviceInstance)
            continue;
        std::erase_if(map->nodes, [&](const Node& node) {
            return node.modifiers == modifiers && node.eventCode == eventCode && (!object || node.object == object);
        });
        // getNode makes a single map per type and instance, so there is no second one to look
        // through.
        return;
    }
}

// Looks for an exact modifier match in the order the nodes were added. It does not fall back to
// the unmodified key; findEventNode adds that for live events.
const ActionMap::Node* ActionMap::findNode(U32 deviceType, U32 deviceInstance, U32 modifiers, U32 eventCode) const {
    modifiers = widenModifiers(modifiers);
    for (const auto& map : mDeviceMaps) {
        if (map->deviceType != deviceType || map->deviceInstance != deviceInstance)
            continue;
        for (const Node& node : map->nodes) {
            if (node.modifiers != modifiers)
                continue;
            // A node for AnyKeyCode answers codes 33 to 126, so it catches the letters but not
            // return (3) or escape (9). If it was added before the node of a particular key, it is
            // met first and wins.
            if (node.eventCode == AnyKeyCode && eventCode >= 0x21 && eventCode <= 0x7E)
                return &node;
            if (node.eventCode == eventCode)
                return &node;
        }
        return nullptr;
    }
    return nullptr;
}

bool ActionMap::findBoundNode(const char* function, U32& mapIndex, U32& nodeIndex) const {
    mapIndex = 0;
    nodeIndex = 0;
    return nextBoundNode(function, mapIndex, nodeIndex);
}

// Resumes at the given position, which is tested too. A caller that wants the next match must
// therefore raise nodeIndex first, as getBinding does, or it will get the same node again.
bool ActionMap::nextBoundNode(const char* function, U32& mapIndex, U32& nodeIndex) const {
    // nodeIndex goes back to 0 together with the step to the next map, since it counts within one
    // map's nodes.
    for (; mapIndex < mDeviceMaps.size(); mapIndex++, nodeIndex = 0) {
        const std::vector<Node>& nodes = mDeviceMaps[mapIndex]->nodes;
        for (; nodeIndex < nodes.size(); nodeIndex++) {
            const Node& node = nodes[nodeIndex];
            // The flag is tested because a node turned into a command by processBindCmd keeps its
            // former function pointer, which no longer applies.
            if (!(node.flags & Command) && node.function && function && !dStricmp(node.function, function))
                return true;
        }
    }
    return false;
}

// Takes the device, the action, optional flags with their values, and the function last.
// Everything is checked before getNode is called, so a refused bind leaves the map as it was.
bool ActionMap::processBind(U32 argc, const char** argv, SimObject* object) {
    U32 type = 0, instance = 0;
    if (!getDeviceTypeAndInstance(argv[0], type, instance)) {
        Con::printf("processBind: unknown device: %s", argv[0]);
        return false;
    }
    EventDescriptor desc;
    if (!createEventDescriptor(argv[1], &desc)) {
        Con::printf("Could not create a description for binding: %s", argv[1]);
        return false;
    }
    U32 flags = 0;
    F32 low = 0.0f, high = 0.0f, scale = 1.0f;
    U32 index = 2;
    // Three arguments mean no flags. Otherwise the third is read as flag letters in either case
    // and in whatever order, and letters without a meaning are skipped.
    if (argc != 3) {
        for (const char* p = argv[2]; *p; p++) {
            switch (std::tolower(U8(*p))) {
            case 'd':
                flags |= DeadZone;
                break;
            case 'i':
                flags |= Inverted;
                break;
            case 'r':
                flags |= Ranged;
                break;
            case 's':
                flags |= Scaled;
                break;
            default:
                break;
            }
        }
        index = 3;
        // The values follow the flags in a fixed order, dead zone then scale, whatever the order
        // of the letters. For (joystick0, xaxis, "SD", "-0.2 0.2", 2, strafe), index goes from 3
        // to 4 to 5, which is the function's place.
        if ((flags & DeadZone) && index < argc) {
            F32 zone[2] = {low, high};
            if (!ScriptNumber::toFloatList(argv[index], 2, "bind dead zone", zone))
                return false;
            low = zone[0];
            high = zone[1];
            index++;
        }
        if ((flags & Scaled) && index < argc) {
            if (!ScriptNumber::toFloat(argv[index], "bind scale", &scale))
                return false;
            index++;
        }
    }
    // The arguments used must end just before the function. A value too many, such as a scale
    // without the 's' flag, is refused here.
    if (index != argc - 1) {
        Con::printf("Improperly specified bind for key: %s", argv[1]);
        return false;
    }
    const char* function = argv[argc - 1];
    // The function name is written unquoted into the saved map, so it must be a plain name.
    if (*function && !isPlainName(function)) {
        Con::errorf("ActionMap::bind: '%s' is not a function name", function);
        return false;
    }
    // This may return a node in use, so each setting is written anew. Old command strings can stay
    // in it, as the cleared Command flag keeps them from being run.
    Node* node = getNode(type, instance, desc.modifiers, desc.eventCode, object);
    node->flags = flags;
    node->deadZoneLow = low;
    node->deadZoneHigh = high;
    node->scale = scale;
    node->object = object;
    // The id is kept beside the pointer so that callFunction can tell later whether the object
    // still exists.
    node->objectId = object ? object->getId() : 0;
    // Interned because the node outlives the script call whose arguments hold the name.
    node->function = Con::intern(function);
    return true;
}

bool ActionMap::processBindCmd(const char* device, const char* descriptor, const char* makeCommand,
                               const char* breakCommand) {
    U32 type = 0, instance = 0;
    if (!getDeviceTypeAndInstance(device, type, instance)) {
        Con::printf("processBindCmd: unknown device: %s", device);
        return false;
    }
    EventDescriptor desc;
    if (!createEventDescriptor(descriptor, &desc)) {
        Con::printf("Could not create a description for binding: %s", descriptor);
        return false;
    }
    // A move runs a function with its value, and a pair of press and release commands has no place
    // for one, so axis codes are refused before a node is made.
    if (isAxisCode(desc.eventCode)) {
        Con::warnf("ActionMap::processBindCmd - Cannot use 'bindCmd' with a move event type. Use 'bind' instead.");
        return false;
    }
    // Passing no object takes over the first node bound to this event, including one made by
    // bindObj, instead of adding a rival beside it.
    Node* node = getNode(type, instance, desc.modifiers, desc.eventCode, nullptr);
    node->flags = Command;
    node->deadZoneLow = node->deadZoneHigh = 0.0f;
    node->scale = 1.0f;
    node->makeCommand = std::make_unique<std::string>(makeCommand ? makeCommand : "");
    node->breakCommand = std::make_unique<std::string>(breakCommand ? breakCommand : "");
    return true;
}

// The device is read first, and if that fails the descriptor is not looked at. The outputs count
// just when the result is true.
bool ActionMap::parseEvent(const char* device, const char* descriptor, U32& type, U32& instance,
                           EventDescriptor& desc) {
    return getDeviceTypeAndInstance(device, type, instance) && createEventDescriptor(descriptor, &desc);
}

bool ActionMap::processUnbind(const char* device, const char* descriptor, SimObject* object) {
    U32 type = 0, instance = 0;
    EventDescriptor desc;
    if (!parseEvent(device, descriptor, type, instance, desc))
        return false;
    // The result tells whether the names could be read, not whether a binding was there; removing
    // nothing is still success.
    removeNode(type, instance, desc.modifiers, desc.eventCode, object);
    return true;
}

//-----------------------------------------------------------------------------
// Queries

const char* ActionMap::getBinding(const char* function) const {
    std::string result;
    U32 mapIndex = 0, nodeIndex = 0;
    for (bool found = findBoundNode(function, mapIndex, nodeIndex); found;
         found = nextBoundNode(function, mapIndex, ++nodeIndex)) {
        const DeviceMap& map = *mDeviceMaps[mapIndex];
        const Node& node = map.nodes[nodeIndex];
        char device[16], key[16];
        // A node whose device or key cannot be named is left out whole, so the pairs stay aligned
        // for a script that splits on tabs.
        if (!getDeviceName(map.deviceType, map.deviceInstance, device) || !getKeyString(node.eventCode, key))
            continue;
        if (!result.empty())
            result += '\t';
        result += device;
        result += '\t';
        result += getModifierString(node.modifiers);
        result += key;
    }
    return copyToReturnBuffer(result);
}

const char* ActionMap::getCommand(const char* device, const char* descriptor) const {
    U32 type = 0, instance = 0;
    EventDescriptor desc;
    if (!parseEvent(device, descriptor, type, instance, desc))
        return "";
    const Node* node = findNode(type, instance, desc.modifiers, desc.eventCode);
    if (!node)
        return "";
    // A command binding returns its press and release texts with a tab between them, even when one
    // is empty. A plain binding returns the function name alone.
    if (node->flags & Command) {
        std::string text = node->makeCommand ? *node->makeCommand : "";
        text += '\t';
        if (node->breakCommand)
            text += *node->breakCommand;
        return copyToReturnBuffer(text);
    }
    return node->function ? node->function : "";
}

// Shared by the three property queries below. It logs an error when nothing is found, so they can
// simply return their default.
const ActionMap::Node* ActionMap::findBoundNode(const char* device, const char* descriptor) const {
    U32 type = 0, instance = 0;
    EventDescriptor desc;
    const Node* node = parseEvent(device, descriptor, type, instance, desc)
                           ? findNode(type, instance, desc.modifiers, desc.eventCode)
                           : nullptr;
    if (!node)
        Con::errorf("The input event specified by %s %s is not in this action map!", device, descriptor);
    return node;
}

bool ActionMap::isInverted(const char* device, const char* descriptor) const {
    const Node* node = findBoundNode(device, descriptor);
    return node && (node->flags & Inverted) != 0;
}

F32 ActionMap::getScale(const char* device, const char* descriptor) const {
    const Node* node = findBoundNode(device, descriptor);
    // The scale counts just with its flag set; otherwise, and for a missing binding, the neutral
    // factor 1 is returned.
    return node && (node->flags & Scaled) ? node->scale : 1.0f;
}

const char* ActionMap::getDeadZone(const char* device, const char* descriptor) const {
    const Node* node = findBoundNode(device, descriptor);
    if (!node)
        return "";
    // A binding without a dead zone gives "0 0", which a script can tell from the empty string for
    // no binding.
    if (!(node->flags & DeadZone))
        return "0 0";
    return copyToReturnBuffer(formatFloats("%g %g", node->deadZoneLow, node->deadZoneHigh));
}

//-----------------------------------------------------------------------------
// The input map file

bool ActionMap::buildBindLine(const DeviceMap& map, const Node& node, bool escaped, std::string& line) const {
    char device[16], key[16];
    if (!getDeviceName(map.deviceType, map.deviceInstance, device) || !getKeyString(node.eventCode, key))
        return false;
    bool command = (node.flags & Command) != 0;
    // An unnamed map is written by its id, so its lines still read back while it exists.
    line = getName() ? getName() : getIdString();
    line += command ? ".bindCmd(" : ".bind(";
    line += device;
    line += ", \"";
    line += getModifierString(node.modifiers);
    line += key;
    line += '"';
    // Covers the value flags. When none of them is set the argument is omitted, giving the
    // three-argument form that processBind reads as a bind without flags.
    if (node.flags & 0x0F) {
        line += ", ";
        if (node.flags & Scaled)
            line += 'S';
        if (node.flags & Ranged)
            line += 'R';
        if (node.flags & DeadZone)
            line += 'D';
        if (node.flags & Inverted)
            line += 'I';
    }
    // Dead zone before scale, because processBind takes the values in that order.
    if (node.flags & DeadZone)
        line += ", \"" + formatFloats("%g %g", node.deadZoneLow, node.deadZoneHigh) + "\"";
    if (node.flags & Scaled) {
        char text[48];
        std::snprintf(text, sizeof(text), ", %g", node.scale);
        line += text;
    }
    if (command) {
        for (const std::unique_ptr<std::string>* text : {&node.makeCommand, &node.breakCommand}) {
            line += ", \"";
            if (*text) {
                if (escaped) {
                    // Leaves room for four characters per input character and a terminator. The
                    // text is then added through c_str(), so the unused zero bytes at the end do
                    // not get into the line.
                    std::string expanded((*text)->size() * 4 + 1, '\0');
                    expandEscape(expanded.data(), (*text)->c_str());
                    line += expanded.c_str();
                } else {
                    line += **text;
                }
            }
            line += '"';
        }
    } else {
        line += ", ";
        line += node.function ? node.function : "";
    }
    line += ");";
    return true;
}

// With no file name the bindings are printed to the console with their commands unescaped.
// Otherwise the file is a script that replaces the map of this name and binds the keys again.
void ActionMap::dumpActionMap(const char* fileName, bool append) const {
    if (!fileName) {
        std::string line;
        for (const auto& map : mDeviceMaps)
            for (const Node& node : map->nodes)
                if (buildBindLine(*map, node, false, line))
                    Con::printf("%s", line.c_str());
        return;
    }
    // The map's name is written unquoted as script; a map without a plain name cannot be saved.
    std::string target = SimObject::resolveWritePath(fileName);
    if (target.empty() || !getName() || !isPlainName(getName())) {
        Con::errorf("Unable to open file '%s' for writing.", fileName);
        return;
    }
    std::string text;
    if (!append)
        text += "// Malvex Input Map File\n";
    const char* name = getName();
    // The script deletes an existing map of that name before making the new one, so running it
    // does not mix old bindings with the saved ones.
    text += std::string("if (isObject(") + name + ")) " + name + ".delete();\nnew ActionMap(" + name + ");\n";
    std::string line;
    for (const auto& map : mDeviceMaps)
        for (const Node& node : map->nodes)
            if (buildBindLine(*map, node, true, line))
                text += line + "\n";

    std::filesystem::path path(target);
    std::error_code error;
    // A failure to make the folders is not reported here; it shows when the file then cannot be
    // opened. A bare file name has no parent path to create.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    // Binary mode keeps the line ends as "\n" on every platform. Without append the former content
    // is dropped on opening, which is why the whole text is built beforehand.
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) {
        Con::errorf("Unable to open file '%s' for writing.", fileName);
        return;
    }
    out.write(text.data(), std::streamsize(text.size()));
    if (!out.good())
        Con::errorf("Unable to open file '%s' for writing.", fileName);
}

//-----------------------------------------------------------------------------
// Dispatch

bool ActionMap::handleEventGlobal(const InputEvent* event) {
    SimSet* set = Sim::gActiveActionMapSet;
    if (!set || set->size() == 0)
        return false;
    ActionMap* map = dynamic_cast<ActionMap*>((*set)[0]);
    return map && map->processAction(event);
}

bool ActionMap::handleEvent(const InputEvent* event) {
    SimSet* set = Sim::gActiveActionMapSet;
    if (!set || set->size() == 0)
        return false;
    // The last map in the set alone is asked. If it has no binding for the event, the maps before
    // it are not tried.
    ActionMap* map = dynamic_cast<ActionMap*>(set->last());
    return map && map->processAction(event);
}

// Tries the event's modifiers first and then the plain key, so with just "a" bound, shift and 'a'
// together still find it. A binding for "shift a" takes precedence when there is one.
const ActionMap::Node* ActionMap::findEventNode(const InputEvent* event, U32 code) const {
    const Node* node = findNode(event->deviceType, event->deviceInstance, event->modifiers, code);
    if (!node && event->modifiers)
        node = findNode(event->deviceType, event->deviceInstance, 0, code);
    return node;
}

namespace {
// What a press hands to its release, taken before any script runs: the script may rebind keys or
// delete the map, and neither may leave the release pointing at freed memory.
ActionMap::BreakEntry makeBreakEntry(const InputEvent* event, const ActionMap::Node* node) {
    ActionMap::BreakEntry entry;
    entry.deviceType = event->deviceType;
    entry.deviceInstance = event->deviceInstance;
    // The entry is keyed by the event's own code without modifiers, so letting go of shift before
    // the letter still finds it.
    entry.eventCode = event->objectCode;
    entry.object = node->object;
    entry.objectId = node->objectId;
    entry.function = node->function;
    // The text is copied, not shared, since the node's string is freed when the node is rebound or
    // its map deleted.
    if (node->breakCommand)
        entry.breakCommand = std::make_unique<std::string>(*node->breakCommand);
    entry.flags = node->flags;
    entry.deadZoneLow = node->deadZoneLow;
    entry.deadZoneHigh = node->deadZoneHigh;
    entry.scale = node->scale;
    return entry;
}

// Keeps one pending entry per device and code. Another press of a key not yet released replaces
// the old entry, so the table does not grow and a single release settles it.
void storeBreakEntry(ActionMap::BreakEntry&& entry) {
    for (ActionMap::BreakEntry& existing : ActionMap::smBreakTable) {
        if (existing.deviceType == entry.deviceType && existing.deviceInstance == entry.deviceInstance &&
            existing.eventCode == entry.eventCode) {
            existing = std::move(entry);
            return;
        }
    }
    ActionMap::smBreakTable.push_back(std::move(entry));
}
} // namespace

void ActionMap::enterBreakEvent(const InputEvent* event, const Node* node) {
    storeBreakEntry(makeBreakEntry(event, node));
}

// Returns true when the event is used up, which includes a binding with an empty function name: it
// blocks the key without running anything.
bool ActionMap::processAction(const InputEvent* event) {
    switch (event->action) {
    case SI_MAKE: {
        const Node* node = findEventNode(event, event->objectCode);
        if (!node)
            return false;
        // Worked out before the script runs, because node may point to freed memory once the
        // script has changed the map.
        F32 value = transformValue(event->value, node->flags, node->deadZoneLow, node->deadZoneHigh, node->scale);
        // A press answered by the plain binding of a modified key leaves no pending release.
        bool record =
            findNode(event->deviceType, event->deviceInstance, event->modifiers, event->objectCode) != nullptr;
        BreakEntry entry = makeBreakEntry(event, node);
        if (node->flags & Command) {
            // Evaluated from a copy, as the command may rebind its own key and so free the string
            // that is being run.
            std::string command = node->makeCommand ? *node->makeCommand : "";
            Con::evaluate(command.c_str(), false, nullptr);
        } else {
            callFunction(entry.object, entry.objectId, entry.function, value);
        }
        // Stored after the script returns, from the entry prepared earlier; node and the map's
        // members are not touched from here on.
        if (record)
            storeBreakEntry(std::move(entry));
        return true;
    }
    case SI_MOVE: {
        // A move is looked up by objectType, where presses and releases use objectCode. The axis
        // codes of gVirtualMap, such as 523 for "xaxis", are compared with that field.
        const Node* node = findEventNode(event, event->objectType);
        if (!node)
            return false;
        if (!node->function || !*node->function)
            return true;
        F32 value = event->value;
        // A move is inverted by its sign, not by taking it from 1, and the Ranged flag has no
        // effect on it.
        if (node->flags & Inverted)
            value = -value;
        if (node->flags & Scaled)
            value *= node->scale;
        // Compared after scaling, so with a scale of 2 and a zone of -0.2 to 0.2 an input of 0.05
        // becomes 0.1 and then 0, while 0.15 passes as 0.3. Mouse movement skips the zone.
        if ((node->flags & DeadZone) && event->deviceType != MouseDeviceType && value >= node->deadZoneLow &&
            value <= node->deadZoneHigh)
            value = 0.0f;
        callFunction(node->object, node->objectId, node->function, value);
        return true;
    }
    case SI_BREAK:
        return checkBreakTable(event);
    default:
        return false;
    }
}

// Finishes a press using the settings it was made with. A bound function is called again with the
// release's value, while a command binding runs its second command. False means no press was
// pending for this event.
bool ActionMap::checkBreakTable(const InputEvent* event) {
    for (size_t i = 0; i < smBreakTable.size(); i++) {
        BreakEntry& found = smBreakTable[i];
        if (found.deviceType != event->deviceType || found.deviceInstance != event->deviceInstance ||
            found.eventCode != event->objectCode)
            continue;
        // Taken out before the call: the release's script may press or release other keys.
        BreakEntry entry = std::move(found);
        // Erasing makes the reference found invalid, so the rest works on entry. The loop also has
        // to end here, since the script may change the table.
        smBreakTable.erase(smBreakTable.begin() + std::ptrdiff_t(i));
        F32 value = transformValue(event->value, entry.flags, entry.deadZoneLow, entry.deadZoneHigh, entry.scale);
        if (entry.flags & Command) {
            if (entry.breakCommand)
                Con::evaluate(entry.breakCommand->c_str(), false, nullptr);
        } else {
            callFunction(entry.object, entry.objectId, entry.function, value);
        }
        return true;
    }
    return false;
}

//-----------------------------------------------------------------------------
// Script methods

ConsoleMethod(ActionMap, bind, void, 5, 10, "(device, action, [flags, [deadZone], [scale],] function)") {
    // Script arguments start at argv[2], so bind(keyboard, a, jump) arrives with argc 5 and is
    // passed on as three.
    object->processBind(U32(argc - 2), argv + 2, nullptr);
}

ConsoleMethod(ActionMap, bindObj, void, 6, 11, "(device, action, [flags, [deadZone], [scale],] function, object)") {
    SimObject* target = Sim::findObject(argv[argc - 1]);
    // One argument fewer than in bind is passed on, because the object at the end is handed over
    // separately and the function must come last for processBind.
    object->processBind(U32(argc - 3), argv + 2, target);
}

ConsoleMethod(ActionMap, bindCmd, void, 6, 6, "(device, action, makeCmd, breakCmd)") {
    object->processBindCmd(argv[2], argv[3], argv[4], argv[5]);
}

ConsoleMethod(ActionMap, unbind, void, 4, 4, "(device, action)") {
    object->processUnbind(argv[2], argv[3]);
}

ConsoleMethod(ActionMap, unbindObj, void, 5, 5, "(device, action, object)") {
    object->processUnbind(argv[2], argv[3], Sim::findObject(argv[4]));
}

ConsoleMethod(ActionMap, save, void, 2, 4, "([fileName, [append]])") {
    const char* fileName = argc > 2 ? argv[2] : nullptr;
    bool append = argc > 3 ? dAtob(argv[3]) : false;
    // Declared outside the condition because fileName may point into it until dumpActionMap
    // returns. If the name cannot be expanded, it is used as the script gave it.
    char expanded[1024];
    if (fileName && Con::expandScriptFilename(expanded, sizeof(expanded), fileName))
        fileName = expanded;
    object->dumpActionMap(fileName, append);
}

ConsoleMethod(ActionMap, push, void, 2, 2, "()") {
    if (Sim::gActiveActionMapSet)
        Sim::gActiveActionMapSet->pushObject(object);
}

// Takes this map out wherever it stands in the set. Presses still held stay in smBreakTable, so
// another map that receives the release can finish them.
ConsoleMethod(ActionMap, pop, void, 2, 2, "()") {
    if (Sim::gActiveActionMapSet)
        Sim::gActiveActionMapSet->removeObject(object);
}

ConsoleMethod(ActionMap, getBinding, const char*, 3, 3, "(function)") {
    return object->getBinding(argv[2]);
}

ConsoleMethod(ActionMap, getCommand, const char*, 4, 4, "(device, action)") {
    return object->getCommand(argv[2], argv[3]);
}

ConsoleMethod(ActionMap, isInverted, bool, 4, 4, "(device, action)") {
    return object->isInverted(argv[2], argv[3]);
}

ConsoleMethod(ActionMap, getScale, F32, 4, 4, "(device, action)") {
    return object->getScale(argv[2], argv[3]);
}

ConsoleMethod(ActionMap, getDeadZone, const char*, 4, 4, "(device, action)") {
    return object->getDeadZone(argv[2], argv[3]);
}
