/*
 * Runs the parts of a thunderstorm that do not depend on its kind. On the server each tick
 * advances a strike clock; when it passes the period derived from strikesPerMinute,
 * strikeRandomPoint runs, and postStrike hands one event to each client connection. Those events
 * count in mPendingStrikeEvents until they are destroyed, and that count holds back further
 * strikes when clients lag. The remaining functions write and read the box, the event head and the
 * sound slots in pairs, so a change in one side's field order must be made in the other.
 */
#include "game/fx/lightningStorm.h"

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "net/netConnection.h"
#include "scene/sceneState.h"
#include "sim/sim.h"

#include <algorithm>
#include <climits>

// ---- LightningStorm ----

bool LightningStorm::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A unit box centred on the object, so the scale is the storm's full extent: a scale of 200
    // reaches 100 to either side. It must be set before resetWorldBox, which derives the world box
    // from it.
    mObjBox.min.set(-0.5f, -0.5f, -0.5f);
    mObjBox.max.set(0.5f, 0.5f, 0.5f);
    resetWorldBox();
    addToScene();
    return true;
}

void LightningStorm::onRemove() {
    removeFromScene();
    Parent::onRemove();
}

U32 LightningStorm::strikePeriodMs(S32 rate) {
    const F64 period = 1000.0 * (60.0 / F64(U32(rate)));
    // Written as a negated comparison so that a rate of 0, whose period is infinite, also
    // saturates instead of reaching the cast. A rate of 12 gives 5000; rates above 60000 truncate
    // to 0.
    if (!(period < F64(INT_MAX)))
        return U32(INT_MAX);
    return U32(S32(period));
}

void LightningStorm::processTick(const Move* move) {
    Parent::processTick(move);
    if (isGhost())
        return;
    // A negative rate means no strikes (rather than one every tick).
    if (strikesPerMinute < 0)
        return;
    strikeClockMs += 2;
    const U32 period = strikePeriodMs(strikesPerMinute);
    if (strikeClockMs > period) {
        // A strike due while the clients are owed too many is skipped, not banked.
        if (!strikesHeldBack())
            strikeRandomPoint();
        // Subtracting rather than zeroing keeps the remainder: with a period of 5000 the strike
        // comes at 5002 and leaves 2.
        strikeClockMs -= period;
        // At most one period of surplus: a rate faster than the tick does not bank strikes.
        if (strikeClockMs > period)
            strikeClockMs = period;
    }
}

bool LightningStorm::strikesHeldBack() const {
    SimGroup* clients = Sim::gClientGroup;
    // The limit is on the storm's total, not on each client: with 4 clients it is 128, which a
    // single slow connection can fill alone.
    return clients && clients->size() && mPendingStrikeEvents >= MaxPendingStrikesPerClient * clients->size();
}

void LightningStorm::postStrike(F32 fx, F32 fy, SceneObject* target) {
    SimGroup* clients = Sim::gClientGroup;
    if (!clients || strikesHeldBack())
        return;
    for (U32 i = 0; i < clients->size(); ++i) {
        auto* con = dynamic_cast<NetConnection*>((*clients)[i]);
        if (!con)
            continue;
        NetEvent* event = makeStrikeEvent(fx, fy, target);
        if (auto* strike = dynamic_cast<LightningStormEvent*>(event)) {
            // Set together with the count and before posting, so the destructor's decrement
            // balances whenever the event is deleted.
            strike->mPendingFor = this;
            ++mPendingStrikeEvents;
        }
        con->postNetEvent(event);
    }
}

bool LightningStorm::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    return prepOwnRenderImage(state, stateKey, true, SceneRenderImage::SortLast);
}

bool LightningStorm::packBox(BitStream* stream, bool send) {
    if (!stream->writeFlag(send))
        return false;
    const Point3F pos = getPosition();
    stream->write(pos.x);
    stream->write(pos.y);
    stream->write(pos.z);
    stream->write(mObjScale.x);
    stream->write(mObjScale.y);
    stream->write(mObjScale.z);
    return true;
}

bool LightningStorm::unpackBox(BitStream* stream, Point3F& pos) {
    if (!stream->readFlag())
        return false;
    stream->read(&pos.x);
    stream->read(&pos.y);
    stream->read(&pos.z);
    stream->read(&mObjScale.x);
    stream->read(&mObjScale.y);
    stream->read(&mObjScale.z);
    return true;
}

// ---- LightningStormEvent ----

LightningStormEvent::~LightningStormEvent() {
    // Null if the event was never counted or the storm is already gone.
    if (LightningStorm* storm = mPendingFor)
        --storm->mPendingStrikeEvents;
}

bool LightningStormEvent::packStrike(NetConnection* connection, BitStream* stream, NetObject* storm) {
    const S32 index = storm && connection ? connection->getGhostIndex(storm) : -1;
    if (!stream->writeFlag(index != -1))
        return false;
    stream->writeInt(index, GhostIndexBits);
    stream->writeFloat(mStrikePoint[0], FractionBits);
    stream->writeFloat(mStrikePoint[1], FractionBits);
    return true;
}

bool LightningStormEvent::unpackStrike(NetConnection* connection, BitStream* stream, NetObject*& storm) {
    if (!stream->readFlag())
        return false;
    const S32 index = stream->readInt(GhostIndexBits);
    // May be null although the function returns true; the fractions are still read to keep the
    // stream aligned.
    storm = connection ? connection->resolveGhost(index) : nullptr;
    mStrikePoint[0] = stream->readFloat(FractionBits);
    mStrikePoint[1] = stream->readFloat(FractionBits);
    return true;
}

// ---- the datablocks' sounds ----

void resolveStormSound(SimObjectPtr<AudioProfile>& sound, S32 id, const char* owner) {
    if (sound || id == -1)
        return;
    if (auto* profile = dynamic_cast<AudioProfile*>(Sim::findObject(U32(id))))
        sound = profile;
    else
        Con::errorf("%s::onAdd: Invalid packet, bad datablockId(sound: %d", owner, id);
}

U32 gatherStormSounds(SimObjectPtr<AudioProfile>* sounds, U32 count) {
    std::stable_partition(sounds, sounds + count,
                          [](const SimObjectPtr<AudioProfile>& p) { return p.get() != nullptr; });
    U32 filled = 0;
    while (filled < count && sounds[filled])
        ++filled;
    // Slots holding A, empty, B become A, B, empty and give 2. Only these pointers move, so a
    // parallel id array keeps its old order.
    return filled;
}

void packStormSound(BitStream* stream, AudioProfile* sound) {
    if (stream->writeFlag(sound != nullptr))
        writeDataBlockId(stream, sound->getId());
}

S32 unpackStormSound(BitStream* stream) {
    return stream->readFlag() ? S32(readDataBlockId(stream)) : -1;
}
