// Network events: small objects one end of a connection posts and the other end recreates and
// runs. Three guarantees: GuaranteedOrdered (exactly once, in posting order), Guaranteed (exactly
// once, any order) and Unguaranteed (at most once, never resent).
//
// Event section of a data packet, after the rate fields:
//
//   unordered part   { 1, class id, pack() }*  0
//   ordered part     { 1, flag "number = previous + 1" [else 7-bit number], class id, pack() }*  0
//
// Class ids use the class registry's width for events in the connection's class group. At most
// 126 ordered events are outstanding, so the 7-bit numbers stay unambiguous.
#pragma once

#include "sim/consoleObject.h"

class BitStream;
class NetConnection;

class NetEvent : public ConsoleObject {
    typedef ConsoleObject Parent;

public:
    enum GuaranteeType { GuaranteedOrdered = 0, Guaranteed = 1, Unguaranteed = 2 };
    // The class record's event direction: who may send the event.
    enum Direction { DirAny = 0, DirServerToClient = 1, DirClientToServer = 2 };

    ~NetEvent() override = default;

    void incRef() { mRefCount++; }
    // Destroys the event when the last reference goes.
    void decRef() {
        if (--mRefCount <= 0)
            delete this;
    }

    // Demo start blocks use write; packets use pack.
    virtual void write(NetConnection* connection, BitStream* stream) = 0;
    virtual void pack(NetConnection* connection, BitStream* stream) = 0;
    virtual void unpack(NetConnection* connection, BitStream* stream) = 0;
    virtual void process(NetConnection* connection) = 0;
    virtual void notifySent(NetConnection*) {}
    virtual void notifyDelivered(NetConnection*, bool) {}

    S32 mRefCount = 0;
    GuaranteeType mGuaranteeType = GuaranteedOrdered;
    U32 mSourceId = 0;
};

// A note of one event in a queue or a packet: the event and its ordered number (-1 outside the
// ordered stream).
struct NetEventNote {
    NetEvent* mEvent;
    S32 mSeqCount;
    NetEventNote* mNextEvent;
};

// The connection's control messages: ghosting phases, file download, game messages.
class ConnectionMessageEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(ConnectionMessageEvent)
    ConnectionMessageEvent(U32 message = 0, U32 sequence = 0, U32 ghostCount = 0)
        : mSequence(sequence), mMessage(message), mGhostCount(ghostCount) {}

    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void pack(NetConnection* connection, BitStream* stream) override;
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;

    U32 mSequence;
    U32 mMessage;
    U32 mGhostCount;
};

// Declares an event class's record: game class group, event type, the given direction.
#define IMPLEMENT_CO_NETEVENT(T, direction)                                                                            \
    IMPLEMENT_NET_CLASS_RECORD(T, 1u << AbstractClassRep::NetClassGroupGame, AbstractClassRep::NetTypeEvent, direction)

// Registers the event classes of the network layer with the class registry.
void registerNetEventClasses();
