/*
 * Holds UTF-16 text in mBuffer and edits it in place, with a UTF-8 copy in mBuffer8 for callers
 * that want bytes. Changes end in setTerminated, insertUnits or cut; each keeps the closing 0
 * unit, which length() relies on, and sets mDirty8. getPtr8 converts again only when that flag is
 * set, so a pointer it gave earlier must not be kept across an edit.
 */
#include "core/stringBuffer.h"

#include <cstring>
#include <memory>

#include "core/unicode.h"
#include "platform/loadTripwire.h"

// The other constructors delegate here, so the terminator exists before they call set; without it
// length() would wrap below zero.
StringBuffer::StringBuffer() : mBuffer(__FILE__, __LINE__), mBuffer8(__FILE__, __LINE__) {
    const U16 zero = 0;
    setTerminated(&zero, 0);
}

StringBuffer::StringBuffer(const StringBuffer& other) : StringBuffer() {
    set(&other);
}

StringBuffer::StringBuffer(const char* utf8) : StringBuffer() {
    set(utf8);
}

StringBuffer::StringBuffer(const U16* utf16) : StringBuffer() {
    set(utf16);
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other) {
    if (this != &other)
        set(&other);
    return *this;
}

// count excludes the terminator, and units may be null when it is 0. set(this) passes the buffer's
// own units at an unchanged size, which memmove allows and memcpy would not.
void StringBuffer::setTerminated(const U16* units, U32 count) {
    mBuffer.setSize(count + 1);
    if (count)
        std::memmove(mBuffer.address(), units, count * sizeof(U16));
    mBuffer[count] = 0;
    mBuffer.compact();
    mDirty8 = true;
}

void StringBuffer::set(const StringBuffer* other) {
    setTerminated(other->getPtr(), other->length());
}

void StringBuffer::set(const U16* utf16) {
    if (!utf16) {
        setTerminated(nullptr, 0);
        return;
    }
    setTerminated(utf16, dStrlen(utf16));
}

void StringBuffer::set(const char* utf8) {
    if (!utf8 || !*utf8) {
        setTerminated(nullptr, 0);
        return;
    }
    // A UTF-8 sequence never needs more UTF-16 units than it has bytes (four bytes become two
    // units), so the byte count plus a terminator is enough.
    const U32 room = U32(std::strlen(utf8)) + 1;
    std::unique_ptr<U16[]> scratch(new U16[room]);
    const U32 n = convertUTF8toUTF16(utf8, scratch.get(), room);
    setTerminated(scratch.get(), n);
}

// A pos past the end appends. units must lie outside mBuffer, since the tail is moved before they
// are copied. Inserting 2 units at 1 in "abcd" moves 4 units, "bcd" and the terminator, from 1 to
// 3.
void StringBuffer::insertUnits(U32 pos, const U16* units, U32 count) {
    if (count == 0)
        return;
    const U32 len = length();
    if (pos > len)
        pos = len;
    mBuffer.increment(count);
    // Move the tail, terminator included, up by count.
    std::memmove(mBuffer.address() + pos + count, mBuffer.address() + pos, (len + 1 - pos) * sizeof(U16));
    std::memcpy(mBuffer.address() + pos, units, count * sizeof(U16));
    mDirty8 = true;
}

void StringBuffer::append(const StringBuffer& other) {
    // Copy first: other may be this buffer.
    const StringBuffer copy(other);
    insertUnits(length(), copy.getPtr(), copy.length());
}

void StringBuffer::append(const U16* utf16) {
    if (utf16)
        insertUnits(length(), utf16, dStrlen(utf16));
}

void StringBuffer::append(const char* utf8) {
    std::unique_ptr<U16[]> units(convertUTF8toUTF16(utf8));
    if (units)
        insertUnits(length(), units.get(), dStrlen(units.get()));
}

void StringBuffer::insert(U32 pos, const StringBuffer& other) {
    const StringBuffer copy(other);
    insertUnits(pos, copy.getPtr(), copy.length());
}

void StringBuffer::insert(U32 pos, const U16* utf16) {
    if (utf16)
        insertUnits(pos, utf16, dStrlen(utf16));
}

void StringBuffer::insert(U32 pos, const char* utf8) {
    std::unique_ptr<U16[]> units(convertUTF8toUTF16(utf8));
    if (units)
        insertUnits(pos, units.get(), dStrlen(units.get()));
}

void StringBuffer::cut(U32 start, U32 len) {
    const U32 total = length();
    if (start >= total || len == 0)
        return;
    // Compared by subtraction because start + len could overflow; a huge len therefore means "to
    // the end".
    if (len > total - start)
        len = total - start;
    // The moved count includes the terminator: cut(1, 2) on "hello" moves 5 + 1 - 1 - 2 = 3 units,
    // "lo" and the 0, leaving "hlo".
    std::memmove(mBuffer.address() + start, mBuffer.address() + start + len, (total + 1 - start - len) * sizeof(U16));
    mBuffer.decrement(len);
    {
        // Cutting only gives memory back: the buffer shrinks within what it already held.
        Memory::EngineOwned own("a text buffer shrinking to what it holds", U64(mBuffer.capacity()) * sizeof(U16));
        mBuffer.compact();
    }
    mDirty8 = true;
}

StringBuffer StringBuffer::substring(U32 start, U32 len) const {
    StringBuffer result;
    const U32 total = length();
    if (start >= total || len == 0)
        return result;
    if (len > total - start)
        len = total - start;
    result.setTerminated(getPtr() + start, len);
    return result;
}

char* StringBuffer::createSubstring8(U32 start, U32 len) const {
    const StringBuffer sub = substring(start, len);
    return convertUTF16toUTF8(sub.getPtr());
}

void StringBuffer::get(char* buff, U32 buffSize) const {
    convertUTF16toUTF8(getPtr(), buff, buffSize);
}

// buffSize counts units, not bytes. "abc" into 3 units first copies all three letters, then the
// last is overwritten, giving "ab". With a larger buffer, the units between the text's terminator
// and the last one are left as they were.
void StringBuffer::get(U16* buff, U32 buffSize) const {
    if (buffSize == 0)
        return;
    const U32 n = mBuffer.size() < buffSize ? mBuffer.size() : buffSize;
    std::memcpy(buff, getPtr(), n * sizeof(U16));
    buff[buffSize - 1] = 0;
}

const char* StringBuffer::getPtr8() {
    if (mDirty8) {
        // Three bytes per unit plus a terminator, as size() already counts the 0 unit: 2 units of
        // text give 3 * 3 - 2 = 7. A surrogate pair takes four bytes for its two units, so it
        // stays within this bound.
        const U32 room = 3 * mBuffer.size() - 2;
        mBuffer8.setSize(room);
        const U32 bytes = convertUTF16toUTF8(getPtr(), mBuffer8.address(), room);
        // Shrinks from the worst case to the bytes really produced, plus the terminator.
        mBuffer8.setSize(bytes + 1);
        mBuffer8.compact();
        mDirty8 = false;
    }
    return mBuffer8.address();
}
