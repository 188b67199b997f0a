// Conversions between UTF-8, UTF-16 and UTF-32, limited to the Basic Multilingual Plane: code
// points above U+FFFF, surrogate values and malformed sequences all become U+FFFD. Overlong
// UTF-8 forms are decoded as they stand (C0 80 gives U+0000).
#pragma once

#include "platform/types.h"

// Single code points; unitsWalked (when not null) receives the input length consumed, at
// least 1, and never runs past a terminator.
U32 oneUTF8toUTF32(const char* s, U32* unitsWalked = nullptr);
U32 oneUTF16toUTF32(const U16* s, U32* unitsWalked = nullptr);
U16 oneUTF32toUTF16(U32 c);
// Writes 1 to 3 bytes (no terminator) and returns their count.
U32 oneUTF32toUTF8(U32 c, char* out);

bool isSurrogateRange(U32 c);
bool isAboveBMP(U32 c);

// Into caller buffers of len units: at most len - 1 code points and always a terminator
// (callers pass the input length + 1). Returns the code points written.
U32 convertUTF8toUTF16(const char* in, U16* out, U32 len);
U32 convertUTF8toUTF32(const char* in, U32* out, U32 len);
U32 convertUTF16toUTF32(const U16* in, U32* out, U32 len);
U32 convertUTF32toUTF16(const U32* in, U16* out, U32 len);
// Into a byte buffer of len bytes: whole characters only, then the terminator. Returns the
// bytes written before it.
U32 convertUTF16toUTF8(const U16* in, char* out, U32 len);
U32 convertUTF32toUTF8(const U32* in, char* out, U32 len);

// New arrays (new[]), freed by the caller with delete[]; null for a null input.
U16* convertUTF8toUTF16(const char* in);
U32* convertUTF8toUTF32(const char* in);
char* convertUTF16toUTF8(const U16* in);
U32* convertUTF16toUTF32(const U16* in);
char* convertUTF32toUTF8(const U32* in);
U16* convertUTF32toUTF16(const U32* in);

U32 dStrlen(const U16* s);
U32 dStrlen(const U32* s);

// The position of code point n (0-based) of a UTF-8 string, or of its terminator.
const char* getNthCodepoint(const char* s, U32 n);

// The one rule for cutting UTF-8 text at a limit. The length in bytes of the longest start of s
// that holds at most maxChars characters and at most maxBytes bytes; it ends before a character
// that would not fit whole, so no cut leaves half a character. A byte that begins no well-formed
// sequence counts as one character.
U32 utf8CutLength(const char* s, U32 maxChars, U32 maxBytes = 0xFFFFFFFFu);
// Copies that start of s, limited to capacity - 1 bytes, into out and terminates it; returns the
// bytes copied. Nothing is written when capacity is 0.
U32 utf8CopyCut(char* out, U32 capacity, const char* s, U32 maxChars = 0xFFFFFFFFu);
