#include "sim/simEvent.h"

#include "console/console.h"
#include "sim/sim.h"
#include "sim/simObject.h"

#include <cstring>
#include <mutex>

namespace Sim {

namespace {

SimEvent* gEventQueue = nullptr;
// Recursive: events posted and cancelled from calls made under it. Events run without it.
std::recursive_mutex* gEventQueueMutex = nullptr;
U32 gEventSequence = 1;
U32 gCurrentTime = 0;
U32 gTargetTime = 0;

struct QueueLock {
    std::unique_lock<std::recursive_mutex> lock;
    QueueLock()
        : lock(gEventQueueMutex ? std::unique_lock<std::recursive_mutex>(*gEventQueueMutex)
                                : std::unique_lock<std::recursive_mutex>()) {}
};

SimEvent* findEvent(U32 sequence) {
    for (SimEvent* walk = gEventQueue; walk; walk = walk->mNextEvent)
        if (walk->mSequence == sequence)
            return walk;
    return nullptr;
}

} // namespace

void initEventQueue() {
    if (!gEventQueueMutex)
        gEventQueueMutex = new std::recursive_mutex;
    gCurrentTime = 0;
    gTargetTime = 0;
    gEventSequence = 1;
    gEventQueue = nullptr;
}

void shutdownEventQueue() {
    if (!gEventQueueMutex)
        return;
    {
        QueueLock guard;
        while (gEventQueue) {
            SimEvent* event = gEventQueue;
            gEventQueue = event->mNextEvent;
            delete event;
        }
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
    if (!destination || !gEventQueueMutex) {
        delete event;
        return 0;
    }
    event->mSequence = gEventSequence++;
    SimEvent** walk = &gEventQueue;
    while (*walk && (*walk)->mTime <= time)
        walk = &(*walk)->mNextEvent;
    event->mNextEvent = *walk;
    *walk = event;
    return event->mSequence;
}

void cancelEvent(U32 sequence) {
    QueueLock guard;
    for (SimEvent** walk = &gEventQueue; *walk; walk = &(*walk)->mNextEvent) {
        if ((*walk)->mSequence == sequence) {
            SimEvent* event = *walk;
            *walk = event->mNextEvent;
            delete event;
            return;
        }
    }
}

void cancelPendingEvents(SimObject* object) {
    QueueLock guard;
    SimEvent** walk = &gEventQueue;
    while (*walk) {
        if ((*walk)->mDestObject == object) {
            SimEvent* event = *walk;
            *walk = event->mNextEvent;
            delete event;
        } else {
            walk = &(*walk)->mNextEvent;
        }
    }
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

// Walked under the lock: another thread may post meanwhile.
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
    while (gEventQueue && gEventQueue->mTime <= target) {
        SimEvent* event = gEventQueue;
        gEventQueue = event->mNextEvent;
        gCurrentTime = event->mTime;
        SimObject* destination = event->mDestObject;
        // The event runs without the queue lock: its script may take a set's or a group's lock,
        // under which other script posts and cancels events.
        if (guard.lock.owns_lock())
            guard.lock.unlock();
        {
            SimObject::Hold hold(destination);
            if (!destination->isDeleted())
                event->process(destination);
        }
        delete event;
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
