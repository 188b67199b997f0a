// Timed events of the simulation. Each event targets a registered object and runs when
// simulation time reaches it; deleting the target cancels its events.
#pragma once

#include "platform/types.h"

#include <condition_variable>
#include <mutex>
#include <string>

class SimObject;

class SimEvent {
public:
    U32 mStartTime = 0;
    U32 mTime = 0;
    U32 mSequence = 0;
    SimObject* mDestObject = nullptr;

    virtual ~SimEvent() = default;
    virtual void process(SimObject* object) = 0;
};

// A deferred script call: a function call, or a method call on the target.
class SimConsoleEvent : public SimEvent {
protected:
    S32 mArgc;
    char* mBlock;
    char** mArgv;
    bool mOnObject;

public:
    SimConsoleEvent(S32 argc, const char** argv, bool onObject);
    ~SimConsoleEvent() override;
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

public:
    SimConsoleThreadExecEvent(S32 argc, const char** argv, bool onObject, SimConsoleThreadExecCallback* callback);
    // An event dropped without running (target deleted, queue shut down) still releases the
    // waiting thread, with an empty result.
    ~SimConsoleThreadExecEvent() override;
    void process(SimObject* object) override;
};
