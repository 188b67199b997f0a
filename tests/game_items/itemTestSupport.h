// Shared set-up of the item and projectile tests: the object model with the game classes, a
// captured console, the generated test shapes on the disc, box-shaped colliders of any type, a
// recorder of registered lights and environments, and a server/client pair that ghosts by hand.
#pragma once

#include "../net_ghost/ghostTestSupport.h"
#include "game/items/item.h"
#include "game/items/projectile.h"
#include "game/shapes/shapeBase.h"
#include "game/shapes/shapeBaseImageData.h"
#include "scene/lightInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A solid box in the world that collides like any placed object: rays, polygons and a box convex.
class Slab : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(Slab)
    Slab();
    bool onAdd() override;
    void onRemove() override;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    bool buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF& sphere) override;
    void buildConvex(const Box3F& box, Convex* convex) override;
    void makeGhost() { mNetFlags |= IsGhost; }
    Convex* convexList;
};

// A shape that collides as its object box (for vehicles, players and thrown-from shapes).
class BoxShape : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(BoxShape)
    bool onAdd() override;
    void onRemove() override;
    Point3F getVelocity() const override { return velocity; }
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) override;
    bool buildPolyList(AbstractPolyList* list, const Box3F& box, const SphereF& sphere) override;
    void buildConvex(const Box3F& box, Convex* convex) override;
    void makeGhost() { mNetFlags |= IsGhost; }
    Point3F velocity = Point3F(0, 0, 0);
};

// An item as a client holds it, for the client half of the motion and the light.
class ClientItem : public Item {
    typedef Item Parent;

public:
    DECLARE_CLASS_RECORD(ClientItem)
    ClientItem() { mNetFlags |= IsGhost; }
};

// A projectile as a client holds it, with its tick settable for the fade.
class ClientProjectile : public Projectile {
    typedef Projectile Parent;

public:
    DECLARE_CLASS_RECORD(ClientProjectile)
    ClientProjectile() { mNetFlags |= IsGhost; }
    void setTick(U32 tick) { mCurrTick = tick; }
    void setVelocity(const Point3F& v) override { mCurrVelocity = v; }
};

namespace itemtest {

// The objects the server scopes to its client.
class ListScope : public NetObject {
public:
    void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery*) override {
        for (const SimObjectPtr<NetObject>& object : objects)
            if (object)
                connection->objectInScope(object);
    }
    std::vector<SimObjectPtr<NetObject>> objects;
};

void startUp();
std::vector<std::string>& log();
std::vector<std::string> eval(const std::string& script);
bool logHas(const std::string& needle);
// The last line echoed by `echo(expr);`.
std::string one(const std::string& expr);

// An emitter that records what it is asked to do.
class TestEmitter : public ParticleEmitter {
public:
    explicit TestEmitter(ParticleEmitterData* data) : data(data) { onNewDataBlock(data); }
    void emitParticles(const Point3F&, bool, const Point3F&, const Point3F&, U32) override {}
    void deleteWhenEmpty() override {
        released = true;
        deleteObject();
    }
    ParticleEmitterData* data;
    bool released = false;
};

// Lights, the environment, emitters, explosions and splashes as the layers above would make
// them, recorded.
struct Services : ShapeBaseServices, ShapeImageServices, ProjectileServices {
    std::vector<LightInfo> lights;
    void registerGlobalLight(void*, LightInfo* light) override { lights.push_back(*light); }
    bool pointInWater(bool, const Point3F& p) override { return p.z < waterLevel; }

    ParticleEmitter* createEmitter(ParticleEmitterData* data) override {
        return failEmitters ? nullptr : new TestEmitter(data);
    }
    bool failEmitters = false;
    struct Emission {
        ParticleEmitter* emitter;
        Point3F from, to, axis, velocity;
        U32 ms;
    };
    std::vector<Emission> emissions;
    void emitSegment(ParticleEmitter* e, const Point3F& from, const Point3F& to, const Point3F& axis,
                     const Point3F& velocity, U32 ms) override {
        emissions.push_back({e, from, to, axis, velocity, ms});
    }
    struct Effect {
        SimObject* data;
        Point3F at, normal;
    };
    std::vector<Effect> explosions, splashes;
    Made explosionResult = Registered;
    Made createExplosion(ExplosionData* data, const Point3F& p, const Point3F& n) override {
        explosions.push_back({static_cast<SimObject*>(data), p, n});
        return explosionResult;
    }
    Made createSplash(GameBaseData* data, const MatrixF&, const Point3F& at) override {
        splashes.push_back({data, at, Point3F(0, 0, 1)});
        return Registered;
    }
    F32 nextRandom = 0.5f;
    F32 random() override { return nextRandom; }
    // Water below this height covers what is under it (off when NaN).
    F32 waterLevel = -1e9f;
    S32 liquidType = 0;
    void sampleEnvironment(ShapeBase* shape, Environment* env) override;
};

class ItemTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A slab of the given type bits spanning the box.
    Slab* addSlab(const Box3F& box, U32 type, bool ghost = false);
    BoxShape* addBoxShape(const Point3F& pos, U32 type, bool ghost = false);

    void makePair();
    void step(U32 ms = 32);
    NetObject* ghostOf(NetObject* object);
    // Makes the object one the server scopes to the client.
    void scopeIn(NetObject* object);

    Services services;
    TestConnection* server = nullptr;
    TestConnection* client = nullptr;
    ListScope* scope = nullptr;
};

} // namespace itemtest
