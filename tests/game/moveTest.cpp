/*
 * Pins down how a move is reduced to small integers, packed into a bit stream, stored as a
 * fixed-size record and built from the player's input variables. A test fills in a move and calls
 * clamp, which sets the quantised fields and writes the values they stand for back into the
 * floats; packing and records then carry the quantised fields. Comparisons after a round trip can
 * therefore be exact. The MoveManager tests work on static variables, so they reset them before
 * and after use.
 */
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/moveManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Packs the move into an empty stream and takes the position afterwards as its size in bits. The
// 64 bytes hold 512 bits, far more than the 76 of the longest move tested here.
U32 packedBits(const Move& move) {
    U8 buffer[64] = {};
    BitStream stream(buffer, sizeof(buffer));
    move.pack(&stream);
    EXPECT_FALSE(stream.getError());
    return U32(stream.getCurPos());
}

Move roundTrip(const Move& move) {
    U8 buffer[64] = {};
    BitStream stream(buffer, sizeof(buffer));
    move.pack(&stream);
    // Rewinds the same stream, so unpack reads exactly the bits that pack has just written.
    stream.setCurPos(0);
    Move out;
    out.unpack(&stream);
    EXPECT_FALSE(stream.getError());
    return out;
}

} // namespace

TEST(Move, IdleMovePacksIntoTwentyEightBits) {
    // Three flags for absent angles, three axes of 6 bits, one free-look flag and six trigger
    // flags: 3 + 18 + 1 + 6 = 28.
    EXPECT_EQ(packedBits(NullMove), 28u);
    Move idle;
    idle.clamp();
    EXPECT_EQ(packedBits(idle), 28u);
    // The axis range -1..1 maps to 0..32, so rest is the middle value 16, not 0.
    EXPECT_EQ(idle.qx, 16);
    EXPECT_EQ(idle.x, 0.0f);
}

TEST(Move, FullMovePacksIntoSeventySixBits) {
    Move move;
    move.yaw = 0.5f;
    move.pitch = -0.5f;
    move.roll = 1.0f;
    move.clamp();
    // Each angle that is not zero adds 16 bits after its flag: 28 + 3 * 16 = 76. The axes cost 6
    // bits each whatever their value.
    EXPECT_EQ(packedBits(move), 76u);
}

TEST(Move, AxisQuantisation) {
    struct Case {
        F32 value;
        S32 quantised;
        F32 restored;
    } cases[] = {
        {1.0f, 32, 1.0f},  {-1.0f, 0, -1.0f},  {0.99f, 31, 0.9375f}, {0.0f, 16, 0.0f},    {1.5f, 32, 1.0f},
        {-7.0f, 0, -1.0f}, {-0.99f, 0, -1.0f}, {0.5f, 24, 0.5f},     {0.0624f, 16, 0.0f}, {-0.0624f, 15, -0.0625f},
    };
    for (const Case& c : cases) {
        Move move;
        move.x = move.y = move.z = c.value;
        move.clamp();
        EXPECT_EQ(move.qx, c.quantised) << c.value;
        EXPECT_EQ(move.qy, c.quantised) << c.value;
        EXPECT_EQ(move.qz, c.quantised) << c.value;
        EXPECT_EQ(move.x, c.restored) << c.value;
        EXPECT_EQ(move.y, c.restored) << c.value;
        EXPECT_EQ(move.z, c.restored) << c.value;
    }
}

// The 16-bit result is restored as a signed number. Half a turn is 32768, which reads as -32768
// when signed, so both pi and -pi come back as -pi. A quarter turn to the negative side is -16384,
// kept as 49152.
TEST(Move, AngleQuantisation) {
    struct Case {
        F32 value;
        U32 quantised;
        F32 restored;
    } cases[] = {
        {F32(M_PI), 32768, -F32(M_PI)},
        {-F32(M_PI), 32768, -F32(M_PI)},
        {0.0f, 0, 0.0f},
        {F32(M_PI / 2), 16384, F32(M_PI / 2)},
        {-F32(M_PI / 2), 49152, -F32(M_PI / 2)},
        // More than a full turn keeps the low 16 bits: 7 * 65536 / 2pi = 73012.6, 73012 - 65536 = 7476.
        {7.0f, 7476, 7476 * 9.587379924285257e-05f},
    };
    for (const Case& c : cases) {
        Move move;
        move.yaw = move.pitch = move.roll = c.value;
        move.clamp();
        EXPECT_EQ(move.qyaw, c.quantised) << c.value;
        EXPECT_EQ(move.qpitch, c.quantised) << c.value;
        EXPECT_EQ(move.qroll, c.quantised) << c.value;
        EXPECT_NEAR(move.yaw, c.restored, 1e-6) << c.value;
    }
}

// Python: int(v * 65536 / (2 * math.pi)) & 0xFFFF, and the signed 16-bit value times 2pi/65536.
TEST(Move, RandomMovesRoundTripToTheirQuantisedValues) {
    // The fixed seed repeats the same moves in each run. The ranges go past -1..1 and past a full
    // turn, so limiting and wrapping are exercised as well.
    std::mt19937 random(7);
    std::uniform_real_distribution<F32> axis(-1.3f, 1.3f);
    std::uniform_real_distribution<F32> angle(-7.0f, 7.0f);
    for (int i = 0; i < 2000; i++) {
        Move move;
        move.x = axis(random);
        move.y = axis(random);
        move.z = axis(random);
        move.yaw = angle(random);
        move.pitch = angle(random);
        // Every third move has no roll, so the stream is tested both with and without the 16 bits
        // of that angle.
        move.roll = i % 3 ? angle(random) : 0.0f;
        move.freeLook = random() & 1;
        for (bool& t : move.trigger)
            t = random() & 1;
        move.clamp();
        // Taken after clamp, when the floats already hold their restored values; the raw random
        // values would not survive the trip exactly.
        const Move quantised = move;
        const Move back = roundTrip(quantised);
        EXPECT_EQ(back.qx, quantised.qx);
        EXPECT_EQ(back.qy, quantised.qy);
        EXPECT_EQ(back.qz, quantised.qz);
        EXPECT_EQ(back.qyaw, quantised.qyaw);
        EXPECT_EQ(back.qpitch, quantised.qpitch);
        EXPECT_EQ(back.qroll, quantised.qroll);
        EXPECT_EQ(back.x, quantised.x);
        EXPECT_EQ(back.y, quantised.y);
        EXPECT_EQ(back.z, quantised.z);
        EXPECT_EQ(back.yaw, quantised.yaw);
        EXPECT_EQ(back.pitch, quantised.pitch);
        EXPECT_EQ(back.roll, quantised.roll);
        EXPECT_EQ(back.freeLook, quantised.freeLook);
        for (int t = 0; t < Move::MaxTriggerKeys; t++)
            EXPECT_EQ(back.trigger[t], quantised.trigger[t]);
    }
}

// The index and the send count are not part of the packed form, so unpacking must leave what the
// receiver has set in them.
TEST(Move, UnpackKeepsIndexAndSendCount) {
    Move move;
    move.moveIndex = 77;
    move.timesSent = 3;
    U8 buffer[16] = {};
    BitStream stream(buffer, sizeof(buffer));
    NullMove.pack(&stream);
    stream.setCurPos(0);
    move.unpack(&stream);
    EXPECT_EQ(move.moveIndex, 77u);
    EXPECT_EQ(move.timesSent, 3u);
}

TEST(Move, RecordIsSixtyFourLittleEndianBytes) {
    Move move;
    move.x = 1;
    move.yaw = 1.0f;
    move.freeLook = true;
    move.trigger[5] = true;
    move.clamp();
    move.moveIndex = 0x01020304;
    move.timesSent = 2;
    U8 record[Move::RecordSize];
    // The filler shows up any checked byte that writeRecord leaves alone: record[1] must be an
    // explicit 0, the second byte of qx.
    std::memset(record, 0xEE, sizeof(record));
    move.writeRecord(record);
    EXPECT_EQ(record[0], 32); // qx
    EXPECT_EQ(record[1], 0);
    // A yaw of 1.0 quantises to 10430, or 0x28BE, so byte 12 holds 0xBE and byte 13 holds 0x28.
    EXPECT_EQ(record[12], U8(move.qyaw & 0xFF));
    EXPECT_EQ(record[13], U8(move.qyaw >> 8));
    EXPECT_EQ(record[48], 0x04); // moveIndex
    EXPECT_EQ(record[51], 0x01);
    EXPECT_EQ(record[52], 2); // timesSent
    EXPECT_EQ(record[56], 1); // freeLook
    // The triggers follow free look at one byte each, so trigger 5 is at 57 + 5 = 62.
    EXPECT_EQ(record[62], 1); // trigger 5
    Move back;
    back.readRecord(record);
    EXPECT_EQ(back.qx, 32);
    EXPECT_EQ(back.qyaw, move.qyaw);
    EXPECT_EQ(back.yaw, move.yaw);
    EXPECT_EQ(back.moveIndex, 0x01020304u);
    EXPECT_TRUE(back.freeLook);
    EXPECT_TRUE(back.trigger[5]);
    EXPECT_FALSE(back.trigger[0]);
}

// With every byte at 0xFF the stored fields are far outside their ranges; readRecord has to bring
// them back before the move is used.
TEST(Move, DamagedRecordStillGivesAMoveInRange) {
    U8 record[Move::RecordSize];
    std::memset(record, 0xFF, sizeof(record));
    Move move;
    move.readRecord(record);
    EXPECT_LE(move.qx, 32);
    EXPECT_GE(move.x, -1.0f);
    EXPECT_LE(move.x, 1.0f);
    EXPECT_LE(move.qyaw, 0xFFFFu);
}

TEST(MoveManager, BuildsMovesFromTheInputVariables) {
    MoveManager::reset();
    MoveManager::mForwardAction = 1;
    MoveManager::mBackwardAction = 0.25f;
    MoveManager::mRightAction = 0.5f;
    MoveManager::mUpAction = 0;
    MoveManager::mDownAction = 1;
    MoveManager::mYaw = 0.5f;
    MoveManager::mYawLeftSpeed = 0.25f;
    MoveManager::mYawRightSpeed = 0.125f;
    MoveManager::mPitchUpSpeed = 0.1f;
    MoveManager::mRollRightSpeed = 0.2f;
    MoveManager::mFreeLook = true;
    Move move;
    MoveManager::buildMove(&move);
    // Opposite inputs are subtracted: forward 1 - 0.25 = 0.75, right 0.5 - 0 = 0.5, up 0 - 1 = -1.
    EXPECT_EQ(move.y, 0.75f);
    EXPECT_EQ(move.x, 0.5f);
    EXPECT_EQ(move.z, -1.0f);
    EXPECT_TRUE(move.freeLook);
    Move expected;
    // The yaw is the one-shot 0.5 plus the left speed 0.25 minus the right speed 0.125. Clamping
    // the expected move gives it the same rounding as the built one.
    expected.yaw = 0.625f;
    expected.pitch = 0.1f;
    expected.roll = 0.2f;
    expected.clamp();
    EXPECT_EQ(move.qyaw, expected.qyaw);
    EXPECT_EQ(move.qpitch, expected.qpitch);
    EXPECT_EQ(move.qroll, expected.qroll);
    // The one-shot rotation is consumed; the speeds stay.
    EXPECT_EQ(MoveManager::mYaw, 0.0f);
    Move next;
    MoveManager::buildMove(&next);
    Move speedsOnly;
    // With the one-shot 0.5 gone, 0.25 - 0.125 is left.
    speedsOnly.yaw = 0.125f;
    speedsOnly.clamp();
    EXPECT_EQ(next.qyaw, speedsOnly.qyaw);
    MoveManager::reset();
}

// An odd count means the key is down, so the trigger is on. An even count is on only when it came
// from another even count, as from 2 to 4, which keeps a quick tap from being lost. Each step
// depends on the count of the one before, so their order matters.
TEST(MoveManager, TriggersFollowTheirPressCounters) {
    MoveManager::reset();
    struct Step {
        S32 count;
        bool on;
    } steps[] = {
        {0, false}, {1, true},                       // held
        {1, true},                                   // still held
        {2, false},                                  // released
        {4, true},                                   // pressed and released between two moves
        {4, false}, {3, true}, {3, true}, {5, true}, // released and pressed again while the previous move held it
    };
    for (const Step& step : steps) {
        MoveManager::mTriggerCount[2] = step.count;
        Move move;
        MoveManager::buildMove(&move);
        EXPECT_EQ(move.trigger[2], step.on) << step.count;
        EXPECT_FALSE(move.trigger[1]);
    }
    MoveManager::reset();
}

// Six bits carry up to 63 where a move holds 0..32: a peer's packet with the largest values gives
// a move within -1..1, as one from a player's own input would. They read as 2.94 before.
TEST(Move, APeersLargestMovementValuesAreHeldAtOne) {
    // 33 is the first value past the range and 63 the largest that six bits can hold. The stream
    // is written by hand because a clamped move never packs such a value.
    for (S32 sent : {33, 48, 63}) {
        U8 buffer[16] = {};
        BitStream stream(buffer, sizeof(buffer));
        stream.writeFlag(false); // the three angles, none
        stream.writeFlag(false);
        stream.writeFlag(false);
        stream.writeInt(sent, 6);
        stream.writeInt(sent, 6);
        stream.writeInt(0, 6);
        // One flag for free look and one for each trigger, in the place where pack puts them.
        for (int i = 0; i < 1 + Move::MaxTriggerKeys; i++)
            stream.writeFlag(false);
        stream.setCurPos(0);
        Move move;
        move.unpack(&stream);
        EXPECT_FALSE(stream.getError());
        EXPECT_EQ(move.qx, 32) << sent;
        EXPECT_EQ(move.qy, 32) << sent;
        EXPECT_EQ(move.x, 1.0f) << sent;
        EXPECT_EQ(move.y, 1.0f) << sent;
        EXPECT_EQ(move.z, -1.0f) << sent;
        // The limited value must also be the one stored in qx, or packing the move again would
        // pass the excess on.
        EXPECT_EQ(roundTrip(move).x, 1.0f) << sent;
    }
}
