// Stream: the engine's abstract byte stream. Subclasses supply the raw transfer; the base adds
// typed values, strings, lines and colours. Every multi-byte value is little-endian in the stream.
//
// Encodings written by the base class:
//   value          bytes  layout
//   U8, S8         1      as is
//   bool           1      0 or 1 (any nonzero byte reads as true)
//   U16, S16       2      little-endian
//   U32, S32, F32  4      little-endian (floats as their IEEE bits)
//   F64            8      little-endian
//   string         1 + n  length byte n (at most 255), then n bytes, no terminator
//   long string    4 + n  U32 length n, then n bytes
//   line           n + 2  the characters, then CR LF
//   ColorI         4      red, green, blue, alpha
//   ColorF         4      each component as the low byte of int(0.5 + 255 * c)
#pragma once

#include "core/color.h"
#include "platform/platform.h"

#include <bit>
#include <cstring>
#include <type_traits>

class Stream {
public:
    enum Status { Ok = 0, IOError, EOS, IllegalCall, Closed, UnknownError };
    enum Capability { CapWrite = BIT(0), CapRead = BIT(1), CapPosition = BIT(2) };

    Stream() = default;
    virtual ~Stream() = default;

    Status getStatus() const { return mStatus; }
    void setStatus(Status s) { mStatus = s; }
    static const char* getStatusString(Status s);

    virtual bool hasCapability(Capability cap) const = 0;
    virtual U32 getPosition() const = 0;
    virtual bool setPosition(U32 pos) = 0;
    virtual U32 getStreamSize() = 0;

    // Reads at most 255 characters and terminates the buffer (empty when the read fails).
    virtual void readString(char buf[256]);
    // The result of the last transfer.
    virtual bool writeString(const char* string, S32 maxLength = 255);

    bool read(U32 size, void* buffer) { return _read(size, buffer); }
    bool write(U32 size, const void* buffer) { return _write(size, buffer); }

    // Typed values. A failed read leaves the destination as it was.
    bool read(U8* v) { return readValue(v); }
    bool read(S8* v) { return readValue(v); }
    bool read(U16* v) { return readValue(v); }
    bool read(S16* v) { return readValue(v); }
    bool read(U32* v) { return readValue(v); }
    bool read(S32* v) { return readValue(v); }
    bool read(F32* v) { return readValue(v); }
    bool read(F64* v) { return readValue(v); }
    bool read(bool* v);
    bool write(U8 v) { return writeValue(v); }
    bool write(S8 v) { return writeValue(v); }
    bool write(U16 v) { return writeValue(v); }
    bool write(S16 v) { return writeValue(v); }
    bool write(U32 v) { return writeValue(v); }
    bool write(S32 v) { return writeValue(v); }
    bool write(F32 v) { return writeValue(v); }
    bool write(F64 v) { return writeValue(v); }
    bool write(bool v);

    // Interns what readString gives.
    const char* readSTString(bool caseSens = false);
    void writeLongString(U32 maxLength, const char* string);
    // A stored length above maxLength sets IOError and reads nothing more; buffer needs maxLength + 1.
    void readLongString(U32 maxLength, char* buffer);
    void writeLine(const U8* line);
    // One line up to LF or the end; CRs dropped; at most bufferSize - 1 characters, the rest stays.
    void readLine(U8* buffer, U32 bufferSize);

    // Colours: true only when all four bytes were transferred; a failed read changes nothing.
    bool write(const ColorI& c);
    bool write(const ColorF& c);
    bool read(ColorI* c);
    bool read(ColorF* c);

protected:
    virtual bool _read(U32 size, void* buffer) = 0;
    virtual bool _write(U32 size, const void* buffer) = 0;

private:
    template <class T> static T swapLE(T v) {
        if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little) {
            return v;
        } else {
            U8 b[sizeof(T)];
            std::memcpy(b, &v, sizeof(T));
            for (size_t i = 0; i < sizeof(T) / 2; ++i)
                std::swap(b[i], b[sizeof(T) - 1 - i]);
            std::memcpy(&v, b, sizeof(T));
            return v;
        }
    }
    template <class T> bool readValue(T* v) {
        T tmp;
        if (!_read(sizeof(T), &tmp))
            return false;
        *v = swapLE(tmp);
        return true;
    }
    template <class T> bool writeValue(T v) {
        T tmp = swapLE(v);
        return _write(sizeof(T), &tmp);
    }

    Status mStatus = Closed;
};
