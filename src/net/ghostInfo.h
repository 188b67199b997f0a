// A server connection's record of one ghosted object, and the note of one ghost update written
// into a packet. Records live in the connection's ghost table (netGhost.cpp).
#pragma once

#include "platform/types.h"

class NetObject;
class NetConnection;
struct GhostInfo;

// One ghost written into one packet: the bits it carried and whether it created or deleted
// the ghost. Kept until the packet is acknowledged or lost.
struct GhostUpdateRef {
    U32 mask = 0;
    U32 stateFlags = 0;
    GhostInfo* ghost = nullptr;
    GhostUpdateRef* nextInPacket = nullptr; // next older reference of the same packet
    GhostUpdateRef* olderRef = nullptr;     // next older reference of the same ghost
};

// A pending mask with every bit set: a creation's full state, or a deletion to send.
constexpr U32 GhostAllBits = 0xFFFFFFFFu;
// A ghost section's bits besides its ghosts: the ghosting flag, the index width and the end flag.
constexpr U32 GhostSectionFixedBits = 6;
// The error every malformed ghost section or ghosting message records.
constexpr const char* GhostInvalidPacket = "Invalid packet.";

struct GhostInfo {
    enum Flags : U32 {
        InScope = 0x2,
        AlwaysInScope = 0x4,
        NotYetSent = 0x8,
        CreateInFlight = 0x10,
        KillPending = 0x20,
        KillInFlight = 0x40,
        GhostAlwaysPending = 0x80,
        ScopedToClient = 0x100,
    };

    NetObject* object = nullptr;
    U32 pendingMask = 0;
    U32 skippedPasses = 0;
    U32 flags = 0;
    F32 priority = 0;
    GhostUpdateRef* refChain = nullptr; // newest unsettled reference
    GhostInfo* nextForObject = nullptr;
    GhostInfo* prevForObject = nullptr;
    NetConnection* connection = nullptr;
    GhostInfo* nextInBucket = nullptr;
    U32 ghostIndex = 0;
    U32 orderPos = 0;
};
