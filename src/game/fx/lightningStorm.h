// What the thunderstorm (Lightning) and the distant sky lightning (WeatherLightning) share: a unit
// box scaled to the storm's area, a strike clock run by the server's ticks, one strike event per
// client connection, drawing among the translucent images after all others, the box sent to
// clients, and the head of the strike event. The bases have no class record of their own: the
// classes' records stand straight under GameBase and NetEvent, as scripts and the network see them.
//
// LightningStorm::packBox, first in the class's own part of the update:
//   flag (the caller's mask) [F32 position x, y, z; F32 scale x, y, z; then the class's own fields]
//
// LightningStormEvent::packStrike, first in the strike event:
//   flag storm known [ghost index 13 bits; fraction x, y as 10-bit fractions]
#pragma once

#include "game/gameBase.h"
#include "net/netEvent.h"

class AudioProfile;

class LightningStorm : public GameBase {
    typedef GameBase Parent;

public:
    bool onAdd() override;
    void onRemove() override;
    void processTick(const Move* move) override;
    bool prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool modifyBaseState) override;

    // Server: one strike at a random point of the storm's area, as the schedule makes them.
    virtual void strikeRandomPoint() = 0;

    // Milliseconds between scheduled strikes for a rate: 1000 x 60 / rate with the rate read as
    // unsigned, saturated to a signed 32-bit number.
    static U32 strikePeriodMs(S32 strikesPerMinute);
    U32 getStrikeClock() const { return strikeClockMs; }

    S32 strikesPerMinute;

    // Each strike leaves one event per client queued on the server until that client has it;
    // a storm striking faster than the connections deliver would queue without end. Strikes wait
    // while this many events per client are still undelivered.
    static constexpr U32 MaxPendingStrikesPerClient = 32;
    U32 getPendingStrikeEvents() const { return mPendingStrikeEvents; }

protected:
    explicit LightningStorm(S32 defaultStrikesPerMinute) : strikesPerMinute(defaultStrikesPerMinute) {}

    // Posts one strike event per client connection.
    virtual void postStrike(F32 fx, F32 fy, SceneObject* target);
    // The event postStrike sends to one client.
    virtual NetEvent* makeStrikeEvent(F32 fx, F32 fy, SceneObject* target) = 0;

    // Writes the flag and, when it is set, the position and scale; whether it was set.
    bool packBox(BitStream* stream, bool send);
    // Reads what packBox wrote, the scale into the object; false when the flag is clear. The
    // caller sets the position once it has read its own fields.
    bool unpackBox(BitStream* stream, Point3F& position);

    // Whether the clients (if any) are still owed MaxPendingStrikesPerClient strike events each.
    bool strikesHeldBack() const;

    U32 strikeClockMs = 0;
    U32 mPendingStrikeEvents = 0;
    friend class LightningStormEvent;
};

class LightningStormEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    enum { GhostIndexBits = 13, FractionBits = 10 };

    void write(NetConnection*, BitStream*) override {}

    F32 mStrikePoint[2] = {0, 0};
    // On the server: the storm that counts this event as undelivered until it is deleted.
    SimObjectPtr<LightningStorm> mPendingFor;
    ~LightningStormEvent() override;

protected:
    // Writes the flag and, when the connection knows the storm, its ghost index and the strike
    // point; whether it did.
    bool packStrike(NetConnection* connection, BitStream* stream, NetObject* storm);
    // Reads what packStrike wrote: false when the flag is clear; else the strike point and the
    // storm's ghost (null when the connection cannot resolve it).
    bool unpackStrike(NetConnection* connection, BitStream* stream, NetObject*& storm);
};

// A sound datablock sent by id, found when the datablock is added. Nothing to do when the slot is
// filled or no id came; an id that names no sound is reported as "OWNER::onAdd: Invalid packet,
// bad datablockId(sound: ID" and leaves the slot empty.
void resolveStormSound(SimObjectPtr<AudioProfile>& sound, S32 id, const char* owner);
// Moves the filled slots of a thunder list to the front, in their order; how many there are.
U32 gatherStormSounds(SimObjectPtr<AudioProfile>* sounds, U32 count);
// A sound slot on the stream: a flag, then the datablock's id; -1 is read for an empty slot.
void packStormSound(BitStream* stream, AudioProfile* sound);
S32 unpackStormSound(BitStream* stream);
