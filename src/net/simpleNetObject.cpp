#include "net/simpleNetObject.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"

#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(SimpleNetObject, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject,
                           0);

SimpleNetObject::SimpleNetObject() {
    mNetFlags |= ScopeAlways | Ghostable;
    std::snprintf(mMessage, sizeof(mMessage), "%s", "Hello World!");
}

void SimpleNetObject::setMessage(const char* text) {
    setMaskBits(MessageMask);
    std::snprintf(mMessage, sizeof(mMessage), "%s", text ? text : "");
}

U32 SimpleNetObject::packUpdate(NetConnection*, U32, BitStream* stream) {
    stream->writeString(mMessage);
    return 0;
}

void SimpleNetObject::unpackUpdate(NetConnection*, BitStream* stream) {
    stream->readString(mMessage);
    mMessage[MessageSize - 1] = 0;
    Con::printf("Got message: %s", mMessage);
}

ConsoleMethod(SimpleNetObject, setMessage, void, 3, 3, "(string message)") {
    object->setMessage(argv[2]);
}
