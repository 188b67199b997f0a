#include "sim/dispatcher.h"

#include "sim/message.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "sim/sim.h"
#include "sim/simObject.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

inline void mix(U32& a, U32& b, U32& c) {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

inline U32 word(const U8* p) {
    return U32(p[0]) | (U32(p[1]) << 8) | (U32(p[2]) << 16) | (U32(p[3]) << 24);
}

} // namespace

U32 hash(const U8* key, U32 length, U32 initval) {
    U32 a = 0x9E3779B9u, b = 0x9E3779B9u, c = initval;
    U32 left = length;
    while (left >= 12) {
        a += word(key);
        b += word(key + 4);
        c += word(key + 8);
        mix(a, b, c);
        key += 12;
        left -= 12;
    }
    c += length;
    switch (left) {
    case 11:
        c += U32(key[10]) << 24;
        [[fallthrough]];
    case 10:
        c += U32(key[9]) << 16;
        [[fallthrough]];
    case 9:
        c += U32(key[8]) << 8;
        [[fallthrough]];
    case 8:
        b += U32(key[7]) << 24;
        [[fallthrough]];
    case 7:
        b += U32(key[6]) << 16;
        [[fallthrough]];
    case 6:
        b += U32(key[5]) << 8;
        [[fallthrough]];
    case 5:
        b += key[4];
        [[fallthrough]];
    case 4:
        a += U32(key[3]) << 24;
        [[fallthrough]];
    case 3:
        a += U32(key[2]) << 16;
        [[fallthrough]];
    case 2:
        a += U32(key[1]) << 8;
        [[fallthrough]];
    case 1:
        a += key[0];
        [[fallthrough]];
    default:
        break;
    }
    mix(a, b, c);
    return c;
}

namespace Dispatcher {
namespace {

// Queue names hash with the messaging hash over their exact spelling; the names themselves are
// compared too, so two names whose hashes collide are still two queues. A standard hash map stands
// in for a bucket table keyed by the hash alone: scripts see the same queues, by exact spelling,
// except that a collision no longer merges two names into one queue.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const {
        return hash(reinterpret_cast<const U8*>(name.data()), U32(name.size()), 0);
    }
};

// A queue is shared with the dispatches walking it, so removing it mid-walk never frees what the
// walk still reads.
struct DispatchData {
    std::recursive_mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<MessageQueue>, NameHash, std::equal_to<>> queues;
};

DispatchData& data() {
    static DispatchData instance;
    return instance;
}

std::shared_ptr<MessageQueue> findQueue(const char* name) {
    auto it = data().queues.find(std::string_view(name));
    return it == data().queues.end() ? nullptr : it->second;
}

bool isListening(const MessageQueue& queue, IMessageListener* listener) {
    return std::find(queue.listeners.begin(), queue.listeners.end(), listener) != queue.listeners.end();
}

struct Held {
    IMessageListener* listener;
    std::weak_ptr<const void> alive;
};

// The listeners with their life tokens, so that a walk that runs script can tell which of them
// were destroyed meanwhile without touching them.
std::vector<Held> holdAll(const std::vector<IMessageListener*>& listeners) {
    std::vector<Held> held;
    held.reserve(listeners.size());
    for (IMessageListener* listener : listeners)
        held.push_back({listener, listener->lifeToken()});
    return held;
}

// Calls the listeners present when the walk begins, skipping any that left the queue or were
// destroyed meanwhile; stops at the first that declines.
template <class Call> bool walkListeners(MessageQueue& queue, Call call) {
    const std::vector<Held> snapshot = holdAll(queue.listeners);
    const U64 revision = queue.revision;
    for (const Held& held : snapshot) {
        if (held.alive.expired() || (queue.revision != revision && !isListening(queue, held.listener)))
            continue;
        if (!call(held.listener))
            return false;
    }
    return true;
}

// A listener's queue callback may take it off the queue it is joining, put it back on the one it
// is leaving, or make a queue of the same name: once the callback is over, the listener's own list
// holds the name once for each queue of that name it is on.
void settleQueueName(IMessageListener* listener, StringTableEntry name) {
    size_t on = 0;
    for (const auto& [text, queue] : data().queues)
        if (queue->name == name && isListening(*queue, listener))
            ++on;
    const std::vector<StringTableEntry>& names = listener->getQueues();
    size_t listed = size_t(std::count(names.begin(), names.end(), name));
    for (; listed > on; --listed)
        listener->IMessageListener::onRemoveFromQueue(name);
    for (; listed < on; ++listed)
        listener->IMessageListener::onAddToQueue(name);
}

// The queue is shared with the walk, so that removing it meanwhile frees nothing the walk reads.
template <class Call> bool walk(const std::shared_ptr<MessageQueue>& queue, Call call) {
    return walkListeners(*queue, call);
}

} // namespace

IMessageListener::~IMessageListener() {
    leaveAllQueues();
}

void IMessageListener::leaveAllQueues() {
    mAlive.reset();
    mQueues.clear();
    // A listener that went in its own onAddToQueue was on a queue before its list named it:
    // every queue is searched, so that none keeps the pointer.
    std::lock_guard<std::recursive_mutex> lock(data().mutex);
    for (auto& [name, queue] : data().queues) {
        auto kept = std::remove(queue->listeners.begin(), queue->listeners.end(), this);
        if (kept != queue->listeners.end()) {
            queue->listeners.erase(kept, queue->listeners.end());
            queue->revision++;
        }
    }
}

void IMessageListener::onAddToQueue(StringTableEntry queue) {
    mQueues.push_back(queue);
}

void IMessageListener::onRemoveFromQueue(StringTableEntry queue) {
    auto it = std::find(mQueues.begin(), mQueues.end(), queue);
    if (it != mQueues.end())
        mQueues.erase(it);
}

bool MessageQueue::dispatchMessage(const char* event, const char* text) {
    return walkListeners(*this,
                         [&](IMessageListener* listener) { return listener->onMessageReceived(name, event, text); });
}

bool MessageQueue::dispatchMessageObject(Message* message) {
    return walkListeners(*this,
                         [&](IMessageListener* listener) { return listener->onMessageObjectReceived(name, message); });
}

bool isQueueRegistered(const char* queue) {
    std::lock_guard<std::recursive_mutex> lock(data().mutex);
    return findQueue(queue) != nullptr;
}

void registerMessageQueue(const char* queue) {
    std::lock_guard<std::recursive_mutex> lock(data().mutex);
    if (findQueue(queue))
        return;
    auto created = std::make_shared<MessageQueue>();
    // Interned with its exact spelling: a listener leaves its queues by the names it was handed,
    // and "q" must lead back to "q", never to "Q".
    created->name = Con::intern(queue, true);
    data().queues[queue] = created;
}

void unregisterMessageQueue(const char* queue) {
    std::lock_guard<std::recursive_mutex> lock(data().mutex);
    auto it = data().queues.find(std::string_view(queue));
    if (it == data().queues.end())
        return;
    std::shared_ptr<MessageQueue> removed = it->second;
    data().queues.erase(it);
    const std::vector<Held> listeners = holdAll(removed->listeners);
    removed->listeners.clear();
    removed->revision++;
    // One listener's callback may destroy another that is still to be told.
    for (const Held& held : listeners)
        if (!held.alive.expired() && held.listener->outlives([&] { held.listener->onRemoveFromQueue(removed->name); }))
            settleQueueName(held.listener, removed->name);
}

bool registerMessageListener(const char* queue, IMessageListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(data().mutex);
    registerMessageQueue(queue);
    std::shared_ptr<MessageQueue> found = findQueue(queue);
    if (!found) {
        Con::errorf("Dispatcher::registerMessageListener - Queue '%s' not found?! It should have been added "
                    "automatically!",
                    queue);
        return false;
    }
    // A listener that went takes no queue.
    if (isListening(*found, listener) || listener->lifeToken().expired())
        return false;
    found->listeners.insert(found->listeners.begin(), listener);
    found->revision++;
    if (listener->outlives([&] { listener->onAddToQueue(found->name); }))
        settleQueueName(listener, found->name);
    return true;
}

void unregisterMessageListener(const char* queue, IMessageListener* listener) {
    std::lock_guard<std::recursive_mutex> lock(data().mutex);
    std::shared_ptr<MessageQueue> found = findQueue(queue);
    if (!found)
        return;
    auto it = std::find(found->listeners.begin(), found->listeners.end(), listener);
    if (it == found->listeners.end())
        return;
    // A listener destroyed by its callback has left every queue already.
    if (!listener->outlives([&] { listener->onRemoveFromQueue(found->name); }))
        return;
    it = std::find(found->listeners.begin(), found->listeners.end(), listener);
    if (it != found->listeners.end()) {
        found->listeners.erase(it);
        found->revision++;
    }
    settleQueueName(listener, found->name);
}

bool dispatchMessage(const char* queue, const char* event, const char* text) {
    std::lock_guard<std::recursive_mutex> lock(data().mutex);
    std::shared_ptr<MessageQueue> found = findQueue(queue);
    if (!found) {
        Con::errorf("Dispatcher::dispatchMessage - Attempting to dispatch to unknown queue '%s'", queue);
        return true;
    }
    return walk(found,
                [&](IMessageListener* listener) { return listener->onMessageReceived(found->name, event, text); });
}

bool dispatchMessageObject(const char* queue, Message* message) {
    if (!message)
        return true;
    message->addReference();
    std::lock_guard<std::recursive_mutex> lock(data().mutex);
    std::shared_ptr<MessageQueue> found = findQueue(queue);
    if (!found) {
        Con::errorf("Dispatcher::dispatchMessage - Attempting to dispatch to unknown queue '%s'", queue);
        message->freeReference();
        return true;
    }
    if (!message->isProperlyAdded()) {
        S32 id = Message::getNextMessageID();
        if (id == -1) {
            Con::errorf("dispatchMessageObject: Message was not registered and no more object IDs are available for "
                        "messages");
            message->freeReference();
            return false;
        }
        message->registerObject(U32(id));
    }
    // A listener may delete the message, or give back a reference it never took: the pointer
    // below then reads null, the walk ends there and the message is not touched again.
    SimObject* alive = message;
    message->registerReference(&alive);
    bool delivered = walk(found, [&](IMessageListener* listener) {
        return alive && listener->onMessageObjectReceived(found->name, message);
    });
    if (!alive)
        return delivered;
    message->unregisterReference(&alive);
    message->freeReference();
    return delivered;
}

MessageQueue* getMessageQueue(const char* queue) {
    auto it = data().queues.find(std::string_view(queue));
    return it == data().queues.end() ? nullptr : it->second.get();
}

bool lockDispatcherMutex() {
    data().mutex.lock();
    return true;
}

void unlockDispatcherMutex() {
    data().mutex.unlock();
}

} // namespace Dispatcher

namespace {
Dispatcher::IMessageListener* findListener(const char* name) {
    return dynamic_cast<Dispatcher::IMessageListener*>(Sim::findObject(name));
}
} // namespace

ConsoleFunction(isQueueRegistered, bool, 2, 2, "") {
    return Dispatcher::isQueueRegistered(argv[1]);
}

ConsoleFunction(registerMessageQueue, void, 2, 2, "") {
    Dispatcher::registerMessageQueue(argv[1]);
}

ConsoleFunction(unregisterMessageQueue, void, 2, 2, "") {
    Dispatcher::unregisterMessageQueue(argv[1]);
}

ConsoleFunction(registerMessageListener, bool, 3, 3, "") {
    Dispatcher::IMessageListener* listener = findListener(argv[2]);
    if (!listener) {
        Con::errorf("registerMessageListener - Unable to find listener object, not an IMessageListener ?!");
        return false;
    }
    return Dispatcher::registerMessageListener(argv[1], listener);
}

ConsoleFunction(unregisterMessageListener, void, 3, 3, "") {
    Dispatcher::IMessageListener* listener = findListener(argv[2]);
    if (!listener) {
        Con::errorf("unregisterMessageListener - Unable to find listener object, not an IMessageListener ?!");
        return;
    }
    Dispatcher::unregisterMessageListener(argv[1], listener);
}

ConsoleFunction(dispatchMessage, bool, 3, 4, "") {
    return Dispatcher::dispatchMessage(argv[1], argv[2], argc > 3 ? argv[3] : "");
}

ConsoleFunction(dispatchMessageObject, bool, 3, 3, "") {
    Message* message = dynamic_cast<Message*>(Sim::findObject(argv[2]));
    if (!message) {
        Con::errorf("dispatchMessageObject - Unable to find message object");
        return false;
    }
    return Dispatcher::dispatchMessageObject(argv[1], message);
}

namespace Sim {
// Referenced from the class registration so that the script functions above are linked in.
void linkDispatcher() {}
} // namespace Sim
