// The events a game connection sends besides ghosts, all server to client, guaranteed and in
// order: datablocks, 2-D and 3-D sounds, the mission CRC.
//
//   SimDataBlockEvent   flag (datablock is newer than the client's key); when 1: id - 3 (10),
//                       class id (datablock class of the connection's group), index (10),
//                       total (11), the datablock's packData
//   Sim2DAudioEvent     profile id - 3 (10)
//   Sim3DAudioEvent     profile id - 3 (10); flag cone; when 1: quaternion x, y, z as signed
//                       bytes (value * 127, rounded) and a flag (w < 0); position as a compressed
//                       point at 0.5 accuracy
//   SetMissionCRCEvent  crc, 4-byte little-endian
#pragma once

#include "math/mMatrix.h"
#include "net/netEvent.h"
#include "sim/simObjectPtr.h"

class AudioProfile;
class SimDataBlock;

void registerGameConnectionClasses();

class SimDataBlockEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(SimDataBlockEvent)
    SimDataBlockEvent(SimDataBlock* dataBlock = nullptr, U32 index = 0, U32 total = 0, U32 missionSequence = 0);
    ~SimDataBlockEvent() override;
    SimDataBlockEvent(const SimDataBlockEvent&) = delete;
    SimDataBlockEvent& operator=(const SimDataBlockEvent&) = delete;

    void pack(NetConnection* connection, BitStream* stream) override;
    void write(NetConnection* connection, BitStream* stream) override;
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;
    void notifyDelivered(NetConnection* connection, bool madeIt) override;

    U32 getObjectId() const { return mObjectId; }
    U32 getIndex() const { return mIndex; }
    U32 getMissionSequence() const { return mMissionSequence; }

private:
    // What follows the flag: id, class id, index, total and the datablock's own data.
    void writeBody(NetConnection* connection, BitStream* stream, SimDataBlock* block, S32 classId);

    U32 mObjectId = 0;
    // The received datablock while the event holds it (client).
    SimDataBlock* mDataBlock = nullptr;
    U32 mIndex = 0;
    U32 mTotal = 0;
    U32 mMissionSequence = 0;
    bool mProcess = false;
};

class Sim2DAudioEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(Sim2DAudioEvent)
    explicit Sim2DAudioEvent(const AudioProfile* profile = nullptr);

    void pack(NetConnection* connection, BitStream* stream) override;
    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;
    const AudioProfile* getProfile() const;

private:
    SimObjectPtr<AudioProfile> mProfile;
};

class Sim3DAudioEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(Sim3DAudioEvent)
    static F32 SoundPosAccuracy;
    static S32 SoundRotBits;

    explicit Sim3DAudioEvent(const AudioProfile* profile = nullptr, const MatrixF* transform = nullptr);

    void pack(NetConnection* connection, BitStream* stream) override;
    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;
    const AudioProfile* getProfile() const;
    const MatrixF& getTransform() const { return mTransform; }

private:
    SimObjectPtr<AudioProfile> mProfile;
    MatrixF mTransform = MatrixF(true);
};

class SetMissionCRCEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(SetMissionCRCEvent)
    explicit SetMissionCRCEvent(U32 crc = 0) : mCrc(crc) {}

    void pack(NetConnection* connection, BitStream* stream) override;
    void write(NetConnection* connection, BitStream* stream) override { pack(connection, stream); }
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;

private:
    U32 mCrc = 0;
};
