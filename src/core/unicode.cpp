/*
 * Converts text between the three Unicode encodings through single code points. The one...
 * functions decode or encode one character and replace what lies outside the Basic Multilingual
 * Plane; the buffer conversions loop over them and keep room for a terminator. The versions that
 * return new arrays run the buffer conversion into a scratch array of worst-case size, then copy
 * the result to an array of exact size. The last functions find and cut positions in UTF-8 text by
 * its lead and continuation bytes, without decoding it.
 */
#include "core/unicode.h"

#include "platform/profiler.h"

#include <cstring>
#include <memory>

namespace {

// Sequence length announced by a UTF-8 byte, indexed by byte >> 1.
const U8 firstByteLUT[128] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x00-0x3F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x40-0x7F
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x80-0xBF
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,                                                 // 0xC0-0xDF
    3, 3, 3, 3, 3, 3, 3, 3,                                                                         // 0xE0-0xEF
    4, 4, 4, 4,                                                                                     // 0xF0-0xF7
    5, 5,                                                                                           // 0xF8-0xFB
    6,                                                                                              // 0xFC-0xFD
    0,                                                                                              // 0xFE-0xFF
};

// 1 for high surrogates, 2 for low surrogates, indexed by unit >> 10.
U8 surrogateKind(U16 unit) {
    // 0xD800 to 0xDBFF shift down to 0x36 and 0xDC00 to 0xDFFF to 0x37.
    const U32 k = unit >> 10;
    return k == 0x36 ? 1 : (k == 0x37 ? 2 : 0);
}

// Payload bits of a first byte, indexed by sequence length: length 3 uses 0x0F, which leaves 2 of
// 0xE2.
const U8 byteMask8LUT[7] = {0x3F, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
const U16 byteMaskLow10 = 0x03FF;
const U32 kReplacement = 0xFFFD;

// Counts units before the zero, not characters; s must not be null.
template <class T> U32 lengthOf(const T* s) {
    U32 n = 0;
    while (s[n])
        ++n;
    return n;
}

// Decided: the worst-case scratch of the new-array conversions comes from the heap, not the frame
// allocator. Its size follows the text, which may come from outside, and a frame request past its
// buffer stops the program where a heap request only fails.
template <class T> T* exactCopy(const T* scratch, U32 count) {
    // count leaves out the terminator, which is added here. The caller owns the result, while the
    // scratch stays with its unique_ptr.
    T* result = new T[count + 1];
    std::memcpy(result, scratch, count * sizeof(T));
    result[count] = 0;
    return result;
}

} // namespace

bool isSurrogateRange(U32 c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
bool isAboveBMP(U32 c) {
    return c > 0xFFFF;
}

U32 oneUTF8toUTF32(const char* s, U32* unitsWalked) {
    const U8* b = reinterpret_cast<const U8*>(s);
    U32 walked = 1;
    U32 c = b[0];
    if (c >= 0x80) {
        const U32 n = firstByteLUT[c >> 1];
        // A byte that cannot start a sequence is replaced alone, so decoding goes on at the very
        // next byte.
        if (n == 0) {
            c = kReplacement;
        } else {
            c &= byteMask8LUT[n];
            for (U32 i = 1; i < n; ++i) {
                // The terminator has length 1 in the table, so it stops the loop before anything
                // past it is read. Only the first byte is consumed: E2 41 gives U+FFFD and then A.
                if (firstByteLUT[b[i] >> 1] != 0) {
                    // A missing continuation (this includes the terminator).
                    if (unitsWalked)
                        *unitsWalked = 1;
                    return kReplacement;
                }
                // E2 82 AC starts as 2, becomes 0x82 and then 0x20AC.
                c = (c << 6) | (b[i] & 0x3F);
            }
            // The full length is consumed even when the value is replaced below, so a four-byte
            // character above U+FFFF gives one U+FFFD, not four.
            walked = n;
            if (isSurrogateRange(c) || isAboveBMP(c))
                c = kReplacement;
        }
    }
    if (unitsWalked)
        *unitsWalked = walked;
    return c;
}

U32 oneUTF16toUTF32(const U16* s, U32* unitsWalked) {
    U32 walked = 1;
    U32 c = s[0];
    const U8 kind = surrogateKind(s[0]);
    // s[1] is read only after a high surrogate, which is not zero, so at worst it is the
    // terminator.
    if (kind == 1 && surrogateKind(s[1]) == 2) {
        // A valid pair, but its code point lies above the BMP.
        c = 0x10000 + ((U32(s[0]) & byteMaskLow10) << 10) + (U32(s[1]) & byteMaskLow10);
        walked = 2;
    }
    // Pairs and lone surrogates both end as U+FFFD. A pair still has walked at 2, so it gives one
    // replacement and not two.
    if (kind != 0)
        c = kReplacement;
    if (unitsWalked)
        *unitsWalked = walked;
    return c;
}

U16 oneUTF32toUTF16(U32 c) {
    if (isAboveBMP(c) || isSurrogateRange(c))
        return U16(kReplacement);
    return U16(c);
}

U32 oneUTF32toUTF8(U32 c, char* out) {
    // Replacing first keeps the output at three bytes or fewer, which the UTF-8 conversions below
    // count on when they reserve room.
    if (isSurrogateRange(c) || isAboveBMP(c))
        c = kReplacement;
    U32 n;
    U8 marker;
    if (c < 0x80) {
        n = 1;
        marker = 0x00;
    } else if (c < 0x800) {
        n = 2;
        marker = 0xC0;
    } else {
        n = 3;
        marker = 0xE0;
    }
    // Fills from the back, six bits at a time: 0x20AC writes AC, then 82, and leaves 2 for the
    // first byte, E2.
    for (U32 i = n - 1; i > 0; --i) {
        out[i] = char(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = char(marker | c);
    return n;
}

U32 convertUTF8toUTF16(const char* in, U16* out, U32 len) {
    PROFILE_SCOPE(convertUTF8toUTF16);
    if (len == 0)
        return 0;
    U32 count = 0;
    // The + 1 keeps a unit for the terminator: len 4 takes at most 3 characters.
    while (*in && count + 1 < len) {
        U32 walked;
        // The cast loses nothing, because the decoder returns no value above U+FFFF.
        out[count++] = U16(oneUTF8toUTF32(in, &walked));
        in += walked;
    }
    out[count] = 0;
    return count;
}

U32 convertUTF8toUTF32(const char* in, U32* out, U32 len) {
    PROFILE_SCOPE(convertUTF8toUTF32);
    if (len == 0)
        return 0;
    U32 count = 0;
    while (*in && count + 1 < len) {
        U32 walked;
        out[count++] = oneUTF8toUTF32(in, &walked);
        in += walked;
    }
    out[count] = 0;
    return count;
}

U32 convertUTF16toUTF32(const U16* in, U32* out, U32 len) {
    PROFILE_SCOPE(convertUTF16toUTF32);
    if (len == 0)
        return 0;
    U32 count = 0;
    // Input and output advance separately, since a surrogate pair takes two input units and gives
    // one output unit.
    while (*in && count + 1 < len) {
        U32 walked;
        out[count++] = oneUTF16toUTF32(in, &walked);
        in += walked;
    }
    out[count] = 0;
    return count;
}

U32 convertUTF32toUTF16(const U32* in, U16* out, U32 len) {
    PROFILE_SCOPE(convertUTF32toUTF16);
    if (len == 0)
        return 0;
    U32 count = 0;
    while (*in && count + 1 < len)
        out[count++] = oneUTF32toUTF16(*in++);
    out[count] = 0;
    return count;
}

U32 convertUTF16toUTF8(const U16* in, char* out, U32 len) {
    PROFILE_SCOPE(convertUTF16toUTF8);
    if (len == 0)
        return 0;
    U32 bytes = 0;
    // Room for the longest character, three bytes, and the terminator must be left before each
    // step. A shorter character is not tried in less: with len 4, "ab" gives only "a".
    while (*in && bytes + 3 < len) {
        U32 walked;
        bytes += oneUTF32toUTF8(oneUTF16toUTF32(in, &walked), out + bytes);
        in += walked;
    }
    out[bytes] = 0;
    return bytes;
}

U32 convertUTF32toUTF8(const U32* in, char* out, U32 len) {
    PROFILE_SCOPE(convertUTF32toUTF8);
    if (len == 0)
        return 0;
    U32 bytes = 0;
    // Keeps the same three-byte reserve as convertUTF16toUTF8.
    while (*in && bytes + 3 < len)
        bytes += oneUTF32toUTF8(*in++, out + bytes);
    out[bytes] = 0;
    return bytes;
}

U16* convertUTF8toUTF16(const char* in) {
    PROFILE_SCOPE(convertUTF8toUTF16_create);
    if (!in)
        return nullptr;
    // Each character takes at least one byte and gives one unit, so the byte length plus a
    // terminator is always enough.
    const U32 n = U32(std::strlen(in)) + 1;
    std::unique_ptr<U16[]> scratch(new U16[n]);
    return exactCopy(scratch.get(), convertUTF8toUTF16(in, scratch.get(), n));
}

U32* convertUTF8toUTF32(const char* in) {
    PROFILE_SCOPE(convertUTF8toUTF32_create);
    if (!in)
        return nullptr;
    const U32 n = U32(std::strlen(in)) + 1;
    std::unique_ptr<U32[]> scratch(new U32[n]);
    return exactCopy(scratch.get(), convertUTF8toUTF32(in, scratch.get(), n));
}

char* convertUTF16toUTF8(const U16* in) {
    PROFILE_SCOPE(convertUTF16toUTF8_create);
    if (!in)
        return nullptr;
    // Three bytes per unit at most, and the terminator.
    const U32 n = 3 * lengthOf(in) + 1;
    // The worst case also meets the loop's reserve: two units give n = 7, and after a first
    // character of 3 bytes, 3 + 3 < 7 still lets the second in.
    std::unique_ptr<char[]> scratch(new char[n]);
    return exactCopy(scratch.get(), convertUTF16toUTF8(in, scratch.get(), n));
}

U32* convertUTF16toUTF32(const U16* in) {
    PROFILE_SCOPE(convertUTF16toUTF32_create);
    if (!in)
        return nullptr;
    // Surrogate pairs only shrink the result, so the unit count is an upper bound.
    const U32 n = lengthOf(in) + 1;
    std::unique_ptr<U32[]> scratch(new U32[n]);
    return exactCopy(scratch.get(), convertUTF16toUTF32(in, scratch.get(), n));
}

char* convertUTF32toUTF8(const U32* in) {
    PROFILE_SCOPE(convertUTF32toUTF8_create);
    if (!in)
        return nullptr;
    const U32 n = 3 * lengthOf(in) + 1;
    std::unique_ptr<char[]> scratch(new char[n]);
    return exactCopy(scratch.get(), convertUTF32toUTF8(in, scratch.get(), n));
}

U16* convertUTF32toUTF16(const U32* in) {
    PROFILE_SCOPE(convertUTF32toUTF16_create);
    if (!in)
        return nullptr;
    // One unit in gives one unit out, whether replaced or not.
    const U32 n = lengthOf(in) + 1;
    std::unique_ptr<U16[]> scratch(new U16[n]);
    return exactCopy(scratch.get(), convertUTF32toUTF16(in, scratch.get(), n));
}

U32 dStrlen(const U16* s) {
    return lengthOf(s);
}
U32 dStrlen(const U32* s) {
    return lengthOf(s);
}

const char* getNthCodepoint(const char* s, U32 n) {
    U32 seen = 0;
    for (; *s; ++s) {
        // Only bytes that are not continuations count. In "aéb" the bytes at 0, 1 and 3 count, so
        // n = 2 returns the b at offset 3.
        if ((U8(*s) & 0xC0) == 0x80)
            continue;
        if (seen == n)
            return s;
        ++seen;
    }
    return s;
}

U32 utf8CutLength(const char* s, U32 maxChars, U32 maxBytes) {
    if (!s)
        return 0;
    U32 at = 0;
    for (U32 chars = 0; s[at] && chars < maxChars; ++chars) {
        const U8 lead = U8(s[at]);
        // Stray continuation bytes and bytes from 0xF8 up stand alone as one character.
        U32 len = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
        // A sequence cut short by the text's end or a stray byte ends where its continuation does.
        U32 whole = 1;
        // The terminator is no continuation byte, so this stops there and never reads past the
        // text.
        while (whole < len && (U8(s[at + whole]) & 0xC0) == 0x80)
            ++whole;
        if (whole < len)
            len = whole;
        // at never exceeds maxBytes, so the subtraction cannot wrap. With maxBytes 3, a one-byte
        // character followed by a three-byte one is cut after the first, since 3 > 2.
        if (len > maxBytes - at)
            break;
        at += len;
    }
    return at;
}

U32 utf8CopyCut(char* out, U32 capacity, const char* s, U32 maxChars) {
    if (!out || capacity == 0)
        return 0;
    // One byte is held back for the terminator, so capacity 1 gives an empty string, as does a
    // null s.
    const U32 n = utf8CutLength(s, maxChars, capacity - 1);
    // memmove allows out and s to overlap, as when a text is cut in place.
    if (n)
        std::memmove(out, s, n);
    out[n] = 0;
    return n;
}
