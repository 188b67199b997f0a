#include "sim/eventManager.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <algorithm>
#include <string>

IMPLEMENT_CLASS_RECORD(EventManager);

std::vector<EventManager*> EventManager::smEventManagers;

// The record declares its one field alone, without the fields of SimObject.
void EventManager::initPersistFields() {
    addProtectedField("queue", TypeString, FIELD_OFFSET(mQueue, EventManager), &setQueueField, &defaultProtectedGetFn,
                      "");
}

bool EventManager::setQueueField(void* object, const char* data) {
    static_cast<EventManager*>(object)->setMessageQueue(data);
    return false;
}

EventManager::EventManager() {
    addEventManager(this);
}

EventManager::~EventManager() {
    setMessageQueue("");
    unregisterAllEvents();
    removeEventManager(this);
}

// A manager deleted from a subscriber's callback is out of the simulation at once, though its
// memory stays to the end of the pass: the events still being posted reach no one else.
void EventManager::onRemove() {
    unregisterAllEvents();
    // A deleted manager leaves its queue and the managers' list at once, as scripts see it go.
    if (isBeingDeleted()) {
        // The listener's token expires too: a queue change that the deletion interrupted stops.
        mListener.leaveAllQueues();
        if (mQueue && !mLeavingQueue && Dispatcher::isQueueRegistered(mQueue))
            Dispatcher::unregisterMessageQueue(mQueue);
        mQueue = nullptr;
        removeEventManager(this);
    }
    Parent::onRemove();
}

void EventManager::addEventManager(EventManager* manager) {
    smEventManagers.push_back(manager);
}

void EventManager::removeEventManager(EventManager* manager) {
    auto it = std::find(smEventManagers.begin(), smEventManagers.end(), manager);
    if (it == smEventManagers.end())
        return;
    *it = smEventManagers.back();
    smEventManagers.pop_back();
}

void EventManager::setMessageQueue(const char* queue) {
    if (mQueue && Dispatcher::isQueueRegistered(mQueue)) {
        unregisterAllEvents();
        Dispatcher::unregisterMessageListener(mQueue, &mListener);
        // Other listeners' script callbacks may delete this manager while the queue goes.
        mLeavingQueue = true;
        if (!mListener.outlives([&] { Dispatcher::unregisterMessageQueue(mQueue); }))
            return;
        mLeavingQueue = false;
    }
    if (!queue || !*queue)
        return;
    Dispatcher::registerMessageQueue(queue);
    Dispatcher::registerMessageListener(queue, &mListener);
    // Kept with its exact spelling: queues are told apart by letter case, so the manager must
    // post to the very queue it joined.
    mQueue = Con::intern(queue, true);
}

S32 EventManager::findEvent(const char* event) const {
    StringTableEntry name = Con::internLookup(event);
    if (!name)
        return -1;
    for (size_t i = 0; i < mEvents.size(); i++)
        if (mEvents[i].name == name)
            return S32(i);
    return -1;
}

bool EventManager::registerEvent(const char* event) {
    if (findEvent(event) >= 0) {
        Con::warnf("EventManager::registerEvent - event %s already registered", event);
        return false;
    }
    mEvents.push_back({Con::intern(event), Con::intern(event, true)});
    mListener.addEvent(event);
    return true;
}

void EventManager::unregisterEvent(const char* event) {
    S32 index = findEvent(event);
    if (index < 0)
        return;
    // The list goes with the event whichever letter case names it here, so that no list
    // outlives its event.
    mListener.removeEvent(mEvents[index].spelling);
    mEvents[index] = mEvents.back();
    mEvents.pop_back();
}

void EventManager::unregisterAllEvents() {
    mListener.removeAllEvents();
    mEvents.clear();
}

bool EventManager::isRegisteredEvent(const char* event) const {
    return findEvent(event) >= 0;
}

bool EventManager::postEvent(const char* event, const char* data) {
    if (!mQueue || !*mQueue) {
        Con::errorf("EventManager::postEvent - no queue to post event %s on", event);
        return false;
    }
    return Dispatcher::dispatchMessage(mQueue, event, data ? data : "");
}

bool EventManager::subscribe(SimObject* listener, const char* event, const char* callback) {
    // A spelling that differs in letter case passes the registration test but names no list.
    if (findEvent(event) < 0 || !mListener.hasEvent(event)) {
        Con::warnf("EventManager::subscribe - %s is not a registered event.", event);
        return false;
    }
    if (!listener)
        return false;
    std::string method = (callback && *callback) ? std::string(callback) : "on" + std::string(event);
    return mListener.addSubscriber(event, {listener, Con::intern(method.c_str(), true), Con::intern(event, true)});
}

void EventManager::remove(SimObject* listener, const char* event) {
    if (findEvent(event) < 0)
        return;
    mListener.removeSubscriber(event, listener);
}

void EventManager::dumpEvents() {
    Con::printf("%s Events", mQueue ? mQueue : "");
    for (const Event& event : mEvents)
        Con::printf("   %s", event.spelling);
}

void EventManager::dumpSubscribers(const char* event) {
    if (!mListener.hasEvent(event)) {
        Con::warnf("EventManager::dumpSubscriber - %s is not a valid event.", event);
        return;
    }
    Con::printf("%s Subscribers", event);
    for (const EventManagerListener::Subscriber& subscriber : mListener.getSubscribers(event)) {
        Namespace* ns = subscriber.listener->getNamespace();
        const char* owner = ns ? ns->mNamespaceName : subscriber.listener->getClassName();
        Con::printf("   %s -> %s", owner ? owner : "", subscriber.callback);
    }
}

void EventManager::dumpSubscribers() {
    Con::printf("%s Events", mQueue ? mQueue : "");
    // A copy: nothing printed here can change the events, but the list must not be walked
    // while it could.
    const std::vector<Event> events = mEvents;
    for (const Event& event : events)
        dumpSubscribers(event.spelling);
}

//-----------------------------------------------------------------------------
// Script methods

ConsoleMethod(EventManager, registerEvent, bool, 3, 3, "") {
    return object->registerEvent(argv[2]);
}

ConsoleMethod(EventManager, unregisterEvent, void, 3, 3, "") {
    object->unregisterEvent(argv[2]);
}

ConsoleMethod(EventManager, isRegisteredEvent, bool, 3, 3, "") {
    return object->isRegisteredEvent(argv[2]);
}

ConsoleMethod(EventManager, postEvent, bool, 3, 4, "") {
    return object->postEvent(argv[2], argc > 3 ? argv[3] : "");
}

ConsoleMethod(EventManager, subscribe, bool, 4, 5, "") {
    SimObject* listener = Sim::findObject(argv[2]);
    if (!listener) {
        Con::warnf("EventManager::subscribe - Invalid listener.");
        return false;
    }
    return object->subscribe(listener, argv[3], argc > 4 ? argv[4] : nullptr);
}

ConsoleMethod(EventManager, remove, void, 4, 4, "") {
    SimObject* listener = Sim::findObject(argv[2]);
    if (listener)
        object->remove(listener, argv[3]);
}

ConsoleMethod(EventManager, dumpEvents, void, 2, 2, "") {
    object->dumpEvents();
}

ConsoleMethod(EventManager, dumpSubscribers, void, 2, 3, "") {
    if (argc > 2)
        object->dumpSubscribers(argv[2]);
    else
        object->dumpSubscribers();
}
