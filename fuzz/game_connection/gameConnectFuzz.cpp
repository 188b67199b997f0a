// Connect requests and acceptances from a peer: the first byte picks which end reads the rest
// (even: the server reads a request, odd: the client reads an acceptance). A bad one is refused
// with a reason; nothing is read outside the bytes given.
#include "gameConnFuzzSupport.h"

#include <cstddef>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    if (size < 1)
        return 0;
    gameconnfuzz::startUp();
    Sim::init();
    Con::setVariable("Pref::Server::Password", data[0] & 2 ? "rook" : "");
    std::vector<U8> bytes(data + 1, data + size);
    GameConnection* connection = new GameConnection;
    connection->registerObject();
    SimObjectPtr<GameConnection> watch(connection);
    BitStream stream(bytes.data(), S32(bytes.size()));
    const char* error = nullptr;
    if (data[0] & 1)
        connection->readConnectAccept(&stream, &error);
    else
        connection->readConnectRequest(&stream, &error);
    if (watch)
        connection->deleteObject();
    gameconnfuzz::tearDown();
    return 0;
}
