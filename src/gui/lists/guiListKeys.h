// Key codes of the input bindings' key table that the list controls read beyond those of the
// GUI core.
#pragma once

#include "platform/types.h"

namespace GuiListKeys {
enum : U8 {
    Backspace = 1,
    End = 13,
    Home = 14,
    Insert = 20,
    Delete = 21,
    LetterA = 33,
    NumpadEnter = 86,
};
// The letter's key code (A to Z).
inline U8 letter(char c) {
    return U8(LetterA + (c - 'A'));
}
} // namespace GuiListKeys
