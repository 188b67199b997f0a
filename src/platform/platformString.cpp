/*
 * Implements the text, vector and colour helpers that are not inline. Some text calls pass
 * straight to the C library, while case folding, small integers and bounded joining are done by
 * hand. dAtoi and dAtof try dParseSmallInt first and fall back on the general parser, and dAtob
 * builds on dAtof. Case folding covers ASCII letters only, whatever the locale.
 */
#include "platform/platformString.h"

#include "platform/platformAssert.h"
#include "platform/platformMemory.h"

#include "sdk/os/os.h"

#include <cstdio>
#include <cstdlib>

namespace {
int lower(int c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}
} // namespace

int dStricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a == *b) { // the common case in table look-ups: same bytes, no folding needed
            if (*a == 0)
                return 0;
            continue;
        }
        int ca = lower(static_cast<unsigned char>(*a));
        int cb = lower(static_cast<unsigned char>(*b));
        // The folded bytes are compared as unsigned values: for "abc" and "abD" the last pair
        // gives 99 - 100 = -1.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int dStrnicmp(const char* a, const char* b, dsize_t n) {
    for (; n > 0; --n, ++a, ++b) {
        int ca = lower(static_cast<unsigned char>(*a));
        int cb = lower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

char* dStrupr(char* s) {
    for (char* p = s; *p; ++p)
        if (*p >= 'a' && *p <= 'z')
            *p -= 32;
    return s;
}

char* dStrlwr(char* s) {
    for (char* p = s; *p; ++p)
        if (*p >= 'A' && *p <= 'Z')
            *p += 32;
    return s;
}

// The position between calls is kept inside the C library, so two texts cannot be split in turns;
// a null s goes on with the current one.
char* dStrtok(char* s, const char* delims) {
    return std::strtok(s, delims);
}

// Plain decimal integers ("12", "-350") are the commonest numeric texts by far; they convert
// exactly without the C library's general parser, which takes everything else.
bool dParseSmallInt(const char* s, int& out) {
    bool negative = *s == '-';
    const char* p = s + negative;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        // Nine digits reach at most 999999999, which fits an int; a tenth could overflow. Leading
        // zeros count too, so "0000000012" goes to the general parser.
        if (++digits > 9)
            return false;
        value = value * 10 + (*p++ - '0');
    }
    // "-0" is negative zero as a float.
    if (*p || digits == 0 || (negative && value == 0))
        return false;
    out = negative ? -value : value;
    return true;
}

int dAtoi(const char* s) {
    int value;
    if (dParseSmallInt(s, value))
        return value;
    return std::atoi(s);
}
F32 dAtof(const char* s) {
    int value;
    if (dParseSmallInt(s, value))
        return F32(value);
    return F32(std::atof(s));
}

// "true" in any case counts; other text is read as a number, so "0.5" is true, while "yes"
// converts to 0 and is false.
bool dAtob(const char* s) {
    if (dStricmp(s, "true") == 0)
        return true;
    return dAtof(s) != 0.0f;
}

int dSscanf(const char* s, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = std::vsscanf(s, fmt, args);
    va_end(args);
    return n;
}

int dPrintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = std::vprintf(fmt, args);
    va_end(args);
    return n;
}

int dSprintf(char* buf, dsize_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The result is the length the full text needs, so a value of size or more means that buf
    // holds a cut text.
    int n = std::vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

int dVsprintf(char* buf, dsize_t size, const char* fmt, va_list args) {
    return std::vsnprintf(buf, size, fmt, args);
}

void dQsort(void* base, dsize_t count, dsize_t size, int (*compare)(const void*, const void*)) {
    std::qsort(base, count, size, compare);
}

int dStrcmp(const U16* a, const U16* b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return int(*a) - int(*b);
}

char* dStrdup_r(const char* s, const char* file, U32 line) {
    dsize_t n = dStrlen(s) + 1;
    char* copy = static_cast<char*>(dMalloc_r(n, file, line));
    std::memcpy(copy, s, n);
    return copy;
}

char* dStrcpyl(char* dst, dsize_t size, ...) {
    va_list args;
    va_start(args, size);
    dsize_t used = 0;
    while (const char* s = va_arg(args, const char*)) {
        // The + 1 keeps a byte for the terminator. With size 6, "abc" and "def" give "abcde": used
        // stops at 5, the unread f ends the outer loop, and dst[5] takes the 0.
        while (*s && used + 1 < size)
            dst[used++] = *s++;
        if (*s)
            break;
    }
    va_end(args);
    dst[used] = 0;
    return dst;
}

void kioFastMemCopy(void* dst, const void* src, U32 n) {
    U8* d = static_cast<U8*>(dst);
    const U8* s = static_cast<const U8*>(src);
    U8* lc = static_cast<U8*>(LCGetBase());
    // Each round moves 128 blocks of 32 bytes. The wait lets both transfers finish before the next
    // round reuses the same cache area.
    for (; n >= 4096; n -= 4096, d += 4096, s += 4096) {
        LCLoadBlocks(lc, s, 128);
        LCStoreBlocks(d, lc, 128);
        LCQueueWait(0);
    }
    // For n = 5120, one full round leaves 1024 bytes, which make 32 blocks.
    if (U32 blocks = n / 32) {
        LCLoadBlocks(lc, s, blocks);
        LCStoreBlocks(d, lc, blocks);
        LCQueueWait(0);
    }
}

void vecSet(Vec* v, F32 x, F32 y, F32 z) {
    *v = {x, y, z};
}
void vecSetf(Vec* v, const F32* f) {
    *v = {f[0], f[1], f[2]};
}
void vec4Setf(Vec4* v, const F32* f) {
    *v = {f[0], f[1], f[2], f[3]};
}
void vecZero(Vec* v) {
    *v = {0.0f, 0.0f, 0.0f};
}

void vecGet(const Vec* v, F32* x, F32* y, F32* z) {
    *x = v->x;
    *y = v->y;
    *z = v->z;
}

void vecGetf(const Vec* v, F32* f) {
    f[0] = v->x;
    f[1] = v->y;
    f[2] = v->z;
}

void colorf32Getf(const Colorf32* c, F32* f) {
    f[0] = c->r;
    f[1] = c->g;
    f[2] = c->b;
    f[3] = c->a;
}

void colorf32Seti(Colorf32* c, const S32* i) {
    F32* out[4] = {&c->r, &c->g, &c->b, &c->a};
    for (int k = 0; k < 4; ++k) {
        // 1073741824 gives 0.5 and a negative value ends as 0. The largest S32 gives just under 1,
        // which rounds to 1.0 as an F32.
        F64 v = F64(i[k]) / 2147483648.0;
        *out[k] = F32(v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v));
    }
}

void colorf32Geti(const Colorf32* c, S32* i) {
    // No clamping here: 0.5 gives 16383.5 and is cut to 16383, and a component above 1 exceeds
    // 32767.
    const F32 in[4] = {c->r, c->g, c->b, c->a};
    for (int k = 0; k < 4; ++k)
        i[k] = S32(in[k] * 32767.0);
}

// The code is the index, so the order of the names is fixed: 3 and 4 are two spellings of one set,
// and a new name belongs at the end.
const char* getCharSetName(U32 code) {
    static const char* const names[] = {"ansi", "symbol",     "shiftjis", "hangeul", "hangul", "gb2312",  "chinesebig5",
                                        "oem",  "johab",      "hebrew",   "arabic",  "greek",  "turkish", "vietnamese",
                                        "thai", "easteurope", "russian",  "mac",     "baltic"};
    if (code < sizeof names / sizeof names[0])
        return names[code];
    AssertFatal(false, "getCharSetName - unknown charset! Update table in platformString!");
    return "";
}
