// The platform's input event record and the character/key lookups of the input layer.
//
// InputEvent, 24 bytes, posted as an application event of type 0:
//   offset size field
//   0      2    type            application event type (0 for input)
//   2      2    size            record size (24)
//   4      4    deviceInstance  0 for the first device of its type
//   8      4    value           F32: 1.0 press, 0.0 release, axis value or pointer delta for moves
//   12     2    deviceType      1 mouse, 2 keyboard, 3 joystick
//   14     2    objectType      0x0A key, 0x02 button; the axis code for moves
//   16     2    ascii           character (not read by the action maps)
//   18     2    objectCode      key or button code of presses and releases
//   20     1    action          1 make, 2 break, 3 move, 4 held
//   21     1    modifiers       0x01/0x02 shift, 0x04/0x08 ctrl, 0x10/0x20 alt, 0x40/0x80 opt
//   22     2    (padding)
#pragma once

#include "platform/types.h"

enum InputDeviceTypes : U16 {
    MouseDeviceType = 1,
    KeyboardDeviceType = 2,
    JoystickDeviceType = 3,
};

enum InputActionType : U8 {
    SI_MAKE = 1,
    SI_BREAK = 2,
    SI_MOVE = 3,
    SI_REPEAT = 4,
};

enum InputObjectType : U16 {
    SI_BUTTON = 0x02,
    SI_KEY = 0x0A,
    SI_XAXIS = 0x20B,
    SI_YAXIS = 0x20C,
};

enum KEY_STATE { STATE_LOWER = 0, STATE_UPPER, STATE_GOFFSET };

struct InputEvent {
    U16 type = 0;
    U16 size = 24;
    U32 deviceInstance = 0;
    F32 value = 0.0f;
    U16 deviceType = 0;
    U16 objectType = 0;
    U16 ascii = 0;
    U16 objectCode = 0;
    U8 action = 0;
    U8 modifiers = 0;
};
static_assert(sizeof(InputEvent) == 24, "InputEvent is a 24-byte record");

namespace Input {
// The console has no keyboard layout: neither lookup knows any character.
inline U16 getKeyCode(U16 /*character*/) {
    return 0;
}
inline U16 getAscii(U16 /*keyCode*/, KEY_STATE /*state*/) {
    return 0;
}
} // namespace Input

// ---- application events ----
//
// Every event is a record that begins with the header (U16 type, U16 size: the whole record in
// bytes). Records hold no pointers, so they are copied bytewise into the queue.

enum EventType : U16 {
    InputEventType = 0,
    MouseMoveEventType = 1,
    PacketReceiveEventType = 2,
    TimeEventType = 3,
    QuitEventType = 4,
    ConsoleEventType = 5,
    ConnectedReceiveEventType = 6,
    ConnectedAcceptEventType = 7,
    ConnectedNotifyEventType = 8,
    EventTypeCount = 9,
};

// The largest record the journal plays back.
constexpr U32 MaxEventSize = 3084;
constexpr U32 EventHeaderSize = 4;
constexpr U32 EventAddressSize = 16;

struct Event {
    U16 type = 0;
    U16 size = EventHeaderSize;
};

struct MouseMoveEvent {
    U16 type = MouseMoveEventType;
    U16 size = 16;
    S32 x = 0;
    S32 y = 0;
    U8 modifiers = 0;
    U8 pad[3] = {};
};
static_assert(sizeof(MouseMoveEvent) == 16);

struct TimeEvent {
    U16 type = TimeEventType;
    U16 size = 8;
    U32 elapsedMs = 0;
};
static_assert(sizeof(TimeEvent) == 8);

struct QuitEvent {
    U16 type = QuitEventType;
    U16 size = EventHeaderSize;
};

// size = 20 + the datagram's length.
struct PacketReceiveEvent {
    U16 type = PacketReceiveEventType;
    U16 size = 20;
    U8 sourceAddress[EventAddressSize] = {};
    U8 data[MaxEventSize - 20];
};

// size = 4 + the text's length + 1: the text and its terminating zero.
struct ConsoleEvent {
    U16 type = ConsoleEventType;
    U16 size = EventHeaderSize;
    char data[MaxEventSize - EventHeaderSize];
};

// size = 8 + the data's length.
struct ConnectedReceiveEvent {
    U16 type = ConnectedReceiveEventType;
    U16 size = 8;
    U32 tag = 0;
    U8 data[MaxEventSize - 8];
};

struct ConnectedAcceptEvent {
    U16 type = ConnectedAcceptEventType;
    U16 size = 28;
    U32 portTag = 0;
    U32 connectionTag = 0;
    U8 address[EventAddressSize] = {};
};
static_assert(sizeof(ConnectedAcceptEvent) == 28);

struct ConnectedNotifyEvent {
    U16 type = ConnectedNotifyEventType;
    U16 size = 12;
    U32 state = 0;
    U32 tag = 0;
};
static_assert(sizeof(ConnectedNotifyEvent) == 12);
