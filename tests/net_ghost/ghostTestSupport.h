// Shared pieces of the ghosting tests: a ghost class with several independently dirtied fields,
// a connection that can start ghosting by hand, start-up of the object model and a console
// capture.
#pragma once

#include "net/netConnection.h"
#include "net/netObject.h"
#include "platform/platformNet.h"

#include <string>
#include <vector>

// Four 32-bit fields, one mask bit each; a first update carries all of them.
class TestGhost : public NetObject {
    typedef NetObject Parent;

public:
    DECLARE_CLASS_RECORD(TestGhost)
    static constexpr U32 FieldCount = 4;

    TestGhost() { mNetFlags |= Ghostable; }
    void setField(U32 field, U32 value) {
        fields[field] = value;
        setMaskBits(1u << field);
    }
    U32 packUpdate(NetConnection* connection, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* connection, BitStream* stream) override;
    std::string serialise() const;
    // Dirties itself and asks for its own deletion while being added, so that it stays alive
    // marked deleted (the failed registration leaves it to the caller).
    bool onAdd() override {
        if (failAdds > 0) {
            failAdds--;
            return false;
        }
        if (!Parent::onAdd())
            return false;
        if (isGhost())
            serverObjectSeenInAdd = getServerObject();
        if (dirtyAndDeleteInAdd) {
            setMaskBits(0x3);
            deleteObject();
        }
        return true;
    }
    bool dirtyAndDeleteInAdd = false;
    // Registrations that fail before one succeeds (all instances).
    static int failAdds;
    void makeGhostForTest(S32 index) {
        mNetFlags = IsGhost;
        mNetIndex = index;
    }

    U32 fields[FieldCount] = {};
    // Fields present in the last update read, and in the first (the creation).
    U32 lastReadBits = 0;
    U32 firstReadBits = 0;
    U32 readCount = 0;
    // Bits packUpdate leaves pending instead of writing.
    U32 holdBack = 0;
    static U32 sUnpackCount;
    // The server object a ghost knew while it was added (the local pair's).
    static inline NetObject* serverObjectSeenInAdd = nullptr;
};

// Ghost-always flavour of the same object.
class TestAlwaysGhost : public TestGhost {
    typedef TestGhost Parent;

public:
    DECLARE_CLASS_RECORD(TestAlwaysGhost)
    TestAlwaysGhost() { mNetFlags |= ScopeAlways; }
};

class FakeNetInterface;

class TestConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(TestConnection)
    bool canRemoteCreate() override { return true; }
    // Ghosting without the activation handshake: records in index order, scoping and ghost
    // sections on.
    void startGhostingByHand(U32 alwaysCount = 0) {
        resetGhostOrder(alwaysCount);
        setScoping(true);
        setGhosting(true);
    }
    // As if the record's creation had been written and acknowledged.
    void settleRecord(GhostInfo* info) {
        if (info->pendingMask) {
            info->pendingMask = 0;
            ghostPushToZero(info);
        }
        info->flags &= ~U32(GhostInfo::NotYetSent | GhostInfo::CreateInFlight);
    }
    void connectionError(const char* message) override { errors.push_back(message); }
    // Packets go out through a fake network interface when one is set; the next `dropCount`
    // packets are lost on the way.
    void sendPacket(BitStream* stream) override;
    // Ghosting's messages and ghost-always objects wait here until a test delivers them, in
    // order, as the event layer would.
    struct Posted {
        bool object;
        U32 a, b, c; // message, sequence, count; or object id, index
    };
    void postGhostingMessage(U32 message, U32 sequence, U32 count) override {
        if (realEvents)
            return Parent::postGhostingMessage(message, sequence, count);
        outbox.push_back({false, message, sequence, count});
    }
    void postGhostAlwaysObject(U32 objectId, U32 index) override {
        if (realEvents)
            return Parent::postGhostAlwaysObject(objectId, index);
        outbox.push_back({true, objectId, index, 0});
    }
    // Messages and objects travel as the connection's own events instead.
    bool realEvents = false;
    static void deliver(TestConnection* from, TestConnection* to);
    std::vector<Posted> outbox;
    std::vector<std::string> errors;
    FakeNetInterface* fakeInterface = nullptr;
    NetAddress peer{};
    U32 dropCount = 0;
};

// Registers the classes once, then the console; each test runs Sim::init/shutdown itself.
void ghostTestStartUp();

// Bits written field by field (value, width): the buffer and the bytes used.
struct BitStreamFields {
    U8* buffer;
    S32 bytes;
};
BitStreamFields packFields(U8* buffer, S32 size, const std::vector<std::pair<U32, U32>>& fields);
std::vector<std::string>& consoleLines();
