// Messages, script listeners and forwarders driven from script.
#include "simTestSupport.h"

#include "sim/dispatcher.h"
#include "sim/message.h"

#include <string>
#include <vector>

namespace {

// Drives messages, script listeners and forwarders mostly from script and checks the outcome from
// both sides. The fixture installs script callbacks that append to the script variable $log, and
// log() hands over that text and empties it, so each check sees only what happened since the last
// one. Around this, the tests follow a message's reference count and id, the order in which
// forwarders pass things on, and what remains when a callback deletes the message, a listener or a
// forwarder in mid-dispatch.
std::string eval(const std::string& script) {
    const char* result = Con::evaluate(script.c_str());
    // A std::string cannot be built from a null pointer, so a missing result becomes empty text.
    return result ? result : "";
}

class MessageTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The callbacks read fields set on each listener. answer is returned as the reply, so a
        // listener without one returns empty text, which counts as declining. keep makes a
        // listener take a reference to the message it receives, which holds it past the dispatch.
        eval("$log = \"\";"
             "function ScriptMsgListener::onMessageReceived(%this, %q, %e, %d) {"
             "  $log = $log @ %this.getName() @ \"(\" @ %q @ \":\" @ %e @ \":\" @ %d @ \") \"; return %this.answer; }"
             "function ScriptMsgListener::onMessageObjectReceived(%this, %q, %id) {"
             "  $log = $log @ %this.getName() @ \"<\" @ %id.getType() @ \"> \";"
             "  if (%this.keep) %id.addReference(); return 1; }"
             "function ScriptMsgListener::onAddToQueue(%this, %q) { $log = $log @ \"+\" @ %q @ \" \"; }"
             "function ScriptMsgListener::onRemoveFromQueue(%this, %q) { $log = $log @ \"-\" @ %q @ \" \"; }");
    }
    void TearDown() override {
        for (const char* name : {"A", "B"})
            Dispatcher::unregisterMessageQueue(name);
        SimTest::TearDown();
    }
    std::string log() {
        // The text is copied into a string before the variable is emptied; a pointer to it could
        // not be relied on after that.
        std::string text = Con::getVariable("$log");
        Con::setVariable("$log", "");
        return text;
    }
};

} // namespace

TEST_F(MessageTest, ScriptListenersAndTheirAnswers) {
    eval("new ScriptMsgListener(L1) { answer = 1; }; new ScriptMsgListener(L2);");
    EXPECT_EQ(eval("return registerMessageListener(\"A\", L1);"), "1");
    EXPECT_EQ(eval("return registerMessageListener(\"A\", L2);"), "1");
    EXPECT_EQ(log(), "+A +A ");
    // L2 answers nothing, which stops the dispatch at itself.
    EXPECT_EQ(eval("return dispatchMessage(\"A\", \"ev\", \"data\");"), "0");
    EXPECT_EQ(log(), "L2(A:ev:data) ");
    eval("unregisterMessageListener(\"A\", L2);");
    EXPECT_EQ(eval("return dispatchMessage(\"A\", \"ev\");"), "1");
    // The "-A " comes from L2 leaving just above. L1 is now the only listener, and the data left
    // out of the call arrives as empty text.
    EXPECT_EQ(log(), "-A L1(A:ev:) ");
    eval("unregisterMessageQueue(\"A\");");
    EXPECT_EQ(log(), "-A ");
    // A deleted listener leaves its queues without its script callback.
    eval("registerMessageListener(\"A\", L1); registerMessageListener(\"B\", L1); log(); L1.delete();");
    // The queues outlive the deleted listener and are merely empty, so looking them up still gives
    // a queue.
    EXPECT_EQ(Dispatcher::getMessageQueue("A")->listeners.size(), 0u);
    EXPECT_EQ(Dispatcher::getMessageQueue("B")->listeners.size(), 0u);
}

TEST_F(MessageTest, MessagesAreReferenceCounted) {
    eval("new ScriptMsgListener(L1) { answer = 1; }; registerMessageListener(\"A\", L1);");
    eval("$m = new Message() { class = Greeting; };");
    // The number is saved because the object may be gone after the dispatch; looking it up by id
    // is then the only proper way to ask.
    S32 id = Con::getIntVariable("$m");
    log();
    EXPECT_EQ(eval("return dispatchMessageObject(\"A\", $m);"), "1");
    EXPECT_EQ(log(), "L1<Greeting> ");
    // Nobody took a reference, so the message is deleted once the dispatch ends.
    EXPECT_EQ(Sim::findObject(U32(id)), nullptr);

    eval("L1.keep = 1; $m = new Message();");
    id = Con::getIntVariable("$m");
    EXPECT_EQ(eval("return dispatchMessageObject(\"A\", $m);"), "1");
    Message* kept = nullptr;
    ASSERT_TRUE(Sim::findObject(U32(id), kept));
    // The dispatch has given back its own reference, and the one left is the listener's.
    EXPECT_EQ(kept->getReferenceCount(), 1);
    EXPECT_STREQ(kept->getType(), "Message");
    eval("$m.freeReference();");
    EXPECT_EQ(Sim::findObject(U32(id)), nullptr);

    // A native message without registration gets the lowest free message id.
    eval("L1.keep = 0;");
    log();
    Message* native = new Message();
    // Takes id 1027 on purpose, so the lowest free message id is 1028 and the second message must
    // get that one.
    native->registerObject(1027);
    Message* second = new Message();
    EXPECT_EQ(Message::getNextMessageID(), 1028);
    EXPECT_TRUE(Dispatcher::dispatchMessageObject("A", second));
    EXPECT_EQ(log(), "L1<Message> ");
    // The second message was registered under 1028 for the dispatch and destroyed after it, so the
    // id is free again.
    EXPECT_EQ(Sim::findObject(1028u), nullptr);
    native->deleteObject();

    simtest::clearLines();
    // L1 exists but is not a message, so the function finds nothing to send and returns 0.
    EXPECT_EQ(eval("return dispatchMessageObject(\"A\", L1);"), "0");
    EXPECT_EQ(simtest::transcript(), "dispatchMessageObject - Unable to find message object\n");
    EXPECT_TRUE(Dispatcher::dispatchMessageObject("A", nullptr));
}

TEST_F(MessageTest, ForwardersPassMessagesOnFirst) {
    eval("new ScriptMsgListener(Far) { answer = 1; }; registerMessageListener(\"B\", Far);");
    eval("new MessageForwarder(Fwd) { toQueue = \"B\"; answer = 1; }; registerMessageListener(\"A\", Fwd);");
    eval("new MessageForwarder(Quiet) { answer = 1; }; registerMessageListener(\"B\", Quiet);");
    log();
    EXPECT_EQ(eval("return dispatchMessage(\"A\", \"ev\", 1);"), "1");
    // On A, Fwd passes the message to B before handling it itself. On B, Quiet joined later and
    // comes before Far; it has no toQueue and only answers. Fwd's own entry therefore comes last.
    EXPECT_EQ(log(), "Quiet(B:ev:1) Far(B:ev:1) Fwd(A:ev:1) ");
    eval("dispatchMessageObject(\"A\", new Message());");
    EXPECT_EQ(log(), "Quiet<Message> Far<Message> Fwd<Message> ");
}

TEST_F(MessageTest, MessageCallbacksTypesAndIds) {
    eval("function Salute::onAdd(%this) { $log = $log @ \"add:\" @ %this.getType() @ \" \"; }"
         "function Salute::onRemove(%this) { $log = $log @ \"remove \"; }");
    // The class field names both the message's type and the script functions it calls. Nobody ever
    // took a reference, and a single freeReference is enough to remove the message.
    eval("$m = new Message() { class = \"Salute\"; }; $m.freeReference();");
    EXPECT_EQ(log(), "add:Salute remove ");
    EXPECT_EQ(eval("return isObject($m);"), "0");
    EXPECT_EQ(eval("$m = new Message() { class = \"\"; }; return $m.getType();"), "Message");

    // A message that was never registered is destroyed directly when its last holder lets go.
    Message* loose = new Message();
    loose->addReference();
    loose->addReference();
    loose->freeReference();
    EXPECT_EQ(loose->getReferenceCount(), 1);
    // The second release drops the count from 1 to 0 and destroys the message; the pointer must
    // not be used after this.
    loose->freeReference();

    std::vector<SimObject*> taken;
    for (U32 id = 1027; id <= 1089; id++) {
        // With 1027 and 1028 already taken, the lowest free id is 1029.
        if (id == 1029) {
            EXPECT_EQ(Message::getNextMessageID(), 1029);
        }
        taken.push_back(new SimObject);
        ASSERT_TRUE(taken.back()->registerObject(id));
    }
    // All 63 ids from 1027 to 1089 are now in use, and -1 says that none is left.
    EXPECT_EQ(Message::getNextMessageID(), -1);
    Dispatcher::registerMessageQueue("A");
    Message* unplaced = new Message();
    // The test holds its own reference, so the message survives the failed dispatch and can be
    // inspected. The count must be back at 1 afterwards.
    unplaced->addReference();
    simtest::clearLines();
    EXPECT_FALSE(Dispatcher::dispatchMessageObject("A", unplaced));
    EXPECT_EQ(simtest::transcript(), "dispatchMessageObject: Message was not registered and no more object IDs are "
                                     "available for messages\n");
    EXPECT_EQ(unplaced->getReferenceCount(), 1);
    EXPECT_FALSE(unplaced->isProperlyAdded());
    unplaced->freeReference();
    // The first entry has id 1027, so index 5 is id 1032, the one that becomes free again.
    taken[5]->deleteObject();
    EXPECT_EQ(Message::getNextMessageID(), 1032);
    for (SimObject* object : taken)
        if (object != taken[5])
            object->deleteObject();
}

// Listeners may delete the message, give back a reference they never took, or delete the
// forwarder that passed the message to them; nobody touches a deleted object afterwards.
TEST_F(MessageTest, ObjectsDeletedDuringADispatch) {
    eval("function Eraser::onMessageObjectReceived(%this, %q, %id) {"
         "  $log = $log @ %this.getName() @ \" \"; %id.delete(); return 1; }"
         "function Dropper::onMessageObjectReceived(%this, %q, %id) {"
         "  $log = $log @ %this.getName() @ \" \"; %id.freeReference(); return 1; }");
    eval("new ScriptMsgListener(L1) { answer = 1; }; registerMessageListener(\"A\", L1);");
    // Each name serves both as the object's name and as the namespace of its script function
    // above. The listener joins after L1 and is therefore told first.
    for (const char* kind : {"Eraser", "Dropper"}) {
        SCOPED_TRACE(kind);
        eval(std::string("new ScriptMsgListener(") + kind + "); registerMessageListener(\"A\", " + kind + ");");
        eval("$m = new Message();");
        log();
        // The listener returns 1, yet the result is 0 because the message no longer exists, and L1
        // is not told.
        EXPECT_EQ(eval("return dispatchMessageObject(\"A\", $m);"), "0");
        EXPECT_EQ(log(), std::string(kind) + " ");
        EXPECT_EQ(eval("return isObject($m);"), "0");
        // Removed so that the next round starts with L1 alone on the queue.
        eval(std::string(kind) + ".delete();");
    }

    eval(
        "new MessageForwarder(Fwd) { toQueue = \"B\"; answer = 1; }; registerMessageListener(\"A\", Fwd);"
        "new ScriptMsgListener(Eraser); registerMessageListener(\"B\", Eraser);"
        "new ScriptMsgListener(Killer) { answer = 1; }; registerMessageListener(\"B\", Killer);"
        "function Killer::onMessageReceived(%this, %q, %e, %d) { $log = $log @ \"Killer \"; Fwd.delete(); return 1; }");
    log();
    EXPECT_EQ(eval("return dispatchMessage(\"A\", \"ev\");"), "1");
    // Fwd passes the message to B, where Killer deletes Fwd. The walk over B still goes on to
    // Eraser. Fwd's own callback is then skipped, but L1 on A is still told, and its answer of 1
    // is the result.
    EXPECT_EQ(log(), "Killer Eraser(B:ev:) L1(A:ev:) ");
    EXPECT_EQ(eval("return isObject(Fwd);"), "0");

    eval("new MessageForwarder(Fwd) { toQueue = \"B\"; answer = 1; }; registerMessageListener(\"A\", Fwd);"
         "unregisterMessageListener(\"B\", Killer); $m = new Message();");
    log();
    EXPECT_EQ(eval("return dispatchMessageObject(\"A\", $m);"), "0");
    // Eraser deletes the message while Fwd is passing it on. Fwd's own callback still runs, but
    // getType finds no object and gives empty text. The walk then stops before L1 and returns 0.
    EXPECT_EQ(log(), "Eraser Fwd<> ");
    EXPECT_EQ(eval("return isObject($m);"), "0");
}

TEST_F(MessageTest, ForwardingLoopsAreBounded) {
    eval("$count = 0; function Looper::onMessageReceived(%this, %q, %e, %d) { $count++; return 1; }"
         "new MessageForwarder(Looper) { toQueue = \"A\"; }; registerMessageListener(\"A\", Looper);");
    simtest::clearLines();
    EXPECT_EQ(eval("return dispatchMessage(\"A\", \"ev\");"), "1");
    // The forwarder sends to the queue it listens on. Its function runs once for the first
    // dispatch and once for each permitted forward, hence the extra one.
    EXPECT_EQ(Con::getIntVariable("$count"), MessageForwarder::MaxForwardDepth + 1);
    EXPECT_EQ(simtest::transcript(),
              "MessageForwarder - forwards from queue 'A' to 'A' are nested too deeply; not forwarded\n");

    // Two forwarders that lead to each other; message objects are bounded the same way.
    eval(
        "$count = 0; new MessageForwarder(Back) { toQueue = \"A\"; answer = 1; }; registerMessageListener(\"B\", Back);"
        "Looper.toQueue = \"B\"; function Back::onMessageObjectReceived(%this, %q, %id) { $count++; return 1; }");
    simtest::clearLines();
    eval("$m = new Message(); dispatchMessageObject(\"A\", $m);");
    // Only Back counts here. Forwards go to B and A in turn, so every other one reaches it: with a
    // limit of 4, the first and third would, giving 2.
    EXPECT_EQ(Con::getIntVariable("$count"), MessageForwarder::MaxForwardDepth / 2);
    // A single line shows that the chain was cut once, at its deepest point, and not again on the
    // way back.
    EXPECT_EQ(simtest::lines().size(), 1u);
    EXPECT_EQ(eval("return isObject($m);"), "0");
}

// A listener's queue callbacks may delete it or another listener: nobody touches a deleted
// listener afterwards, and no queue keeps it.
TEST_F(MessageTest, ListenersDeletedByTheirQueueCallbacks) {
    eval("function Quitter::onAddToQueue(%this, %q) { $log = $log @ \"+\" @ %q @ \" \"; %this.delete(); }"
         "function Quitter::onRemoveFromQueue(%this, %q) { $log = $log @ \"-\" @ %q @ \" \"; %this.delete(); }"
         "function Killer::onRemoveFromQueue(%this, %q) { $log = $log @ \"Killer-\" @ %q @ \" \"; Victim.delete(); }"
         "function Victim::onRemoveFromQueue(%this, %q) { $log = $log @ \"Victim-\" @ %q @ \" \"; }");
    eval("new ScriptMsgListener(L1) { answer = 1; }; registerMessageListener(\"A\", L1);"
         "new ScriptMsgListener(Quitter) { answer = 1; };");
    log();
    // Two answers joined: 1 because the registration succeeded, 0 because the listener deleted
    // itself while joining.
    EXPECT_EQ(eval("return registerMessageListener(\"A\", Quitter) @ isObject(Quitter);"), "10");
    // No "-A " follows, because deletion takes a listener off its queues without calling its
    // script function.
    EXPECT_EQ(log(), "+A ");
    ASSERT_EQ(Dispatcher::getMessageQueue("A")->listeners.size(), 1u);
    EXPECT_EQ(eval("return dispatchMessage(\"A\", \"ev\");"), "1");
    EXPECT_EQ(log(), "L1(A:ev:) ");

    // Taken off one queue by name, then by the queue's removal.
    struct Case {
        const char* leave;
        const char* log;
    };
    for (const Case& c : {Case{"unregisterMessageListener(\"B\", Quitter);", "-B "},
                          Case{"unregisterMessageQueue(\"B\");", "-B "}}) {
        SCOPED_TRACE(c.leave);
        // The joining callback is emptied first, so that Quitter survives being put on both
        // queues, and is restored afterwards.
        eval("function Quitter::onAddToQueue(%this, %q) {} new ScriptMsgListener(Quitter);"
             "registerMessageListener(\"A\", Quitter); registerMessageListener(\"B\", Quitter);"
             "function Quitter::onAddToQueue(%this, %q) { $log = $log @ \"+\" @ %q @ \" \"; %this.delete(); }");
        log();
        eval(c.leave);
        // Quitter was also on A, but it deletes itself in the callback for B and leaves A
        // silently.
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(eval("return isObject(Quitter);"), "0");
        EXPECT_EQ(Dispatcher::getMessageQueue("A")->listeners.size(), 1u);
        Dispatcher::MessageQueue* b = Dispatcher::getMessageQueue("B");
        // Taking the listener off leaves B registered and empty, while removing the queue leaves
        // no B at all; both outcomes pass.
        EXPECT_TRUE(b == nullptr || b->listeners.empty());
    }

    // One listener deletes another that the queue's removal has still to tell.
    eval("new ScriptMsgListener(Victim); registerMessageListener(\"B\", Victim); registerMessageListener(\"A\", Victim);"
         "new ScriptMsgListener(Killer); registerMessageListener(\"B\", Killer);");
    log();
    eval("unregisterMessageQueue(\"B\");");
    // Killer joined B last and is told first. It deletes Victim, whose own callback must then not
    // appear.
    EXPECT_EQ(log(), "Killer-B ");
    EXPECT_EQ(eval("return isObject(Victim) @ isQueueRegistered(\"B\");"), "00");
    // Victim was on A as well and left it when it was deleted, so only L1 remains and the dispatch
    // below reaches it alone.
    ASSERT_EQ(Dispatcher::getMessageQueue("A")->listeners.size(), 1u);
    EXPECT_EQ(eval("return dispatchMessage(\"A\", \"ev\");"), "1");
    EXPECT_EQ(log(), "L1(A:ev:) ");
}
