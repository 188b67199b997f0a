#include "game/processList.h"

#include "game/gameBase.h"
#include "net/netConnection.h"
#include "scene/objectTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

ProcessList gServerProcessList;
ProcessList gClientProcessList;

namespace {
GameConnectionHooks gHooks;
} // namespace

void setGameConnectionHooks(const GameConnectionHooks& hooks) {
    gHooks = hooks;
}

const GameConnectionHooks& gameConnectionHooks() {
    return gHooks;
}

GameConnection* getServerGameConnection() {
    NetConnection* server = NetConnection::getConnectionToServer();
    return server && gHooks.cast ? gHooks.cast(server) : nullptr;
}

// ---- ring links ----

void ProcessLink::linkBefore(ProcessLink* at) {
    unlink();
    next = at;
    prev = at->prev;
    prev->next = this;
    at->prev = this;
}

void ProcessLink::unlink() {
    prev->next = next;
    next->prev = prev;
    next = prev = this;
}

namespace {

// Moves the whole ring behind `from` into the empty ring behind `to`.
void takeRing(ProcessLink& from, ProcessLink& to) {
    if (!from.isLinked())
        return;
    to.linkBefore(from.next);
    from.unlink();
}

// Appends the chain first..last (already joined to each other, not to any ring) at the end.
void joinChain(ProcessLink& head, ProcessLink* first, ProcessLink* last) {
    ProcessLink* tail = head.prev;
    tail->next = first;
    first->prev = tail;
    last->next = &head;
    head.prev = last;
}

U32 clientMoves(GameConnection* con, Move** moves) {
    U32 count = 0;
    *moves = nullptr;
    if (gHooks.getMoveList && gHooks.moveAt)
        gHooks.getMoveList(con, moves, &count);
    return *moves ? count : 0;
}

void clearClientMoves(GameConnection* con, U32 count) {
    if (gHooks.clearMoves)
        gHooks.clearMoves(con, count);
}

GameBase* controlObjectOf(GameConnection* con) {
    return gHooks.getControlObject ? gHooks.getControlObject(con) : nullptr;
}

} // namespace

// Calls fn on every object in order. Each object goes back to the list before its call, so an
// object deleted or added by another's call is neither visited after its removal nor visited
// at all when added. The object is held through its call: deleted by it, it is freed after.
template <class Fn> void ProcessList::forEachObject(Fn fn) {
    ProcessLink pending;
    takeRing(mHead, pending);
    while (pending.isLinked()) {
        GameBase* obj = pending.next->object;
        obj->mProcessLink.linkBefore(&mHead);
        SimObject::Hold hold(obj);
        fn(obj);
    }
}

ProcessList::~ProcessList() {
    while (mHead.isLinked())
        mHead.next->unlink();
}

void ProcessList::link(GameBase* obj) {
    obj->mProcessLink.linkBefore(&mHead);
}

void ProcessList::unlink(GameBase* obj) {
    obj->mProcessLink.unlink();
}

GameBase* ProcessList::next(const GameBase* obj) {
    return obj->mProcessLink.next->object;
}

U32 ProcessList::size() const {
    U32 n = 0;
    for (const ProcessLink* l = mHead.next; l != &mHead; l = l->next)
        ++n;
    return n;
}

void ProcessList::resetTime() {
    mLastTick = mLastTime = mLastDelta = 0;
}

// ---- ordering ----

void ProcessList::orderList() {
    if (++mCurrentTag == 0)
        ++mCurrentTag;
    ProcessLink pending;
    takeRing(mHead, pending);
    while (pending.isLinked()) {
        GameBase* obj = pending.next->object;
        obj->mProcessTag = mCurrentTag;
        obj->mProcessLink.unlink();
        ProcessLink* first = &obj->mProcessLink;
        ProcessLink* last = first;
        // Walk the after-objects, each put in front of the chain, until the walk meets an object
        // already placed in this pass (which also ends a cycle).
        for (GameBase* after = obj->mAfterObject; after && after->mProcessTag != mCurrentTag;
             after = after->mAfterObject) {
            after->mProcessTag = mCurrentTag;
            after->mProcessLink.unlink();
            ProcessLink* link = &after->mProcessLink;
            link->next = first;
            link->prev = link;
            first->prev = link;
            first = link;
        }
        joinChain(mHead, first, last);
    }
    mDirty = false;
}

// ---- ticking ----

void ProcessList::advanceObjects() {
    forEachObject([](GameBase* obj) {
        GameConnection* client = obj->getControllingClient();
        if ((obj->getType() & GameBaseObjectType) && client && controlObjectOf(client) == obj) {
            Move* moves = nullptr;
            // A connection that makes its own moves may be deleted by a script while it does so
            // (and by the object's tick): its moves go with it.
            SimObject* connection = gHooks.asNetConnection ? gHooks.asNetConnection(client) : nullptr;
            SimObject::Hold holdConnection(connection);
            U32 count = clientMoves(client, &moves);
            if (connection && connection->isDeleted())
                return;
            U32 used = 0;
            // The object may be deleted by its own tick, or by the script that made the moves.
            while (used < count && !obj->isDeleted()) {
                obj->processTick(gHooks.moveAt(moves, used++));
                if ((connection && connection->isDeleted()) || obj->getControllingClient() != client)
                    break;
            }
            if (!connection || !connection->isDeleted())
                clearClientMoves(client, used);
        } else if (obj->mProcessTick) {
            obj->processTick(nullptr);
        }
    });
}

bool ProcessList::advanceServerTime(U32 timeDelta) {
    if (mDirty)
        orderList();
    U32 targetTime = mLastTime + timeDelta;
    U32 targetTick = targetTime & ~(TickMs - 1);
    U32 tickCount = (targetTick - mLastTick) / TickMs;
    while (mLastTick != targetTick) {
        advanceObjects();
        mLastTick += TickMs;
    }
    if (gHooks.cast && gHooks.incMoveCredit && Sim::gClientGroup) {
        SimGroup* clients = Sim::gClientGroup;
        for (U32 i = 0; i < clients->size(); ++i)
            if (GameConnection* con = gHooks.cast((*clients)[i]))
                gHooks.incMoveCredit(con, tickCount);
    }
    mLastTime = targetTime;
    return tickCount != 0;
}

bool ProcessList::advanceClientTime(U32 timeDelta) {
    if (mDirty)
        orderList();
    U32 targetTime = mLastTime + timeDelta;
    U32 targetTick = (targetTime + 1) & ~(TickMs - 1);
    U32 tickCount = (targetTick - mLastTick) / TickMs;

    GameConnection* con = getServerGameConnection();
    if (con && gHooks.isBacklogged && gHooks.isBacklogged(con)) {
        mLastTime = targetTime;
        mLastTick = targetTick;
        return false;
    }
    GameBase* control = nullptr;
    if (con && gHooks.areMovesPending && gHooks.areMovesPending(con))
        control = controlObjectOf(con);

    if (mLastDelta && (tickCount || control)) {
        forEachObject([](GameBase* obj) {
            if (obj->mProcessTick)
                obj->interpolateTick(0);
        });
    }

    if (tickCount) {
        while (mLastTick != targetTick) {
            // The connection may be deleted by a tick (a finished demo, a script).
            con = getServerGameConnection();
            if (con) {
                NetConnection* net = gHooks.asNetConnection ? gHooks.asNetConnection(con) : nullptr;
                if (net && net->isPlayingBack()) {
                    SimObject::Hold hold(net);
                    for (;;) {
                        U32 type = net->getDemoNextBlockType();
                        if (!net->processNextBlock() || net->isDeleted())
                            return true;
                        if (type == NetConnection::BlockTypeMove)
                            break;
                    }
                }
                if (gHooks.collectMove)
                    gHooks.collectMove(con, mLastTick);
            }
            advanceObjects();
            mLastTick += TickMs;
        }
    } else if (control) {
        Move* moves = nullptr;
        U32 count = clientMoves(con, &moves);
        SimObject::Hold hold(control);
        U32 used = 0;
        while (used < count && !control->isDeleted())
            control->processTick(gHooks.moveAt(moves, used++));
        clearClientMoves(con, used);
    }

    mLastDelta = (TickMs - targetTime % TickMs) % TickMs;
    F32 delta = F32(mLastDelta) / F32(TickMs);
    forEachObject([delta](GameBase* obj) {
        if (obj->mProcessTick)
            obj->interpolateTick(delta);
    });
    F32 dt = F32(timeDelta) / 1000.0f;
    forEachObject([dt](GameBase* obj) { obj->advanceTime(dt); });
    mLastTime = targetTime;
    return tickCount != 0;
}
