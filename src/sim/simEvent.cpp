#include "sim/simEvent.h"

#include "console/console.h"
#include "sim/releasePoints.h"
#include "sim/sim.h"
#include "sim/simObject.h"

#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Sim {

namespace {

// Pending events by (time, order of posting): the first entry runs next, and events of one time
// run in the order they were posted. The order is a 64-bit count so that it never wraps; script
// handles (sequences) are found through their own index.
using QueueKey = std::pair<U32, U64>;
using Queue = std::map<QueueKey, SimEvent*>;
Queue* gEventQueue = nullptr;
std::unordered_map<U32, Queue::iterator>* gEventsBySequence = nullptr;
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
    if (!gEventsBySequence)
        return nullptr;
    const auto found = gEventsBySequence->find(sequence);
    return found == gEventsBySequence->end() ? nullptr : found->second->second;
}

// Takes the event out of both indexes; the caller deletes it.
SimEvent* unlink(Queue::iterator at) {
    SimEvent* event = at->second;
    gEventsBySequence->erase(event->mSequence);
    gEventQueue->erase(at);
    return event;
}

} // namespace

void initEventQueue() {
    if (!gEventQueueMutex)
        gEventQueueMutex = new std::recursive_mutex;
    if (!gEventQueue) {
        gEventQueue = new Queue;
        gEventsBySequence = new std::unordered_map<U32, Queue::iterator>;
    }
    gCurrentTime = 0;
    gTargetTime = 0;
    gEventSequence = 1;
    gPostOrder = 0;
    gEventQueue->clear();
    gEventsBySequence->clear();
}

void shutdownEventQueue() {
    if (!gEventQueueMutex)
        return;
    {
        QueueLock guard;
        // Deleting an event may post or cancel others: take each out before deleting it.
        while (gEventQueue && !gEventQueue->empty())
            delete unlink(gEventQueue->begin());
    }
    delete gEventQueueMutex;
    gEventQueueMutex = nullptr;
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
    // A sequence still pending after the count wrapped is skipped, as is 0 (no event).
    do
        event->mSequence = gEventSequence++;
    while (event->mSequence == 0 || gEventsBySequence->count(event->mSequence));
    const Queue::iterator at = gEventQueue->emplace(QueueKey(time, gPostOrder++), event).first;
    gEventsBySequence->emplace(event->mSequence, at);
    return event->mSequence;
}

void cancelEvent(U32 sequence) {
    QueueLock guard;
    if (!gEventsBySequence)
        return;
    const auto found = gEventsBySequence->find(sequence);
    if (found == gEventsBySequence->end())
        return;
    delete unlink(found->second);
}

void cancelPendingEvents(SimObject* object) {
    QueueLock guard;
    if (!gEventQueue)
        return;
    std::vector<SimEvent*> doomed;
    for (Queue::iterator at = gEventQueue->begin(); at != gEventQueue->end();) {
        const Queue::iterator next = std::next(at);
        if (at->second->mDestObject == object)
            doomed.push_back(unlink(at));
        at = next;
    }
    for (SimEvent* event : doomed)
        delete event;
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
    while (gEventQueue && !gEventQueue->empty() && gEventQueue->begin()->first.first <= target) {
        SimEvent* event = unlink(gEventQueue->begin());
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

// One block: the pointers, then the texts. A method call overwrites the object slot with a
// pointer of its own, so the texts are never freed one by one.
SimConsoleEvent::SimConsoleEvent(S32 argc, const char** argv, bool onObject)
    : mArgc(argc < 0 ? 0 : argc), mOnObject(onObject) {
    size_t size = sizeof(char*) * size_t(mArgc > 0 ? mArgc : 1);
    for (S32 i = 0; i < mArgc; i++)
        size += std::strlen(argv[i] ? argv[i] : "") + 1;
    mBlock = new char[size];
    mArgv = reinterpret_cast<char**>(mBlock);
    char* text = mBlock + sizeof(char*) * size_t(mArgc > 0 ? mArgc : 1);
    for (S32 i = 0; i < mArgc; i++) {
        const char* source = argv[i] ? argv[i] : "";
        size_t len = std::strlen(source) + 1;
        std::memcpy(text, source, len);
        mArgv[i] = text;
        text += len;
    }
}

SimConsoleEvent::~SimConsoleEvent() {
    delete[] mBlock;
}

const char* SimConsoleEvent::run(SimObject* object) {
    if (mOnObject)
        return Con::execute(object, mArgc, const_cast<const char**>(mArgv));
    return Con::execute(mArgc, const_cast<const char**>(mArgv));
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

SimConsoleThreadExecEvent::SimConsoleThreadExecEvent(S32 argc, const char** argv, bool onObject,
                                                     SimConsoleThreadExecCallback* callback)
    : SimConsoleEvent(argc, argv, onObject), mCallback(callback) {}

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
