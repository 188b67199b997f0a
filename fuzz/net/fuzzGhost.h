// A ghost with optional fields of several widths, for the network fuzz targets that ghost
// objects. Each target registers it itself.
#pragma once

#include "core/bitStream.h"
#include "net/netObject.h"

namespace {

class FuzzGhost : public NetObject {
    typedef NetObject Parent;

public:
    DECLARE_CLASS_RECORD(FuzzGhost)
    FuzzGhost() { mNetFlags |= Ghostable; }
    void unpackUpdate(NetConnection*, BitStream* stream) override {
        if (stream->readFlag())
            a = U32(stream->readInt(32));
        if (stream->readFlag())
            b = U32(stream->readInt(5));
        if (stream->readFlag())
            stream->readString(text);
    }
    U32 a = 0, b = 0;
    char text[256] = "";
};
IMPLEMENT_NET_CLASS_RECORD(FuzzGhost, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject, 0);

} // namespace
