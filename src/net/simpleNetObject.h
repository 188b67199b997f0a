// A ghost-always object carrying one text, printed on every client when it changes; lets
// scripts try ghosting by hand.
#pragma once

#include "net/netObject.h"

class SimpleNetObject : public NetObject {
    typedef NetObject Parent;

public:
    DECLARE_CLASS_RECORD(SimpleNetObject)
    static constexpr U32 MessageSize = 256;
    enum { MessageMask = 1 << 0 };

    SimpleNetObject();
    // Longer texts are cut to the 255 characters the buffer and the wire hold.
    void setMessage(const char* text);
    const char* getMessage() const { return mMessage; }

    U32 packUpdate(NetConnection* connection, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* connection, BitStream* stream) override;

private:
    char mMessage[MessageSize];
};
