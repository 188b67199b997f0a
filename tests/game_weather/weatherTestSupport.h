// Shared set-up of the weather tests: the object model with the game and weather classes, a
// captured console, the weather hooks under the test's hand (a seeded platform generator, a
// recorder of the sounds played, the listener, the sky's wind, the submerge textures), the
// virtual clock, boxes that answer rays, and storm objects that can play the server or a ghost.
#pragma once

#include "core/bitStream.h"
#include "game/fx/lavaFX.h"
#include "game/fx/lightning.h"
#include "game/fx/precipitation.h"
#include "game/fx/weatherLightning.h"
#include "game/fx/weatherServices.h"
#include "game/player/player.h"
#include "math/mRandom.h"
#include "net/netConnection.h"
#include "scene/sceneObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A box in the world that answers rays, of the types it is given; a ghost when asked.
class Block : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(Block)
    bool onAdd() override;
    void onRemove() override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    void makeGhost() { mNetFlags |= IsGhost; }
};

// A player that is only a box: enough to stand under a storm as a target.
class TargetPlayer : public Player {
    typedef Player Parent;

public:
    DECLARE_CLASS_RECORD(TargetPlayer)
    bool onNewDataBlock(GameBaseData* dptr) override { return GameBase::onNewDataBlock(dptr); }
    bool onAdd() override;
    void onRemove() override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
};

// A storm whose strikes are recorded instead of posted, with a ghost index of its own.
class TestLightning : public Lightning {
    typedef Lightning Parent;

public:
    DECLARE_CLASS_RECORD(TestLightning)
    struct Posted {
        F32 fx, fy;
        SceneObject* target;
    };
    std::vector<Posted> posted;
    void setNetIndex(S32 index) { mNetIndex = index; }
    void makeGhost() { mNetFlags |= IsGhost; }
    U32 dirtyBits() const { return mDirtyMask; }

protected:
    void postStrike(F32 fx, F32 fy, SceneObject* target) override { posted.push_back({fx, fy, target}); }
};

class TestWeatherLightning : public WeatherLightning {
    typedef WeatherLightning Parent;

public:
    DECLARE_CLASS_RECORD(TestWeatherLightning)
    void setNetIndex(S32 index) { mNetIndex = index; }
    void makeGhost() { mNetFlags |= IsGhost; }
};

class TestPrecipitation : public Precipitation {
    typedef Precipitation Parent;

public:
    DECLARE_CLASS_RECORD(TestPrecipitation)
    void makeGhost() { mNetFlags |= IsGhost; }
    U32 dirtyBits() const { return mDirtyMask; }
};

// A client connection whose ghost table a test fills by hand.
class GhostTable : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(GhostTable)
    void put(S32 index, NetObject* ghost) {
        if (!isGhostingTo())
            setGhostTo(true);
        mLocalGhosts[index] = ghost;
    }
};

namespace weathertest {

struct Played {
    std::string profile;
    bool positioned;
    Point3F at;
};

extern std::vector<Played> played;
extern Point3F listener;
extern bool windOn;
extern Point3F wind;
extern TextureHandle submerge[2];
extern U32 virtualNow;
extern MRandomLCG platformRandom;

void startUp();
std::vector<std::string>& log();
std::vector<std::string> eval(const std::string& script);
bool logHas(const std::string& needle);

class WeatherTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Block* addBlock(const Box3F& box, U32 type, bool ghost);
    // A datablock as a client receives it: packed from the server's, unpacked into a fresh one
    // and registered.
    template <class T> T* clientCopy(T* server) {
        U8 buffer[2048] = {};
        BitStream out(buffer, sizeof(buffer));
        server->packData(&out);
        auto* copy = new T;
        BitStream in(buffer, sizeof(buffer));
        copy->unpackData(&in);
        EXPECT_EQ(in.getCurPos(), out.getCurPos());
        if (!copy->registerObject()) {
            delete copy;
            return nullptr;
        }
        return copy;
    }
};

} // namespace weathertest
