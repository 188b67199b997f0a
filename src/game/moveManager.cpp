/*
 * Gathers the player's input from script variables, turns it into one quantised move at a time,
 * and carries that move through a bit stream or a fixed-size demo record. Script writes the static
 * variables that init registers; buildMove samples them and ends in clamp, which fills the integer
 * fields and rebuilds the floats from them. The stream carries motion only as those integers, and
 * both readers restore the floats through unclamp. A move therefore has to be clamped before it is
 * packed, or its integers do not match its floats.
 */
#include "game/moveManager.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "sim/consoleTypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The member defaults give axes of 16, which restoreAxis turns into 0, and zero angles, so this
// move packs to the 28-bit minimum.
const Move NullMove;

F32 MoveManager::mForwardAction = 0;
F32 MoveManager::mBackwardAction = 0;
F32 MoveManager::mUpAction = 0;
F32 MoveManager::mDownAction = 0;
F32 MoveManager::mLeftAction = 0;
F32 MoveManager::mRightAction = 0;
F32 MoveManager::mPitch = 0;
F32 MoveManager::mYaw = 0;
F32 MoveManager::mRoll = 0;
F32 MoveManager::mPitchUpSpeed = 0;
F32 MoveManager::mPitchDownSpeed = 0;
F32 MoveManager::mYawLeftSpeed = 0;
F32 MoveManager::mYawRightSpeed = 0;
F32 MoveManager::mRollLeftSpeed = 0;
F32 MoveManager::mRollRightSpeed = 0;
bool MoveManager::mFreeLook = false;
S32 MoveManager::mTriggerCount[Move::MaxTriggerKeys] = {};
S32 MoveManager::mPrevTriggerCount[Move::MaxTriggerKeys] = {};

namespace {

constexpr F32 AngleToQuant = 10430.378350470453f;    // 65536 / 2pi
constexpr F32 QuantToAngle = 9.587379924285257e-05f; // 2pi / 65536

// The cast drops the fraction and the mask wraps whole turns into 16 bits: 1 radian becomes 10430,
// and -1 radian becomes -10430, kept as 55106.
U32 quantiseAngle(F32 angle) {
    return U32(S32(angle * AngleToQuant)) & 0xFFFF;
}
// Reading the 16 bits as signed undoes the wrap: 55106 is -10430 again, about -1 radian, so
// results stay within half a turn either way.
F32 restoreAngle(U32 q) {
    return F32(S16(U16(q))) * QuantToAngle;
}

// Maps -1..1 to 0..32 and drops the fraction, so values move towards -1: 0.3 gives 20.8, stored as
// 20 and restored as 0.25.
S32 quantiseAxis(F32 v) {
    if (v < -1)
        return 0;
    if (v > 1)
        return 32;
    return S32((v + 1) * 16);
}
F32 restoreAxis(S32 q) {
    return F32(q - 16) * 0.0625f;
}

void writeAngle(BitStream* stream, U32 q) {
    if (stream->writeFlag(q != 0))
        stream->writeInt(S32(q), 16);
}
U32 readAngle(BitStream* stream) {
    return stream->readFlag() ? U32(stream->readInt(16)) : 0;
}

// Shifting puts the low byte first whatever the host's byte order, and the pointer is left past
// the four bytes so that calls can follow one another.
void putU32(U8*& out, U32 v) {
    for (int i = 0; i < 4; i++)
        *out++ = U8(v >> (8 * i));
}
U32 getU32(const U8*& in) {
    U32 v = 0;
    for (int i = 0; i < 4; i++)
        v |= U32(*in++) << (8 * i);
    return v;
}
void putF32(U8*& out, F32 f) {
    U32 bits;
    // Copies the bit pattern; converting the value to U32 instead would lose the fraction.
    std::memcpy(&bits, &f, 4);
    putU32(out, bits);
}

} // namespace

void Move::clamp() {
    qyaw = quantiseAngle(yaw);
    qpitch = quantiseAngle(pitch);
    qroll = quantiseAngle(roll);
    qx = quantiseAxis(x);
    qy = quantiseAxis(y);
    qz = quantiseAxis(z);
    unclamp();
}

void Move::unclamp() {
    yaw = restoreAngle(qyaw);
    pitch = restoreAngle(qpitch);
    roll = restoreAngle(qroll);
    x = restoreAxis(qx);
    y = restoreAxis(qy);
    z = restoreAxis(qz);
}

// Nothing in the stream names a field, so unpack has to read in exactly this order and with these
// widths.
void Move::pack(BitStream* stream) const {
    writeAngle(stream, qyaw);
    writeAngle(stream, qpitch);
    writeAngle(stream, qroll);
    stream->writeInt(qx, 6);
    stream->writeInt(qy, 6);
    stream->writeInt(qz, 6);
    stream->writeFlag(freeLook);
    for (bool t : trigger)
        stream->writeFlag(t);
}

void Move::unpack(BitStream* stream) {
    qyaw = readAngle(stream);
    qpitch = readAngle(stream);
    qroll = readAngle(stream);
    // Six bits hold up to 63 where a move holds 0..32 (-1..1): a peer's larger value is held at 1.
    qx = std::min(stream->readInt(6), 32);
    qy = std::min(stream->readInt(6), 32);
    qz = std::min(stream->readInt(6), 32);
    freeLook = stream->readFlag();
    for (bool& t : trigger)
        t = stream->readFlag();
    unclamp();
}

void Move::writeRecord(U8 out[RecordSize]) const {
    U8* p = out;
    putU32(p, U32(qx));
    putU32(p, U32(qy));
    putU32(p, U32(qz));
    putU32(p, qyaw);
    putU32(p, qpitch);
    putU32(p, qroll);
    putF32(p, x);
    putF32(p, y);
    putF32(p, z);
    putF32(p, yaw);
    putF32(p, pitch);
    putF32(p, roll);
    putU32(p, moveIndex);
    putU32(p, timesSent);
    *p++ = freeLook;
    for (bool t : trigger)
        *p++ = t;
    *p = 0;
}

// The quantised fields are the move; the floats are rebuilt from them, so a damaged record
// still gives a move inside its ranges.
void Move::readRecord(const U8 in[RecordSize]) {
    const U8* p = in;
    // A negative axis was written as a huge unsigned value, so this one test catches it too. A bad
    // axis becomes 16, no movement, whereas unpack holds it at 32.
    auto axis = [](U32 v) { return v > 32 ? 16 : S32(v); };
    qx = axis(getU32(p));
    qy = axis(getU32(p));
    qz = axis(getU32(p));
    qyaw = getU32(p) & 0xFFFF;
    qpitch = getU32(p) & 0xFFFF;
    qroll = getU32(p) & 0xFFFF;
    // Steps over the six stored floats, which unclamp recomputes below.
    p += 6 * 4;
    moveIndex = getU32(p);
    timesSent = getU32(p);
    freeLook = *p++ != 0;
    for (bool& t : trigger)
        t = *p++ != 0;
    unclamp();
}

void MoveManager::init() {
    Con::addVariable("mvForwardAction", TypeF32, &mForwardAction);
    Con::addVariable("mvBackwardAction", TypeF32, &mBackwardAction);
    Con::addVariable("mvUpAction", TypeF32, &mUpAction);
    Con::addVariable("mvDownAction", TypeF32, &mDownAction);
    Con::addVariable("mvLeftAction", TypeF32, &mLeftAction);
    Con::addVariable("mvRightAction", TypeF32, &mRightAction);
    Con::addVariable("mvFreeLook", TypeBool, &mFreeLook);
    Con::addVariable("mvPitch", TypeF32, &mPitch);
    Con::addVariable("mvYaw", TypeF32, &mYaw);
    Con::addVariable("mvRoll", TypeF32, &mRoll);
    Con::addVariable("mvPitchUpSpeed", TypeF32, &mPitchUpSpeed);
    Con::addVariable("mvPitchDownSpeed", TypeF32, &mPitchDownSpeed);
    Con::addVariable("mvYawLeftSpeed", TypeF32, &mYawLeftSpeed);
    Con::addVariable("mvYawRightSpeed", TypeF32, &mYawRightSpeed);
    Con::addVariable("mvRollLeftSpeed", TypeF32, &mRollLeftSpeed);
    Con::addVariable("mvRollRightSpeed", TypeF32, &mRollRightSpeed);
    for (U32 i = 0; i < Move::MaxTriggerKeys; i++) {
        char name[32];
        std::snprintf(name, sizeof(name), "mvTriggerCount%u", i);
        Con::addVariable(name, TypeS32, &mTriggerCount[i]);
    }
}

void MoveManager::reset() {
    mForwardAction = mBackwardAction = mUpAction = mDownAction = mLeftAction = mRightAction = 0;
    mPitch = mYaw = mRoll = 0;
    mPitchUpSpeed = mPitchDownSpeed = mYawLeftSpeed = mYawRightSpeed = mRollLeftSpeed = mRollRightSpeed = 0;
    mFreeLook = false;
    // Both counts are cleared together: with 4 remembered against a fresh 0, buildMove would see
    // an even count that had changed and switch the trigger on.
    for (U32 i = 0; i < Move::MaxTriggerKeys; i++)
        mTriggerCount[i] = mPrevTriggerCount[i] = 0;
}

void MoveManager::buildMove(Move* move) {
    move->pitch = mPitch + (mPitchUpSpeed - mPitchDownSpeed);
    move->yaw = mYaw + (mYawLeftSpeed - mYawRightSpeed);
    move->roll = mRoll + (mRollRightSpeed - mRollLeftSpeed);
    // Only these accumulated rotations are cleared. The speeds and actions stay, so they act in
    // each following move until they are changed.
    mPitch = mYaw = mRoll = 0;
    move->x = mRightAction - mLeftAction;
    move->y = mForwardAction - mBackwardAction;
    move->z = mUpAction - mDownAction;
    move->freeLook = mFreeLook;
    // An odd count means the trigger is held. Going from 2 to 4 is a full press and release and
    // still counts, while 1 to 2 is just the release and does not.
    for (U32 i = 0; i < Move::MaxTriggerKeys; i++) {
        // A press and release between two moves still gives one move with the trigger on.
        move->trigger[i] =
            (mTriggerCount[i] & 1) || ((mPrevTriggerCount[i] & 1) == 0 && mPrevTriggerCount[i] != mTriggerCount[i]);
        mPrevTriggerCount[i] = mTriggerCount[i];
    }
    move->clamp();
}
