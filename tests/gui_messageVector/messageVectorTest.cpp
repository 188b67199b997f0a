// MessageVector: the script methods, the order in which spectators hear of changes, and the
// dump file.
#include "../core_res/scriptDiscFixture.h"

#include "console/console.h"
#include "gui/messageVector/messageVector.h"
#include "platform/loadScope.h"
#include "sim/consoleObject.h"
#include "sim/sim.h"

#include <fstream>
#include <sstream>

namespace {

// A spectator that writes down what it hears, with the line text it can see at that moment.
struct Recorder {
    explicit Recorder(MessageVector* v) : vector(v) {}
    // Not owned. The callback reads lines through it, so the vector must be alive whenever it
    // calls.
    MessageVector* vector;
    std::string heard;
    // Makes the recorder unregister itself from inside the next deletion it hears, once.
    bool unregisterOnDelete = false;

    // The key given at registration is the Recorder itself. The code indexes kCodes, so the names
    // must stay in the order of the MessageCode values. Text is read for insertions alone: a
    // deletion is reported after the line has gone, when the index may already be past the end.
    static void callback(void* key, MessageVector::MessageCode code, U32 index) {
        Recorder* self = static_cast<Recorder*>(key);
        static const char* kCodes[] = {"ins", "del", "gone"};
        self->heard += std::string(kCodes[code]) + " " + std::to_string(index);
        if (code == MessageVector::LineInserted)
            self->heard += std::string("=") + self->vector->getLine(index).message;
        self->heard += "; ";
        if (code == MessageVector::LineDeleted && self->unregisterOnDelete) {
            // The flag must be cleared before the call. unregisterSpectator reports the remaining
            // lines as deleted to this same spectator, which enters this callback again; with the
            // flag still set it would unregister a second time from inside the first.
            self->unregisterOnDelete = false;
            self->vector->unregisterSpectator(self);
        }
    }
    // Reading empties the record, so each expectation covers just the events since the last
    // take().
    std::string take() { return std::exchange(heard, ""); }
};

// Starts the script system with MessageVector registered, so tests can use the class from C++ and
// from script. The start-up log is discarded because several tests compare the whole log.
class MessageVectorTest : public ScriptDiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        startScripts(MessageVector::registerClass);
        takeLog();
    }
    // Lines get their position as tag: 0, 1, 2 and so on. The vector is registered under the name,
    // and the test ends its life with deleteObject().
    MessageVector* makeVector(const char* name, std::initializer_list<const char*> lines) {
        MessageVector* vector = new MessageVector;
        vector->registerObject(name);
        S32 tag = 0;
        for (const char* line : lines)
            vector->pushBackLine(line, tag++);
        return vector;
    }
};

} // namespace

// Each script runs on a fresh, empty vector. A tag left out of pushFrontLine is 0. When two lines
// share a tag, the lookup gives the one with the lower index: after "c" is pushed in front with
// tag 7, index 0 is found and not "b" at 2. An insert at the line count appends, so insertLine(1,
// ...) works on one line, while index 3 on two lines is refused.
TEST_F(MessageVectorTest, ScriptMethods) {
    struct Case {
        const char* script;
        const char* result;
        // The complete log the script must leave. Bad indexes given to insertLine and deleteLine
        // just return 0 and log nothing, while popping an empty vector or reading a line out of
        // range leaves a message.
        const char* log;
    } cases[] = {
        {"%v.pushFrontLine(\"front\"); return %v.getLineIndexByTag(0) SPC %v.getLineTag(0);", "0 0", ""},
        {"%v.pushBackLine(\"a\", 5); %v.pushBackLine(\"b\", 7); %v.pushFrontLine(\"c\", 7);"
         "return %v.getNumLines() SPC %v.getLineTextByTag(7) SPC %v.getLineIndexByTag(7) SPC %v.getLineText(1);",
         "3 c 0 a", ""},
        {"%v.pushBackLine(\"a\", 1); return %v.insertLine(1, \"end\") SPC %v.insertLine(3, \"far\", 2) SPC "
         "%v.getLineText(1) SPC %v.getNumLines();",
         "1 0 end 2", ""},
        {"%v.pushBackLine(\"a\", 1); %v.insertLine(0, \"first\", 9); return %v.getLineTag(0) SPC %v.getLineText(1);",
         "9 a", ""},
        {"%v.pushBackLine(\"a\", 1); return %v.deleteLine(-1) SPC %v.deleteLine(1) SPC %v.deleteLine(0) SPC "
         "%v.getNumLines();",
         "0 0 1 0", ""},
        {"return %v.popBackLine() SPC %v.popFrontLine();", "0 0",
         "MessageVector::popBackLine(): underflow\nMessageVector::popFrontLine(): underflow\n"},
        {"%v.pushBackLine(\"a\", 1); %v.pushBackLine(\"b\", 2); %v.pushBackLine(\"c\", 3);"
         "return %v.popBackLine() SPC %v.popFrontLine() SPC %v.getLineText(0);",
         "1 1 b", ""},
        {"%v.pushBackLine(\"a\", 1); return \"[\" @ %v.getLineText(1) @ \"][\" @ %v.getLineTag(-1) @ \"][\" @ "
         "%v.getLineTextByTag(2) @ \"]\" SPC %v.getLineIndexByTag(2);",
         "[][0][] -1",
         "MessageVector::getLineText(con): out of bounds line\nMessageVector::getLineTag(con): out of bounds line\n"},
        {"%v.pushBackLine(\"a\", 1); %v.clear(); return %v.getNumLines();", "0", ""},
    };
    for (const Case& c : cases) {
        std::string body = std::string("%v = new MessageVector(); %r = eval0(%v); %v.delete(); return %r;");
        // eval0 is defined again for every case. The wrapper keeps its result in %r so that the
        // vector can be deleted before the value is returned.
        std::string script = std::string("function eval0(%v) {") + c.script + "}";
        Con::evaluate(script.c_str());
        EXPECT_EQ(run(body.c_str()), c.result) << c.script;
        EXPECT_EQ(takeLog(), c.log) << c.script;
    }
}

// A line the heaps cannot hold halted the program as the vector copied it. Failed in turn, each
// allocation of an insert refuses the line with a message naming its size: the vector keeps its
// lines and its spectators hear nothing; past the last, the line goes in.
TEST_F(MessageVectorTest, ALineTheHeapsCannotHoldIsRefused) {
    MessageVector* vector = makeVector("Refusing", {"zero", "one"});
    Recorder watcher(vector);
    vector->registerSpectator(Recorder::callback, &watcher);
    watcher.take();
    U32 refused = 0;
    for (U64 k = 1;; ++k) {
        SCOPED_TRACE(k);
        // Makes the k-th allocation from here on fail. If the insert finishes with fewer than k
        // allocations, nothing was refused and the loop ends; until then k rises by one, so each
        // allocation has its turn. The failure is switched off again before the checks, which may
        // allocate themselves.
        Memory::failScopedAllocation(k);
        const bool added = vector->insertLine(1, "middle", 7);
        const bool reached = Memory::scopedAllocations() >= k;
        Memory::failScopedAllocation(0);
        if (!reached) {
            EXPECT_TRUE(added);
            EXPECT_EQ(watcher.take(), "ins 1=middle; ");
            break;
        }
        ++refused;
        EXPECT_FALSE(added);
        EXPECT_EQ(vector->getNumLines(), 2u);
        // Index 1 still holds "one", so the refused insert did not shift the lines to make room.
        EXPECT_STREQ(vector->getLine(1).message, "one");
        EXPECT_EQ(watcher.take(), "");
        EXPECT_NE(takeLog().find("not enough memory for a line of 6 bytes; it is not added"), std::string::npos);
    }
    // Without this the test would also pass if the insert made no counted allocation and succeeded
    // on the first round.
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(vector->getNumLines(), 3u);
    vector->deleteObject();
}

TEST_F(MessageVectorTest, SpectatorsHearEveryChangeAfterItIsMade) {
    MessageVector* vector = makeVector("Chat", {"zero", "one", "two"});
    Recorder first(vector), second(vector);
    // Registering replays the lines already there as insertions, in order, so a late spectator can
    // build the same list. Registering the same callback and key again adds nothing and replays
    // nothing, as the empty record shows.
    vector->registerSpectator(Recorder::callback, &first);
    EXPECT_EQ(first.take(), "ins 0=zero; ins 1=one; ins 2=two; ");
    vector->registerSpectator(Recorder::callback, &first);
    EXPECT_EQ(first.take(), "");
    vector->registerSpectator(Recorder::callback, &second);
    second.take();

    vector->insertLine(1, "new", 4);
    vector->deleteLine(0);
    EXPECT_EQ(first.take(), "ins 1=new; del 0; ");
    EXPECT_EQ(second.take(), "ins 1=new; del 0; ");
    EXPECT_STREQ(vector->getLine(0).message, "new");

    // Lines are removed from the back, so each reported index is the last line at that moment and
    // a spectator can drop it without shifting others.
    vector->clear();
    EXPECT_EQ(first.take(), "del 2; del 1; del 0; ");
    EXPECT_EQ(second.take(), "del 2; del 1; del 0; ");

    vector->pushBackLine("a", 1);
    vector->pushBackLine("b", 2);
    first.take();
    second.take();
    // Leaving is reported to the leaver as if its lines were deleted, again from the back. The
    // vector itself keeps both lines, and later changes no longer reach this spectator.
    vector->unregisterSpectator(&first);
    EXPECT_EQ(first.take(), "del 1; del 0; ");
    EXPECT_EQ(vector->getNumLines(), 2u);
    vector->pushBackLine("c", 3);
    EXPECT_EQ(first.take(), "");
    vector->unregisterSpectator(&first);
    EXPECT_EQ(takeLog(), "MessageVector::unregisterSpectator: tried to unregister a spectator that isn't subscribed!\n");

    second.take();
    // The spectator hears its three lines go before the final "gone", after which the vector must
    // not be used. The recorders live on the stack, so the vector has to be deleted before they go
    // out of scope.
    vector->deleteObject();
    EXPECT_EQ(second.take(), "del 2; del 1; del 0; gone 0; ");
    EXPECT_EQ(first.take(), "");
}

TEST_F(MessageVectorTest, ASpectatorMayLeaveFromInsideItsCallback) {
    MessageVector* vector = makeVector("Log", {"a", "b"});
    Recorder leaver(vector), stayer(vector);
    vector->registerSpectator(Recorder::callback, &leaver);
    vector->registerSpectator(Recorder::callback, &stayer);
    leaver.take();
    stayer.take();
    leaver.unregisterOnDelete = true;
    // Removes "b". The leaver hears "del 1", unregisters inside that call and is told "del 0" for
    // "a", which the vector still holds. The stayer must hear its own "del 1" all the same, so a
    // change to the spectator list during a notification may not skip anyone.
    vector->popBackLine();
    EXPECT_EQ(leaver.take(), "del 1; del 0; ");
    EXPECT_EQ(stayer.take(), "del 1; ");
    vector->popBackLine();
    EXPECT_EQ(leaver.take(), "");
    EXPECT_EQ(stayer.take(), "del 0; ");

    // Leaving while the vector itself goes away.
    vector->pushBackLine("x", 0);
    vector->registerSpectator(Recorder::callback, &leaver);
    leaver.unregisterOnDelete = true;
    leaver.take();
    stayer.take();
    vector->deleteObject();
    EXPECT_EQ(stayer.take(), "del 0; gone 0; ");
}

// The file holds the header line if one is given, the line count, and then tag and text for each
// line, with \r\n endings. A newline inside a message is written as a backslash and n, so each
// message keeps to one line of the file.
TEST_F(MessageVectorTest, DumpWritesTheLinesEscaped) {
    useWriteDir();
    std::string out = run("%v = new MessageVector(Chat); %v.pushBackLine(\"a\", 5); %v.pushBackLine(\"b\\n\", 7);"
                          "%v.dump(\"logs/chat.txt\", \"H\"); %v.dump(\"logs/bare.txt\");"
                          "%v.clear(); %v.dump(\"logs/empty.txt\"); %v.delete();");
    EXPECT_EQ(takeLog(), "Dumping message vector Chat to logs/chat.txt...\n"
                         "Dumping message vector Chat to logs/bare.txt...\n"
                         "Dumping message vector Chat to logs/empty.txt...\n");
    auto read = [&](const char* name) {
        // Binary mode keeps the \r\n pairs as they are in the file, so the line endings are
        // compared too.
        std::ifstream in(mWrite / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(read("logs/chat.txt"), "H\r\n2\r\n5 a\r\n7 b\\n\r\n");
    EXPECT_EQ(read("logs/bare.txt"), "2\r\n5 a\r\n7 b\\n\r\n");
    EXPECT_EQ(read("logs/empty.txt"), "0\r\n");
}

TEST_F(MessageVectorTest, DumpOutsideTheWriteDirectoryWritesNothing) {
    MessageVector* vector = makeVector("Quiet", {"a"});
    // No write directory is set yet, so even a plain relative name is refused. The same name
    // succeeds at the end of the test, which shows that the directory made the difference. In
    // between, a path that climbs out and an absolute path are refused although the directory is
    // set.
    EXPECT_FALSE(vector->dump("logs/x.txt", nullptr));
    useWriteDir();
    EXPECT_FALSE(vector->dump("../x.txt", nullptr));
    EXPECT_FALSE(vector->dump("/tmp/x.txt", nullptr));
    EXPECT_TRUE(vector->dump("logs/x.txt", nullptr));
    vector->deleteObject();
}

TEST_F(MessageVectorTest, WrongObjectsAndArgumentCountsAreRefused) {
    // A MessageVector method called on another class of object yields an empty string and logs
    // something, hence the bare "|".
    EXPECT_EQ(run("%o = new ScriptObject(); %r = MessageVector::getNumLines(%o) @ \"|\"; %o.delete(); return %r;"),
              "|");
    EXPECT_NE(takeLog(), "");
    // pushBackLine needs its tag, unlike pushFrontLine. The call with one argument is refused
    // before it adds anything, so the count stays 0.
    EXPECT_EQ(run("%v = new MessageVector(); %v.pushBackLine(\"a\"); %r = %v.getNumLines(); %v.delete(); return %r;"),
              "0");
    EXPECT_NE(takeLog().find("wrong number of arguments"), std::string::npos);
}
