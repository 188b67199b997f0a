// StringBuffer: editable text held as UTF-16 code units (what fonts and edit controls work
// with), with a UTF-8 copy made on demand. The unit array always ends with one 0 unit.
// Positions and lengths count UTF-16 units; ranges reaching past the end are cut to the text.
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

class StringBuffer {
    Vector<U16> mBuffer;
    Vector<char> mBuffer8;
    bool mDirty8 = true;

    void setTerminated(const U16* units, U32 count);
    void insertUnits(U32 pos, const U16* units, U32 count);

public:
    StringBuffer();
    StringBuffer(const StringBuffer& other);
    explicit StringBuffer(const char* utf8);
    explicit StringBuffer(const U16* utf16);
    StringBuffer& operator=(const StringBuffer& other);

    void set(const StringBuffer* other);
    void set(const U16* utf16);
    void set(const char* utf8);

    void append(const StringBuffer& other);
    void append(const U16* utf16);
    void append(const char* utf8);

    void insert(U32 pos, const StringBuffer& other);
    void insert(U32 pos, const U16* utf16);
    void insert(U32 pos, const char* utf8);

    void cut(U32 start, U32 len);
    StringBuffer substring(U32 start, U32 len) const;
    // UTF-8 form of substring(start, len), from new[]; the caller deletes it with delete[].
    char* createSubstring8(U32 start, U32 len) const;

    U16 getChar(U32 i) const { return i < mBuffer.size() ? mBuffer[i] : 0; }
    const U16* getPtr() const { return mBuffer.address(); }
    U32 length() const { return mBuffer.size() - 1; }
    U32 getUTF8BufferSizeEstimate() const { return 3 * length() + 1; }

    // UTF-8 into buff of buffSize bytes (whole characters only, always terminated).
    void get(char* buff, U32 buffSize) const;
    // Units into buff; its last unit is always 0.
    void get(U16* buff, U32 buffSize) const;
    // The UTF-8 copy, converted again only after a change.
    const char* getPtr8();
};
