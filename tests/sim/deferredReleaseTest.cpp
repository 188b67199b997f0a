// A deleted object leaves the simulation at once, but its memory waits on the deferred list until
// the list is released (the main loop does so at the end of each pass): from a callback into
// script, from a native method that runs script, from a scheduled call, and nested.
#include "simTestSupport.h"

#include "console/consoleConstructor.h"
#include "testClasses.h"

#include "sim/simObjectPtr.h"
#include "sim/simSet.h"

#include <string>

namespace {

// A native method that calls back into script on its object and then reads it again, as engine
// code does after a callback.
ConsoleMethod(HeldObject, pokeThenRead, const char*, 2, 2, "()") {
    (void)argc, (void)argv;
    Con::executef(object, 1, "onPoke");
    return object->isDeleted() ? "deleted" : "alive";
}

const char* eval(const std::string& script) {
    return Con::evaluate(script.c_str());
}

HeldObject* make(const char* name) {
    auto* object = new HeldObject;
    EXPECT_TRUE(object->registerObject(name));
    return object;
}

// An object whose destructor deletes another: the release goes on until nothing is left.
class ChainLink : public SimObject {
public:
    SimObject* next = nullptr;
    ~ChainLink() override {
        if (next)
            next->deleteObject();
    }
};

} // namespace

class DeferredReleaseTest : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        HeldObject::sDestroyed = 0;
    }
};

TEST_F(DeferredReleaseTest, ADeletedObjectLeavesAtOnceAndIsFreedWhenTheListIsReleased) {
    HeldObject* object = make("Kept");
    const U32 id = object->getId();
    auto* set = new SimSet;
    ASSERT_TRUE(set->registerObject("Bag"));
    set->addObject(object);
    SimObjectPtr<HeldObject> pointer(object);
    object->deleteObject();
    EXPECT_TRUE(object->isDeleted());
    EXPECT_EQ(Sim::findObject(id), nullptr);
    EXPECT_EQ(Sim::findObject("Kept"), nullptr);
    EXPECT_EQ(set->size(), 0u);
    EXPECT_EQ(pointer.get(), nullptr);
    EXPECT_STREQ(eval("return isObject(Kept);"), "0");
    object->deleteObject(); // a second deletion changes nothing
    EXPECT_EQ(HeldObject::sDestroyed, 0);
    EXPECT_EQ(Sim::getDeferredCount(), 1u);
    // A deleted object is taken by no set.
    set->addObject(object);
    EXPECT_EQ(set->size(), 0u);
    Sim::releaseDeferred();
    EXPECT_EQ(HeldObject::sDestroyed, 1);
    EXPECT_EQ(Sim::getDeferredCount(), 0u);

    // Destroyed directly while it waits, an object leaves the list.
    HeldObject* direct = make("Direct");
    direct->deleteObject();
    delete direct;
    EXPECT_EQ(Sim::getDeferredCount(), 0u);
    EXPECT_EQ(HeldObject::sDestroyed, 2);
    set->deleteObject();
}

// Script deleting the object from inside each kind of engine frame: the frame still reads the
// object after the script returns, and the memory goes at the release.
TEST_F(DeferredReleaseTest, ScriptDeletingTheObjectInsideEachFrameLeavesTheFrameSound) {
    eval("function HeldObject::onPoke(%this) { %this.delete(); }");
    HeldObject* object = make("Poked");
    Con::executef(object, 1, "onPoke");
    EXPECT_TRUE(object->isDeleted());
    EXPECT_EQ(HeldObject::sDestroyed, 0);

    // A native method called from script.
    make("Native");
    EXPECT_STREQ(eval("return Native.pokeThenRead();"), "deleted");

    // A scheduled call.
    make("Later");
    eval("Later.schedule(10, pokeThenRead);");
    Sim::advanceTime(20);
    EXPECT_STREQ(eval("return isObject(Later);"), "0");
    EXPECT_EQ(HeldObject::sDestroyed, 0);
    EXPECT_EQ(Sim::getDeferredCount(), 3u);
    Sim::releaseDeferred();
    EXPECT_EQ(HeldObject::sDestroyed, 3);
}

// A release asked for from inside a frame that holds the object leaves that object for the next
// release after the hold ends; the others go.
TEST_F(DeferredReleaseTest, AHeldObjectOutlivesAReleaseInsideItsFrame) {
    HeldObject* held = make("Held");
    HeldObject* loose = make("Loose");
    {
        SimObject::Hold outer(held);
        {
            SimObject::Hold inner(held);
            held->deleteObject();
            loose->deleteObject();
            Sim::releaseDeferred();
            EXPECT_EQ(HeldObject::sDestroyed, 1);
        }
        Sim::releaseDeferred();
        EXPECT_EQ(HeldObject::sDestroyed, 1);
        EXPECT_TRUE(held->isDeleted());
    }
    EXPECT_EQ(Sim::getDeferredCount(), 1u);
    Sim::releaseDeferred();
    EXPECT_EQ(HeldObject::sDestroyed, 2);
}

// One release frees what the destructors delete in turn: a deleted group's members, and objects
// that a destructor deletes.
TEST_F(DeferredReleaseTest, OneReleaseFreesWhatTheDestructorsDelete) {
    auto* group = new SimGroup;
    ASSERT_TRUE(group->registerObject("Box"));
    for (int i = 0; i < 3; ++i)
        group->addObject(make(nullptr));
    auto* first = new ChainLink;
    auto* second = new ChainLink;
    ASSERT_TRUE(first->registerObject());
    ASSERT_TRUE(second->registerObject());
    first->next = second;
    const U32 secondId = second->getId();
    group->deleteObject();
    first->deleteObject();
    EXPECT_EQ(HeldObject::sDestroyed, 0);
    Sim::releaseDeferred();
    EXPECT_EQ(HeldObject::sDestroyed, 3);
    EXPECT_EQ(Sim::findObject(secondId), nullptr);
    EXPECT_EQ(Sim::getDeferredCount(), 0u);
}

// Deletion asked for by onAdd's script makes the registration fail; the object that the script
// made goes with the other deleted ones.
TEST_F(DeferredReleaseTest, DeletionFromOnAddFailsTheRegistration) {
    eval("function Refused::onAdd(%this) { %this.delete(); }");
    EXPECT_STREQ(eval("return new ScriptObject(Refused);"), "0");
    EXPECT_STREQ(eval("return isObject(Refused);"), "0");
    Sim::releaseDeferred();
    EXPECT_EQ(Sim::getDeferredCount(), 0u);
}
