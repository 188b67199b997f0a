// VehicleBlocker: an invisible box that keeps vehicles out of an area. Only vehicles collide with
// it; it is ghosted so that their prediction on clients collides with it too.
//
// packUpdate, after NetObject's, in every update:
//    F32 transform[16], scale xyz, dimensions xyz      (32 little-endian bits each)
#pragma once

#include "collision/convex.h"
#include "scene/sceneObject.h"

class VehicleBlocker : public SceneObject {
    typedef SceneObject Parent;

public:
    DECLARE_CLASS_RECORD(VehicleBlocker)
    static void initPersistFields();
    static void registerClasses();

    VehicleBlocker();
    ~VehicleBlocker() override;

    bool onAdd() override;
    void onRemove() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    void buildConvex(const Box3F& box, Convex* convex) override;

    // Half width in x, half depth in y, height in z; unset, the box is empty.
    Point3F mDimensions{0, 0, 0};

private:
    void setBoxFromDimensions();
    Convex mConvexList;
};
