// Shared pieces of the ghosting tests: a ghost class with several independently dirtied fields,
// a connection that can start ghosting by hand, start-up of the object model and a console
// capture.
#pragma once

#include "net/netConnection.h"
#include "net/netObject.h"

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
        if (!Parent::onAdd())
            return false;
        if (dirtyAndDeleteInAdd) {
            setMaskBits(0x3);
            deleteObject();
        }
        return true;
    }
    bool dirtyAndDeleteInAdd = false;
    void makeGhostForTest(S32 index) {
        mNetFlags = IsGhost;
        mNetIndex = index;
    }

    U32 fields[FieldCount] = {};
    // Bits packUpdate leaves pending instead of writing.
    U32 holdBack = 0;
    static U32 sUnpackCount;
};

// Ghost-always flavour of the same object.
class TestAlwaysGhost : public TestGhost {
    typedef TestGhost Parent;

public:
    DECLARE_CLASS_RECORD(TestAlwaysGhost)
    TestAlwaysGhost() { mNetFlags |= ScopeAlways; }
};

class TestConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(TestConnection)
    bool canRemoteCreate() override { return true; }
    // Ghosting without the activation handshake: records in index order, scoping and ghost
    // sections on.
    void startGhostingByHand() {
        resetGhostOrder(0);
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
    std::vector<std::string> errors;
};

// Registers the classes once, then the console; each test runs Sim::init/shutdown itself.
void ghostTestStartUp();
std::vector<std::string>& consoleLines();
