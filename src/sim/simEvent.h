// Timed events of the simulation. Each event targets a registered object and runs when
// simulation time reaches it; deleting the target cancels its events.
#pragma once

#include "platform/loadTripwire.h"
#include "platform/platformMemory.h"
#include "platform/types.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>

class SimObject;

namespace Sim {
// Events waiting in the queue. (Sim::postEvent answers 0, having deleted the event, also when
// the heaps cannot hold another pending event; a console error then says so.)
U32 getPendingEventCount();
} // namespace Sim

class SimEvent {
public:
    U32 mStartTime = 0;
    U32 mTime = 0;
    U32 mSequence = 0;

private:
    // The queue's own: the event's place in the queue's heap, the order of posting and the next
    // event in its chain of sequences.
    friend struct SimEventQueueAccess;
    U32 mHeapIndex = 0;

public:
    SimObject* mDestObject = nullptr;

private:
    U64 mOrder = 0;
    SimEvent* mNextBySequence = nullptr;

public:
    virtual ~SimEvent() = default;
    virtual void process(SimObject* object) = 0;
};

// A deferred script call: a function call, or a method call on the target. The event and the
// call's texts are one block sized to the call, so a pending call costs what it carries and one
// block of the heaps; the argument list is rebuilt when the call runs.
class SimConsoleEvent : public SimEvent {
protected:
    S32 mArgc;
    // Where the texts start, from the start of the object.
    U16 mTextOffset;
    bool mOnObject;

    // `texts` is the block behind the object that make() sized with textBytes.
    SimConsoleEvent(S32 argc, const char** argv, bool onObject, char* texts);

public:
    // The bytes the call's texts take behind the event.
    static size_t textBytes(S32 argc, const char** argv);
    // The event (of this class or a derived one) with its texts, through the fallible allocation:
    // null when the heaps cannot hold it, since a script's arguments decide the size.
    template <class Event = SimConsoleEvent, class... More>
    static Event* make(S32 argc, const char** argv, bool onObject, More... more) {
        if (argc < 0)
            argc = 0;
        void* memory = dTryMalloc(sizeof(Event) + textBytes(argc, argv));
        if (!memory)
            return nullptr;
        char* texts = static_cast<char*>(memory) + sizeof(Event);
        return ::new (memory) Event(argc, argv, onObject, texts, more...);
    }
    // Made by make(): the block goes back the way it came.
    static void operator delete(void* p) { dFree(p); }

    void process(SimObject* object) override;
    // The call itself; the result text.
    const char* run(SimObject* object);
};

// Where another thread waits for the result of a script call run on the main thread.
class SimConsoleThreadExecCallback {
    std::mutex mLock;
    std::condition_variable mReady;
    bool mSignalled = false;
    // A copy: the script's own result buffer is reused by the main thread.
    std::string mResult;

public:
    SimConsoleThreadExecCallback() = default;
    // Stores the result (null: the call never ran) and wakes the waiting thread.
    void handleCallback(const char* result);
    // Blocks until handleCallback; the empty text when the call was dropped without running.
    const char* waitForResult();
};

class SimConsoleThreadExecEvent : public SimConsoleEvent {
    SimConsoleThreadExecCallback* mCallback;
    bool mAnswered = false;

    friend class SimConsoleEvent;
    SimConsoleThreadExecEvent(S32 argc, const char** argv, bool onObject, char* storage,
                              SimConsoleThreadExecCallback* callback);

public:
    // An event dropped without running (target deleted, queue shut down) still releases the
    // waiting thread, with an empty result.
    ~SimConsoleThreadExecEvent() override;
    void process(SimObject* object) override;
};
