// The event manager as scripts use it: each scenario under data/sim/eventManager runs in a fresh
// simulation and its console transcript must equal the .out file beside it.
// BRASK_UPDATE_TRANSCRIPTS=1 rewrites the expected transcripts.
#include "simTestSupport.h"

#include "sim/dispatcher.h"
#include "sim/eventManager.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Runs event manager scripts against recorded transcripts and checks natively what scripts cannot
// easily see. A scenario name leads to a .cs script and a .out file; the script is evaluated, and
// the console text it leaves is compared with the file or written over it. The native tests look
// at the order of listeners on a queue, and at how subscriptions end when the manager, the
// subscriber or the event goes away. Both fixtures unregister the queues their tests use before
// the base teardown.
std::string readFile(const std::string& path) {
    // Binary mode keeps line endings as they are on disk; the expected transcript is also written
    // in binary, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened adds nothing here, so the caller gets an empty string and no
    // error.
    text << in.rdbuf();
    return text.str();
}

std::string scenarioPath(const std::string& name) {
    return std::string(BRASK_TEST_DATA) + "/sim/eventManager/" + name;
}

class EventManagerScenario : public simtest::SimTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override {
        // Queue names the scenario scripts use. "Second" and "second" are both listed because
        // names that differ in case are separate queues. A scenario with a new queue name needs it
        // added here.
        for (const char* queue : {"Board", "Answers", "First", "Second", "second", "Third", "Shared", "Game"})
            Dispatcher::unregisterMessageQueue(queue);
        SimTest::TearDown();
    }
};

} // namespace

TEST_P(EventManagerScenario, Transcript) {
    const std::string base = scenarioPath(GetParam());
    const std::string source = readFile(base + ".cs");
    // A missing script reads as empty text; without this stop, update mode would overwrite the
    // expected file with the output of an empty script.
    ASSERT_FALSE(source.empty()) << base;
    Con::evaluate(source.c_str(), false, (std::string(GetParam()) + ".cs").c_str());
    const std::string got = simtest::transcript();
    // Only the presence of the variable counts, so setting it to 0 also rewrites the file. In this
    // mode nothing is compared and the test passes.
    if (std::getenv("BRASK_UPDATE_TRANSCRIPTS")) {
        std::ofstream(base + ".out", std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(readFile(base + ".out"), got);
}

// Each value is the base name of a script and its transcript; a new scenario needs both files and
// an entry here.
INSTANTIATE_TEST_SUITE_P(Scenarios, EventManagerScenario,
                         ::testing::Values("basics", "answers", "queue", "shared", "reentry", "deletion"));

namespace {

class EventManagerTest : public simtest::SimTest {
protected:
    void TearDown() override {
        Dispatcher::unregisterMessageQueue("Native");
        SimTest::TearDown();
    }
};

} // namespace

TEST_F(EventManagerTest, ListenerJoinsTheFrontOfItsQueue) {
    EventManager* manager = new EventManager;
    ASSERT_TRUE(manager->registerObject());
    EXPECT_EQ(EventManager::smEventManagers.back(), manager);
    Dispatcher::registerMessageQueue("Native");
    // A script listener joins first, so the check on listeners[0] can tell joining at the front
    // from joining at the back.
    Con::evaluate("registerMessageListener(\"Native\", new ScriptMsgListener());");
    manager->setDataField(Con::intern("queue"), nullptr, "Native");
    EXPECT_STREQ(manager->getMessageQueue(), "Native");
    Dispatcher::MessageQueue* queue = Dispatcher::getMessageQueue("Native");
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->listeners.size(), 2u);
    EXPECT_EQ(queue->listeners[0], &manager->getListener());
    manager->deleteObject();
    // The queue goes with its manager even though the script listener was still on it.
    EXPECT_FALSE(Dispatcher::isQueueRegistered("Native"));
    // The manager is already destroyed; its address is only compared, never followed.
    for (EventManager* other : EventManager::smEventManagers)
        EXPECT_NE(other, manager);
}

// Subscriptions never outlive either side: the subscriber's notify list forgets a deleted
// manager, and a manager that is no longer registered still drops deleted subscribers.
TEST_F(EventManagerTest, SubscriptionsEndWithEitherSide) {
    SimObject* subscriber = new SimObject;
    ASSERT_TRUE(subscriber->registerObject());
    EventManager* manager = new EventManager;
    ASSERT_TRUE(manager->registerObject());
    manager->setMessageQueue("Native");
    ASSERT_TRUE(manager->registerEvent("Move"));
    ASSERT_TRUE(manager->registerEvent("Take"));
    EXPECT_TRUE(manager->subscribe(subscriber, "Move"));
    EXPECT_TRUE(manager->subscribe(subscriber, "Take", "taken"));
    EXPECT_FALSE(manager->subscribe(nullptr, "Move"));
    manager->deleteObject();
    // Reading the flags shows the subscriber survived its manager. Deleting it next would reach
    // into the dead manager if a notification were still in place.
    EXPECT_EQ(subscriber->getFlags() & SimObject::Deleted, 0u);
    subscriber->deleteObject();

    subscriber = new SimObject;
    ASSERT_TRUE(subscriber->registerObject());
    manager = new EventManager;
    ASSERT_TRUE(manager->registerObject());
    manager->setMessageQueue("Native");
    manager->registerEvent("Move");
    manager->subscribe(subscriber, "Move");
    // Subscribed twice on purpose: the deletion below has to drop both entries.
    manager->subscribe(subscriber, "Move");
    // Unregistering leaves the object in memory, so the manager can still be queried afterwards
    // and has to be deleted by hand at the end.
    manager->unregisterObject();
    subscriber->deleteObject();
    EXPECT_TRUE(manager->getListener().getSubscribers("Move").empty());
    // The event itself is still registered, and posting it with no subscribers left succeeds.
    EXPECT_TRUE(manager->postEvent("Move", "e4"));
    delete manager;
}

TEST_F(EventManagerTest, SubscribersListedBySpelling) {
    EventManager manager;
    manager.setMessageQueue("Native");
    SimObject subscriber;
    manager.registerEvent("Move");
    manager.subscribe(&subscriber, "Move");
    manager.subscribe(&subscriber, "Move", "again");
    // Another letter case matches no subscription here, so both entries stay.
    manager.remove(&subscriber, "MOVE");
    EXPECT_EQ(manager.getListener().getSubscribers("Move").size(), 2u);
    // Removes one entry, not all of this subscriber's: the plain subscription goes and the one
    // with the callback "again" remains.
    manager.remove(&subscriber, "Move");
    auto left = manager.getListener().getSubscribers("Move");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_STREQ(left[0].callback, "again");
    EXPECT_STREQ(left[0].event, "Move");
    // An event unregistered under another letter case takes its subscribers with it.
    manager.unregisterEvent("MOVE");
    EXPECT_FALSE(manager.getListener().hasEvent("Move"));
    // Registering the event again would bring old subscribers back into view if they had been kept
    // under the name.
    manager.registerEvent("Move");
    EXPECT_TRUE(manager.getListener().getSubscribers("Move").empty());
}
