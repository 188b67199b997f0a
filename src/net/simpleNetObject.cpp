/*
 * Sends text over a connection in two ways, by a ghosted object that holds a message and by an
 * event that delivers one. setMessage marks the object as changed; packUpdate then writes the text
 * on the sending side, and unpackUpdate stores and prints it on the receiving side. The script
 * function msg posts a SimpleMessageEvent, which travels through pack and unpack and is printed by
 * process.
 */
#include "net/simpleNetObject.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/unicode.h"
#include "net/netConnection.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"
#include "sim/sim.h"

#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(SimpleNetObject, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeObject,
                           0);

SimpleNetObject::SimpleNetObject() {
    mNetFlags |= ScopeAlways | Ghostable;
    std::snprintf(mMessage, sizeof(mMessage), "%s", "Hello World!");
}

void SimpleNetObject::setMessage(const char* text) {
    setMaskBits(MessageMask);
    utf8CopyCut(mMessage, sizeof(mMessage), text ? text : "");
}

// The mask is ignored because there is just one field, sent whole each time. Returning 0 reports
// that no change is left for a later update.
U32 SimpleNetObject::packUpdate(NetConnection*, U32, BitStream* stream) {
    stream->writeString(mMessage);
    return 0;
}

void SimpleNetObject::unpackUpdate(NetConnection*, BitStream* stream) {
    stream->readString(mMessage);
    // Keeps the buffer terminated before it is printed, whatever arrived.
    mMessage[MessageSize - 1] = 0;
    Con::printf("Got message: %s", mMessage);
}

ConsoleMethod(SimpleNetObject, setMessage, void, 3, 3, "(string message)") {
    object->setMessage(argv[2]);
}

// One text, printed by the receiving end; scripts send it with msg.
class SimpleMessageEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(SimpleMessageEvent)
    explicit SimpleMessageEvent(const char* text = nullptr) {
        // Without a text the event stays empty until unpack fills it. A given text is copied, and
        // the event owns the copy.
        if (text)
            mText = dStrdup(text);
    }
    ~SimpleMessageEvent() override { dFree(mText); }
    void pack(NetConnection*, BitStream* stream) override { stream->writeString(mText ? mText : ""); }
    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void unpack(NetConnection*, BitStream* stream) override {
        char buffer[256];
        stream->readString(buffer);
        dFree(mText);
        mText = dStrdup(buffer);
    }
    void process(NetConnection* connection) override {
        Con::printf("RMSG %d  %s", connection->getId(), mText ? mText : "");
    }

private:
    char* mText = nullptr;
};

IMPLEMENT_CO_NETEVENT(SimpleMessageEvent, NetEvent::DirAny);

void registerSimpleMessageEventClasses() {
    AbstractClassRep::registerClassRep(&SimpleMessageEvent::dynClassRep);
}

ConsoleFunction(msg, void, 3, 3, "(NetConnection connection, string message)") {
    // A name that leads to no object, or to one that is not a NetConnection, gives null, and the
    // message is dropped silently.
    if (NetConnection* connection = dynamic_cast<NetConnection*>(Sim::findObject(argv[1])))
        connection->postNetEvent(new SimpleMessageEvent(argv[2]));
}
