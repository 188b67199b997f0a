// Shared set-up of the mission object tests: the object model with the game, path, marker and
// audio classes, the console with a captured log, the two path tables, and server/ghost copies
// of objects whose updates travel through a bit stream by hand.
#pragma once

#include "../net_ghost/ghostTestSupport.h"
#include "core/bitStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pathtest {

// Once per binary: classes, console, path managers.
void startUp();
std::vector<std::string>& log();
bool logHas(const std::string& needle);
// Runs script text; the console lines it printed.
std::vector<std::string> eval(const std::string& script);

// An object of class T made a ghost (a client object) or left a server object.
template <class T> class Side : public T {
public:
    explicit Side(bool ghost) {
        if (ghost)
            this->mNetFlags |= NetObject::IsGhost;
    }
};

class PathTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Two registered test connections, the server's in the client group.
    void makeConnections();
    // Packets both ways, 32 ms apart.
    void step(int packets = 4);
    // The object's update for `mask`, written with the server connection, read into `ghost` with
    // the client connection; the bits packUpdate left pending.
    U32 sendUpdate(NetObject* object, NetObject* ghost, U32 mask);
    // A datablock of `className` with the fields given as script assignments, preloaded as the
    // server does.
    SimObject* makeData(const char* className, const char* name, const std::string& fields = "");
    // Registers the object and adds it to the root group; false when the add fails.
    bool add(SimObject* object);

    TestConnection* server = nullptr;
    TestConnection* client = nullptr;
    U8 buffer[16384];
};

} // namespace pathtest
