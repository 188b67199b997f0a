// Named events over a message queue: scripts register events on a manager, subscribe objects
// with the name of a method to call, and post events with a data text. Other listeners on the
// same queue see the same events.
#pragma once

#include "console/stringTableEntry.h"
#include "sim/eventManagerListener.h"
#include "sim/simObject.h"

#include <vector>

class EventManager : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(EventManager)
    static void initPersistFields();

    EventManager();
    ~EventManager() override;
    void onRemove() override;

    // Leaves the current queue, dropping every event, and joins the named one (none when empty).
    void setMessageQueue(const char* queue);
    StringTableEntry getMessageQueue() const { return mQueue; }

    bool registerEvent(const char* event);
    void unregisterEvent(const char* event);
    void unregisterAllEvents();
    // Event names match ignoring letter case here; subscriber lists are found by exact spelling.
    bool isRegisteredEvent(const char* event) const;
    // False without dispatching when the manager has no queue.
    bool postEvent(const char* event, const char* data);
    // An empty or null callback subscribes the method "on" followed by the event name.
    bool subscribe(SimObject* listener, const char* event, const char* callback = nullptr);
    void remove(SimObject* listener, const char* event);

    void dumpEvents();
    void dumpSubscribers(const char* event);
    void dumpSubscribers();

    const EventManagerListener& getListener() const { return mListener; }

    // Every constructed manager.
    static std::vector<EventManager*> smEventManagers;
    static void addEventManager(EventManager* manager);
    static void removeEventManager(EventManager* manager);

private:
    static bool setQueueField(void* object, const char* data);

    struct Event {
        // Interned ignoring case: registration tests match any letter case.
        StringTableEntry name;
        // The spelling the event was registered with: the key of its subscriber list.
        StringTableEntry spelling;
    };

    S32 findEvent(const char* event) const;

    StringTableEntry mQueue = nullptr;
    // Set while setMessageQueue takes the old queue down: a deletion meanwhile leaves that to it.
    bool mLeavingQueue = false;
    std::vector<Event> mEvents;
    EventManagerListener mListener;
};
