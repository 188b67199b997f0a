// Named message queues with native listeners.
#include "simTestSupport.h"

#include "sim/dispatcher.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace {

// Exercises the dispatcher's named queues through native listeners. Each Listener appends what it
// receives to the shared gLog, so one string shows both whom a dispatch reached and in which
// order. Its optional hooks run in the middle of a dispatch or a queue change, which lets a test
// unregister, rejoin or destroy listeners at that very moment. The fixture empties gLog before a
// test and removes the common queue names after it.
std::string gLog;

class Listener : public Dispatcher::IMessageListener {
public:
    // A listener built with answer false declines what it receives, which ends the walk over its
    // queue.
    Listener(const char* tag, bool answer = true) : mTag(tag), mAnswer(answer) {}
    bool onMessageReceived(StringTableEntry queue, const char* event, const char* data) override {
        gLog += mTag + "(" + queue + ":" + event + ":" + data + ") ";
        // The receipt is already in gLog here, so it shows whatever the hook does to the queue.
        // This hook must not destroy its own listener, because mAnswer is read after it returns.
        if (onReceive)
            onReceive();
        return mAnswer;
    }
    bool onMessageObjectReceived(StringTableEntry, Message*) override { return true; }
    void onAddToQueue(StringTableEntry queue) override {
        // Without a hook the base handling runs at once. With one, it runs only if outlives
        // returns true: a hook may destroy this listener, and calling the base afterwards would
        // use a dead object.
        if (!onAdd || outlives(onAdd))
            IMessageListener::onAddToQueue(queue);
    }
    void onRemoveFromQueue(StringTableEntry queue) override {
        // Logged ahead of the hook, while mTag still exists; the hook may destroy the listener and
        // its tag with it.
        if (logLeaving)
            gLog += mTag + "-" + queue + " ";
        if (!onRemove || outlives(onRemove))
            IMessageListener::onRemoveFromQueue(queue);
    }
    std::function<void()> onReceive, onAdd, onRemove;
    bool logLeaving = false;

private:
    std::string mTag;
    bool mAnswer;
};

// Hashes the bytes before the terminating zero. The last argument is 0 for every call, so two
// results can differ only through the text.
U32 hashOf(const char* text) {
    return hash(reinterpret_cast<const U8*>(text), U32(std::strlen(text)), 0);
}

class DispatcherTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        gLog.clear();
    }
    void TearDown() override {
        // The names cover what the tests share; a test that uses another name, like the colliding
        // pair below, has to unregister it itself. Most tests create only some of these queues, so
        // unregistering an unknown name has to be harmless.
        for (const char* name : {"q", "Q", "other", "third"})
            Dispatcher::unregisterMessageQueue(name);
        SimTest::TearDown();
    }
};

} // namespace

TEST(MessageHash, MixesEveryByteAndTheLength) {
    // Every tail length from 0 to 11 past a full block reaches the result.
    std::string text = "abcdefghijklmnopqrstuvw";
    // The text has 23 letters, so length runs from 12 to 22. The tail of 11 is reached only
    // through length + 1 in the second check.
    for (size_t length = 12; length < text.size(); length++) {
        std::string a = text.substr(0, length);
        std::string b = a;
        // Changes a single bit of the last byte: at length 12 the final 'l' becomes 'm', with the
        // length unchanged.
        b.back() ^= 1;
        EXPECT_NE(hashOf(a.c_str()), hashOf(b.c_str())) << length;
        EXPECT_NE(hashOf(a.c_str()), hashOf(text.substr(0, length + 1).c_str())) << length;
    }
    EXPECT_NE(hashOf("queue"), hashOf("Queue"));
    EXPECT_EQ(hashOf("queue"), hashOf("queue"));
}

TEST_F(DispatcherTest, NewestListenerFirstUntilOneDeclines) {
    Listener a("A"), b("B", false), c("C");
    EXPECT_TRUE(Dispatcher::registerMessageListener("q", &a));
    // No queue was registered beforehand: registering a listener creates the queue it names.
    EXPECT_TRUE(Dispatcher::isQueueRegistered("q"));
    EXPECT_TRUE(Dispatcher::registerMessageListener("q", &b));
    EXPECT_TRUE(Dispatcher::registerMessageListener("q", &c));
    // A listener already on the queue is refused and not added again, which the single C entry in
    // the log below confirms.
    EXPECT_FALSE(Dispatcher::registerMessageListener("q", &c));
    // The walk goes C, B, A. B answers false, so A is never reached and the dispatch itself
    // returns false.
    EXPECT_FALSE(Dispatcher::dispatchMessage("q", "ev", "1"));
    EXPECT_EQ(gLog, "C(q:ev:1) B(q:ev:1) ");

    gLog.clear();
    Dispatcher::unregisterMessageListener("q", &b);
    EXPECT_TRUE(Dispatcher::dispatchMessage("q", "ev", ""));
    EXPECT_EQ(gLog, "C(q:ev:) A(q:ev:) ");
}

TEST_F(DispatcherTest, QueuesByExactSpelling) {
    Listener a("A"), b("B");
    Dispatcher::registerMessageListener("q", &a);
    Dispatcher::registerMessageListener("Q", &b);
    Dispatcher::dispatchMessage("Q", "x", "y");
    EXPECT_EQ(gLog, "B(Q:x:y) ");

    Dispatcher::registerMessageQueue("other");
    // A queue with no listeners still gives true, since nobody declined. An unknown queue gives
    // true as well and differs only by its console message.
    EXPECT_TRUE(Dispatcher::dispatchMessage("other", "x", "y"));
    simtest::clearLines();
    EXPECT_TRUE(Dispatcher::dispatchMessage("nowhere", "x", "y"));
    EXPECT_EQ(simtest::transcript(),
              "Dispatcher::dispatchMessage - Attempting to dispatch to unknown queue 'nowhere'\n");
}

// Decided deviation: queues sit in a map that compares names, so two names whose hashes collide are
// two queues, to scripts as to the engine; everything else scripts see is as a table of hashes.
TEST_F(DispatcherTest, DecidedDeviation_NamesWithTheSameHashAreTwoQueues) {
    // The rest of the test means something only if these two names really collide, so it stops
    // here should the hash ever change.
    ASSERT_EQ(hashOf("queue33315"), hashOf("queue76921"));
    Con::evaluate("registerMessageQueue(\"queue33315\");");
    // Three answers joined into one text: 0 for the colliding name, 0 for the other letter case, 1
    // for the registered name.
    EXPECT_STREQ(Con::evaluate("return isQueueRegistered(\"queue76921\") @ isQueueRegistered(\"Queue33315\") @ "
                               "isQueueRegistered(\"queue33315\");"),
                 "001");
    // Removing the colliding name must leave the registered queue alone.
    Con::evaluate("unregisterMessageQueue(\"queue76921\");");
    EXPECT_STREQ(Con::evaluate("return isQueueRegistered(\"queue33315\");"), "1");
    Con::evaluate("unregisterMessageQueue(\"queue33315\");");
    Listener a("A"), b("B");
    Dispatcher::registerMessageListener("queue33315", &a);
    EXPECT_FALSE(Dispatcher::isQueueRegistered("queue76921"));
    Dispatcher::registerMessageListener("queue76921", &b);
    Dispatcher::dispatchMessage("queue76921", "x", "y");
    EXPECT_EQ(gLog, "B(queue76921:x:y) ");
    Dispatcher::unregisterMessageQueue("queue33315");
    EXPECT_TRUE(Dispatcher::isQueueRegistered("queue76921"));
    Dispatcher::unregisterMessageQueue("queue76921");
}

TEST_F(DispatcherTest, ListenersFollowTheirQueues) {
    auto a = std::make_unique<Listener>("A");
    Listener b("B");
    for (const char* name : {"q", "other", "third"})
        Dispatcher::registerMessageListener(name, a.get());
    Dispatcher::registerMessageListener("q", &b);
    EXPECT_EQ(a->getQueues().size(), 3u);

    // Removing a queue also takes its name off each listener's own list: A goes from three queues
    // to two, B from one to none.
    Dispatcher::unregisterMessageQueue("q");
    EXPECT_FALSE(Dispatcher::isQueueRegistered("q"));
    EXPECT_EQ(a->getQueues().size(), 2u);
    EXPECT_TRUE(b.getQueues().empty());

    // The opposite direction: a destroyed listener takes itself off the queues it was still on,
    // while the queues stay registered.
    a.reset();
    EXPECT_EQ(Dispatcher::getMessageQueue("other")->listeners.size(), 0u);
    EXPECT_EQ(Dispatcher::getMessageQueue("third")->listeners.size(), 0u);
}

TEST_F(DispatcherTest, ListenersMayLeaveOrDieDuringADispatch) {
    auto doomed = std::make_unique<Listener>("D");
    Listener first("F"), remover("R");
    Dispatcher::registerMessageListener("q", doomed.get());
    Dispatcher::registerMessageListener("q", &first);
    Dispatcher::registerMessageListener("q", &remover);
    // The newest listener destroys an older one and removes the queue; the walk skips both.
    remover.onReceive = [&] {
        doomed.reset();
        Dispatcher::unregisterMessageListener("q", &first);
    };
    // R is the newest and runs first. By the time it returns, D is destroyed and F is off the
    // queue, so R's own true is the result.
    EXPECT_TRUE(Dispatcher::dispatchMessage("q", "e", "d"));
    EXPECT_EQ(gLog, "R(q:e:d) ");

    gLog.clear();
    remover.onReceive = [&] { Dispatcher::unregisterMessageQueue("q"); };
    // The remover never left the queue, so this call adds nothing and it stays where it was. F is
    // then registered anew and comes in front of it.
    Dispatcher::registerMessageListener("q", &remover);
    Dispatcher::registerMessageListener("q", &first);
    first.onReceive = [&] { Dispatcher::unregisterMessageQueue("q"); };
    // F removes the whole queue while it is being walked. R is still alive but no longer on the
    // queue, so it is not told, and F's true stands.
    EXPECT_TRUE(Dispatcher::dispatchMessage("q", "e", "d"));
    EXPECT_EQ(gLog, "F(q:e:d) ");
}

// A listener destroyed by its own onAddToQueue stays on no queue; one destroyed by another
// listener's onRemoveFromQueue while its queue goes is not told afterwards.
TEST_F(DispatcherTest, ListenersMayDieInTheirQueueCallbacks) {
    auto doomed = std::make_unique<Listener>("D");
    Listener other("O");
    // Joined first, so that the death during the second registration has an earlier queue to clean
    // up too.
    Dispatcher::registerMessageListener("other", doomed.get());
    doomed->onAdd = [&] { doomed.reset(); };
    // The registration reports true even though the listener is gone by the time the call returns.
    EXPECT_TRUE(Dispatcher::registerMessageListener("q", doomed.get()));
    EXPECT_EQ(doomed, nullptr);
    EXPECT_TRUE(Dispatcher::getMessageQueue("q")->listeners.empty());
    EXPECT_TRUE(Dispatcher::getMessageQueue("other")->listeners.empty());

    doomed = std::make_unique<Listener>("D");
    Dispatcher::registerMessageListener("q", doomed.get());
    Dispatcher::registerMessageListener("third", doomed.get());
    Dispatcher::registerMessageListener("q", &other);
    other.onRemove = [&] { doomed.reset(); };
    other.logLeaving = doomed->logLeaving = true;
    gLog.clear();
    Dispatcher::unregisterMessageQueue("q");
    // O joined last and is told first. Its hook destroys D, which would otherwise have logged "D-q
    // " next.
    EXPECT_EQ(gLog, "O-q ");
    EXPECT_TRUE(Dispatcher::getMessageQueue("third")->listeners.empty());
    EXPECT_TRUE(other.getQueues().empty());

    // Destroyed by its own onRemoveFromQueue while leaving one queue: it leaves the others too.
    doomed = std::make_unique<Listener>("D");
    Dispatcher::registerMessageListener("q", doomed.get());
    Dispatcher::registerMessageListener("third", doomed.get());
    doomed->onRemove = [&] { doomed.reset(); };
    doomed->logLeaving = true;
    gLog.clear();
    Dispatcher::unregisterMessageListener("q", doomed.get());
    // Only the queue named in the call is logged. D leaves the third queue through its
    // destruction, without another logged callback.
    EXPECT_EQ(gLog, "D-q ");
    EXPECT_EQ(doomed, nullptr);
    EXPECT_TRUE(Dispatcher::getMessageQueue("q")->listeners.empty());
    EXPECT_TRUE(Dispatcher::getMessageQueue("third")->listeners.empty());
}

// A queue callback that takes its listener off the queue it is joining, or puts it back on one,
// leaves the listener's own list naming each queue it is on, once.
TEST_F(DispatcherTest, QueueCallbacksThatJoinOrLeaveAgain) {
    Listener a("A");
    // True only when the queue exists and holds the listener exactly once, so a duplicate entry
    // fails the check just as a missing one does.
    auto onQueue = [&](const char* name) {
        const Dispatcher::MessageQueue* queue = Dispatcher::getMessageQueue(name);
        return queue && std::count(queue->listeners.begin(), queue->listeners.end(), &a) == 1;
    };
    auto listed = [&] { return a.getQueues().size(); };

    a.onAdd = [&] { Dispatcher::unregisterMessageListener("q", &a); };
    // The registration succeeds although the hook undoes it at once. The base handling that runs
    // after the hook must not list a queue the listener has already left.
    EXPECT_TRUE(Dispatcher::registerMessageListener("q", &a));
    EXPECT_FALSE(onQueue("q"));
    EXPECT_EQ(listed(), 0u);

    bool again = true;
    a.onAdd = [&] {
        // exchange returns the old value and stores false, so only the first call goes on. Without
        // this the registration below would call the hook again without end.
        if (!std::exchange(again, false))
            return;
        Dispatcher::unregisterMessageListener("q", &a);
        Dispatcher::registerMessageListener("q", &a);
    };
    EXPECT_TRUE(Dispatcher::registerMessageListener("q", &a));
    EXPECT_TRUE(onQueue("q"));
    // The nested registration lists the queue, then the outer one finishes its own onAddToQueue.
    // The name must still appear once, not twice.
    EXPECT_EQ(listed(), 1u);

    a.onAdd = nullptr;
    // While a listener is being taken off a queue that stays, it cannot rejoin that queue from its
    // callback. The case below differs in that the queue itself goes.
    a.onRemove = [&] { EXPECT_FALSE(Dispatcher::registerMessageListener("q", &a)); };
    Dispatcher::unregisterMessageListener("q", &a);
    EXPECT_FALSE(onQueue("q"));
    EXPECT_EQ(listed(), 0u);

    // Put back on a queue of the same name while the queue goes.
    Dispatcher::registerMessageListener("q", &a);
    a.onRemove = [&] {
        a.onRemove = nullptr;
        Dispatcher::registerMessageListener("q", &a);
    };
    Dispatcher::unregisterMessageQueue("q");
    // The registration made in the callback must end up on a new queue of that name and survive
    // the removal of the old one.
    EXPECT_TRUE(onQueue("q"));
    EXPECT_EQ(listed(), 1u);
    Dispatcher::unregisterMessageQueue("q");
    EXPECT_EQ(listed(), 0u);
}

TEST_F(DispatcherTest, ScriptFunctions) {
    Con::evaluate("registerMessageQueue(\"q\");");
    EXPECT_STREQ(Con::evaluate("return isQueueRegistered(\"q\");"), "1");
    EXPECT_STREQ(Con::evaluate("return dispatchMessage(\"q\", \"e\");"), "1");
    simtest::clearLines();
    // RootGroup is an existing object but no message listener, so the lookup fails and the
    // function returns 0 with a message.
    EXPECT_STREQ(Con::evaluate("return registerMessageListener(\"q\", RootGroup);"), "0");
    EXPECT_EQ(simtest::transcript(),
              "registerMessageListener - Unable to find listener object, not an IMessageListener ?!\n");
    Con::evaluate("unregisterMessageQueue(\"q\");");
    EXPECT_STREQ(Con::evaluate("return isQueueRegistered(\"q\");"), "0");
}
