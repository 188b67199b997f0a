#include "net/demoNetInterface.h"

#include "core/bitStream.h"
#include "net/serverQuery.h"

void DemoNetInterface::handleInfoPacket(const NetAddress* address, U8 packetType, BitStream* stream) {
    U8 flags = 0;
    U32 key = 0;
    stream->read(&flags);
    stream->read(&key);
    if (stream->getError())
        return;
    switch (packetType) {
    case ServerQuery::GameMasterInfoRequest:
        ServerQuery::handleGameMasterInfoRequest(address, key, flags, doesAllowConnections());
        break;
    case ServerQuery::GamePingRequest:
        ServerQuery::handleGamePingRequest(address, key, flags, doesAllowConnections());
        break;
    case ServerQuery::GameInfoRequest:
        ServerQuery::handleGameInfoRequest(address, key, flags, doesAllowConnections());
        break;
    default:
        break;
    }
}
