// The console core: output and logging, calls from native code, variables, namespaces,
// registration limits, the string stack and the parser registry.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platformTime.h"

#include "console/codeBlock.h"
#include "console/compiler.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "console/stringStack.h"
#include "platform/loadScope.h"
#include "scriptTestEnvironment.h"

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { ScriptTestEnvironment::instance().reset(); }
};

TEST_F(ConsoleTest, ConsumersGetTheWholeTextAndRemoveTakesTheFirstOccurrence) {
    static std::string seen;
    seen.clear();
    Con::OutputConsumer c = [](ConsoleLogEntry::Level level, const char* text) {
        seen += std::to_string(level) + ":" + text + "|";
    };
    Con::addConsumer(c);
    Con::addConsumer(c);
    Con::warnf("two\nlines\t!");
    Con::removeConsumer(c);
    Con::errorf("once");
    Con::removeConsumer(c);
    Con::printf("none");
    EXPECT_EQ("1:two\nlines\t!|1:two\nlines\t!|2:once|", seen);
}

TEST_F(ConsoleTest, PrintingFromManyThreadsKeepsLinesWhole)
{
    static std::vector<std::string> lines;
    lines.clear();
    Con::OutputConsumer c = [](ConsoleLogEntry::Level, const char* text) { lines.push_back(text); };
    Con::addConsumer(c);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; i++)
                Con::printf("thread %d line %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    Con::removeConsumer(c);
    ASSERT_EQ(800u, lines.size());
    for (const std::string& line : lines)
        EXPECT_EQ(0u, line.rfind("thread ", 0)) << line;
}

TEST_F(ConsoleTest, TraceIndentsByFrameDepth) {
    Transcript t;
    Con::evaluate("function traceInner() { echo(\"x\"); } function traceOuter() { traceInner(); } trace(1); "
                  "traceOuter(); trace(0);",
                  false, "trace.cs");
    EXPECT_NE(std::string::npos, t.text().find("\n         x\n")) << t.text(); // three frames
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(ConsoleTest, LogFileModes) {
    auto path = std::filesystem::temp_directory_path() / "brask_console_log_test.log";
    std::filesystem::remove(path);
    Con::setLogFileName(path.c_str());
    Con::setLogMode(1); // append a line at a time
    Con::printf("first\tline\nsecond");
    Con::printf("ends with newline\n");
    std::string log = readAll(path);
    ASSERT_EQ(0u, log.rfind("//--------------------------", 0)) << log;
    // The date is the platform's clock (a headless run's virtual one), not the host's.
    Platform::LocalTime t;
    Platform::getLocalTime(t);
    char date[64];
    std::snprintf(date, sizeof date, " %d/%d/%d -- ", t.month + 1, t.monthday, int(t.year));
    EXPECT_NE(log.substr(0, log.find("\r\n")).find(date), std::string::npos) << log;
    EXPECT_EQ("first^line\r\nsecond\r\nends with newline\r\n\r\n", log.substr(log.find("\r\n") + 2));

    Con::setLogMode(6); // kept open, rewritten; no second date header
    Con::printf("kept open");
    Con::setLogMode(0);
    Con::setLogFileName(nullptr);
    EXPECT_EQ("kept open\r\n", readAll(path));
    std::filesystem::remove(path);
}

// The in-memory log keeps the newest lines within its fixed store however much is printed: short
// lines meet the line limit, long ones the text limit; every kept line reads as it was printed,
// in order, and the count drops by whole quarters so that a reader sees it change.
TEST_F(ConsoleTest, InMemoryLogKeepsTheNewestLinesWithinItsStore) {
    Con::setLogBufferEnabled(true);
    struct Case {
        const char* name;
        U32 length;
    } cases[] = {{"short lines", 8}, {"long lines", 3000}, {"lines of every length", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Con::cls();
        const U32 printed = 3 * Con::LogLineCapacity + 17;
        auto textOf = [&](U32 i) {
            U32 length = c.length ? c.length : (i * 7919) % 4000;
            std::string text = std::to_string(i) + ":";
            text.resize(text.size() + length, char('a' + i % 26));
            return text;
        };
        U32 previousCount = 0, drops = 0;
        for (U32 i = 0; i < printed; i++) {
            Con::printf("%s", textOf(i).c_str());
            ConsoleLogEntry* entries = nullptr;
            U32 count = 0;
            Con::getLockLog(entries, count);
            Con::unlockLog();
            ASSERT_LE(count, U32(Con::LogLineCapacity));
            if (count <= previousCount) {
                drops++;
                EXPECT_GE(previousCount + 1 - count, std::max(previousCount / 4, 1u));
            }
            previousCount = count;
        }
        EXPECT_GT(drops, 0u);
        ConsoleLogEntry* entries = nullptr;
        U32 count = 0;
        Con::getLockLog(entries, count);
        U32 bytes = 0;
        for (U32 k = 0; k < count; k++) {
            const std::string want = textOf(printed - count + k);
            ASSERT_EQ(want, entries[k].mText) << "entry " << k << " of " << count;
            bytes += U32(want.size()) + 1;
        }
        Con::unlockLog();
        EXPECT_LE(bytes, U32(Con::LogTextCapacity));
        EXPECT_GE(count, 2u);
    }
    // While the log is read, lines are not added and cls keeps it.
    ConsoleLogEntry* entries = nullptr;
    U32 before = 0, after = 0;
    Con::getLockLog(entries, before);
    Con::printf("while locked");
    Con::cls();
    Con::getLockLog(entries, after);
    Con::unlockLog();
    EXPECT_EQ(before, after);
    Con::cls();
    Con::getLockLog(entries, after);
    Con::unlockLog();
    EXPECT_EQ(0u, after);
    Con::setLogBufferEnabled(false);
}

TEST_F(ConsoleTest, StripColorCharsKeepsHighBytes) {
    char text[] = "a\x01\x08\x09\x0a\x0d\x11\x12z\xc3\xa9\x80";
    Con::stripColorChars(text);
    EXPECT_STREQ("a\x08\x09\x0a\x0d\x12z\xc3\xa9\x80", text);
}

TEST_F(ConsoleTest, ExecuteFromNativeCode) {
    Transcript t;
    EXPECT_STREQ("", Con::executef(1, "notDefinedAnywhere"));
    EXPECT_EQ("notDefinedAnywhere: Unknown command.\n", t.text());

    Con::evaluate("function joinArgs(%a, %b) { return %a @ \"+\" @ %b; }", false, "exec.cs");
    EXPECT_STREQ("1+2", Con::executef(3, "joinArgs", "1", "2"));
    EXPECT_TRUE(Con::isFunction("joinArgs"));
    EXPECT_FALSE(Con::isFunction("neverInternedName12345"));

    Con::evaluate("new TestObject(ExecTarget); function ExecTarget::onWake(%this, %x) { return %this SPC %x; }", false,
                  "exec2.cs");
    SimObject* obj = ScriptTestEnvironment::instance().model().findObject("ExecTarget");
    ASSERT_NE(nullptr, obj);
    std::string id = std::to_string(ScriptTestEnvironment::instance().model().getId(obj));
    EXPECT_EQ(id + " 7", Con::executef(obj, 2, "onWake", "7"));
    EXPECT_STREQ("", Con::executef(obj, 1, "noSuchMethod"));
    const char* argv[1] = {"onWake"};
    EXPECT_STREQ("", Con::execute(obj, 1, argv));
}

// Native code outside any script may hand the result of one call straight to the next.
TEST_F(ConsoleTest, AResultIsAnArgumentOfTheNextCallFromNativeCode) {
    Con::evaluate("function makeText() { return \"made\" @ 42; } function echoBack(%t) { return %t @ \"!\"; }", false,
                  "chainCalls.cs");
    EXPECT_STREQ("made42!", Con::executef(2, "echoBack", Con::executef(1, "makeText")));
    EXPECT_STREQ("made42!!", Con::executef(2, "echoBack", Con::evaluate("return echoBack(makeText());")));
}

TEST_F(ConsoleTest, EvaluateWithEchoPrintsThePrompt) {
    Transcript t;
    Con::evaluate("$echoed = 1;", true);
    EXPECT_EQ("% $echoed = 1;\n", t.text());
}

// A native that evaluates script while its own arguments are still in use, with enough
// nested text to grow the string stack.
ConsoleFunction(evalKeepsArgs, const char*, 3, 3, "") {
    std::string before = argv[1];
    Con::evaluate("$grow = \"\"; for (%j = 0; %j < 3000; %j++) $grow = $grow @ \"0123456789\";");
    return before == argv[1] && std::strlen(argv[2]) == 600 ? "intact" : "damaged";
}

TEST_F(ConsoleTest, ArgumentsSurviveNestedEvaluationAndGrowth) {
    Con::evaluate("$long = \"\"; for (%i = 0; %i < 60; %i++) $long = $long @ \"abcdefghij\";"
                  "$result = evalKeepsArgs(\"first argument\", $long);",
                  false, "args.cs");
    EXPECT_STREQ("intact", Con::getVariable("$result"));
    EXPECT_EQ(30000u, std::strlen(Con::getVariable("$grow")));
}

// A native that runs a script function twice with its own argument texts and with an argument
// buffer it took, each run answering far more than the 512-byte return area holds, and that
// returns a text it built in its return area before.
ConsoleFunction(callTwiceKeepsArgs, const char*, 4, 4, "callTwiceKeepsArgs(event, data, length)") {
    char* ret = Con::getReturnBuffer(64);
    std::strcpy(ret, "return area kept");
    const char* length = Con::getIntArg(std::atoi(argv[3]));
    size_t first = std::strlen(Con::executef(4, "answerLong", argv[1], argv[2], length));
    size_t second = std::strlen(Con::executef(4, "answerLong", argv[1], argv[2], length));
    Con::setIntVariable("$answerLengths", S32(first + second));
    return ret;
}

TEST_F(ConsoleTest, LongResultsOfScriptRunByANativeLeaveItsArgumentsIntact) {
    const char* script = R"(
        function answerLong(%event, %data, %length) {
            $seen = $seen @ %event @ "," @ %data @ "," @ %length @ ";";
            %s = "";
            while (strlen(%s) < %length) %s = %s @ "x";
            return %s;
        }
    )";
    Con::evaluate(script, false, "long.cs");
    for (const char* length : {"513", "1001", "20000"}) {
        SCOPED_TRACE(length);
        Con::setVariable("$seen", "");
        Con::setVariable("$length", length);
        Con::evaluate("$kept = callTwiceKeepsArgs(\"myEvent\", \"myData\", $length);", false, "long2.cs");
        std::string call = std::string("myEvent,myData,") + length + ";";
        EXPECT_EQ(call + call, Con::getVariable("$seen"));
        EXPECT_EQ(2 * std::atoi(length), Con::getIntVariable("$answerLengths"));
        EXPECT_STREQ("return area kept", Con::getVariable("$kept"));
    }
}

// A native that holds its argument texts and an argument buffer while script it runs calls
// natives of its own on a growing text: the buffers those replace are freed as their natives
// return, but not the one the outer native still reads.
ConsoleFunction(holdAcrossNestedNatives, const char*, 2, 2, "holdAcrossNestedNatives(text)") {
    const std::string argument = argv[1];
    char* kept = Con::getArgBuffer(3000);
    std::memset(kept, 'k', 2999);
    kept[2999] = 0;
    Con::evaluate("$nested = \"\"; for (%i = 0; %i < 1500; %i++) { $nested = $nested @ \"0123456789abcdefghij\";"
                  " $upper = strupr($nested); }");
    bool intact = argument == argv[1] && std::strspn(kept, "k") == 2999 && kept[2999] == 0;
    return intact ? "intact" : "damaged";
}

TEST_F(ConsoleTest, BuffersANativeHoldsOutliveTheNativesItsScriptCalls) {
    Con::evaluate("$arg = \"\"; for (%i = 0; %i < 50; %i++) $arg = $arg @ \"argument \" @ %i;"
                  "$held = holdAcrossNestedNatives($arg);",
                  false, "hold.cs");
    EXPECT_STREQ("intact", Con::getVariable("$held"));
    EXPECT_EQ(30000u, std::strlen(Con::getVariable("$upper")));
}

TEST_F(ConsoleTest, StringStackFramesAndComparison) {
    STR.setStringValue("");
    U32 startBefore = STR.mStart;
    U32 depthBefore = STR.getStartDepth();
    STR.pushFrame();
    for (int i = 0; i < 25; i++) {
        STR.setIntValue(i);
        STR.push();
    }
    U32 argc;
    const char** argv;
    STR.getArgcArgv(Con::intern("f"), &argc, &argv);
    EXPECT_EQ(21u, argc);
    EXPECT_STREQ("19", argv[20]);
    EXPECT_EQ(startBefore, STR.mStart);
    EXPECT_EQ(depthBefore, STR.getStartDepth());

    STR.setStringValue("MiXeD");
    STR.push();
    STR.setStringValue("mixed");
    EXPECT_TRUE(STR.compare());
    EXPECT_STREQ("", STR.getStringValue());
}

// The pushes and the numbers written where the buffer ends, or with the stacks of kept strings and
// frames full, grow them and give what they give with room: every distance from the buffer's end
// up to past what the largest of them needs.
TEST_F(ConsoleTest, StringStackOperationsThatMustGrowGiveWhatTheyGiveWithRoom) {
    for (bool fullStacks : {false, true}) {
        for (U32 room = 1; room <= 600; room++) {
            SCOPED_TRACE(testing::Message() << "room " << room << (fullStacks ? ", stacks full" : ""));
            StringStack stack;
            if (fullStacks) {
                while (stack.mFrameStack.hasRoom())
                    stack.pushFrame();
                while (stack.mStartStack.hasRoom())
                    stack.push();
            }
            U32 framesBefore = stack.getFrameCount();
            U32 depthBefore = stack.getStartDepth();
            stack.mStart = stack.mBufferSize - room;
            stack.mLen = 0;
            U32 start = stack.mStart;
            // A parameter may copy a short argument's text 16 bytes at a time.
            auto roomAfterKept = [&stack] { EXPECT_LE(stack.mStartStack.back().start + 16, stack.mBufferSize); };
            stack.pushFrame();
            stack.pushNumber(7);
            roomAfterKept();
            stack.pushNumber(-2.5);
            roomAfterKept();
            stack.setIntValue((U32)-300);
            stack.push();
            roomAfterKept();
            stack.setFloatValue(12);
            stack.push();
            roomAfterKept();
            stack.setStringValue("text");
            stack.push();
            roomAfterKept();
            U32 argc;
            const char** argv;
            stack.getArgcArgv(Con::intern("f"), &argc, &argv);
            ASSERT_EQ(6u, argc);
            const char* texts[] = {"7", "-2.5", "-300", "12", "text"};
            const bool numbered[] = {true, false, true, true, false};
            const S32 numbers[] = {7, 0, -300, 12, 0};
            for (U32 i = 0; i < 5; i++) {
                EXPECT_STREQ(texts[i], argv[i + 1]);
                EXPECT_EQ(numbered[i], stack.mArgKept[i + 1].hasNumber);
                if (numbered[i]) {
                    EXPECT_EQ(numbers[i], stack.mArgKept[i + 1].number);
                    EXPECT_EQ(std::strlen(texts[i]), stack.mArgKept[i + 1].numberLen);
                }
            }
            EXPECT_EQ(start, stack.mStart);
            EXPECT_EQ(framesBefore, stack.getFrameCount());
            EXPECT_EQ(depthBefore, stack.getStartDepth());
        }
    }
}

// Numbers on the string stack and in variables read as "%d" and "%g" print them, whether or not
// they take the short path for whole numbers.
TEST_F(ConsoleTest, NumbersFormatAsTheCLibraryDoes) {
    std::vector<S32> ints = {0, 1, -1, 123456, 2147483647, -2147483647 - 1, -2147483647};
    // Either side of every change in the number of digits.
    for (S64 p = 10; p <= 1000000000; p *= 10)
        for (S64 v : {p - 1, p, p + 1})
            for (S64 sign : {1, -1})
                ints.push_back((S32)(sign * v));
    for (S32 v : ints) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%d", v);
        STR.setIntValue((U32)v);
        EXPECT_STREQ(expected, STR.getStringValue());
        EXPECT_EQ(std::strlen(expected), STR.mLen);
    }
    const F64 floats[] = {0.0,       -0.0,     1.0,      -1.0,     0.5,     999999.0, -999999.0, 1000000.0,
                          -1000000.0, 999999.5, 1e15,     -1e15,    3e9,     -3e9,     1e-7,      123.25,
                          16777217.0, 2147483648.0, NAN, INFINITY, -INFINITY, 0.1};
    for (F64 v : floats) {
        char expected[32];
        std::snprintf(expected, sizeof(expected), "%g", v);
        STR.setFloatValue(v);
        EXPECT_STREQ(expected, STR.getStringValue()) << v;
        EXPECT_EQ(std::strlen(expected), STR.mLen);
    }
    Con::evaluate("$fmtInt = -42; $fmtWhole = 3 * 2.5 - 0.5; $fmtBig = 1000000 * 1.0;");
    EXPECT_STREQ("-42", Con::getVariable("$fmtInt"));
    EXPECT_STREQ("7", Con::getVariable("$fmtWhole"));
    EXPECT_STREQ("1e+06", Con::getVariable("$fmtBig"));
}

// Whole numbers beyond a float's digits read as the script language writes them: a prefix minus is
// a float negation printed "%g"; literals compared with each other are exact, while a variable's
// float view is single precision, so a variable holding 16777217 differs from the literal, and two
// variables holding 16777216 and 16777217 are equal. Integer operators print with "%d".
TEST_F(ConsoleTest, LargeWholeNumbersReadAsWritten) {
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {
        {"return -2147483647;", "-2.14748e+09"},
        {"return -2147483647 | 0;", "-2147483647"},
        {"return 2147483647;", "2147483647"},
        {"return 0x7fffffff;", "2147483647"},
        {"return 16777217;", "16777217"},
        {"return 16777217 + 0;", "1.67772e+07"},
        {"return 16777217 | 0;", "16777217"},
        {"return 16777217 == 16777217;", "1"},
        {"return 16777216 == 16777217;", "0"},
        {"return 16777217 != 16777217;", "0"},
        {"$bigV = 16777217; return $bigV == 16777217;", "0"},
        {"$bigV = 16777217; return $bigV | 0;", "16777217"},
        {"$bigV = 16777217; return $bigV;", "16777217"},
        {"$bigA = 16777216; $bigB = 16777217; return $bigA == $bigB;", "1"},
        {"$bigV = -2147483647; return $bigV;", "-2.14748e+09"},
        {"return 0.1;", "0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.text, Con::evaluate(c.script, false, "numbers.cs")) << c.script;
        // Inside a function body the literals live in the function's own tables.
        const std::string wrapped =
            std::string("function bigNumberCase() { ") + c.script + " } return bigNumberCase();";
        EXPECT_STREQ(c.text, Con::evaluate(wrapped.c_str(), false, "numbers.cs")) << "in a function: " << c.script;
    }
}

// The number the current string carries, and each argument's, is exactly what parsing its text
// gives; anything that writes over the text or moves away from it drops the number.
TEST_F(ConsoleTest, NumbersCarriedOnTheStringStackReadAsTheirText) {
    auto expectReadsAsText = [](const char* what) {
        const char* text = STR.getStringValue();
        EXPECT_EQ(dAtoi(text), STR.getIntValue()) << what << " [" << text << "]";
        EXPECT_EQ((F64)dAtof(text), STR.getFloatValue()) << what << " [" << text << "]";
    };
    const F64 floats[] = {0, -0.0, 7, -7, 2.5, 999999, -999999, 1e6, 123456.5, 1e-3};
    for (F64 v : floats) {
        STR.setFloatValue(v);
        expectReadsAsText("float");
    }
    const S32 ints[] = {0, -1, 999999999, -999999999, 1000000000, 2147483647, -2147483647 - 1};
    for (S32 v : ints) {
        STR.setIntValue((U32)v);
        expectReadsAsText("int");
    }
    const char* texts[] = {"12",  "-12",       "0",          "-0",  "-",  "",   "007",  "+5",
                           "1.0", "123456789", "1234567890", "12a", " 1", "1 ", "-1-1", "99999999999999999",
                           "1e3", "0x10",      "4294967297", "-2147483649"};
    for (const char* t : texts) {
        std::string outside = t;
        STR.setStringValue(outside.c_str());
        EXPECT_STREQ(t, STR.getStringValue());
        EXPECT_EQ(std::strlen(t), STR.mLen) << t;
        expectReadsAsText(t);
    }

    struct Overwrite {
        const char* what;
        void (*write)();
    };
    const Overwrite overwrites[] = {
        {"return buffer", [] { std::strcpy(STR.getReturnBuffer(16), "8.75"); }},
        {"argument buffer", [] { std::strcpy(STR.getArgBuffer(16), "abc"); STR.clearFunctionOffset(); }},
        {"text", [] { STR.setStringValue("3.5x"); }},
        {"kept and joined", [] {
             STR.advance();
             STR.setStringValue("5");
             STR.rewind();
         }},
        {"compared", [] {
             STR.push();
             STR.setStringValue("9");
             STR.compare();
         }},
    };
    for (const Overwrite& o : overwrites) {
        STR.setFloatValue(41);
        o.write();
        expectReadsAsText(o.what);
    }

    // Arguments keep their numbers through the frame, and only the whole ones have one: a joined
    // argument has none, whatever its pieces had.
    STR.setStringValue("");
    STR.pushFrame();
    STR.setFloatValue(-12);
    STR.push();
    STR.setFloatValue(0.25);
    STR.push();
    STR.setStringValue("33");
    STR.push();
    STR.setIntValue(123456789);
    STR.push();
    STR.setFloatValue(6);
    STR.advance(); // joined with what follows: "6" becomes "612"
    STR.setIntValue(12);
    STR.rewind();
    STR.push();
    U32 argc;
    const char** argv;
    STR.getArgcArgv(Con::intern("f"), &argc, &argv);
    ASSERT_EQ(6u, argc);
    const bool hasNumber[] = {false, true, false, false, true, false};
    for (U32 i = 1; i < argc; i++) {
        const StringStack::Kept& kept = STR.mArgKept[i];
        EXPECT_EQ(hasNumber[i], kept.hasNumber) << argv[i];
        if (kept.hasNumber) {
            EXPECT_EQ(dAtoi(argv[i]), kept.number) << argv[i];
            EXPECT_EQ(dAtof(argv[i]), (F32)kept.number) << argv[i];
            EXPECT_EQ(std::strlen(argv[i]), kept.numberLen) << argv[i];
        }
    }
    EXPECT_STREQ("612", argv[5]);
}

TEST_F(ConsoleTest, VariablesThroughTheConInterface) {
    Con::setVariable("Pref::x", "7");
    EXPECT_STREQ("7", Con::getVariable("$pref::X"));
    EXPECT_EQ(7, Con::getIntVariable("pref::x"));
    EXPECT_EQ(5, Con::getIntVariable("$missingVariable", 5));
    EXPECT_TRUE(Con::removeVariable("pref::x"));
    EXPECT_FALSE(Con::removeVariable("pref::x"));

    std::string longText(300, '5');
    Con::setVariable("$long", longText.c_str());
    Dictionary::Entry* e = gEvalState.mGlobals.lookup(Con::intern("$long"));
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0u, e->getIntValue());
    EXPECT_EQ(0.0f, e->getFloatValue());

    S32 bound = 3;
    Con::addVariable("boundInt", 0, &bound);
    Con::evaluate("$boundInt = $boundInt + 4;");
    EXPECT_EQ(7, bound);

    Con::evaluate("new TestObject(PathA) { next = \"PathB\"; }; new TestObject(PathB) { leaf = \"found\"; };");
    EXPECT_STREQ("found", Con::getVariable("PathA.next.leaf"));
    EXPECT_STREQ("", Con::getVariable("PathA.missing.leaf"));
    EXPECT_STREQ("", Con::getVariable("NoObject.leaf"));
}

TEST_F(ConsoleTest, DictionaryGrowsAtTwiceItsBuckets) {
    Dictionary d(&gEvalState);
    char name[32];
    for (int i = 0; i < 30; i++) {
        std::snprintf(name, sizeof(name), "%%growVar%d", i);
        d.add(Con::intern(name));
    }
    EXPECT_EQ(15, d.getBucketCount());
    d.add(Con::intern("%growVar30"));
    EXPECT_EQ(59, d.getBucketCount());
    EXPECT_EQ(31, d.getCount());
    for (int i = 0; i <= 30; i++) {
        std::snprintf(name, sizeof(name), "%%growVar%d", i);
        EXPECT_NE(nullptr, d.lookup(Con::intern(name)));
    }
}

// A call's parameters are kept aside from the buckets until the table is looked at: whatever
// comes next, the dictionary must hold what adding them one by one gives, in the same order.
TEST_F(ConsoleTest, ParametersKeptAsideMatchVariablesAddedInOrder) {
    auto names = [](Dictionary& d) {
        std::vector<Dictionary::Entry*> entries;
        d.getEntries(entries);
        std::string out;
        for (Dictionary::Entry* e : entries)
            out += std::string(e->mName) + "=" + e->getStringValue() + " ";
        return out + "(" + std::to_string(d.getCount()) + ")";
    };
    struct Case {
        const char* what;
        std::vector<const char*> params; // bound in order; a repeated name binds the same variable
        std::function<std::string(Dictionary&)> then;
    };
    const std::vector<Case> cases = {
        {"listed", {"%a", "%b"}, [&](Dictionary& d) { return names(d); }},
        {"counted", {"%a", "%b", "%c"}, [](Dictionary& d) { return std::to_string(d.getCount()); }},
        {"repeated name", {"%a", "%a"}, [&](Dictionary& d) { return names(d); }},
        {"more than kept aside", {"%p1", "%p2", "%p3", "%p4", "%p5", "%p6"}, [&](Dictionary& d) { return names(d); }},
        {"looked up", {"%a", "%b"},
         [&](Dictionary& d) { return std::string(d.lookup(Con::intern("%b"))->mName) + " " + names(d); }},
        {"another added", {"%a", "%b"},
         [&](Dictionary& d) {
             d.add(Con::intern("%local"))->setStringValue("x");
             return names(d);
         }},
        {"removed", {"%a", "%b", "%c"},
         [&](Dictionary& d) {
             d.removeVariable(Con::intern("%b"));
             return names(d);
         }},
        {"pattern deleted", {"%keep", "%drop1", "%drop2"},
         [&](Dictionary& d) {
             d.deleteVariables("%drop*");
             return names(d);
         }},
        {"emptied", {"%a", "%b"},
         [&](Dictionary& d) {
             d.reset();
             d.add(Con::intern("%after"))->setStringValue("y");
             return names(d);
         }},
    };
    // Two names that share a bucket of a frame's table, which lists them by the order they came.
    std::vector<std::string> sameBucket;
    for (int i = 0; sameBucket.size() < 2; i++) {
        std::string name = "%shared" + std::to_string(i);
        U32 bucket = hashPointer(Con::intern(name.c_str())) % 15;
        if (sameBucket.empty() || hashPointer(Con::intern(sameBucket[0].c_str())) % 15 == bucket)
            sameBucket.push_back(name);
    }
    std::vector<Case> all = cases;
    all.push_back({"same bucket", {Con::intern(sameBucket[0].c_str()), Con::intern(sameBucket[1].c_str())},
                   [&](Dictionary& d) { return names(d); }});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        Dictionary kept(&gEvalState), added(&gEvalState);
        for (size_t i = 0; i < c.params.size(); i++) {
            StringTableEntry name = Con::intern(c.params[i]);
            std::string value = std::to_string(i + 1);
            kept.addParameter(name)->setStringValue(value.c_str());
            added.add(name)->setStringValue(value.c_str());
        }
        EXPECT_EQ(c.then(added), c.then(kept));
    }
}

TEST_F(ConsoleTest, ExportVariables) {
    Con::evaluate("$exp::b = \"quote\\\"d\"; $exp::a = 5; $exp::c = 1.5; $other = 1;");
    Transcript t;
    gEvalState.mGlobals.exportVariables("$exp::*", nullptr, false);
    EXPECT_EQ("$exp::a = 5;\n$exp::b = \"quote\\\"d\";\n$exp::c = 1.5;\n", t.text());
    gEvalState.mGlobals.deleteVariables("$EXP::*");
    EXPECT_EQ(nullptr, gEvalState.mGlobals.lookup(Con::intern("$exp::a")));
    EXPECT_NE(nullptr, gEvalState.mGlobals.lookup(Con::intern("$other")));
}

// The patterns are those of the file searches: a '*' stands for at least the rest of the name up
// to the character after it, so "$foo*" leaves "$foo" itself alone.
TEST_F(ConsoleTest, ExportAndDeletePatternsMatchLikeFileSearches) {
    Con::evaluate("$foo = 1; $food = 2; $fooBar = 3; $fo = 4;");
    Transcript t;
    gEvalState.mGlobals.exportVariables("$FOO*", nullptr, false);
    EXPECT_EQ("$fooBar = 3;\n$food = 2;\n", t.text());
    Con::evaluate("deleteVariables(\"$foo*\");");
    EXPECT_STREQ("1", Con::getVariable("$foo"));
    EXPECT_STREQ("4", Con::getVariable("$fo"));
    EXPECT_EQ(nullptr, gEvalState.mGlobals.lookup(Con::intern("$food")));
    EXPECT_EQ(nullptr, gEvalState.mGlobals.lookup(Con::intern("$fooBar")));
    Con::evaluate("deleteVariables(\"$f?\");");
    EXPECT_EQ(nullptr, gEvalState.mGlobals.lookup(Con::intern("$fo")));
    EXPECT_STREQ("1", Con::getVariable("$foo"));
}

TEST_F(ConsoleTest, NativeArgumentLimits) {
    Transcript t;
    Con::addCommand(
        "limitedFn", (IntCallback)[](SimObject*, S32 argc, const char**) { return argc; }, "use it", 2, 3);
    EXPECT_STREQ("2", Con::executef(2, "limitedFn", "a"));
    EXPECT_STREQ("3", Con::executef(3, "limitedFn", "a", "b"));
    EXPECT_STREQ("", Con::executef(4, "limitedFn", "a", "b", "c"));
    EXPECT_EQ("::limitedFn - wrong number of arguments.\nusage: use it\n", t.text());
    Con::addCommand(
        "limitedFn", (IntCallback)[](SimObject*, S32, const char**) { return 99; }, "", 0, 0);
    EXPECT_STREQ("99", Con::executef(1, "limitedFn"));
}

// Entries are found again by (namespace, name): defining a name again reuses its entry in place,
// the same name elsewhere is another entry, and this holds past the growth of the index.
TEST_F(ConsoleTest, RedefinedEntriesAreReusedPerNamespace) {
    Namespace* a = Con::lookupNamespace("EntryIndexA");
    Namespace* b = Con::lookupNamespace("EntryIndexB");
    auto entriesOf = [](Namespace* ns) {
        std::vector<Namespace::Entry*> list;
        for (Namespace::Entry* e = ns->mFirstEntry; e; e = e->mNextEntry)
            list.push_back(e);
        return list;
    };
    const VoidCallback none = [](SimObject*, S32, const char**) {};
    const IntCallback two = [](SimObject*, S32, const char**) { return 2; };
    constexpr int kNames = 3000; // more than the index holds at start
    char name[32];
    for (int i = 0; i < kNames; i++) {
        std::snprintf(name, sizeof(name), "entry%d", i);
        a->addCommand(Con::intern(name), none, "first", 0, 0);
        b->addCommand(Con::intern(name), none, "other", 0, 0);
    }
    const std::vector<Namespace::Entry*> before = entriesOf(a);
    ASSERT_EQ(before.size(), size_t(kNames));
    for (int i : {0, 1, kNames / 2, kNames - 1}) {
        std::snprintf(name, sizeof(name), "ENTRY%d", i); // names are interned without case
        StringTableEntry interned = Con::intern(name);
        Namespace::Entry* old = a->lookup(interned);
        ASSERT_NE(old, nullptr) << name;
        a->addCommand(interned, two, "second", 0, 0);
        EXPECT_EQ(a->lookup(interned), old) << name;
        EXPECT_EQ(old->mKind, Namespace::Entry::KindInt) << name;
        EXPECT_STREQ(old->mUsageText, "second") << name;
        EXPECT_STREQ(b->lookup(interned)->mUsageText, "other") << name;
        EXPECT_NE(b->lookup(interned), old) << name;
    }
    // Redefinition keeps the list (the order the documentation dump walks) as it was.
    EXPECT_EQ(entriesOf(a), before);
    EXPECT_EQ(entriesOf(b).size(), size_t(kNames));
}

TEST_F(ConsoleTest, NamespacesShareTablesAndRefuseRelinking) {
    Namespace* parent = Con::lookupNamespace("LinkParent");
    Namespace* other = Con::lookupNamespace("LinkOther");
    Namespace* child = Con::lookupNamespace("LinkChild");
    parent->addCommand(Con::intern("inherited"), (VoidCallback)[](SimObject*, S32, const char**){}, "", 0, 0);
    EXPECT_TRUE(Con::classLinkNamespaces(parent, child));
    EXPECT_TRUE(Con::classLinkNamespaces(parent, child));
    ASSERT_NE(nullptr, child->lookup(Con::intern("inherited")));
    EXPECT_EQ(parent->lookup(Con::intern("inherited")), child->lookup(Con::intern("inherited")));

    Transcript t;
    EXPECT_FALSE(Con::classLinkNamespaces(other, child));
    EXPECT_EQ("Error: cannot change namespace parent linkage for LinkChild from LinkParent to LinkOther.\n", t.text());
    EXPECT_TRUE(Con::unlinkNamespaces("LinkParent", "LinkChild"));
    EXPECT_NE(nullptr, child->getParent()); // linked twice, unlinked once
    EXPECT_TRUE(Con::unlinkNamespaces("LinkParent", "LinkChild"));
    EXPECT_EQ(nullptr, child->getParent());
}

TEST_F(ConsoleTest, PackageLimitAndBacktraceWithoutFrames) {
    Transcript t;
    char name[32];
    for (int i = 0; i < 513; i++) {
        std::snprintf(name, sizeof(name), "LimitPkg%d", i);
        Namespace::activatePackage(Con::intern(name));
    }
    EXPECT_EQ(512u, Namespace::getActivePackageCount());
    EXPECT_EQ("ActivatePackage(LimitPkg512) failed - Max package limit reached: 512\n", t.text());
    Namespace::deactivatePackage(Con::intern("LimitPkg0"));
    EXPECT_EQ(0u, Namespace::getActivePackageCount());

    Transcript t2;
    Con::executef(1, "backtrace");
    EXPECT_EQ("BackTrace: \n", t2.text());
}

TEST_F(ConsoleTest, TabCompletionOrder) {
    Con::evaluate("function tabWord() {} function tabWords() {} function tabWordCount() {}");
    char line[64] = "tabW";
    U32 cursor = Con::tabComplete(line, 4, sizeof(line), true);
    EXPECT_STREQ("tabWord", line);
    cursor = Con::tabComplete(line, cursor, sizeof(line), true);
    EXPECT_STREQ("tabWordCount", line);
    cursor = Con::tabComplete(line, cursor, sizeof(line), true);
    EXPECT_STREQ("tabWords", line);
    cursor = Con::tabComplete(line, cursor, sizeof(line), true);
    EXPECT_STREQ("tabWords", line);
    std::strcpy(line, "tabW");
    Con::tabComplete(line, 4, sizeof(line), false);
    EXPECT_STREQ("tabWords", line);
}

TEST_F(ConsoleTest, ExpandScriptFilename) {
    char buf[64];
    EXPECT_TRUE(Con::expandScriptFilename(buf, sizeof(buf), "~/a.cs"));
    EXPECT_STREQ("~/a.cs", buf);
    Con::evaluate("$mod = expandProbe(\"~/a.cs\"); $dir = expandProbe(\"./b.cs\");", false, "game/ui/x.cs");
    EXPECT_STREQ("game/a.cs", Con::getVariable("$mod"));
    EXPECT_STREQ("game/ui/b.cs", Con::getVariable("$dir"));
    Transcript t;
    Con::evaluate("$flat = expandProbe(\"./a.cs\");", false, "main.cs");
    EXPECT_STREQ("", Con::getVariable("$flat"));
    EXPECT_EQ("Illegal CodeBlock path detected (no mod directory): main.cs\n", t.text());
    char tiny[4];
    EXPECT_FALSE(Con::expandScriptFilename(tiny, sizeof(tiny), "toolong.cs"));
    EXPECT_STREQ("", tiny);
}

TEST_F(ConsoleTest, ParserRegistryChoosesByLastExtension) {
    Compiler::ConsoleParser* cs = Compiler::getParserForFile("x.cs");
    ASSERT_NE(nullptr, cs);
    EXPECT_EQ(cs, Compiler::getParserForFile(nullptr));
    EXPECT_EQ(cs, Compiler::getParserForFile("menu.gui"));
    EXPECT_EQ(cs, Compiler::getParserForFile("name."));
    EXPECT_EQ(cs, Compiler::getParserForFile("a.ed.CS"));
}

// A text evaluated without a file name shares the innermost function frame; at the top level
// there is none, so a loop counter held in a local is never stored and only the loop's other
// condition can end it (a plain counting loop runs forever). With a file name the text gets a
// frame of its own and counts as written.
TEST_F(ConsoleTest, TopLevelLocalsNeedAFileNameOrAFunction) {
    const char* loop = "$guard = 0; for (%i = 0; %i < 3 && $guard < 50; %i++) $guard++;";
    {
        Transcript t;
        Con::evaluate(loop);
        EXPECT_STREQ("50", Con::getVariable("$guard"));
        EXPECT_NE(std::string::npos, t.text().find("Accessing local variable in global scope... failed: %i"));
    }
    Transcript t;
    Con::evaluate(loop, false, "loop.cs");
    EXPECT_STREQ("3", Con::getVariable("$guard"));
    Con::evaluate("function countLocals() { for (%i = 0; %i < 3; %i++) $guard++; }");
    Con::evaluate("countLocals();");
    EXPECT_STREQ("6", Con::getVariable("$guard"));
    EXPECT_EQ("", t.text());
}

TEST_F(ConsoleTest, SyntaxErrorReportWithoutFileName) {
    Transcript t;
    Con::evaluate("$ScriptError = \"\";");
    EXPECT_STREQ("", Con::evaluate("$x = ;"));
    EXPECT_EQ("parse error\n", t.text());
    EXPECT_STREQ("", Con::getVariable("$ScriptError"));
}

// A field index longer than the index buffer is cut there, between whole characters, and the
// script goes on: the field is the one its first 255 bytes name.
TEST_F(ConsoleTest, LongFieldIndexIsCutBetweenWholeCharacters) {
    Transcript t;
    const std::string ascii(300, 'i');
    std::string accented; // 400 bytes: byte 255 falls inside a character
    for (int i = 0; i < 200; i++)
        accented += "\xC3\xA9";
    Con::evaluate(("new TestObject(LongIndex); LongIndex.f[\"" + ascii + "\"] = 1; LongIndex.g[\"" + accented +
                   "\"] = 2; $afterLongIndex = 1;")
                      .c_str(),
                  false, "index.cs");
    EXPECT_EQ("", t.text());
    EXPECT_STREQ("1", Con::getVariable("$afterLongIndex"));
    struct Case {
        const char* field;
        std::string index;
        const char* value;
    } cases[] = {
        {"f", ascii, "1"},
        {"f", ascii.substr(0, 255), "1"},
        {"f", ascii.substr(0, 254), ""},
        {"g", accented, "2"},
        {"g", accented.substr(0, 254), "2"}, // 127 whole characters
        {"g", accented.substr(0, 252), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " index of " << c.index.size() << " bytes");
        Con::evaluate(("$read = LongIndex." + std::string(c.field) + "[\"" + c.index + "\"];").c_str());
        EXPECT_STREQ(c.value, Con::getVariable("$read"));
    }
    Con::evaluate("LongIndex.delete();");
}

// The heaps' figures at each round of a script loop: bytes in use since the loop began, and the
// text's length then.
struct HeapRound {
    S64 used;
    S64 textLength;
};
std::vector<HeapRound> gHeapRounds;
Memory::HeapFigures gHeapBase;

// What the loop may hold for a text of `length`: its two copies in variables and the stack's two
// buffers, each at most twice what it was asked for, with what it replaced while growing.
S64 heapBound(S64 length) {
    return 8 * length + (1 << 20);
}

// Records the round; false once the heaps hold more than the bound, which ends the loop.
ConsoleFunction(heapRound, bool, 2, 2, "heapRound(textLength)") {
    Memory::HeapFigures now = Memory::heapFigures();
    S64 used = S64(gHeapBase.mem1Free) - S64(now.mem1Free) + S64(gHeapBase.mem2Free) - S64(now.mem2Free) +
               S64(now.hostLive) - S64(gHeapBase.hostLive);
    gHeapRounds.push_back({used, std::atoll(argv[1])});
    return used <= heapBound(gHeapRounds.back().textLength);
}

// A loop that appends to a text and calls a native on it each round: the argument buffer grows
// geometrically, and a buffer the string stack replaced goes once the native that held it has
// returned. So what the heaps hold follows the text (its two copies in variables and the stack's
// two buffers), and it changes only at the few rounds where a buffer grows; kept until the loop
// ended, the replaced buffers would hold the sum of every size the text passed. The loops end
// with 0.84 MB and 2.1 MB of text.
TEST_F(ConsoleTest, NativeCallsOnAGrowingTextHoldMemoryInStepWithTheText) {
    Con::evaluate("function growAndCall(%rounds) { %s = \"\"; for (%i = 0; %i < %rounds; %i++) {"
                  " %s = %s @ $piece; %u = strupr(%s); if (!heapRound(strlen(%u))) break; } return strlen(%u); }",
                  false, "grow.cs");
    struct Case {
        int rounds;
        int pieceLength;
    } cases[] = {{400, 2100}, {4000, 525}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rounds << " rounds");
        gHeapRounds.clear();
        gHeapRounds.reserve(c.rounds + 1);
        Con::setVariable("$piece", std::string(c.pieceLength, 'q').c_str());
        gHeapBase = Memory::heapFigures();
        Con::evaluate(("$done = growAndCall(" + std::to_string(c.rounds) + ");").c_str());
        U32 changes = 0;
        S64 lastBeside = 0;
        for (size_t r = 0; r < gHeapRounds.size(); r++) {
            const HeapRound& h = gHeapRounds[r];
            ASSERT_EQ(S64(r + 1) * c.pieceLength, h.textLength);
            ASSERT_LE(h.used, heapBound(h.textLength)) << "round " << r;
            // (Within the variables' rounding and headers.)
            S64 beside = h.used - 2 * h.textLength;
            if (r > 0 && std::llabs(beside - lastBeside) > 1024)
                changes++;
            lastBeside = beside;
        }
        ASSERT_EQ(size_t(c.rounds), gHeapRounds.size());
        EXPECT_EQ(std::to_string(c.rounds * c.pieceLength), Con::getVariable("$done"));
        EXPECT_LE(changes, 40u) << "rounds at which the buffers changed";
        std::printf("%d rounds: the stack's buffers changed at %u, %lld bytes in use at the end for %lld of text\n",
                    c.rounds, changes, (long long)gHeapRounds.back().used, (long long)gHeapRounds.back().textLength);
    }
    Con::setVariable("$piece", "");
}

// What the heaps hold beyond the figures taken at `base`.
S64 heapsUsedSince(const Memory::HeapFigures& base) {
    Memory::HeapFigures now = Memory::heapFigures();
    return S64(base.mem1Free) - S64(now.mem1Free) + S64(base.mem2Free) - S64(now.mem2Free) + S64(now.hostLive) -
           S64(base.hostLive);
}

// A variable that goes (deleted by pattern, removed, or a local whose call returned) gives its long
// text back to the heaps; before, the released entry kept its buffer for the next variable, so
// 256 KiB of text stayed held after the variable was gone.
TEST_F(ConsoleTest, AVariableThatGoesGivesItsLongTextBack) {
    const std::string text(256 << 10, 't');
    Con::setVariable("$longText", text.c_str());
    Con::evaluate("function holdLong() { %t = $longText; %u = %t @ \"!\"; return strlen(%u); }"
                  "function stackOnly() { return strlen($longText @ \"!\"); }",
                  false, "long.cs");
    // The interpreter's stack keeps the size it grew to for good: grow it first.
    Con::evaluate("$held = stackOnly();");
    struct Case {
        const char* name;
        std::function<void()> make, drop;
    } cases[] = {
        {"deleted by pattern", [&] { Con::setVariable("$gone::text", text.c_str()); },
         [] { Con::evaluate("deleteVariables(\"$gone::*\");"); }},
        {"removed", [&] { Con::setVariable("$goneToo", text.c_str()); },
         [] { gEvalState.mGlobals.removeVariable(Con::intern("$goneToo")); }},
        {"two locals whose call returned", [] {}, [] { Con::evaluate("$held = holdLong();"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Memory::HeapFigures base = Memory::heapFigures();
        c.make();
        c.drop();
        EXPECT_LT(heapsUsedSince(base), S64(16 << 10));
    }
    EXPECT_STREQ(std::to_string(text.size() + 1).c_str(), Con::getVariable("$held"));
    Con::setVariable("$longText", "");
}

ConsoleFunction(expandProbe, const char*, 2, 2, "") {
    char* buf = Con::getReturnBuffer(256);
    Con::expandScriptFilename(buf, 256, argv[1]);
    return buf;
}

} // namespace
namespace {

// A game loop calls natives from native code with Con::getIntArg arguments and no script in
// between: the argument area must be given back after each call, not grow until memory runs out.
TEST_F(ConsoleTest, NativeCallsFromNativeCodeGiveTheirArgumentSpaceBack) {
    U32 before = STR.mBufferSize;
    for (S32 i = 0; i < 20000; ++i)
        EXPECT_EQ(std::to_string(std::to_string(i).size()), Con::executef(2, "strlen", Con::getIntArg(i)));
    EXPECT_EQ(before, STR.mBufferSize);
}

} // namespace

// What the interpreter may remember between two runs of the same instruction (variable entries,
// call-site targets, namespaces) must follow every change a script can make in between.
TEST_F(ConsoleTest, NothingRememberedBetweenTwoRunsOfASiteGoesStale) {
    struct Case {
        const char* what;
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"a local shadowed by eval in the same frame",
         "function staleEval(%n) { for (%i = 0; %i < 2; %i++) { echo(%x); eval(\"%x = \" @ %n + %i @ \";\"); } }"
         "staleEval(5);",
         "\n5\n"},
        {"a function redefined between two calls of the same site",
         "function staleFn() { return \"old\"; }"
         "function staleRun() { for (%i = 0; %i < 2; %i++) { echo(staleFn());"
         " eval(\"function staleFn() { return \\\"new\\\"; }\"); } }"
         "staleRun();",
         "old\nnew\n"},
        {"a package activated between two calls of the same site",
         "function stalePkgFn() { return \"plain\"; }"
         "package StalePkg { function stalePkgFn() { return \"packaged\"; } };"
         "function stalePkgRun() { for (%i = 0; %i < 3; %i++) { echo(stalePkgFn());"
         " if (%i == 0) activatePackage(StalePkg); else deactivatePackage(StalePkg); } }"
         "stalePkgRun();",
         "plain\npackaged\nplain\n"},
        {"a package name known once its package is declared",
         "echo(isPackage(StaleLatePkg));"
         "package StaleLatePkg { function staleLateFn() {} };"
         "echo(isPackage(StaleLatePkg) SPC isPackage(stalelatepkg) SPC isPackage(\"\"));",
         "0\n1 1 0\n"},
        {"a variable deleted with deleteVariables",
         "$staleVar = 7;"
         "function staleDel() { for (%i = 0; %i < 2; %i++) { echo(\"[\" @ $staleVar @ \"]\");"
         " deleteVariables(\"$staleV*\"); } }"
         "staleDel();",
         "[7]\n[]\n"},
        {"a deleted variable's entry taken by a new variable",
         "$staleOld = 1;"
         "function staleTaken() { for (%i = 0; %i < 2; %i++) { echo(\"[\" @ $staleOld @ \"]\");"
         " deleteVariables(\"$staleOld\"); $staleNew = \"other\"; } }"
         "staleTaken();",
         "[1]\n[]\n"},
        {"locals of the same function in nested calls",
         "function staleDepth(%n) { %v = %n; if (%n > 0) staleDepth(%n - 1); echo(%v); }"
         "staleDepth(2);",
         "0\n1\n2\n"},
        {"a local set by eval in the caller's frame after the caller read it",
         "function staleEvalSet() { %y = 1; for (%i = 0; %i < 2; %i++) { echo(%y); eval(\"%y = %y + 10;\"); } }"
         "staleEvalSet();",
         "1\n11\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transcript t;
        Con::evaluate(c.script, false, "stale.cs");
        EXPECT_EQ(c.expected, t.text());
    }
}

// A comparison with a local as its left operand branches the way its value reads, whether the
// branch skips on false (an if, a loop's first test) or repeats on true (a loop's later tests).
TEST_F(ConsoleTest, ComparisonsOfLocalsBranchAsTheirValueReads) {
    for (const char* op : {"==", "!=", "<", ">", "<=", ">="}) {
        std::string script = std::string("function cmpBranch(%a, %b) {") + " $value = %a " + op + " %b;" +
                             " $taken = 0; if (%a " + op + " %b) $taken = 1;" + " $loops = 0; while (%a " + op +
                             " %b) { $loops++; if ($loops >= 2) break; } }";
        Con::evaluate(script.c_str());
        for (const char* args : {"1, 2", "2, 2", "3, 2", "-1.5, -1.5", "\"\", 0"}) {
            SCOPED_TRACE(std::string(op) + " with " + args);
            Con::evaluate((std::string("cmpBranch(") + args + ");").c_str());
            std::string value = Con::getVariable("$value");
            EXPECT_EQ(value, Con::getVariable("$taken"));
            EXPECT_EQ(value == "1" ? "2" : "0", std::string(Con::getVariable("$loops")));
        }
    }
}

// Arithmetic, updates and loop tests on locals run as fused instructions; the same statements
// on globals run instruction by instruction, and both must leave the same values, whatever text,
// number or nothing the variables held.
TEST_F(ConsoleTest, FusedArithmeticOnLocalsMatchesTheSameStatementsOnGlobals) {
    const char* statements[] = {
        "r = a + 2; r = r @ \",\" @ a - 2.5; r = r @ \",\" @ a * 3; r = r @ \",\" @ a / 4;",
        "a++; b--; a += 2.5; b -= 3; a *= 2; b /= 4;",
        "a /= 0; b *= -1;",
        "r = a + b; r = r @ \",\" @ a - b; r = r @ \",\" @ a * b; r = r @ \",\" @ a / b;",
        "r = a * 2 - b; s = a + b * b; s = s / 2; t = r - s;",
        "r = \"\"; if (a == 2) r = r @ \"eq\"; if (a != 2) r = r @ \"ne\"; if (a < 2) r = r @ \"lt\";"
        " if (a > 2) r = r @ \"gt\"; if (a <= 2) r = r @ \"le\"; if (a >= 2) r = r @ \"ge\";",
        "r = \"\"; if (a == b) r = r @ \"eq\"; if (a != b) r = r @ \"ne\"; if (a < b) r = r @ \"lt\";"
        " if (a > b) r = r @ \"gt\"; if (a <= b) r = r @ \"le\"; if (a >= b) r = r @ \"ge\";",
        "r = 0; for (i = 0; i < 5; i++) { if (i == 2) continue; r = r + i; }",
        "r = 0; for (i = 10; i > 0; i -= 3) r = r * 2 + i;",
        "r = 0; i = 0; while (i < b) { i++; if (i >= 4) break; } r = i;",
        "r = 0; for (i = 0; i != 3; i++) for (j = 0; j <= i; j++) r = r + j;",
        "r = 0; for (i = 0; i <= 3; i++) r++; for (i = 6; i >= 2; i -= 2) r = r * 2 + i;"
        " for (i = 0; i == 0; i++) r = r - 1; for (i = 0.5; i < 3; i += 0.75) r = r + i;",
        "r = 0; for (i = 0; i < a; i++) { r = r + i; if (r > 20) break; } s = i;",
        "r = 0; for (i = a; i > -3; i--) r = r + i; for (i = 0; i < 16777217; i += 4194304) r = r + 1;",
        "r = 0; n = 0; while (a <= b) { a++; n++; if (n > 5) break; } r = n;",
        "r = 0; n = 0; while (a >= b) { a--; n++; if (n > 5) break; } r = n;",
        // The integer views of floats made by the fused stores.
        "a -= 10; r = a | 0; a += 20.75; s = a | 0; b *= 1e10; t = b | 0;",
        // A local read before anything set it.
        "r = u + 1; s = u < 1; t = u * v; u++;",
    };
    const char* values[] = {"1, 2", "2, 2", "3, 2", "-1.5, 0.25", "\"\", 0", "\"abc\", \"-3\"", "\"1e3\", \"0x10\"",
                            "-2147483648, -0", "\"  7\", \"2.5x\""};
    auto withPrefix = [](const char* text, char prefix) {
        std::string out;
        for (const char* c = text; *c; c++) {
            bool inString = false;
            for (const char* q = text; q < c; q++)
                if (*q == '"' && (q == text || q[-1] != '\\'))
                    inString = !inString;
            bool word = std::strchr("abijnrstuv", *c) && (c == text || !std::isalnum((unsigned char)c[-1])) &&
                        !std::isalnum((unsigned char)c[1]);
            if (word && !inString)
                out += prefix;
            out += *c;
        }
        return out;
    };
    const char* names = "abijnrstuv";
    for (const char* statement : statements) {
        std::string locals = std::string("function fusedLocals(%a, %b) { ") + withPrefix(statement, '%') +
                             " return %a @ \"|\" @ %b @ \"|\" @ %r @ \"|\" @ %s @ \"|\" @ %t @ \"|\" @ %u; }";
        std::string clear = "function clearGlobals() {";
        for (const char* n = names; *n; n++)
            clear += std::string(" $") + *n + " = \"\";";
        clear += " }";
        std::string globals = std::string("function plainGlobals(%a, %b) { clearGlobals(); $a = %a; $b = %b; ") +
                              withPrefix(statement, '$') +
                              " return $a @ \"|\" @ $b @ \"|\" @ $r @ \"|\" @ $s @ \"|\" @ $t @ \"|\" @ $u; }";
        Con::evaluate(clear.c_str());
        Con::evaluate(locals.c_str());
        Con::evaluate(globals.c_str());
        for (const char* args : values) {
            SCOPED_TRACE(std::string(statement) + " with " + args);
            std::string fused = Con::evaluate((std::string("fusedLocals(") + args + ");").c_str());
            std::string plain = Con::evaluate((std::string("plainGlobals(") + args + ");").c_str());
            EXPECT_EQ(plain, fused);
        }
    }
}

// Deep recursion of a function with many locals outgrows the shared slot stack: the calls beyond
// it keep their own slots, and every call still sees its own locals.
TEST_F(ConsoleTest, CallsBeyondTheSlotStackKeepTheirOwnLocals) {
    std::string body;
    for (int i = 0; i < 80; i++)
        body += " %v" + std::to_string(i) + " = %n + " + std::to_string(i) + ";";
    std::string script = "function deepLocals(%n) {" + body +
                         " if (%n > 0) deepLocals(%n - 1);"
                         " if (%v0 == %n && %v79 == %n + 79) $deepKept++; }"
                         "$deepKept = 0; deepLocals(900);";
    Con::evaluate(script.c_str());
    EXPECT_STREQ("901", Con::getVariable("$deepKept"));
}
