#include "platform/platformThread.h"

#include "platform/platformMemory.h"

#include "sdk/os/os.h"

#include <atomic>
#include <new>
#include <thread>

// ---- mutexes ----

namespace {

constexpr U32 kMutexMarker = 0x1337F00D;

struct MutexRecord {
    U32 marker;
    OSMutex mutex;
    // The thread that holds the mutex and how many times it took it; only the holder changes
    // them, so that destroying can tell the caller's own hold from another thread's.
    std::atomic<std::thread::id> holder;
    U32 depth;
};

void taken(MutexRecord* rec) {
    if (rec->depth++ == 0)
        rec->holder.store(std::this_thread::get_id());
}

} // namespace

void* Mutex::createMutex(const char* file, U32 line) {
    void* mem =
        file ? dMalloc_r(sizeof(MutexRecord), file, line) : dMalloc_r(sizeof(MutexRecord), "kioMutex", __LINE__);
    auto* rec = static_cast<MutexRecord*>(mem);
    OSInitMutex(&rec->mutex);
    new (&rec->holder) std::atomic<std::thread::id>();
    rec->depth = 0;
    rec->marker = kMutexMarker;
    return rec;
}

void Mutex::destroyMutex(void* mutex) {
    if (!mutex)
        return;
    auto* rec = static_cast<MutexRecord*>(mutex);
    // The recursive try would succeed for the holder itself, whose later unlock would then
    // reach freed memory: a mutex held by the caller is as locked as one held elsewhere.
    if (rec->holder.load() == std::this_thread::get_id() || !OSTryLockMutex(&rec->mutex))
        OSPanic("kioMutex", __LINE__, "Trying to destroy a locked mutex");
    OSUnlockMutex(&rec->mutex);
    OSHostDestroyMutex(&rec->mutex);
    rec->marker = 0;
    dFree(rec);
}

bool Mutex::lockMutex(void* mutex, bool block) {
    auto* rec = static_cast<MutexRecord*>(mutex);
    if (block)
        OSLockMutex(&rec->mutex);
    else if (!OSTryLockMutex(&rec->mutex))
        return false;
    taken(rec);
    return true;
}

void Mutex::unlockMutex(void* mutex) {
    auto* rec = static_cast<MutexRecord*>(mutex);
    if (rec->depth > 0 && --rec->depth == 0)
        rec->holder.store(std::thread::id());
    OSUnlockMutex(&rec->mutex);
}

// ---- semaphores ----

void* Semaphore::createSemaphore(U32 initialCount) {
    auto* s = static_cast<OSSemaphore*>(::operator new(sizeof(OSSemaphore)));
    OSInitSemaphore(s, S32(initialCount));
    return s;
}

void Semaphore::destroySemaphore(void* semaphore) {
    if (!semaphore)
        return;
    auto* s = static_cast<OSSemaphore*>(semaphore);
    OSHostDestroySemaphore(s);
    ::operator delete(s);
}

bool Semaphore::acquireSemaphore(void* semaphore, bool block) {
    auto* s = static_cast<OSSemaphore*>(semaphore);
    if (block) {
        OSWaitSemaphore(s);
        return true;
    }
    return OSTryWaitSemaphore(s) > 0;
}

void Semaphore::releaseSemaphore(void* semaphore) {
    OSSignalSemaphore(static_cast<OSSemaphore*>(semaphore));
}

// ---- threads ----

struct PlatformThreadData {
    OSThread thread;
    ThreadRunFunction func;
    S32 arg;
    Thread* owner;
    void* gateSemaphore; // taken while the thread runs
    std::atomic<bool> started{false};

    static void* runHandler(void* param) {
        auto* data = static_cast<PlatformThreadData*>(param);
        data->owner->run(data->arg);
        Semaphore::releaseSemaphore(data->gateSemaphore);
        return nullptr;
    }
};

Thread::Thread(ThreadRunFunction func, S32 arg, bool start) {
    mData = new PlatformThreadData;
    mData->func = func;
    mData->arg = arg;
    mData->owner = this;
    mData->gateSemaphore = Semaphore::createSemaphore(1);
    // The console's 32 KiB stack request; the host gives every thread at least 1 MiB.
    OSCreateThread(&mData->thread, PlatformThreadData::runHandler, mData, nullptr, 0x8000, 16, OS_THREAD_ATTR_DETACH);
    if (start)
        this->start();
}

Thread::~Thread() {
    if (Semaphore::acquireSemaphore(mData->gateSemaphore, false))
        Semaphore::releaseSemaphore(mData->gateSemaphore);
    else
        Semaphore::acquireSemaphore(mData->gateSemaphore, true);
    Semaphore::destroySemaphore(mData->gateSemaphore);
    delete mData;
}

void Thread::run(S32 arg) {
    if (mData->func)
        mData->func(arg);
}

void Thread::start() {
    // A thread object runs once: a finished thread cannot be resumed, and taking its gate again
    // would make the destructor wait for ever.
    if (mData->started.load())
        return;
    if (!Semaphore::acquireSemaphore(mData->gateSemaphore, false))
        return;
    mData->started.store(true);
    OSResumeThread(&mData->thread);
}

U32 Thread::getCurrentThreadId() {
    static std::atomic<U32> next{1};
    thread_local U32 id = next.fetch_add(1);
    return id;
}

// ---- thread storage ----

std::atomic<U32> TlsIndex{0};

ThreadStorage::ThreadStorage() {
    mSlot[0] = TlsIndex.fetch_add(1);
    mSlot[1] = 0;
}
