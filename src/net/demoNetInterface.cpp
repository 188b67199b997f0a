/*
 * Reads a flags byte and then a 32-bit key from a server-query packet and dispatches on the packet
 * type: request handlers are also told whether this interface allows connections, while response
 * handlers get the stream, positioned just past the key, to read the rest themselves.
 */
#include "net/demoNetInterface.h"

#include "core/bitStream.h"
#include "net/serverQuery.h"

void DemoNetInterface::handleInfoPacket(const NetAddress* address, U8 packetType, BitStream* stream) {
    U8 flags = 0;
    U32 key = 0;
    stream->read(&flags);
    stream->read(&key);
    // A packet too short for both fields is dropped here, before a handler can act on a half-read
    // key.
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
    case ServerQuery::MasterServerGameTypesResponse:
        ServerQuery::handleMasterServerGameTypesResponse(address, stream, key, flags);
        break;
    case ServerQuery::MasterServerListResponse:
        ServerQuery::handleMasterServerListResponse(address, stream, key, flags);
        break;
    case ServerQuery::GamePingResponse:
        ServerQuery::handleGamePingResponse(address, stream, key, flags);
        break;
    case ServerQuery::GameInfoResponse:
        ServerQuery::handleGameInfoResponse(address, stream, key, flags);
        break;
    default:
        break;
    }
}
