// Named message queues: each queue holds an ordered list of listeners, and a message sent to a
// queue goes to each listener in turn, newest first, until one of them declines.
#pragma once

#include "console/stringTableEntry.h"
#include "platform/types.h"

#include <memory>
#include <vector>

class Message;

// The 32-bit string hash used for every name lookup of the messaging classes (golden-ratio
// seeded, 12-byte blocks read little-endian, nine-step mix).
U32 hash(const U8* key, U32 length, U32 initval);

namespace Dispatcher {

class IMessageListener {
public:
    IMessageListener() = default;
    IMessageListener(const IMessageListener&) = delete;
    IMessageListener& operator=(const IMessageListener&) = delete;
    // Leaves every queue the listener is still on.
    virtual ~IMessageListener();
    virtual bool onMessageReceived(StringTableEntry queue, const char* event, const char* data) = 0;
    virtual bool onMessageObjectReceived(StringTableEntry queue, Message* message) = 0;
    virtual void onAddToQueue(StringTableEntry queue);
    virtual void onRemoveFromQueue(StringTableEntry queue);

    const std::vector<StringTableEntry>& getQueues() const { return mQueues; }

    // Expires when the listener is destroyed. Listener callbacks run script, which may destroy
    // any listener (the one called among them): whoever calls out holds a token and checks it
    // before touching the listener again.
    std::weak_ptr<const void> lifeToken() const { return mAlive; }
    // Runs code that may destroy this listener; true when the listener outlived it.
    template <class Call> bool outlives(Call call) {
        std::weak_ptr<const void> alive = mAlive;
        call();
        return !alive.expired();
    }

    // Leaves every queue at once, without callbacks, and expires the life token: a listener that
    // is deleted takes no more messages, though its shell stays to the next release point.
    void leaveAllQueues();

private:
    std::vector<StringTableEntry> mQueues;
    std::shared_ptr<const void> mAlive = std::make_shared<char>();
};

struct MessageQueue {
    StringTableEntry name = "";
    std::vector<IMessageListener*> listeners;
    // Bumped by every change to the listener list, so that a dispatch in progress knows when it
    // must check that a listener is still on the queue before calling it.
    U64 revision = 0;

    bool dispatchMessage(const char* event, const char* data);
    bool dispatchMessageObject(Message* message);
};

bool isQueueRegistered(const char* queue);
void registerMessageQueue(const char* queue);
void unregisterMessageQueue(const char* queue);
bool registerMessageListener(const char* queue, IMessageListener* listener);
void unregisterMessageListener(const char* queue, IMessageListener* listener);
bool dispatchMessage(const char* queue, const char* event, const char* data);
// Holds a reference for the length of the dispatch; an unregistered message gets a message id.
bool dispatchMessageObject(const char* queue, Message* message);
// Looks a queue up without taking the mutex; hold it with lockDispatcherMutex meanwhile.
MessageQueue* getMessageQueue(const char* queue);
bool lockDispatcherMutex();
void unlockDispatcherMutex();

} // namespace Dispatcher
