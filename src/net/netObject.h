// Base of every object that lives on the server and is mirrored on clients as a ghost: its
// dirty mask, net flags and ghost records, and the virtuals through which the ghosting code asks
// it for its priority, writes and reads its state and lets it choose what a client sees.
#pragma once

#include "math/mPoint.h"
#include "sim/simObject.h"
#include "sim/simObjectPtr.h"

class BitStream;
class NetConnection;
class NetObject;
struct GhostInfo;

// The camera a scoping pass works from; the connection's scope object fills it in.
struct CameraScopeQuery {
    NetObject* camera = nullptr;
    Point3F pos{0, 0, 0};
    Point3F orientation{0, 1, 0};
    F32 fov = 0.785375f;
    F32 sinFov = 0.7071f;
    F32 cosFov = 0.7071f;
    F32 visibleDistance = 1;
};

class NetObject : public SimObject {
    typedef SimObject Parent;
    friend class NetConnection;

public:
    DECLARE_CLASS_RECORD(NetObject)

    enum NetFlags : U32 {
        IsGhost = 0x2,
        ScopeAlways = 0x40,
        ScopeLocal = 0x80,
        Ghostable = 0x100,
    };

    NetObject();
    ~NetObject() override;

    bool onAdd() override;
    void onRemove() override;

    // Marks state dirty; the bits reach the ghost records at the next collapse.
    void setMaskBits(U32 bits);
    // Withdraws dirty bits from the object and from every ghost record of it.
    void clearMaskBits(U32 bits);
    // Spreads every dirty object's bits to its ghost records; once before each send pass.
    static void collapseDirtyList();

    void setScopeAlways();
    void clearScopeAlways();

    virtual F32 getUpdatePriority(CameraScopeQuery* focus, U32 updateMask, S32 updateSkips);
    // Writes the state the mask names; returns the bits that still need sending.
    virtual U32 packUpdate(NetConnection* connection, U32 mask, BitStream* stream);
    // Reads exactly what packUpdate wrote, in the same order.
    virtual void unpackUpdate(NetConnection* connection, BitStream* stream);
    virtual void onCameraScopeQuery(NetConnection* connection, CameraScopeQuery* query);

    bool isGhost() const { return (mNetFlags & IsGhost) != 0; }
    bool isClientObject() const { return (mNetFlags & IsGhost) != 0; }
    bool isServerObject() const { return (mNetFlags & IsGhost) == 0; }
    bool isScopeable() const { return (mNetFlags & Ghostable) && !(mNetFlags & ScopeAlways); }
    bool isScopeLocal() const { return (mNetFlags & ScopeLocal) != 0; }
    bool isScopeAlways() const { return (mNetFlags & ScopeAlways) != 0; }
    bool isGhostable() const { return (mNetFlags & Ghostable) != 0; }
    S32 getNetIndex() const { return mNetIndex; }
    U32 getNetFlags() const { return mNetFlags; }
    U32 getDirtyMask() const { return mDirtyMask; }
    bool isOnDirtyList() const { return mDirtyMask != 0; }
    GhostInfo* getFirstGhostInfo() const { return mFirstGhostInfo; }
    // On a ghost of a local connection: the server object it mirrors.
    NetObject* getServerObject() const { return mServerObject; }
    static NetObject* getDirtyList() { return mDirtyList; }
    // A new, unregistered object of the object class with that id in the class group, or null.
    static NetObject* createByClassId(U32 group, S32 classId);
    NetObject* getNextDirty() const { return mNextDirty; }

protected:
    U32 mDirtyMask = 0;
    NetObject* mPrevDirty = nullptr;
    NetObject* mNextDirty = nullptr;
    SimObjectPtr<NetObject> mServerObject;
    U32 mNetFlags = 0;
    S32 mNetIndex = -1;
    GhostInfo* mFirstGhostInfo = nullptr;

    static NetObject* mDirtyList;

private:
    void unlinkDirty();
    void joinGhostAlways();
    void detachAllGhosts();
};
