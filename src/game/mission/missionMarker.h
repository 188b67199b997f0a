// Invisible shapes that a mission places to mark spots for the scripts: plain markers, named
// team waypoints and spawn spheres. Ghosted to every client; in the scene only while a mission
// is edited.
//
// Updates, after ShapeBase's (F32 and S32 as 4 little-endian bytes through the byte writer):
//   MissionMarker: flag PositionMask [writeAffineTransform, scale x y z F32]
//   WayPoint:      that, flag UpdateNameMask [string <= 255], flag UpdateTeamMask [team S32],
//                  flag UpdateHiddenMask [hidden flag]
//   SpawnSphere:   that, flag UpdateSphereMask [radius, sphereWeight, indoorWeight, outdoorWeight F32]
#pragma once

#include "game/mission/sphere.h"
#include "game/shapes/shapeBase.h"

// Set while a mission is being edited; nothing in the game sets it.
extern bool gEditingMission;

class MissionMarkerData : public ShapeBaseData {
    typedef ShapeBaseData Parent;

public:
    DECLARE_CLASS_RECORD(MissionMarkerData)
    static void initPersistFields();
};

class MissionMarker : public ShapeBase {
    typedef ShapeBase Parent;

public:
    DECLARE_CLASS_RECORD(MissionMarker)
    static void initPersistFields();
    // The marker classes and the waypoint team type.
    static void registerClasses();

    enum MaskBits : U32 {
        PositionMask = 1u << 25,
        NextFreeMask = PositionMask << 1,
    };

    MissionMarker();

    bool onNewDataBlock(GameBaseData* dptr) override;
    bool onAdd() override;
    void onRemove() override;
    void onEditorEnable() override;
    void onEditorDisable() override;
    void inspectPostApply() override;
    void setTransform(const MatrixF& mat) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    bool isAddedToScene() const { return mAddedToScene; }

protected:
    SimObjectPtr<MissionMarkerData> mDataBlock;
    bool mAddedToScene = false;
};

class WayPoint;

// A waypoint's team number and the waypoint that owns it (server side only).
struct WayPointTeam {
    S32 mTeamId = 0;
    WayPoint* mWayPoint = nullptr;
};

extern S32 TypeWayPointTeam;

class WayPoint : public MissionMarker {
    typedef MissionMarker Parent;

public:
    DECLARE_CLASS_RECORD(WayPoint)
    static void initPersistFields();

    enum MaskBits : U32 {
        UpdateNameMask = Parent::NextFreeMask,
        UpdateTeamMask = UpdateNameMask << 1,
        UpdateHiddenMask = UpdateTeamMask << 1,
    };

    WayPoint();

    bool onAdd() override;
    void inspectPostApply() override;
    void setHidden(bool hidden) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    const char* getWayPointName() const { return mName; }
    S32 getTeam() const { return mTeam.mTeamId; }

private:
    const char* mName;
    WayPointTeam mTeam;
};

class SpawnSphere : public MissionMarker {
    typedef MissionMarker Parent;

public:
    DECLARE_CLASS_RECORD(SpawnSphere)
    static void initPersistFields();

    enum MaskBits : U32 {
        UpdateSphereMask = Parent::NextFreeMask,
    };

    bool onAdd() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    // The class-wide sphere mesh generator on the octahedron, made at start-up; no marker draws it.
    static Sphere* smSphere;

    F32 mRadius = 100.0f;
    F32 mSphereWeight = 100.0f;
    F32 mIndoorWeight = 100.0f;
    F32 mOutdoorWeight = 100.0f;
};
