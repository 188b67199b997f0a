/*
 * Delivers each queue event to the script methods subscribed under its exact spelling, and keeps
 * the subscriber table usable while those methods change it. A dispatch walks a copy of the list,
 * with mRevision and the record serials telling whether a copied record still stands. Each record
 * in the table holds one count in mWatchCounts, so adding and removing records must pair watch
 * with unwatch. When a subscribed object is deleted, forgetObject drops its count and its records
 * together.
 */
#include "sim/eventManagerListener.h"

#include "console/console.h"
#include "platform/platformString.h"

EventManagerListener::EventManagerListener() : mWatch(*this) {}

// The watches must end in this body, while the table, the counts and mWatch still exist.
EventManagerListener::~EventManagerListener() {
    removeAllEvents();
}

EventManagerListener::List* EventManagerListener::findList(std::string_view event) {
    auto it = mTable.find(event);
    return it == mTable.end() ? nullptr : &it->second;
}

const EventManagerListener::List* EventManagerListener::findList(std::string_view event) const {
    auto it = mTable.find(event);
    return it == mTable.end() ? nullptr : &it->second;
}

// The serial, not the object, identifies a subscription: an object that leaves and subscribes
// again during a dispatch gets a new serial, so its old copied record is not called.
bool EventManagerListener::holdsRecord(std::string_view event, U32 serial) const {
    const List* list = findList(event);
    if (!list)
        return false;
    for (const Record& record : *list)
        if (record.serial == serial)
            return true;
    return false;
}

bool EventManagerListener::onMessageReceived(StringTableEntry, const char* event, const char* data) {
    const List* list = findList(event);
    if (!list || list->empty())
        return true;
    // Subscriber methods may subscribe, remove, delete objects or the manager itself, and their
    // script calls may reuse the buffers the texts came in: walk a copy of the list, with copies
    // of the texts, and call only the records that are still subscribed.
    const List snapshot = *list;
    const std::string eventText = event;
    const std::string dataText = data ? data : "";
    const U64 revision = mRevision;
    for (const Record& record : snapshot) {
        // An unchanged revision proves the copy current and saves the search. With serials 4, 5
        // and 6 copied, if the method of 4 removes 5, then 5 is skipped and 6 is still called; a
        // record added meanwhile waits for the next event.
        if (revision != mRevision && !holdsRecord(eventText, record.serial))
            continue;
        const char* result = nullptr;
        // A subscriber that deletes the manager ends the walk; its answer still counts.
        const bool alive = outlives([&] {
            result = Con::executef(record.subscriber.listener, 2, record.subscriber.callback, dataText.c_str());
        });
        // An empty answer counts as consent, so a method that returns nothing does not stop the
        // others.
        if (*result && !dAtob(result))
            return false;
        // Tested before the next turn, which would read mRevision and the table of a manager that
        // is gone.
        if (!alive)
            return true;
    }
    return true;
}

bool EventManagerListener::onMessageObjectReceived(StringTableEntry, Message*) {
    return true;
}

// Adding a spelling that already has a list empties that list; a new one needs no revision change,
// as no dispatch can hold a copy of it.
void EventManagerListener::addEvent(const char* event) {
    auto it = mTable.find(std::string_view(event));
    if (it == mTable.end()) {
        mTable.emplace(event, List());
        return;
    }
    for (const Record& record : it->second)
        unwatch(record.subscriber.listener);
    it->second.clear();
    mRevision++;
}

void EventManagerListener::removeEvent(const char* event) {
    auto it = mTable.find(std::string_view(event));
    if (it == mTable.end())
        return;
    for (const Record& record : it->second)
        unwatch(record.subscriber.listener);
    mTable.erase(it);
    mRevision++;
}

void EventManagerListener::removeAllEvents() {
    for (auto& [name, list] : mTable)
        for (const Record& record : list)
            unwatch(record.subscriber.listener);
    mTable.clear();
    mRevision++;
}

bool EventManagerListener::hasEvent(const char* event) const {
    return findList(event) != nullptr;
}

bool EventManagerListener::addSubscriber(const char* event, const Subscriber& subscriber) {
    List* list = findList(event);
    if (!list || !subscriber.listener)
        return false;
    // Duplicates are kept: an object subscribed twice is called twice.
    list->push_back({subscriber, mNextSerial++});
    watch(subscriber.listener);
    mRevision++;
    return true;
}

void EventManagerListener::eraseRecord(List& list, size_t index) {
    unwatch(list[index].subscriber.listener);
    // Erasing index 1 of A, B, C, D leaves A, D, C, so removal changes the call order.
    list[index] = list.back();
    list.pop_back();
    mRevision++;
}

void EventManagerListener::removeSubscriber(const char* event, SimObject* object) {
    List* list = findList(event);
    if (!list)
        return;
    for (size_t i = 0; i < list->size(); i++) {
        if ((*list)[i].subscriber.listener == object) {
            eraseRecord(*list, i);
            return;
        }
    }
}

std::vector<EventManagerListener::Subscriber> EventManagerListener::getSubscribers(const char* event) const {
    std::vector<Subscriber> out;
    if (const List* list = findList(event))
        for (const Record& record : *list)
            out.push_back(record.subscriber);
    return out;
}

void EventManagerListener::watch(SimObject* object) {
    // A new entry starts at zero, so only the object's first subscription asks for the
    // notification.
    if (mWatchCounts[object]++ == 0)
        mWatch.deleteNotify(object);
}

void EventManagerListener::unwatch(SimObject* object) {
    auto it = mWatchCounts.find(object);
    if (it == mWatchCounts.end())
        return;
    if (--it->second == 0) {
        mWatchCounts.erase(it);
        mWatch.clearNotify(object);
    }
}

// The object is going away: each of its subscriptions goes as `remove` would take it, first
// record first, the last record moving into the gap.
void EventManagerListener::forgetObject(SimObject* object) {
    // The notification has already ended the watch itself.
    mWatchCounts.erase(object);
    for (auto& [name, list] : mTable) {
        for (size_t i = 0; i < list.size();) {
            if (list[i].subscriber.listener != object) {
                i++;
                continue;
            }
            // The index stays put, since the record moved in may belong to the same object: X, Y,
            // X becomes X, Y and then Y.
            list[i] = list.back();
            list.pop_back();
            mRevision++;
        }
    }
}
