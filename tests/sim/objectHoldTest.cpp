// An object deleted while engine code is inside a call on it leaves the simulation at once and
// keeps its memory until the outermost frame that holds it returns: from a callback into script,
// from a native method that runs script, from a scheduled call, and nested.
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

} // namespace

class ObjectHoldTest : public simtest::SimTest {
protected:
    void SetUp() override {
        simtest::SimTest::SetUp();
        HeldObject::sDestroyed = 0;
    }
};

TEST_F(ObjectHoldTest, ADeletedObjectLeavesAtOnceAndIsFreedWhenTheOutermostHoldEnds) {
    HeldObject* object = make("Kept");
    const U32 id = object->getId();
    auto* set = new SimSet;
    ASSERT_TRUE(set->registerObject("Bag"));
    set->addObject(object);
    SimObjectPtr<HeldObject> pointer(object);
    {
        SimObject::Hold outer(object);
        {
            SimObject::Hold inner(object);
            object->deleteObject();
            EXPECT_TRUE(object->isDeleted());
            EXPECT_EQ(Sim::findObject(id), nullptr);
            EXPECT_EQ(Sim::findObject("Kept"), nullptr);
            EXPECT_EQ(set->size(), 0u);
            EXPECT_EQ(pointer.get(), nullptr);
            EXPECT_STREQ(eval("return isObject(Kept);"), "0");
            object->deleteObject(); // a second deletion changes nothing
        }
        EXPECT_EQ(HeldObject::sDestroyed, 0);
        EXPECT_TRUE(object->isDeleted());
    }
    EXPECT_EQ(HeldObject::sDestroyed, 1);

    // Without a hold the memory goes at once; a hold that ends on a live object frees nothing.
    HeldObject* loose = make("Loose");
    { SimObject::Hold hold(loose); }
    EXPECT_EQ(HeldObject::sDestroyed, 1);
    loose->deleteObject();
    EXPECT_EQ(HeldObject::sDestroyed, 2);
    set->deleteObject();
}

// Script deleting the object from inside each kind of engine frame: the frame still reads the
// object after the script returns, and the memory goes once the frame is done.
TEST_F(ObjectHoldTest, ScriptDeletingTheObjectInsideEachFrameLeavesTheFrameSound) {
    eval("function HeldObject::onPoke(%this) { %this.delete(); }");
    HeldObject* object = make("Poked");
    {
        SimObject::Hold hold(object);
        Con::executef(object, 1, "onPoke");
        EXPECT_TRUE(object->isDeleted());
        EXPECT_EQ(HeldObject::sDestroyed, 0);
    }
    EXPECT_EQ(HeldObject::sDestroyed, 1);

    // A callback with no frame around it: the memory goes when the call returns.
    object = make("Unheld");
    Con::executef(object, 1, "onPoke");
    EXPECT_EQ(HeldObject::sDestroyed, 2);

    // A native method called from script is held by the interpreter.
    make("Native");
    EXPECT_STREQ(eval("return Native.pokeThenRead();"), "deleted");
    EXPECT_EQ(HeldObject::sDestroyed, 3);

    // A scheduled call is held by the event queue.
    make("Later");
    eval("Later.schedule(10, pokeThenRead);");
    Sim::advanceTime(20);
    EXPECT_EQ(HeldObject::sDestroyed, 4);
    EXPECT_STREQ(eval("return isObject(Later);"), "0");
}

// Deletion asked for by onAdd's script still makes the registration fail and leaves the object to
// the caller, held or not.
TEST_F(ObjectHoldTest, DeletionFromOnAddFailsTheRegistration) {
    eval("function Refused::onAdd(%this) { %this.delete(); }");
    eval("function HeldObject::onAdd(%this) { if (%this.getName() $= \"Refused\") %this.delete(); }");
    auto* object = new HeldObject;
    object->assignName("Refused");
    {
        SimObject::Hold hold(object);
        object->registerObject();
        object->deleteObject();
    }
    EXPECT_EQ(HeldObject::sDestroyed, 1);
}
