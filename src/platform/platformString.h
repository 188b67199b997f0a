// The engine's C-library wrappers (d-prefixed), ASCII character classes, small vector and colour
// routines of the emulation layers, the locked-cache block copy and the character-set names.
#pragma once

#include "platform/types.h"

#include <cstdarg>
#include <cstring>

// ---- strings ----

inline char* dStrcat(char* dst, const char* src) {
    return std::strcat(dst, src);
}
inline char* dStrncat(char* dst, const char* src, dsize_t n) {
    return std::strncat(dst, src, n);
}
inline int dStrcmp(const char* a, const char* b) {
    return std::strcmp(a, b);
}
inline int dStrncmp(const char* a, const char* b, dsize_t n) {
    return std::strncmp(a, b, n);
}
int dStricmp(const char* a, const char* b);
int dStrnicmp(const char* a, const char* b, dsize_t n);
inline char* dStrcpy(char* dst, const char* src) {
    return std::strcpy(dst, src);
}
inline char* dStrncpy(char* dst, const char* src, dsize_t n) {
    return std::strncpy(dst, src, n);
}
inline dsize_t dStrlen(const char* s) {
    return dsize_t(std::strlen(s));
}
char* dStrupr(char* s);
char* dStrlwr(char* s);
inline const char* dStrchr(const char* s, int c) {
    return std::strchr(s, c);
}
inline char* dStrchr(char* s, int c) {
    return std::strchr(s, c);
}
inline const char* dStrrchr(const char* s, int c) {
    return std::strrchr(s, c);
}
inline char* dStrrchr(char* s, int c) {
    return std::strrchr(s, c);
}
inline dsize_t dStrspn(const char* s, const char* set) {
    return dsize_t(std::strspn(s, set));
}
inline dsize_t dStrcspn(const char* s, const char* set) {
    return dsize_t(std::strcspn(s, set));
}
inline const char* dStrstr(const char* s, const char* pattern) {
    return std::strstr(s, pattern);
}
inline char* dStrstr(char* s, const char* pattern) {
    return std::strstr(s, pattern);
}
char* dStrtok(char* s, const char* delims);
int dAtoi(const char* s);
F32 dAtof(const char* s);
// True for the whole text of a plain integer of at most nine digits (optionally negative, not
// "-0"): then dAtoi gives `out` and dAtof gives `out` as a float, both without the C library.
bool dParseSmallInt(const char* s, int& out);
bool dAtob(const char* s);
int dSscanf(const char* s, const char* fmt, ...);
int dPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int dSprintf(char* buf, dsize_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int dVsprintf(char* buf, dsize_t size, const char* fmt, va_list args);
void dQsort(void* base, dsize_t count, dsize_t size, int (*compare)(const void*, const void*));

// 16-bit strings: unit by unit, units compared unsigned.
int dStrcmp(const U16* a, const U16* b);

// A heap copy under the caller's tags; free it with dFree.
char* dStrdup_r(const char* s, const char* file, U32 line);
#define dStrdup(s) dStrdup_r((s), __FILE__, __LINE__)

// Concatenates the strings after `size` (a list ended by a null pointer) into dst, at most
// size - 1 characters in all, and always terminates. size must be at least 1.
char* dStrcpyl(char* dst, dsize_t size, ...);

// ---- memory blocks ----

inline void* dMemcpy(void* dst, const void* src, dsize_t n) {
    return std::memcpy(dst, src, n);
}
inline void* dMemmove(void* dst, const void* src, dsize_t n) {
    return std::memmove(dst, src, n);
}
inline void* dMemset(void* dst, int c, dsize_t n) {
    return std::memset(dst, c, n);
}
inline int dMemcmp(const void* a, const void* b, dsize_t n) {
    return std::memcmp(a, b, n);
}

// Copies n bytes (a multiple of 32, both addresses 32-byte aligned) through the locked cache.
void kioFastMemCopy(void* dst, const void* src, U32 n);

// ---- ASCII character classes (no locale; bytes 128-255 are none of these) ----

inline bool dIsalpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool dIsdigit(int c) {
    return c >= '0' && c <= '9';
}
inline bool dIsalnum(int c) {
    return dIsalpha(c) || dIsdigit(c);
}
inline bool dIsspace(int c) {
    return c == 9 || c == 10 || c == 13 || c == 32;
}

// ---- vector and colour routines ----

struct Vec {
    F32 x, y, z;
};
struct Vec4 {
    F32 x, y, z, w;
};
struct Colorf32 {
    F32 r, g, b, a;
};

void vecSet(Vec* v, F32 x, F32 y, F32 z);
void vecSetf(Vec* v, const F32* f);
void vec4Setf(Vec4* v, const F32* f);
void vecZero(Vec* v);
void vecGet(const Vec* v, F32* x, F32* y, F32* z);
void vecGetf(const Vec* v, F32* f);
void colorf32Getf(const Colorf32* c, F32* f);
// Each component = i[k] / 2^31, clamped to [0, 1].
void colorf32Seti(Colorf32* c, const S32* i);
// Each i[k] = component * 32767, truncated toward zero.
void colorf32Geti(const Colorf32* c, S32* i);

// ---- character sets ----

// The name of a font character set (0-18); any other code is a fatal assertion.
const char* getCharSetName(U32 code);
