// Shared set-up of the player tests: the object model with the game classes and the player, the
// console with a captured log, the generated figure on the disc, generated ground made of boxes
// (flat, sloped, stepped, walls) that ghost to the client, a recording double of the services
// the player asks of the layers above it, and a local server/client pair on an injected clock.
#pragma once

#include "game/connection/gameConnection.h"
#include "game/player/player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A box of ground: its object box, turned and placed by its transform, of the type it is given.
// It ghosts to every client with its box, transform and type.
class Slab : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(Slab)
    Slab();
    bool onAdd() override;
    void onRemove() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void buildConvex(const Box3F& box, Convex* convex) override;
    bool buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF& sphere) override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;

    U32 type = StaticObjectType | InteriorObjectType;
    U32 material = 0;

private:
    Convex mConvexList;
};

// A player whose step-up can be tried on its own.
class StepProbe : public Player {
    typedef Player Parent;

public:
    DECLARE_CLASS_RECORD(StepProbe)
    bool climb(Point3F* pos, F32* maxStep, F32 time) {
        updateWorkingCollisionSet();
        return step(pos, maxStep, time);
    }
};

// A player as a client holds it, whose footsteps and water coverage a test can set off.
class GhostPlayer : public Player {
    typedef Player Parent;

public:
    DECLARE_CLASS_RECORD(GhostPlayer)
    GhostPlayer() { mNetFlags |= IsGhost; }
    void step(bool left) { footstep(left); }
    void setCoverage(F32 coverage) { mWaterCoverage = coverage; }
    void setImpactPending() { mImpactSound = 1; }
    void setLastPosition(const Point3F& p) { mLastPos = p; }
};

// Ground that only a client sees.
class GhostSlab : public Slab {
    typedef Slab Parent;

public:
    DECLARE_CLASS_RECORD(GhostSlab)
    GhostSlab() { mNetFlags |= IsGhost; }
};

// An emitter that writes down what it is asked to emit.
class RecordingEmitter : public ParticleEmitter {
    typedef ParticleEmitter Parent;

public:
    DECLARE_CLASS_RECORD(RecordingEmitter)
    void emitParticles(const Point3F& point, bool useLastPosition, const Point3F& axis, const Point3F& velocity,
                       U32 ms) override;
    void deleteWhenEmpty() override { deleteObject(); }
    std::vector<U32> spans;
};

// A client player whose slot 0 holds a drawn image shape with its muzzle `reach` ahead of the
// mount along y.
class RenderPlayer : public Player {
    typedef Player Parent;

public:
    DECLARE_CLASS_RECORD(RenderPlayer)
    RenderPlayer() { mNetFlags |= IsGhost; }
    bool getImageRenderInfo(U32 slot, ImageRenderInfo* info) override {
        if (slot != 0 || !image)
            return false;
        info->instance = image;
        info->cloakable = true;
        getRenderMountTransform(0, &info->imageTransform);
        info->mountTransform = info->imageTransform;
        info->muzzleTransform = info->imageTransform;
        info->muzzleTransform.setPosition(info->imageTransform.getPosition() + Point3F(0, reach, 0));
        return true;
    }
    void setCloak(F32 level, const TextureHandle& texture) {
        mCloakLevel = level;
        mCloakTexture = texture;
    }
    // The fraction the frame's wall test would find (negative: the player's own test decides).
    void setBackFraction(F32 f) { forcedBack = f; }
    void calcClassRenderData() override {
        Parent::calcClassRenderData();
        if (forcedBack >= 0)
            mWeaponBackFraction = forcedBack;
    }
    F32 forcedBack = -1;
    TSShapeInstance* image = nullptr;
    F32 reach = 1.0f;
};

// Records what the player asks of the layers above it.
class RecordingServices : public PlayerServices {
public:
    struct Sound {
        std::string name;
        bool stopped = false;
    };
    std::vector<std::string> sounds;
    std::vector<U32> stopped;
    U32 nextHandle = 1;
    S32 terrainIndex = -1;
    S32 terrainFirst = -1;
    std::vector<std::string> events;
    SceneObject* waterObject = nullptr;
    F32 waterTop = 0;

    U32 playSound(const AudioProfile* profile, const MatrixF& transform) override;
    void stopSound(U32 handle) override { stopped.push_back(handle); }
    void moveSound(U32, const MatrixF&) override {}
    S32 terrainMaterialIndex(SceneObject*, const Point3F&) override { return terrainIndex; }
    S32 terrainFirstMaterialIndex(SceneObject*) override { return terrainFirst; }
    bool isWater(SceneObject* object) override { return object && object == waterObject; }
    bool isPointSubmerged(SceneObject* water, const Point3F& p) override {
        return water == waterObject && p.z < waterTop;
    }
    bool createSplash(GameBaseData*, const MatrixF&, const Point3F& position) override;
    ParticleEmitter* createEmitter(ParticleEmitterData*, const ColorF*) override;
    void emitBurst(ParticleEmitter*, const Point3F&, const Point3F&, F32, const Point3F&, U32 count) override {
        events.push_back("puff " + std::to_string(count));
    }
    std::vector<RecordingEmitter*> emitters;
    void addCameraShake(F32 duration, const Point3F& freq, const Point3F& amp, F32 falloff) override;
    // As the program answers it: an item's thrower while its timeout runs.
    SceneObject* itemTimeoutObject(ShapeBase* shape) override;
    void clearCameraEffects() override { events.push_back("clear camera"); }
};

namespace playertest {

void startUp();
std::vector<std::string>& log();
bool logHas(const std::string& needle);
std::vector<std::string> eval(const std::string& script);

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A player datablock on the figure (or another shape) with extra script fields, preloaded as
    // the server does.
    PlayerData* makeData(const char* name, const std::string& fields = "", const char* shape = "player/figure.dts");
    // A server player of that datablock, added, at `pos`.
    Player* makePlayer(PlayerData* data, const Point3F& pos = Point3F(0, 0, 0));
    // A client's player of that datablock, added, at `pos`.
    GhostPlayer* makeGhost(PlayerData* data, const Point3F& pos);
    // A box of ground from min to max, turned about x by `pitch` radians around its centre.
    Slab* makeSlab(const Point3F& min, const Point3F& max, F32 pitch = 0,
                   U32 type = StaticObjectType | InteriorObjectType, bool clientOnly = false);
    // Runs the player's tick `n` times with `move` (null: no move).
    void tick(Player* player, const Move* move, U32 n = 1);

    // A local pair on the injected clock; the client's control object is `control` when given.
    void connect();
    void exchange(int steps, U32 ms = 32);
    Player* ghostOf(Player* player);

    RecordingServices services;
    GameConnection* mClient = nullptr;
    GameConnection* mServer = nullptr;
};

} // namespace playertest
