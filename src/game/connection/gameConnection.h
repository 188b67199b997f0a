// src/game/connection: the game connection (here) with its events, moves and packets. It drives
// game objects from ../ (moves) and controls a shape object from ../shapes; the computer-driven
// connection is in ../ai.
//
// The connection between the game's client half and its server half. On top of NetConnection it
// defines what a connect request and acceptance carry, turns connection events into script
// callbacks, knows which object the client controls and views from, keeps the client's camera
// settings, carries the move stream and the game part of every packet, streams datablocks and
// sounds, and adds its own data to demos.
//
// Connect request, after the base request data (U32 = 4-byte little-endian, string = bit-stream
// string of at most 255 characters):
//
//   string  game string            must equal GameProtocol::GameString
//   U32     current version        12
//   U32     lowest version accepted 12
//   string  join password          empty when none
//   U32     argument count         at most 16
//   string  argument               repeated count times
//
// Connect acceptance, after the base data: U32 protocol version of the accepting end.
//
// Game part of a data packet (before the events and ghosts):
//
//   client -> server                      server -> client
//   flag    blend is 0                    32     move acknowledgement
//   U32     control checksum              flag   screen effects [flag, 7-bit flash][flag, 7-bit white-out/1.5]
//   moves   first index 32, count 5,      flag   control object has a ghost
//           count moves                     flag   state differs: 12-bit ghost index, packet data
//   flag    first person [1 bit]                   else: x, y, z as F32 (compression point)
//   flag    fov [8 bits, 1..179]          flag   camera object: 12-bit ghost index, packet data
//                                         flag   first person [1 bit]
//                                         flag   fov [8 bits, 1..179]
#pragma once

#include "game/moveManager.h"
#include "math/mMatrix.h"
#include "net/gameProtocol.h"
#include "net/netConnection.h"
#include "sim/simObjectPtr.h"

#include <string>
#include <vector>

class AudioProfile;
class ShapeBase;
class SimDataBlock;

class GameConnection : public NetConnection {
    typedef NetConnection Parent;

public:
    DECLARE_CLASS_RECORD(GameConnection)
    static void consoleInit();

    static constexpr U32 CurrentProtocolVersion = GameProtocol::CurrentProtocolVersion;
    static constexpr U32 MinRequiredProtocolVersion = GameProtocol::MinRequiredProtocolVersion;
    static constexpr U32 MaxConnectArgs = 16;
    static constexpr U32 DataBlockQueueCount = 16;
    static constexpr U32 MaxChaseQueueSize = 256;

    // Game connection messages, after ghosting's and the file download's.
    enum GameConnectionMessage : U32 { DataBlocksSent = 6, DataBlocksLoaded = 7 };

    // Move limits: the client collects no move while more than MaxMoveQueueSize are queued; a
    // packet carries at most MaxMoveCount; a move is resent in at most MaxMoveSends packets
    // unless it is the newest; the server's credit is at most MaxMoveCount.
    static constexpr U32 MaxMoveQueueSize = 45;
    static constexpr U32 MaxMoveCount = 30;
    static constexpr U32 MaxMoveSends = 4;
    static constexpr U32 MoveCountBits = 5;

    // An opaque authentication record; only its owner reads it.
    struct AuthInfo {
        U8 kind = 0;
        U8 data[32] = {};
    };

    struct GamePacketNotify : public NetConnection::PacketNotify {
        S32 cameraFov = 0;
    };

    static S32 mLagThresholdMS;

    GameConnection();
    ~GameConnection() override;

    void onRemove() override;

    // ---- Connection payloads and callbacks ----
    bool canRemoteCreate() override { return true; }
    void writeConnectRequest(BitStream* stream) override;
    bool readConnectRequest(BitStream* stream, const char** errorString) override;
    void writeConnectAccept(BitStream* stream) override;
    bool readConnectAccept(BitStream* stream, const char** errorString) override;
    void onConnectionEstablished(bool isInitiator) override;
    void onTimedOut() override;
    void onConnectTimedOut() override;
    void onDisconnect(const char* reason) override;
    void onConnectionRejected(const char* reason) override;
    void handleStartupError(const char* errorString) override;
    void connectionError(const char* errorString) override;
    void doneScopingScene() override {}

    void setConnectArgs(U32 argc, const char** argv);
    U32 getConnectArgCount() const { return mConnectArgCount; }
    const char* getConnectArg(U32 index) const { return index < mConnectArgCount ? mConnectArgs[index].c_str() : ""; }
    void setJoinPassword(const char* password);
    void setDisconnectReason(const char* reason);
    const char* getDisconnectReason() const { return mDisconnectReason; }
    void setAuthInfo(const AuthInfo* info);
    const AuthInfo* getAuthInfo() const { return mAuthInfo; }
    bool isAIControlled() const { return mAIControlled; }
    U32 getProtocolVersion() const { return mProtocolVersion; }

    // ---- Control and camera objects ----
    void setControlObject(ShapeBase* object);
    ShapeBase* getControlObject() const;
    void setCameraObject(ShapeBase* object);
    // The view object: the camera object when set and not first person (or when there is no
    // control object), else the control object.
    ShapeBase* getCameraObject() const;
    // The end of the control chain from the view object.
    ShapeBase* getControlChainEnd() const;
    bool getControlCameraTransform(F32 dt, MatrixF* mat);
    bool getControlCameraFov(F32* fov);
    bool isValidControlCameraFov(F32 fov);
    bool setControlCameraFov(F32 fov);
    bool getControlCameraVelocity(Point3F* velocity);
    void setFirstPerson(bool firstPerson);
    bool isFirstPerson() const { return mThirdPersonBlend == 0; }
    bool getFirstPersonSetting() const { return mFirstPerson; }
    F32 getCameraFovSetting() const { return mCameraFov; }
    bool isCameraFovChanged() const { return mCameraFovChanged; }
    F32 getThirdPersonBlend() const { return mThirdPersonBlend; }
    void setBlackOut(bool toBlack, S32 ms);
    F32 getBlackOut();
    F32 getDamageFlash() const { return mDamageFlash; }
    F32 getWhiteOut() const { return mWhiteOut; }

    // Chase camera: the view trails the eye by up to `size` frames. False when nothing changed
    // or the queue is off; sizes above MaxChaseQueueSize are refused, negative ones act as 0.
    static bool setChaseQueueSize(S32 size);
    static U32 getChaseQueueSize() { return sChaseQueueSize; }

    // ---- Moves ----
    virtual void getMoveList(Move** moves, U32* count);
    virtual void clearMoves(U32 count);
    virtual bool areMovesPending();
    bool getNextMove(Move& move);
    void collectMove(U32 time);
    void pushMove(const Move& move);
    bool isBacklogged();
    void incMoveCredit(U32 ticks);
    void moveWritePacket(BitStream* stream);
    void moveReadPacket(BitStream* stream);
    const std::vector<Move>& getMoves() const { return mMoveList; }
    U32 getMoveCredit() const { return mMoveCredit; }
    U32 getLastMoveAck() const { return mLastMoveAck; }
    U32 getNextLocalMove() const { return mNextLocalMove; }
    U32 getFirstMoveIndex() const { return mFirstMoveIndex; }

    // ---- Datablocks, sounds, mission CRC ----
    void transmitDataBlocks(S32 sequence);
    void preloadDataBlock(SimDataBlock* block);
    void preloadNextDataBlock(bool hadNewFiles);
    void fileDownloadSegmentComplete() override;
    void handleConnectionMessage(U32 message, U32 sequence, U32 ghostCount) override;
    void play2D(AudioProfile* profile);
    void play3D(AudioProfile* profile, const MatrixF* transform);
    void setMissionCRC(U32 crc) { mMissionCRC = crc; }
    U32 getMissionCRC() const { return mMissionCRC; }
    U32 getDataBlockSequence() const { return mDataBlockSequence; }
    void setDataBlockSequence(U32 sequence) { mDataBlockSequence = sequence; }
    S32 getDataBlockModifiedKey() const { return mDataBlockModifiedKey; }
    void setDataBlockModifiedKey(S32 key) { mDataBlockModifiedKey = key; }
    S32 getMaxDataBlockModifiedKey() const { return mMaxDataBlockModifiedKey; }
    void setMaxDataBlockModifiedKey(S32 key) { mMaxDataBlockModifiedKey = key; }
    U32 getPreloadQueueLength() const { return U32(mDataBlockPreloadQueue.size()); }

    // ---- Packets and demo blocks ----
    PacketNotify* allocNotify() override { return new GamePacketNotify; }
    void readPacket(BitStream* stream) override;
    void writePacket(BitStream* stream, PacketNotify* notify) override;
    void packetReceived(PacketNotify* notify) override;
    void packetDropped(PacketNotify* notify) override;
    void detectLag();
    bool isShowingLag() const { return mShowingLag; }
    void writeDemoStartBlock(ResizeBitStream* stream) override;
    bool readDemoStartBlock(BitStream* stream) override;
    void handleRecordedBlock(U32 type, U32 size, const void* data) override;
    void demoPlaybackComplete() override;
    // Starts playing a demo on this connection; false (and the connection deleted) when the file
    // cannot be opened.
    bool playDemo(const char* fileName);

protected:
    SimObjectPtr<ShapeBase> mControlObject;
    SimObjectPtr<ShapeBase> mCameraObject;
    U32 mDataBlockSequence = 0;
    char mDisconnectReason[256] = "";
    U32 mMissionCRC = 0xFFFFFFFF;
    U32 mLastControlResyncTime = 0;
    S32 mDataBlockModifiedKey = 0;
    S32 mMaxDataBlockModifiedKey = 0;
    bool mFirstPerson = true;
    bool mFirstPersonChanged = false;
    bool mCameraFovChanged = false;
    F32 mCameraFov = 90;
    F32 mThirdPersonBlend = 0;
    F32 mThirdPersonSpeed = 10;
    U32 mConnectArgCount = 0;
    std::string mConnectArgs[MaxConnectArgs];
    std::string mJoinPassword;
    bool mHasJoinPassword = false;
    U32 mLastMoveAck = 0;
    U32 mNextLocalMove = 0;
    U32 mFirstMoveIndex = 0;
    U32 mMoveCredit = MaxMoveCount;
    U32 mReportedControlChecksum = 0;
    // A null entry marks the end of a transmission.
    struct PreloadEntry {
        SimObjectPtr<SimDataBlock> block;
        bool marker = false;
    };
    std::vector<PreloadEntry> mDataBlockPreloadQueue;
    std::vector<Move> mMoveList;
    bool mAIControlled = false;
    AuthInfo* mAuthInfo = nullptr;
    U32 mLastAckTime = 0;
    bool mShowingLag = false;
    F32 mDamageFlash = 0;
    F32 mWhiteOut = 0;
    F32 mBlackOut = 0;
    S32 mBlackOutFadeMS = 0;
    U32 mBlackOutStart = 0;
    bool mFadingToBlack = false;
    U32 mProtocolVersion = CurrentProtocolVersion;
    char mSavedPreloadError[256] = "";

    static std::vector<MatrixF> sChaseQueue;
    static U32 sChaseQueueSize;
    static U32 sChaseQueueHead;
    static U32 sChaseQueueTail;

private:
    // Server end: "onConnect" was called, so "onDrop" follows when the connection goes.
    bool mScriptsToldOfConnect = false;
    void readGamePart(BitStream* stream);
    void writeGamePart(BitStream* stream, GamePacketNotify* notify);
    // The other connection that has the object as control or camera object lets it go.
    void releaseFromOtherConnection(ShapeBase* object);
    ShapeBase* handOver(ShapeBase* old, ShapeBase* otherRole, ShapeBase* object);
    void readFovFlag(BitStream* stream, bool clientEnd);
    // The move just queued goes into the demo being recorded, if any.
    void recordNewestMove();
};
