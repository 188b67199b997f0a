// The event manager's listener on its queue: it maps each event name to the objects subscribed
// to it and calls their script methods when the event arrives.
#pragma once

#include "console/stringTableEntry.h"
#include "sim/dispatcher.h"
#include "sim/simObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class EventManagerListener : public Dispatcher::IMessageListener {
public:
    struct Subscriber {
        SimObject* listener;
        StringTableEntry callback;
        StringTableEntry event;
    };

    EventManagerListener();
    ~EventManagerListener() override;

    // Calls every subscriber of the event with the data, in subscription order, until one
    // answers false.
    bool onMessageReceived(StringTableEntry queue, const char* event, const char* data) override;
    // Message objects pass the manager by.
    bool onMessageObjectReceived(StringTableEntry queue, Message* message) override;

    // The subscriber table, keyed by the event's exact spelling.
    void addEvent(const char* event);
    void removeEvent(const char* event);
    void removeAllEvents();
    bool hasEvent(const char* event) const;
    // Appends a subscriber to the event's list; false when there is no list under that spelling.
    bool addSubscriber(const char* event, const Subscriber& subscriber);
    // Takes the object's first subscription to the event away; the last one moves into its place.
    void removeSubscriber(const char* event, SimObject* object);
    // The event's subscribers in list order, or null when there is no list.
    std::vector<Subscriber> getSubscribers(const char* event) const;

private:
    // Drops the subscriptions of an object that is going away, so that no record ever points at
    // a deleted object. It is a private, never registered object so that nothing else (such as
    // the manager's own unregistration) can end its watches.
    class Watch : public SimObject {
    public:
        explicit Watch(EventManagerListener& owner) : mOwner(owner) {}
        void onDeleteNotify(SimObject* object) override { mOwner.forgetObject(object); }

    private:
        EventManagerListener& mOwner;
    };

    struct Record {
        Subscriber subscriber;
        U32 serial;
    };
    using List = std::vector<Record>;

    // Events are found by their exact spelling, as a table keyed by the name's hash would find
    // them; the names are compared as well, so two events never share subscribers by a collision.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    using Table = std::unordered_map<std::string, List, NameHash, std::equal_to<>>;

    List* findList(std::string_view event);
    const List* findList(std::string_view event) const;
    bool holdsRecord(std::string_view event, U32 serial) const;
    void eraseRecord(List& list, size_t index);
    void watch(SimObject* object);
    void unwatch(SimObject* object);
    void forgetObject(SimObject* object);

    Table mTable;
    Watch mWatch;
    // Watches held per subscribed object: one pair of notify records per object, however many
    // subscriptions it has.
    std::unordered_map<SimObject*, U32> mWatchCounts;
    U32 mNextSerial = 1;
    // Bumped by every change to a subscriber list, so that a dispatch knows when its copy of a
    // list has gone stale.
    U64 mRevision = 0;
};
