// Fields and members that name another object: they never point at an object that is gone. The
// object model clears them when their object is unregistered or deleted, whichever class holds
// them and whichever object-pointer type they have, also from inside the dying object's callbacks.
#include "simTestSupport.h"

#include "sim/consoleTypes.h"
#include "sim/simObjectPtr.h"
#include "testClasses.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* eval(const std::string& script) {
    return Con::evaluate(script.c_str());
}

template <class T> T* named(const char* name) {
    T* object = nullptr;
    Sim::findObject(name, object);
    return object;
}

// Whether the object's list holds a reference record for that pointer.
bool holds(SimObject* object, const SimObjectRef& pointer) {
    return object->hasNotify(const_cast<SimObjectRef*>(&pointer), SimObject::Notify::Reference);
}

} // namespace

class ObjectPointerTest : public simtest::SimTest {};

TEST_F(ObjectPointerTest, EveryKindOfFieldClearsWhenItsObjectGoes) {
    struct Row {
        const char* field;
        const char* make; // script that creates the object named Gone
        SimObjectRef& (*member)(PointerHolder*);
    };
    const Row rows[] = {
        {"target", "new ScriptObject(Gone);", [](PointerHolder* h) -> SimObjectRef& { return h->mTarget; }},
        {"named", "new ScriptObject(Gone);", [](PointerHolder* h) -> SimObjectRef& { return h->mNamed; }},
        {"block", "datablock PieceData(Gone) { rank = 1; };",
         [](PointerHolder* h) -> SimObjectRef& { return h->mPiece; }},
    };
    for (const Row& row : rows) {
        for (bool deleted : {true, false}) {
            SCOPED_TRACE(std::string(row.field) + (deleted ? " deleted" : " unregistered"));
            eval("new PointerHolder(Holder);");
            eval(row.make);
            PointerHolder* holder = named<PointerHolder>("Holder");
            SimObject* gone = Sim::findObject("Gone");
            ASSERT_TRUE(holder && gone);
            eval(std::string("Holder.") + row.field + " = Gone;");
            EXPECT_STREQ(eval(std::string("return Holder.") + row.field + ";"), "Gone");
            EXPECT_EQ(row.member(holder).getObject(), gone);

            if (deleted)
                eval("Gone.delete();");
            else
                gone->unregisterObject();
            EXPECT_EQ(row.member(holder).getObject(), nullptr);
            // Read back as the type reads a null pointer: the empty text, 0 as a number.
            EXPECT_STREQ(eval(std::string("return \"[\" @ Holder.") + row.field + " @ \"]\";"), "[]");
            EXPECT_STREQ(eval(std::string("return Holder.") + row.field + " + 0;"), "0");
            EXPECT_STREQ(eval(std::string("return isObject(Holder.") + row.field + ");"), "0");

            // The field takes a new object, and lets it go in turn.
            eval(std::string(row.make) + "Holder." + row.field + " = Gone;");
            EXPECT_STREQ(eval(std::string("return Holder.") + row.field + ";"), "Gone");
            eval("Gone.delete();");
            EXPECT_STREQ(eval(std::string("return Holder.") + row.field + ";"), "");
            if (!deleted)
                delete gone; // unregistered, still ours
            eval("Holder.delete();");
        }
    }
}

TEST_F(ObjectPointerTest, ReassigningLeavesTheOldObjectsList) {
    eval("new PointerHolder(Holder); new ScriptObject(EarlierAim); new ScriptObject(LaterAim);");
    PointerHolder* holder = named<PointerHolder>("Holder");
    SimObject* earlier = Sim::findObject("EarlierAim");
    SimObject* later = Sim::findObject("LaterAim");
    eval("Holder.target = EarlierAim; Holder.target = LaterAim;");
    EXPECT_FALSE(holds(earlier, holder->mTarget));
    EXPECT_TRUE(holds(later, holder->mTarget));
    eval("EarlierAim.delete();");
    EXPECT_STREQ(eval("return Holder.target;"), "LaterAim");

    // The same object twice keeps one record; clearing the field drops it.
    eval("Holder.target = LaterAim;");
    eval("Holder.target = \"\";");
    EXPECT_FALSE(holds(later, holder->mTarget));
    EXPECT_EQ(holder->mTarget.get(), nullptr);
    eval("LaterAim.delete(); Holder.delete();");
}

TEST_F(ObjectPointerTest, HolderGoneFirstLeavesNoRecordBehind) {
    eval("new PointerHolder(Holder); new ScriptObject(Target); Holder.target = Target; Holder.named = Target;");
    SimObject* target = Sim::findObject("Target");
    const SimObjectRef* field = &named<PointerHolder>("Holder")->mTarget;
    eval("Holder.delete();");
    // The holder's memory, and with it the field, goes at the end of the pass.
    Sim::releaseDeferred();
    EXPECT_FALSE(target->hasNotify(const_cast<SimObjectRef*>(field), SimObject::Notify::Reference));
    // Deleting the target now writes into no freed holder.
    eval("Target.delete();");
    EXPECT_EQ(Sim::findObject("Target"), nullptr);
}

TEST_F(ObjectPointerTest, ManyPointersCopiesAndSelfReferencesAllClear) {
    eval("new PointerHolder(Holder); new PointerHolder(Other);"
         "Holder.target = Holder; Holder.named = Holder; Other.target = Holder;");
    PointerHolder* holder = named<PointerHolder>("Holder");
    std::vector<SimObjectPtr<SimObject>> copies;
    for (int i = 0; i < 100; i++) // grows through several reallocations, each copying
        copies.push_back(holder->mTarget);
    SimObjectPtr<PointerHolder> typed(holder);
    SimObjectPtr<PointerHolder> copied = typed;
    eval("Holder.delete();");
    for (const auto& copy : copies)
        EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(typed.get(), nullptr);
    EXPECT_EQ(copied.get(), nullptr);
    EXPECT_STREQ(eval("return \"[\" @ Other.target @ \"]\";"), "[]");
    eval("Other.delete();");
}

TEST_F(ObjectPointerTest, ObjectDeletedInsideItsOwnCallbacks) {
    eval("new PointerHolder(Holder);");
    PointerHolder* holder = named<PointerHolder>("Holder");

    // Named by a field in its own onAdd, then deleting itself there: the registration fails.
    eval("function Fleeting::onAdd(%this) { Holder.target = %this; Holder.named = %this; %this.delete(); }");
    eval("$made = new ScriptObject(Flash) { class = Fleeting; };");
    EXPECT_EQ(holder->mTarget.get(), nullptr);
    EXPECT_EQ(holder->mNamed.get(), nullptr);
    EXPECT_STREQ(eval("return \"[\" @ Holder.target @ Holder.named @ \"]\" @ isObject(Flash);"), "[]0");

    // Named again from its own onRemove, while it goes.
    eval("function Leaving::onRemove(%this) { Holder.target = %this; Holder.named = %this; }");
    eval("new ScriptObject(Leaver) { class = Leaving; }; Leaver.delete();");
    EXPECT_EQ(holder->mTarget.get(), nullptr);
    EXPECT_STREQ(eval("return \"[\" @ Holder.target @ Holder.named @ \"]\";"), "[]");

    // Deleting itself from its own method, then read back inside the same call.
    eval("function Leaving::vanish(%this) { Holder.target = %this; %this.delete(); return \"[\" @ Holder.target "
         "@ \"]\"; }");
    EXPECT_STREQ(eval("new ScriptObject(Vanisher) { class = Leaving; }; return Vanisher.vanish();"), "[]");

    // A watcher told of the deletion points a member at the dying object: it is cleared too.
    struct Pointing : SimObject {
        SimObjectPtr<SimObject> last;
        void onDeleteNotify(SimObject* object) override { last = object; }
    };
    Pointing* watcher = new Pointing;
    ASSERT_TRUE(watcher->registerObject());
    eval("new ScriptObject(Watched);");
    SimObject* watched = Sim::findObject("Watched");
    watcher->deleteNotify(watched);
    eval("Watched.delete();");
    EXPECT_EQ(watcher->last.get(), nullptr);
    watcher->deleteObject();
    eval("Holder.delete();");
}

TEST_F(ObjectPointerTest, DataBlockPointerKeepsOnlyItsClass) {
    eval("new PointerHolder(Holder); datablock PieceData(Knight) { rank = 2; }; new ScriptObject(Pawn);");
    PointerHolder* holder = named<PointerHolder>("Holder");
    const std::string knightId = eval("return Knight.getId();");
    const std::string namelessId = eval("return new PieceData();");
    struct Row {
        std::vector<const char*> args;
        const char* expected;
        const char* message;
    };
    const Row rows[] = {
        {{"knight"}, "Knight", ""},
        {{knightId.c_str()}, "Knight", ""},
        {{namelessId.c_str()}, namelessId.c_str(), ""},
        {{""}, "", ""},
        {{"Pawn"}, "", "Object 'Pawn' is not a member of the 'PieceData' data block class"},
        {{"Nobody"}, "", "Object 'Nobody' is not a member of the 'PieceData' data block class"},
        {{"Knight", "Knight"}, "Knight", "Cannot set multiple args to a single pointer."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[0]);
        holder->mPiece = named<PieceData>("Knight");
        simtest::clearLines();
        ConsoleBaseType::writeElement(TypePieceDataPtr, &holder->mPiece, 0, S32(row.args.size()),
                                      const_cast<const char**>(row.args.data()));
        EXPECT_STREQ(ConsoleBaseType::readElement(TypePieceDataPtr, &holder->mPiece, 0), row.expected);
        EXPECT_EQ(simtest::transcript(), *row.message ? std::string(row.message) + "\n" : "");
    }
    ConsoleBaseType* type = ConsoleBaseType::getType(TypePieceDataPtr);
    EXPECT_TRUE(type->isDatablock());
    EXPECT_STREQ(type->getTypeClassName(), "PieceData");
    EXPECT_EQ(type->getTypeSize(), sizeof(SimObjectPtr<PieceData>));
    eval("Holder.delete();");
}

TEST_F(ObjectPointerTest, PointersSetFromOtherThreadsStayInTheLists) {
    // Threads point their own pointers at shared objects while the main thread watches and stops
    // watching them; every record must still be where it belongs.
    std::vector<SimObject*> objects;
    for (int i = 0; i < 3; i++) {
        objects.push_back(new SimObject);
        ASSERT_TRUE(objects.back()->registerObject());
    }
    SimObject* watcher = new SimObject;
    ASSERT_TRUE(watcher->registerObject());
    constexpr int kThreads = 4, kPointers = 16, kSteps = 40000;
    std::atomic<int> ready{0};
    std::vector<std::vector<SimObjectPtr<SimObject>>> pointers(kThreads,
                                                               std::vector<SimObjectPtr<SimObject>>(kPointers));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            ready++;
            while (ready.load() <= kThreads) {
            }
            for (int step = 0; step < kSteps; step++)
                pointers[t][step % kPointers] = (step * 7 + t) % 4 == 3 ? nullptr : objects[(step + t) % 3];
        });
    }
    while (ready.load() < kThreads) {
    }
    ready++;
    for (int step = 0; step < kSteps; step++) {
        watcher->deleteNotify(objects[step % 3]);
        watcher->clearNotify(objects[step % 3]);
    }
    for (std::thread& thread : threads)
        thread.join();
    for (auto& row : pointers)
        for (auto& pointer : row) {
            if (pointer.get()) {
                EXPECT_TRUE(holds(pointer.get(), pointer));
            }
        }
    for (SimObject* object : objects)
        object->deleteObject();
    for (auto& row : pointers)
        for (auto& pointer : row)
            EXPECT_EQ(pointer.get(), nullptr);
    watcher->deleteObject();
}
