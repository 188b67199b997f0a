/*
 * Turns strings, lines, booleans and colours into bytes and back on top of the subclass's _read
 * and _write. Strings go out as a length followed by their bytes, so each writer needs its
 * matching reader: the short form has a one-byte length, the long form four. String readers leave
 * an empty buffer when a transfer fails, while bool and colour reads decode from a local and touch
 * the caller's value only on success.
 */
#include "core/stream.h"

#include "core/stringTable.h"

const char* Stream::getStatusString(Status s) {
    switch (s) {
    case Ok:
        return "StreamOk";
    case IOError:
        return "StreamIOError";
    case EOS:
        return "StreamEOS";
    case IllegalCall:
        return "StreamIllegalCall";
    case Closed:
        return "StreamClosed";
    case UnknownError:
        return "StreamUnknownError";
    }
    return "Invalid Stream::Status";
}

bool Stream::read(bool* v) {
    U8 b;
    if (!_read(1, &b))
        return false;
    *v = b != 0;
    return true;
}

bool Stream::write(bool v) {
    U8 b = v ? 1 : 0;
    return _write(1, &b);
}

// A null string or a negative maxLength goes out as a single 0 byte. 300 characters with maxLength
// 1000 are cut to 255.
bool Stream::writeString(const char* string, S32 maxLength) {
    S32 n = string ? S32(dStrlen(string)) : 0;
    if (n > maxLength)
        n = maxLength;
    if (n > 255)
        n = 255; // the length is one byte
    if (n < 0)
        n = 0;
    bool ok = write(U8(n));
    if (n)
        ok = _write(U32(n), string);
    return ok;
}

void Stream::readString(char buf[256]) {
    U8 n = 0;
    if (!read(&n)) {
        buf[0] = 0;
        return;
    }
    if (n && !_read(n, buf)) {
        buf[0] = 0;
        return;
    }
    // n is at most 255, so the terminator always fits in the 256 bytes.
    buf[n] = 0;
}

// Without caseSens the entry may be spelled differently from the stream: if "Foo" was interned
// first, reading "foo" returns "Foo".
const char* Stream::readSTString(bool caseSens) {
    char buf[256];
    readString(buf);
    return StringTable->insert(buf, caseSens);
}

void Stream::writeLongString(U32 maxLength, const char* string) {
    U32 n = string ? dStrlen(string) : 0;
    if (n > maxLength)
        n = maxLength;
    write(n);
    if (n)
        _write(n, string);
}

void Stream::readLongString(U32 maxLength, char* buffer) {
    U32 n = 0;
    if (!read(&n)) {
        buffer[0] = 0;
        return;
    }
    if (n > maxLength) {
        setStatus(IOError);
        return;
    }
    if (n && !_read(n, buffer)) {
        buffer[0] = 0;
        return;
    }
    buffer[n] = 0;
}

void Stream::writeLine(const U8* line) {
    _write(dStrlen(reinterpret_cast<const char*>(line)), line);
    _write(2, "\r\n");
}

void Stream::readLine(U8* buffer, U32 bufferSize) {
    if (bufferSize == 0)
        return;
    // Seeded with CR so that the loop runs at least once; it then skips leading CRs until a real
    // character, LF or a failed read.
    buffer[0] = '\r';
    while (buffer[0] == '\r') {
        if (!_read(1, buffer) || buffer[0] == '\n') {
            buffer[0] = 0;
            return;
        }
    }
    U32 stored = 1;
    if (bufferSize == 1)
        stored = 0; // no room even for the first character: it is dropped
    // Keeps one byte for the terminator. With bufferSize 4, "abcdef" gives "abc" and the next call
    // starts at "d".
    while (stored < bufferSize - 1) {
        U8 c;
        if (!_read(1, &c) || c == '\n')
            break;
        if (c == '\r')
            continue;
        buffer[stored++] = c;
    }
    buffer[stored] = 0;
}

// A colour moves as one 4-byte transfer rather than four single bytes: a colour that does not fit
// whole is a failure, never a success with its last components lost.
bool Stream::write(const ColorI& c) {
    U8 b[4] = {c.red, c.green, c.blue, c.alpha};
    return _write(4, b);
}

namespace {
// Rounds to the nearest step, then wraps: 1.0 gives 255, 0.5 gives 128, and 1.5 gives 383, kept as
// 127.
U8 colorByte(F32 c) {
    // Components are not clamped: the low byte of the integer part is kept.
    F64 v = 0.5 + 255.0 * F64(c);
    // Written as a negated range test so that NaN also ends here; converting NaN or a value beyond
    // S64 would be undefined.
    if (!(v > -9.0e18 && v < 9.0e18))
        return 0;
    return U8(S64(v) & 0xFF);
}
} // namespace

bool Stream::write(const ColorF& c) {
    U8 b[4] = {colorByte(c.red), colorByte(c.green), colorByte(c.blue), colorByte(c.alpha)};
    return _write(4, b);
}

bool Stream::read(ColorI* c) {
    U8 b[4];
    if (!_read(4, b))
        return false;
    *c = ColorI(b[0], b[1], b[2], b[3]);
    return true;
}

bool Stream::read(ColorF* c) {
    U8 b[4];
    if (!_read(4, b))
        return false;
    const F32 scale = 0.0039215689f;
    *c = ColorF(b[0] * scale, b[1] * scale, b[2] * scale, b[3] * scale);
    return true;
}
