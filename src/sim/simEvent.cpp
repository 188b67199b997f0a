#include "sim/simEvent.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "sim/releasePoints.h"
#include "sim/sim.h"
#include "sim/simObject.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

// The queue's tables: a binary heap of pending events ordered by (time, order of posting), each
// event knowing its place in it, and a hash of sequences chained through the events. Both grow
// through the fallible allocation, since scripts decide how many events wait.
struct SimEventQueueAccess {
    static U32& heapIndex(SimEvent* event) { return event->mHeapIndex; }
    static U64& order(SimEvent* event) { return event->mOrder; }
    static SimEvent*& nextBySequence(SimEvent* event) { return event->mNextBySequence; }
};

namespace Sim {

namespace {

using Access = SimEventQueueAccess;

// Pending events: the first runs next, and events of one time run in the order they were posted.
// The order is a 64-bit count so that it never wraps; script handles (sequences) are found through
// their own hash.
struct EventQueue {
    SimEvent** heap = nullptr;
    U32 count = 0;
    U32 capacity = 0;
    // A power of two of chains, or none.
    SimEvent** chains = nullptr;
    U32 chainCount = 0;

    static bool before(SimEvent* a, SimEvent* b) {
        return a->mTime != b->mTime ? a->mTime < b->mTime : Access::order(a) < Access::order(b);
    }
    void place(SimEvent* event, U32 at) {
        heap[at] = event;
        Access::heapIndex(event) = at;
    }
    void siftUp(U32 at) {
        SimEvent* event = heap[at];
        while (at > 0) {
            const U32 parent = (at - 1) / 2;
            if (!before(event, heap[parent]))
                break;
            place(heap[parent], at);
            at = parent;
        }
        place(event, at);
    }
    void siftDown(U32 at) {
        SimEvent* event = heap[at];
        for (;;) {
            U32 child = 2 * at + 1;
            if (child >= count)
                break;
            if (child + 1 < count && before(heap[child + 1], heap[child]))
                ++child;
            if (!before(heap[child], event))
                break;
            place(heap[child], at);
            at = child;
        }
        place(event, at);
    }

    U32 chainOf(U32 sequence) const { return sequence & (chainCount - 1); }
    SimEvent* find(U32 sequence) const {
        if (!chainCount)
            return nullptr;
        for (SimEvent* walk = chains[chainOf(sequence)]; walk; walk = Access::nextBySequence(walk))
            if (walk->mSequence == sequence)
                return walk;
        return nullptr;
    }
    // Twice the chains when the events outnumber them; when that cannot be had the chains only
    // grow longer.
    void growChains() {
        if (chainCount && count < chainCount)
            return;
        const U32 fresh = chainCount ? chainCount * 2 : 64;
        auto** table = static_cast<SimEvent**>(dTryMalloc(sizeof(SimEvent*) * size_t(fresh)));
        if (!table)
            return;
        std::memset(table, 0, sizeof(SimEvent*) * size_t(fresh));
        const U32 old = chainCount;
        SimEvent** oldChains = chains;
        chains = table;
        chainCount = fresh;
        for (U32 i = 0; i < old; ++i) {
            for (SimEvent* walk = oldChains[i]; walk;) {
                SimEvent* next = Access::nextBySequence(walk);
                SimEvent*& head = chains[chainOf(walk->mSequence)];
                Access::nextBySequence(walk) = head;
                head = walk;
                walk = next;
            }
        }
        dFree(oldChains);
    }

    // False when the tables cannot take another event.
    bool reserve() {
        if (!chainCount)
            growChains();
        if (!chainCount)
            return false;
        if (count < capacity)
            return true;
        const U32 fresh = capacity ? capacity * 2 : 64;
        if (fresh <= capacity)
            return false;
        void* grown = dTryRealloc(heap, sizeof(SimEvent*) * size_t(fresh));
        if (!grown)
            return false;
        heap = static_cast<SimEvent**>(grown);
        capacity = fresh;
        return true;
    }
    // The caller has reserved room.
    void insert(SimEvent* event) {
        place(event, count++);
        siftUp(count - 1);
        growChains();
        SimEvent*& head = chains[chainOf(event->mSequence)];
        Access::nextBySequence(event) = head;
        head = event;
    }
    void unchain(SimEvent* event) {
        for (SimEvent** walk = &chains[chainOf(event->mSequence)]; *walk; walk = &Access::nextBySequence(*walk)) {
            if (*walk == event) {
                *walk = Access::nextBySequence(event);
                break;
            }
        }
        Access::nextBySequence(event) = nullptr;
    }
    // Takes the event out of both tables; the caller deletes it.
    SimEvent* unlink(SimEvent* event) {
        unchain(event);
        const U32 at = Access::heapIndex(event);
        SimEvent* last = heap[--count];
        if (last != event) {
            place(last, at);
            if (at > 0 && before(last, heap[(at - 1) / 2]))
                siftUp(at);
            else
                siftDown(at);
        }
        // An empty queue gives large tables back.
        if (count == 0 && capacity > 1024)
            release();
        return event;
    }
    void release() {
        dFree(heap);
        dFree(chains);
        heap = nullptr;
        chains = nullptr;
        capacity = chainCount = 0;
    }
    SimEvent* first() const { return count ? heap[0] : nullptr; }
};

EventQueue* gEventQueue = nullptr;
// Recursive: events posted and cancelled from calls made under it. Events run without it.
std::recursive_mutex* gEventQueueMutex = nullptr;
U32 gEventSequence = 1;
U64 gPostOrder = 0;
U32 gCurrentTime = 0;
U32 gTargetTime = 0;

struct QueueLock {
    std::unique_lock<std::recursive_mutex> lock;
    QueueLock()
        : lock(gEventQueueMutex ? std::unique_lock<std::recursive_mutex>(*gEventQueueMutex)
                                : std::unique_lock<std::recursive_mutex>()) {}
};

SimEvent* findEvent(U32 sequence) {
    return gEventQueue ? gEventQueue->find(sequence) : nullptr;
}

} // namespace

void initEventQueue() {
    if (!gEventQueueMutex)
        gEventQueueMutex = new std::recursive_mutex;
    if (!gEventQueue)
        gEventQueue = new EventQueue;
    gCurrentTime = 0;
    gTargetTime = 0;
    gEventSequence = 1;
    gPostOrder = 0;
    gEventQueue->count = 0;
    gEventQueue->release();
}

void shutdownEventQueue() {
    if (!gEventQueueMutex)
        return;
    {
        QueueLock guard;
        // Deleting an event may post or cancel others: take each out before deleting it.
        while (gEventQueue && gEventQueue->count)
            delete gEventQueue->unlink(gEventQueue->first());
    }
    delete gEventQueueMutex;
    gEventQueueMutex = nullptr;
}

U32 getPendingEventCount() {
    QueueLock guard;
    return gEventQueue ? gEventQueue->count : 0;
}

U32 postEvent(SimObject* destination, SimEvent* event, U32 time) {
    if (!event)
        return 0;
    QueueLock guard;
    event->mTime = time;
    event->mDestObject = destination;
    event->mStartTime = gCurrentTime;
    // An object out of the simulation takes no new events: its pending ones were cancelled as it
    // left, and a deleted one's memory goes at the end of the pass.
    if (!destination || destination->isRemoved() || !gEventQueueMutex || !gEventQueue) {
        delete event;
        return 0;
    }
    if (!gEventQueue->reserve()) {
        Con::errorf("not enough memory for another pending event (%u pending)", unsigned(gEventQueue->count));
        delete event;
        return 0;
    }
    // A sequence still pending after the count wrapped is skipped, as is 0 (no event).
    do
        event->mSequence = gEventSequence++;
    while (event->mSequence == 0 || gEventQueue->find(event->mSequence));
    Access::order(event) = gPostOrder++;
    gEventQueue->insert(event);
    return event->mSequence;
}

void cancelEvent(U32 sequence) {
    QueueLock guard;
    if (SimEvent* event = findEvent(sequence))
        delete gEventQueue->unlink(event);
}

// Allocates nothing, since it runs when an object goes, whatever memory is left: the object's
// events are moved behind the others, out of the tables, and the heap is rebuilt over the rest.
void cancelPendingEvents(SimObject* object) {
    QueueLock guard;
    if (!gEventQueue)
        return;
    EventQueue& queue = *gEventQueue;
    SimEvent** end = queue.heap + queue.count;
    SimEvent** doomed = std::partition(queue.heap, end, [object](SimEvent* e) { return e->mDestObject != object; });
    if (doomed == end)
        return;
    for (SimEvent** walk = doomed; walk != end; ++walk)
        queue.unchain(*walk);
    queue.count = U32(doomed - queue.heap);
    for (U32 i = 0; i < queue.count; ++i)
        queue.place(queue.heap[i], i);
    for (U32 i = queue.count / 2; i-- > 0;)
        queue.siftDown(i);
    for (SimEvent** walk = doomed; walk != end; ++walk)
        delete *walk;
    if (queue.count == 0 && queue.capacity > 1024)
        queue.release();
}

bool isEventPending(U32 sequence) {
    QueueLock guard;
    return findEvent(sequence) != nullptr;
}

S32 getEventTimeLeft(U32 sequence) {
    QueueLock guard;
    SimEvent* event = findEvent(sequence);
    return event ? S32(event->mTime - gCurrentTime) : 0;
}

// Looked up under the lock: another thread may post meanwhile.
S32 getScheduleDuration(U32 sequence) {
    QueueLock guard;
    SimEvent* event = findEvent(sequence);
    return event ? S32(event->mTime - event->mStartTime) : 0;
}

S32 getTimeSinceStart(U32 sequence) {
    QueueLock guard;
    SimEvent* event = findEvent(sequence);
    return event ? S32(gCurrentTime - event->mStartTime) : 0;
}

void advanceToTime(U32 target) {
    QueueLock guard;
    gTargetTime = target;
    while (gEventQueue && gEventQueue->count && gEventQueue->first()->mTime <= target) {
        SimEvent* event = gEventQueue->unlink(gEventQueue->first());
        gCurrentTime = event->mTime;
        SimObject* destination = event->mDestObject;
        // The event runs without the queue lock: its script may take a set's or a group's lock,
        // under which other script posts and cancels events.
        if (guard.lock.owns_lock())
            guard.lock.unlock();
        {
            Busy busy;
            SimObject::Hold hold(destination);
            if (!destination->isDeleted())
                event->process(destination);
        }
        delete event;
        // Between two events nothing of this loop holds an object.
        releaseBetweenEvents();
        if (guard.lock.mutex())
            guard.lock.lock();
    }
    gCurrentTime = target;
}

void advanceTime(U32 delta) {
    advanceToTime(getCurrentTime() + delta);
}

U32 getCurrentTime() {
    QueueLock guard;
    return gCurrentTime;
}

U32 getTargetTime() {
    return gTargetTime;
}

} // namespace Sim

//-----------------------------------------------------------------------------

size_t SimConsoleEvent::textBytes(S32 argc, const char** argv) {
    size_t bytes = 0;
    for (S32 i = 0; i < argc; i++)
        bytes += std::strlen(argv[i] ? argv[i] : "") + 1;
    return bytes;
}

SimConsoleEvent::SimConsoleEvent(S32 argc, const char** argv, bool onObject, char* texts)
    : mArgc(argc < 0 ? 0 : argc), mTextOffset(U16(texts - reinterpret_cast<char*>(this))), mOnObject(onObject) {
    for (S32 i = 0; i < mArgc; i++) {
        const char* source = argv[i] ? argv[i] : "";
        size_t len = std::strlen(source) + 1;
        std::memcpy(texts, source, len);
        texts += len;
    }
}

const char* SimConsoleEvent::run(SimObject* object) {
    // The argument list, rebuilt over the texts. A method call overwrites the object slot with a
    // pointer of its own.
    constexpr S32 kInPlace = 16;
    const char* inPlace[kInPlace];
    std::unique_ptr<const char*[]> more;
    const char** argv = inPlace;
    if (mArgc > kInPlace) {
        more.reset(new (std::nothrow) const char*[size_t(mArgc)]);
        if (!more) {
            Con::errorf("not enough memory for the %d arguments of a scheduled call", int(mArgc));
            return "";
        }
        argv = more.get();
    }
    const char* text = reinterpret_cast<const char*>(this) + mTextOffset;
    for (S32 i = 0; i < mArgc; i++) {
        argv[i] = text;
        text += std::strlen(text) + 1;
    }
    if (mOnObject)
        return Con::execute(object, mArgc, argv);
    return Con::execute(mArgc, argv);
}

void SimConsoleEvent::process(SimObject* object) {
    run(object);
}

void SimConsoleThreadExecCallback::handleCallback(const char* result) {
    std::lock_guard<std::mutex> guard(mLock);
    mResult = result ? result : "";
    mSignalled = true;
    mReady.notify_all();
}

const char* SimConsoleThreadExecCallback::waitForResult() {
    std::unique_lock<std::mutex> guard(mLock);
    mReady.wait(guard, [this] { return mSignalled; });
    return mResult.c_str();
}

SimConsoleThreadExecEvent::SimConsoleThreadExecEvent(S32 argc, const char** argv, bool onObject, char* texts,
                                                     SimConsoleThreadExecCallback* callback)
    : SimConsoleEvent(argc, argv, onObject, texts), mCallback(callback) {}

SimConsoleThreadExecEvent::~SimConsoleThreadExecEvent() {
    if (mCallback && !mAnswered)
        mCallback->handleCallback(nullptr);
}

void SimConsoleThreadExecEvent::process(SimObject* object) {
    const char* result = run(object);
    if (mCallback) {
        mAnswered = true;
        mCallback->handleCallback(result ? result : "");
    }
}
