// The program's network interface: the handshake of its base, plus the server-query requests
// a hosting server answers.
#pragma once

#include "net/netConnection.h"
#include "net/netInterface.h"

class DemoNetInterface : public NetInterface {
public:
    // Query requests go to the replies, query replies to the querying side; other types are ignored.
    void handleInfoPacket(const NetAddress* address, U8 packetType, BitStream* stream) override;
};
