// SimObject: ids, names, registration, unregistration and deletion, delete notifications and
// references.
#include "simTestSupport.h"

#include "sim/simDictionary.h"
#include "sim/simEvent.h"
#include "sim/simSet.h"

namespace {

// Counts the notifications it receives; can delete objects from inside one.
class Watcher : public SimObject {
public:
    // One entry for each call, in the order the calls came. The tests compare these pointers but
    // do not follow them, since the objects may already be freed.
    std::vector<SimObject*> told;
    SimObject* deleteOnNotify = nullptr;
    void onDeleteNotify(SimObject* object) override {
        told.push_back(object);
        if (deleteOnNotify) {
            // The member is cleared before the deletion, because deleting a victim that this
            // watcher also watches comes straight back into this method. The nested call then
            // records the victim without deleting it again.
            SimObject* victim = deleteOnNotify;
            deleteOnNotify = nullptr;
            victim->deleteObject();
        }
    }
};

// Refuses registration.
class Refuser : public SimObject {
public:
    bool onAdd() override { return false; }
};

// Deletes itself while it is being removed.
class SelfDeleter : public SimObject {
public:
    static int destroyed;
    ~SelfDeleter() override { destroyed++; }
    void onRemove() override {
        SimObject::onRemove();
        // When the removal itself comes from deleteObject, this is a second request made while the
        // first is still running.
        deleteObject();
    }
};
int SelfDeleter::destroyed = 0;

// Asks for its own deletion while it is being registered, from onAdd or from the onRemove that a
// refused registration runs.
class AddDeleter : public SimObject {
public:
    static int destroyed;
    // Chooses the hook that asks for the deletion. When false, onAdd asks and still reports
    // success; when true, onAdd reports failure and the onRemove that follows asks.
    bool refuse = false;
    ~AddDeleter() override { destroyed++; }
    bool onAdd() override {
        SimObject::onAdd();
        if (!refuse)
            deleteObject();
        return !refuse;
    }
    void onRemove() override {
        SimObject::onRemove();
        // In the other case onAdd has already asked, so a removal that follows does not ask again.
        if (refuse)
            deleteObject();
    }
};
int AddDeleter::destroyed = 0;

class NullEvent : public SimEvent {
public:
    static int ran;
    void process(SimObject*) override { ran++; }
};
int NullEvent::ran = 0;

} // namespace

class SimObjectTest : public simtest::SimTest {};

TEST_F(SimObjectTest, NewObjectState) {
    SimObject object;
    EXPECT_EQ(object.getFlags(), 0xC0u);
    EXPECT_EQ(object.getId(), 0u);
    EXPECT_EQ(object.getName(), nullptr);
    EXPECT_EQ(object.getGroup(), nullptr);
    EXPECT_EQ(object.getType(), 0u);
    EXPECT_FALSE(object.isProperlyAdded());
    EXPECT_TRUE(object.processArguments(0, nullptr));
    const char* args[] = {"x"};
    EXPECT_FALSE(object.processArguments(1, args));
    SimGroup group;
    EXPECT_TRUE(group.processArguments(1, args));
}

TEST_F(SimObjectTest, RegistrationAssignsIdsAndEntersDictionaries) {
    SimObject* a = new SimObject;
    // An empty name counts as none, so getName gives null. 1108 is the first id handed out, which
    // means the test needs a simulation where nothing has drawn an id yet.
    ASSERT_TRUE(a->registerObject(""));
    EXPECT_EQ(a->getId(), 1108u);
    EXPECT_EQ(a->getName(), nullptr);
    EXPECT_TRUE(a->isProperlyAdded());
    EXPECT_EQ(Sim::findObject(1108), a);
    EXPECT_STREQ(a->getIdString(), "1108");

    SimObject* b = new SimObject;
    ASSERT_TRUE(b->registerObject("Pawn", 5000));
    EXPECT_EQ(Sim::findObject("pAWN"), b);
    EXPECT_EQ(Sim::findObject(5000), b);

    // Ids need not be unique; the object registered last is found.
    SimObject* c = new SimObject;
    ASSERT_TRUE(c->registerObject(5000));
    EXPECT_EQ(Sim::findObject(5000), c);
    // c hid b but did not replace it: once c has left the dictionary, the same id leads to b
    // again.
    c->deleteObject();
    EXPECT_EQ(Sim::findObject(5000), b);

    // Registering again would corrupt the chains: it is refused and changes nothing.
    simtest::clearLines();
    EXPECT_FALSE(b->registerObject());
    EXPECT_EQ(simtest::lines().size(), 1u);
    EXPECT_EQ(Sim::findObject(5000), b);
    b->deleteObject();
    EXPECT_EQ(Sim::findObject(5000), nullptr);
    EXPECT_EQ(Sim::findObject("Pawn"), nullptr);
    a->deleteObject();
}

TEST_F(SimObjectTest, SetIdOnAddedAndUnregisteredObjects) {
    SimObject* object = new SimObject;
    // Zero means no id yet. Before registration it stays zero and registerObject draws the number;
    // on an object already added, setId(0) draws the next number at once and the old id stops
    // finding it.
    object->setId(0);
    ASSERT_TRUE(object->registerObject());
    U32 first = object->getId();
    EXPECT_GE(first, 1108u);
    object->setId(0);
    EXPECT_EQ(object->getId(), first + 1);
    EXPECT_EQ(Sim::findObject(first), nullptr);
    EXPECT_EQ(Sim::findObject(first + 1), object);
    object->setId(7777);
    EXPECT_EQ(Sim::findObject(7777), object);
    object->unregisterObject();
    object->setId(0);
    EXPECT_EQ(object->getId(), 0u);
    ASSERT_TRUE(object->registerObject());
    // An id chosen by hand does not move the counter. The ids drawn so far were first and first +
    // 1, so the next after 7777 is first + 2.
    EXPECT_EQ(object->getId(), first + 2);
    object->deleteObject();
}

TEST_F(SimObjectTest, RenamingMovesBetweenDictionaries) {
    SimGroup* group = new SimGroup;
    ASSERT_TRUE(group->registerObject("Board"));
    SimObject* object = new SimObject;
    ASSERT_TRUE(object->registerObject("Knight"));
    group->addObject(object);
    // The group looks names up by itself, apart from the global dictionary, so a rename has to
    // reach both or the old name would survive in one.
    EXPECT_EQ(group->findObject("knight"), object);

    object->assignName("Bishop");
    EXPECT_EQ(Sim::findObject("Knight"), nullptr);
    EXPECT_EQ(Sim::findObject("Bishop"), object);
    EXPECT_EQ(group->findObject("Knight"), nullptr);
    EXPECT_EQ(group->findObject("Bishop"), object);

    // An unregistered member is renamed only in its group.
    object->unregisterObject();
    group->addObject(object);
    object->assignName("Queen");
    EXPECT_EQ(Sim::findObject("Queen"), nullptr);
    EXPECT_EQ(group->findObject("Queen"), object);
    group->deleteObject();
}

TEST_F(SimObjectTest, FailedRegistrationUndoesEverything) {
    Refuser* object = new Refuser;
    SimObject* watcher = new SimObject;
    ASSERT_TRUE(watcher->registerObject());
    watcher->deleteNotify(object);
    EXPECT_FALSE(object->registerObject("Refused"));
    // Removed but not deleted: a refused object still belongs to its caller, who frees it with
    // delete below.
    EXPECT_TRUE(object->isRemoved());
    EXPECT_FALSE(object->isDeleted());
    EXPECT_EQ(Sim::findObject("Refused"), nullptr);
    EXPECT_EQ(Sim::findObject(object->getId()), nullptr);
    EXPECT_FALSE(watcher->hasNotify(object, SimObject::Notify::Watches));
    delete object;
    watcher->deleteObject();
}

// The caller of registerObject holds the object: a deletion asked for meanwhile fails the
// registration and leaves the object to the caller, never freeing it under the caller's feet.
TEST_F(SimObjectTest, DeletedWhileRegistering) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "added");
        AddDeleter::destroyed = 0;
        AddDeleter* object = new AddDeleter;
        object->refuse = refuse;
        EXPECT_FALSE(object->registerObject("Fleeting"));
        // The deletion asked for inside the hook has not freed the object, so the checks that
        // follow may read it and the delete below is its one destruction.
        EXPECT_EQ(AddDeleter::destroyed, 0);
        EXPECT_TRUE(object->isRemoved());
        EXPECT_FALSE(object->isProperlyAdded());
        EXPECT_EQ(Sim::findObject("Fleeting"), nullptr);
        EXPECT_EQ(Sim::findObject(object->getId()), nullptr);
        delete object;
        EXPECT_EQ(AddDeleter::destroyed, 1);
    }
    // From script: the object does not exist after its `new`.
    Con::evaluate("function Fleeting::onAdd(%this) { %this.delete(); }");
    // Both isObject and the result of new must be 0. Ids are not negative, so a surviving object
    // would make the sum larger than 0.
    EXPECT_STREQ(Con::evaluate("$o = new ScriptObject(Gone) { class = Fleeting; }; return isObject(Gone) + $o;"), "0");
}

TEST_F(SimObjectTest, DeletionCancelsEventsAndTellsWatchers) {
    Watcher* watcher = new Watcher;
    ASSERT_TRUE(watcher->registerObject());
    SimObject* target = new SimObject;
    ASSERT_TRUE(target->registerObject());
    SimObject* pointer = target;
    // The address of the local is registered, so that the deletion can write null through it. The
    // variable must therefore outlive the target or be unregistered first.
    target->registerReference(&pointer);
    watcher->deleteNotify(target);
    U32 event = Sim::postEvent(target, new NullEvent, Sim::getCurrentTime() + 10);
    ASSERT_TRUE(Sim::isEventPending(event));

    target->deleteObject();
    EXPECT_FALSE(Sim::isEventPending(event));
    ASSERT_EQ(watcher->told.size(), 1u);
    EXPECT_EQ(watcher->told[0], target);
    EXPECT_FALSE(watcher->hasNotify(target, SimObject::Notify::Watches));
    EXPECT_EQ(pointer, nullptr);
    Sim::advanceTime(100);
    EXPECT_EQ(NullEvent::ran, 0);
    watcher->deleteObject();
}

TEST_F(SimObjectTest, WatcherDeletedFirstIsNotCalledBack) {
    Watcher* watcher = new Watcher;
    SimObject* watched = new SimObject;
    ASSERT_TRUE(watcher->registerObject());
    ASSERT_TRUE(watched->registerObject());
    watcher->deleteNotify(watched);
    // A watch is recorded at both ends, Watches at the watcher and WatchedBy at the watched
    // object. Deleting the watcher must clear the far end, or deleting watched afterwards would
    // call an object that is gone.
    EXPECT_TRUE(watched->hasNotify(watcher, SimObject::Notify::WatchedBy));
    watcher->deleteObject();
    EXPECT_FALSE(watched->hasNotify(watcher, SimObject::Notify::WatchedBy));
    watched->deleteObject();
}

TEST_F(SimObjectTest, PairsAreCountedAndLastWatcherIsToldFirst) {
    Watcher* first = new Watcher;
    Watcher* second = new Watcher;
    SimObject* watched = new SimObject;
    for (SimObject* o : {static_cast<SimObject*>(first), static_cast<SimObject*>(second), watched})
        ASSERT_TRUE(o->registerObject());
    first->deleteNotify(watched);
    first->deleteNotify(watched);
    // Two requests less one leave one, so first is still told, and exactly once. Without counting,
    // this call would have ended the watch.
    first->clearNotify(watched);
    second->deleteNotify(watched);

    watched->deleteObject();
    ASSERT_EQ(first->told.size(), 1u);
    ASSERT_EQ(second->told.size(), 1u);
    first->deleteObject();
    second->deleteObject();

    // Order: the watcher registered last is told first.
    struct Ordered : SimObject {
        std::vector<int>* log;
        int tag;
        void onDeleteNotify(SimObject*) override { log->push_back(tag); }
    };
    std::vector<int> log;
    Ordered* one = new Ordered;
    Ordered* two = new Ordered;
    one->log = two->log = &log;
    one->tag = 1;
    two->tag = 2;
    SimObject* target = new SimObject;
    for (SimObject* o : {static_cast<SimObject*>(one), static_cast<SimObject*>(two), target})
        ASSERT_TRUE(o->registerObject());
    one->deleteNotify(target);
    two->deleteNotify(target);
    target->deleteObject();
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
    one->deleteObject();
    two->deleteObject();
}

TEST_F(SimObjectTest, ReferencesClearedOnlyWhileRegistered) {
    SimObject* target = new SimObject;
    ASSERT_TRUE(target->registerObject());
    SimObject* kept = target;
    target->registerReference(&kept);
    target->unregisterReference(&kept);
    target->unregisterReference(&kept);
    target->deleteObject();
    // kept still holds the old address, as nothing cleared it. It may be compared with null but
    // not followed.
    EXPECT_NE(kept, nullptr);
}

TEST_F(SimObjectTest, DeletingObjectsInsideNotificationsIsSafe) {
    // The watcher deletes a third object, and then itself, from inside its notification.
    Watcher* watcher = new Watcher;
    SimObject* other = new SimObject;
    SimObject* target = new SimObject;
    for (SimObject* o : {static_cast<SimObject*>(watcher), other, target})
        ASSERT_TRUE(o->registerObject());
    U32 otherId = other->getId();
    watcher->deleteNotify(target);
    watcher->deleteNotify(other);
    // Deleting target tells the watcher, which then deletes other. It watches other too, so it is
    // told again inside the first call, which makes two entries.
    watcher->deleteOnNotify = other;
    target->deleteObject();
    EXPECT_EQ(Sim::findObject(otherId), nullptr);
    EXPECT_EQ(watcher->told.size(), 2u);

    // A watched object deleted again from inside its own unregistration is deleted once, later.
    Watcher* second = new Watcher;
    SimObject* victim = new SimObject;
    ASSERT_TRUE(second->registerObject());
    ASSERT_TRUE(victim->registerObject());
    U32 victimId = victim->getId();
    second->deleteNotify(victim);
    second->deleteOnNotify = victim;
    // The notice sent during this call asks for the deletion of victim, so the test must not
    // delete it again.
    victim->unregisterObject();
    EXPECT_EQ(Sim::findObject(victimId), nullptr);
    watcher->deleteObject();
    second->deleteObject();

    SelfDeleter::destroyed = 0;
    SelfDeleter* self = new SelfDeleter;
    ASSERT_TRUE(self->registerObject());
    self->deleteObject();
    // onRemove asked for the deletion a second time, so the object is still allocated when
    // deleteObject returns. releaseDeferred frees it, and a count of 1 shows that two requests led
    // to one destruction.
    EXPECT_EQ(SelfDeleter::destroyed, 0);
    Sim::releaseDeferred();
    EXPECT_EQ(SelfDeleter::destroyed, 1);
    self = new SelfDeleter;
    ASSERT_TRUE(self->registerObject());
    // No deleteObject from the test this time: the request made in onRemove is enough to have the
    // object freed.
    self->unregisterObject();
    Sim::releaseDeferred();
    EXPECT_EQ(SelfDeleter::destroyed, 2);
}

TEST_F(SimObjectTest, ChildOfGroupWalksOwners) {
    SimGroup* outer = new SimGroup;
    SimGroup* inner = new SimGroup;
    SimObject* leaf = new SimObject;
    for (SimObject* o : {static_cast<SimObject*>(outer), static_cast<SimObject*>(inner), leaf})
        ASSERT_TRUE(o->registerObject());
    outer->addObject(inner);
    inner->addObject(leaf);
    EXPECT_TRUE(leaf->isChildOfGroup(inner));
    EXPECT_TRUE(leaf->isChildOfGroup(outer));
    // A group counts as its own child, although it does not own itself.
    EXPECT_TRUE(inner->isChildOfGroup(inner));
    EXPECT_FALSE(outer->isChildOfGroup(inner));
    EXPECT_FALSE(leaf->isChildOfGroup(nullptr));
    outer->deleteObject();
}

TEST_F(SimObjectTest, IdDictionaryBucketsByLowBits) {
    SimIdDictionary ids;
    SimObject a, b;
    a.setId(5);
    // 5 + 4096 is 4101, which has the same low twelve bits as 5. Ids that share a bucket this way
    // must be told apart by their whole value.
    b.setId(5 + 4096);
    ids.insert(&a);
    ids.insert(&b);
    EXPECT_EQ(ids.find(5), &a);
    EXPECT_EQ(ids.find(5 + 4096), &b);
    ids.remove(&a);
    EXPECT_EQ(ids.find(5), nullptr);
    // Removing an object that has already left must change nothing, above all not unlink b.
    ids.remove(&a);
    EXPECT_EQ(ids.find(5 + 4096), &b);
    // Locals are destroyed in reverse order, so b goes before ids. It has to leave the dictionary
    // first, or ids would be left holding a pointer to a dead object.
    ids.remove(&b);
}
