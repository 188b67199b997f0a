// Shared set-up of the shape object tests: the object model with the game classes, the console
// with a captured log, the generated test shapes on the disc, and a server/client connection pair
// that ghosts shapes by hand.
#pragma once

#include "../net_ghost/ghostTestSupport.h"
#include "game/shapes/shapeBase.h"
#include "math/mSphere.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A shape as a client holds it: a ghost, so the client half of its image slots runs.
class GhostShape : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(GhostShape)
    GhostShape() { mNetFlags |= IsGhost; }
};

// A shape whose eye is fixed, for the corrected aim.
class AimShape : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(AimShape)
    MatrixF eye = MatrixF(true);
    void getEyeTransform(MatrixF* mat) override { *mat = eye; }
};

// A game object whose only collision polygon is a tiny triangle at one point.
class Probe : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(Probe)
    Point3F at = Point3F(0, 0, 0);
    bool buildPolyList(AbstractPolyList* list, const Box3F&, const SphereF&) override;
};

namespace shapetest {

// Once per binary: classes, console, resource manager over tests/data/game.
void startUp();
// The console lines since the last clear.
std::vector<std::string>& log();
// Runs script text and returns what it echoed, one line per echo.
std::vector<std::string> eval(const std::string& script);
bool logHas(const std::string& needle);

class ShapeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A datablock of the class with the fields given as script assignments, preloaded as the
    // server does; null (and the message in `preloadError`) when preloading fails.
    ShapeBaseData* makeData(const char* name, const std::string& fields, bool server = true);
    // A server shape with that datablock, added.
    ShapeBase* makeShape(ShapeBaseData* data);

    // A server connection ghosting to a client connection, paired directly (loss given) or over
    // the fake network.
    void makePair(F32 loss = 0, bool overFakeNetwork = false, U32 seed = 1);
    // One packet each way.
    void step(U32 ms = 32);
    // Sends the server's datablocks to the client's side: a copy unpacked and preloaded as a client.
    void sendDataBlocks();
    ShapeBase* ghostOf(NetObject* object);

    char preloadError[256] = {};
    TestConnection* server = nullptr;
    TestConnection* client = nullptr;
    NetObject* scope = nullptr;
};

} // namespace shapetest
