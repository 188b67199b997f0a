// The two process lists: rings of game objects ticked in 2-ms steps. The server list runs whole
// ticks only; the client list also feeds the local client's moves into the ticks, interpolates
// between ticks and advances its objects by the frame time.
//
// The lists reach the game connections through `GameConnectionHooks`, which the game connection
// installs when it registers; until then no object has a client and there is no server
// connection.
#pragma once

#include "platform/types.h"

class GameBase;
class GameConnection;
class NetConnection;
class SimObject;
struct Move;

// What the process lists and the frame steps ask of game connections. Every member may be null
// (the connection has not registered): a null cast finds no game connection, and a null query
// answers as an idle connection would.
struct GameConnectionHooks {
    // The object as a game connection, or null when it is none.
    GameConnection* (*cast)(SimObject* object) = nullptr;
    // The game connection as a network connection (never null for a game connection). Objects
    // hold their controlling client through it, deletion-safe: without it they hold none.
    NetConnection* (*asNetConnection)(GameConnection* con) = nullptr;
    GameBase* (*getControlObject)(GameConnection* con) = nullptr;
    // The moves to apply now: a pointer to the first and their number.
    void (*getMoveList)(GameConnection* con, Move** moves, U32* count) = nullptr;
    // Element `index` of a move list (the lists only pass moves through; Move is the connection's).
    Move* (*moveAt)(Move* moves, U32 index) = nullptr;
    // The first `count` moves of the last list have been applied.
    void (*clearMoves)(GameConnection* con, U32 count) = nullptr;
    bool (*areMovesPending)(GameConnection* con) = nullptr;
    bool (*isBacklogged)(GameConnection* con) = nullptr;
    void (*collectMove)(GameConnection* con, U32 time) = nullptr;
    void (*incMoveCredit)(GameConnection* con, U32 ticks) = nullptr;
};

void setGameConnectionHooks(const GameConnectionHooks& hooks);
const GameConnectionHooks& gameConnectionHooks();
// The server connection when it is a game connection, else null.
GameConnection* getServerGameConnection();

// One element of a process ring. A game object carries one; the rings' sentinels are bare
// links whose object is null. An element in no ring links to itself.
struct ProcessLink {
    ProcessLink* next;
    ProcessLink* prev;
    GameBase* object;

    explicit ProcessLink(GameBase* owner = nullptr) : next(this), prev(this), object(owner) {}
    ProcessLink(const ProcessLink&) = delete;
    ProcessLink& operator=(const ProcessLink&) = delete;

    bool isLinked() const { return next != this; }
    // Links this element just before `at`.
    void linkBefore(ProcessLink* at);
    void unlink();
};

class ProcessList {
public:
    static constexpr U32 TickMs = 2;
    static constexpr F32 TickSec = 0.002f;

    ProcessList() = default;
    // Leaves the objects still linked in no ring.
    ~ProcessList();
    ProcessList(const ProcessList&) = delete;
    ProcessList& operator=(const ProcessList&) = delete;

    // Runs the server's whole ticks; true when at least one ran.
    bool advanceServerTime(U32 timeDelta);
    // Runs the client's ticks up to the first boundary at or after the new time, then
    // interpolates and advances every object by the frame time; true when at least one tick ran.
    bool advanceClientTime(U32 timeDelta);
    // One tick for every object, in order.
    void advanceObjects();
    // Puts every object after the object it processes after (a cycle is cut, never looped).
    void orderList();
    void markDirty() { mDirty = true; }
    bool isDirty() const { return mDirty; }

    // Links at the end of the ring (an object in another ring leaves it first).
    void link(GameBase* obj);
    // Takes an object out of whichever ring holds it.
    static void unlink(GameBase* obj);

    U32 getLastTick() const { return mLastTick; }
    U32 getLastTime() const { return mLastTime; }
    // The client list's interpolation delta in ticks: 0 or 0.5.
    F32 getLastInterpDelta() const { return F32(mLastDelta) * 0.5f; }
    U32 getLastDelta() const { return mLastDelta; }

    // Iteration in processing order: for (o = first(); o; o = next(o)).
    GameBase* first() const { return mHead.next->object; }
    static GameBase* next(const GameBase* obj);
    U32 size() const;

    // Back to time 0 with the order kept (tests and a new game).
    void resetTime();

private:
    template <class Fn> void forEachObject(Fn fn);

    ProcessLink mHead; // sentinel
    U32 mCurrentTag = 0;
    U32 mLastTick = 0;
    U32 mLastTime = 0;
    U32 mLastDelta = 0;
    bool mDirty = false;
};

extern ProcessList gServerProcessList;
extern ProcessList gClientProcessList;
