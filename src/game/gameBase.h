// src/game holds the game's base: game objects and datablocks (here), process lists, frame steps
// and the move manager, which every kind of object uses. Each kind has its folder beside it:
// connection/, shapes/, player/, vehicles/, ai/, items/, mission/, tools/, view/ and fx/ (effects).
// All of them build into the one game library.
//
// Game objects and their datablocks. A `GameBase` is a scene object that ticks on a process list,
// may be driven by a client connection's moves and owns a `GameBaseData` holding what its
// instances share. Datablocks are created on the server, sent to each client ahead of the
// objects and named on the wire by id.
//
// Update bits (a ghost's first update has every bit set; subclasses number theirs from
// NextFreeMask, bit 1 belongs to the shape object):
//   bit 0 InitialUpdateMask  flag, then scale x, y, z as 32-bit little-endian floats
//   bit 2 DataBlockMask      flag (mask set and a datablock present), then id - 3 in 10 bits
//   bit 3 ExtendedInfoMask   nothing here; subclasses send their editable data under it
//   bit 4 ControlMask        nothing here; subclasses use it
#pragma once

#include "game/processList.h"
#include "scene/objectTypes.h"
#include "scene/sceneObject.h"
#include "sim/simDataBlock.h"
#include "sim/simObjectPtr.h"

class BitStream;
class GameConnection;
struct Move;

extern S32 TypeGameBaseDataPtr;

// Datablock ids on the wire: id - Sim::DataBlockObjectIdFirst in this many bits (ids 3 to 1026),
// written and read by these two.
constexpr U32 DataBlockObjectIdBitSize = 10;
void writeDataBlockId(BitStream* stream, U32 id);
U32 readDataBlockId(BitStream* stream);

// A game connection held by an object that does not own it: reads null once the connection is
// deleted.
class GameConnectionRef {
public:
    GameConnectionRef() = default;
    GameConnectionRef(const GameConnectionRef&) = delete;
    GameConnectionRef& operator=(const GameConnectionRef&) = delete;
    GameConnectionRef& operator=(GameConnection* con);
    GameConnection* get() const { return mRef.getObject() ? mConnection : nullptr; }
    operator GameConnection*() const { return get(); }

private:
    SimObjectRef mRef;
    GameConnection* mConnection = nullptr;
};

class GameBaseData : public SimDataBlock {
    typedef SimDataBlock Parent;

public:
    DECLARE_CLASS_RECORD(GameBaseData)
    static void initPersistFields();

    // True when the datablock came from the network, false after a local preload.
    bool packed = false;
    const char* category;
    const char* className;

    GameBaseData();

    // Links the datablock's name (and className, when set) into the script namespaces.
    bool onAdd() override;
    bool preload(bool server, char* errorBuffer) override;
    void unpackData(BitStream* stream) override;
};

class GameBase : public SceneObject {
    typedef SceneObject Parent;
    friend class ProcessList;

public:
    DECLARE_CLASS_RECORD(GameBase)
    static void initPersistFields();
    // Registers GameBaseData, GameBase and TypeGameBaseDataPtr, with the script methods.
    static void registerClasses();

    enum GameBaseMasks : U32 {
        InitialUpdateMask = 1u << 0,
        DataBlockMask = 1u << 2,
        ExtendedInfoMask = 1u << 3,
        ControlMask = 1u << 4,
        NextFreeMask = ControlMask << 1,
    };

    // Draws every game object's boxes (objects without a shape always show theirs).
    static bool gShowBoundingBox;

    GameBase();
    ~GameBase() override;

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;

    // ---- datablock ----
    // Stores it; a server object marks DataBlockMask. False for null. Subclasses call this first.
    virtual bool onNewDataBlock(GameBaseData* dptr);
    // Before add (or on a server object not yet added) only stores; otherwise runs
    // onNewDataBlock when the datablock changes. True for the same datablock.
    bool setDataBlock(GameBaseData* dptr);
    static bool setDataBlockField(void* obj, const char* data);
    GameBaseData* getDataBlock() const { return mDataBlock; }

    // ---- ticking ----
    virtual void processTick(const Move* move);
    virtual void interpolateTick(F32 delta);
    virtual void advanceTime(F32 dt);
    virtual void preprocessMove(Move* move);

    // ---- control-object state on the game connection ----
    virtual void writePacketData(GameConnection* conn, BitStream* stream);
    virtual void readPacketData(GameConnection* conn, BitStream* stream);
    virtual U32 getPacketDataChecksum(GameConnection* conn);
    virtual void setControllingClient(GameConnection* client);
    GameConnection* getControllingClient() const { return mControllingClient; }

    // ---- process order ----
    // Processes this object after `obj`; a pair waiting for each other is broken.
    void processAfter(GameBase* obj);
    // Drops the after-object; the order stays until the next reordering.
    void clearProcessAfter();
    GameBase* getProcessAfter() const { return mAfterObject; }
    void setProcessTick(bool on) { mProcessTick = on; }
    bool isProcessTick() const { return mProcessTick; }
    F32 getLastDelta() const { return mLastDelta; }
    U32 getProcessTag() const { return mProcessTag; }
    bool isProcessLinked() const { return mProcessLink.isLinked(); }

    // ---- datablock script callbacks (server only; subclasses call them) ----
    void scriptOnAdd();
    void scriptOnNewDataBlock();
    void scriptOnRemove();

    // ---- replication ----
    F32 getUpdatePriority(CameraScopeQuery* focus, U32 updateMask, S32 updateSkips) override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;

    const char* getNameTag() const { return mNameTag; }

protected:
    // Deletion-safe: reads null once the datablock is deleted.
    SimObjectPtr<GameBaseData> mDataBlock;
    const char* mNameTag;
    U32 mProcessTag = 0;
    ProcessLink mProcessLink;
    SimObjectPtr<GameBase> mAfterObject;
    GameConnectionRef mControllingClient;
    bool mProcessTick = true;
    F32 mLastDelta = 0;
};
