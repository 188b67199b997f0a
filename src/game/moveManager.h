// One sample of the player's input per client tick, and the script variables it is built from.
//
// Move bit format (pack/unpack):
//
//   field                 bits     present when
//   yaw flag, qyaw        1 + 16   the value only when qyaw != 0
//   pitch flag, qpitch    1 + 16   likewise
//   roll flag, qroll      1 + 16   likewise
//   qx, qy, qz            6 each   always (0..32, 16 is no movement)
//   freeLook              1        always
//   triggers 0..5         1 each   always
//
// A move is 28 to 76 bits. Angles are quantised to 1/65536 of a turn, axes to 1/16.
//
// Demo move record (64 bytes, little-endian): qx qy qz qyaw qpitch qroll x y z yaw pitch roll
// moveIndex timesSent (4 bytes each), freeLook (1), triggers (6), one padding byte.
#pragma once

#include "platform/types.h"

class BitStream;

struct Move {
    enum { MaxTriggerKeys = 6, RecordSize = 64 };

    S32 qx = 16, qy = 16, qz = 16;
    U32 qyaw = 0, qpitch = 0, qroll = 0;
    F32 x = 0, y = 0, z = 0;
    F32 yaw = 0, pitch = 0, roll = 0;
    U32 moveIndex = 0;
    U32 timesSent = 0;
    bool freeLook = false;
    bool trigger[MaxTriggerKeys] = {};

    // Quantises the floats, then restores them from the quantised fields, so both ends compute
    // with the values the receiver sees.
    void clamp();
    void unclamp();
    void pack(BitStream* stream) const;
    // Absent angles read as 0; moveIndex and timesSent are left alone.
    void unpack(BitStream* stream);

    void writeRecord(U8 out[RecordSize]) const;
    void readRecord(const U8 in[RecordSize]);
};

// The move that does nothing: no movement, no rotation, no trigger.
extern const Move NullMove;

class MoveManager {
public:
    static F32 mForwardAction, mBackwardAction;
    static F32 mUpAction, mDownAction;
    static F32 mLeftAction, mRightAction;
    static F32 mPitch, mYaw, mRoll;
    static F32 mPitchUpSpeed, mPitchDownSpeed;
    static F32 mYawLeftSpeed, mYawRightSpeed;
    static F32 mRollLeftSpeed, mRollRightSpeed;
    static bool mFreeLook;
    static S32 mTriggerCount[Move::MaxTriggerKeys];
    static S32 mPrevTriggerCount[Move::MaxTriggerKeys];

    // Registers the script variables ("mvForwardAction" ...).
    static void init();
    // Every input variable and the remembered trigger counts back to 0 (tests, new sessions).
    static void reset();
    // Builds the next move from the variables; the one-shot rotations are consumed.
    static void buildMove(Move* move);
};
