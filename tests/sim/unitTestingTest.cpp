// The in-program unit-test framework: registrations, runs and their totals, margins and the
// line rules of UnitPrint (standard output captured).
#include "simTestSupport.h"

#include "sim/componentInterface.h"
#include "sim/unitTesting.h"

#include <string>
#include <vector>

using namespace UnitTesting;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Margins are shared state that outlives a test. Forty pops are more than the 31 pushes that
// MarginLimits gets accepted, and popping at the bottom changes nothing, so this ends at the
// starting margin of 3.
void resetMargins() {
    for (int i = 0; i < 40; i++)
        UnitMargin::Pop();
}

// A test whose outcome is fixed by its constructor: it claims the given number of sub-tests,
// prints one line, then reports the given failures and warnings. The optional flag is set by the
// destructor, so it has to outlive the object.
class CountingTest : public UnitTest {
public:
    CountingTest(S32 checks, S32 failures, S32 warnings, bool* destroyed = nullptr)
        : mChecks(checks), mFailures(failures), mWarnings(warnings), mDestroyed(destroyed) {}
    ~CountingTest() override {
        if (mDestroyed)
            *mDestroyed = true;
    }
    void runTest() override {
        mSubTestCount = mChecks;
        UnitPrint("inside");
        for (S32 i = 0; i < mFailures; i++)
            fail("bad move");
        for (S32 i = 0; i < mWarnings; i++)
            warn("slow move");
    }

private:
    S32 mChecks, mFailures, mWarnings;
    bool* mDestroyed;
};

// Follows the registry's links from its head, so the names come out in list order.
std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (TestRegistry* walk = TestRegistry::_list; walk; walk = walk->getNext())
        names.push_back(walk->getName());
    return names;
}

class UnitTestingTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        resetMargins();
    }
    void TearDown() override {
        resetMargins();
        SimTest::TearDown();
    }
};

} // namespace

TEST_F(UnitTestingTest, RegistrationsListNewestFirst) {
    // The program may hold other registrations already, so the expected names are placed in front
    // of whatever is listed now.
    const std::vector<std::string> before = listedNames();
    auto prefix = [&](std::vector<std::string> expected) {
        expected.insert(expected.end(), before.begin(), before.end());
        return expected;
    };
    // May live on the stack because these registrations are never run; a run deletes the test it
    // is given, as RunsCountAndReport shows.
    CountingTest test(0, 0, 0);
    auto* a = new DynamicTestRegistration("A", &test);
    auto* b = new DynamicTestRegistration("B", &test);
    EXPECT_EQ(listedNames(), prefix({"B", "A"}));
    // The deletions cover different positions: A and then B go from behind the head, C as the head
    // itself.
    delete a;
    EXPECT_EQ(listedNames(), prefix({"B"}));
    auto* c = new DynamicTestRegistration("C", &test);
    delete b;
    EXPECT_EQ(listedNames(), prefix({"C"}));
    delete c;
    EXPECT_EQ(listedNames(), before);
}

TEST_F(UnitTestingTest, RunsCountAndReport) {
    bool destroyed = false;
    DynamicTestRegistration registration("Openings", new CountingTest(2, 1, 1, &destroyed));
    TestRun run;
    CaptureStdout();
    run.test(&registration);
    // Text from UnitPrint goes to standard output behind the margin of 3, while failures, warnings
    // and totals go to the console.
    EXPECT_EQ(GetCapturedStdout(), "   inside\n");
    EXPECT_TRUE(destroyed);
    // The registration handed its test over: a second run finds nothing to run.
    run.test(&registration);
    // Looking the registration up by name fares no better than the pointer: the transcript keeps a
    // single "Testing" line and the total stays at 1.
    run.test("Openings");
    run.printStats();
    EXPECT_EQ(simtest::transcript(), "-- Testing: Openings\n"
                                     "** Failed: bad move\n"
                                     "** Warning: slow move\n"
                                     "-- 1 test run (with 2 sub-tests)\n"
                                     "** 1 reported failure\n");
    EXPECT_EQ(simtest::lines()[2].level, ConsoleLogEntry::Warning);
    EXPECT_EQ(UnitMargin::Current(), 3);
}

TEST_F(UnitTestingTest, StatsLines) {
    struct Case {
        std::vector<CountingTest*> tests;
        const char* expected;
    };
    // The last line names the worst outcome alone. In the final case 2 + 1 failures give "3
    // reported failures" and the one warning goes unmentioned. A run without tests prints no such
    // line, and a count of 1 takes the singular.
    const Case cases[] = {
        {{}, "-- 0 tests run (with 0 sub-tests)\n"},
        {{new CountingTest(1, 0, 0)}, "-- 1 test run (with 1 sub-test)\n-- No reported failures\n"},
        {{new CountingTest(0, 0, 1), new CountingTest(3, 0, 1)},
         "-- 2 tests run (with 3 sub-tests)\n** 2 reported warnings\n"},
        {{new CountingTest(0, 2, 1), new CountingTest(0, 1, 0)},
         "-- 2 tests run (with 0 sub-tests)\n** 3 reported failures\n"},
    };
    for (const Case& c : cases) {
        TestRun run;
        CaptureStdout();
        for (CountingTest* test : c.tests) {
            // Lives for one pass of the loop. By the time it goes, the run has already deleted the
            // test.
            DynamicTestRegistration registration("T", test);
            run.test(&registration);
        }
        GetCapturedStdout();
        // Drops the messages of the runs themselves, so that the transcript holds the summary
        // alone.
        simtest::clearLines();
        run.printStats();
        EXPECT_EQ(simtest::transcript(), c.expected);
    }
}

TEST_F(UnitTestingTest, MarginLimits) {
    EXPECT_EQ(UnitMargin::Current(), 3);
    UnitMargin::Pop();
    EXPECT_EQ(UnitMargin::Current(), 3);
    // The starting margin takes 31 more on top of it. The push of 99 is then ignored rather than
    // replacing the top, which is why the next pop uncovers 30 and not 31.
    for (S32 i = 1; i <= 31; i++)
        UnitMargin::Push(i);
    EXPECT_EQ(UnitMargin::Current(), 31);
    UnitMargin::Push(99);
    EXPECT_EQ(UnitMargin::Current(), 31);
    UnitMargin::Pop();
    EXPECT_EQ(UnitMargin::Current(), 30);
    resetMargins();
    // Values are held within 0 to 128: 500 becomes 128, and -5 further down becomes 0.
    UnitMargin::Push(500);
    EXPECT_EQ(UnitMargin::Current(), 128);
    CaptureStdout();
    UnitTesting::_printMargin();
    EXPECT_EQ(GetCapturedStdout(), std::string(128, ' '));
    UnitMargin::Push(-5);
    EXPECT_EQ(UnitMargin::Current(), 0);
}

TEST_F(UnitTestingTest, UnitPrintLines) {
    struct Case {
        S32 margin;
        std::vector<const char*> texts;
        const char* expected;
    };
    // An empty line inside a text still gets the margin, but an empty text, or the empty rest
    // after a final line feed, prints a bare line feed. A closing backslash is dropped and keeps
    // the line open, so the next text continues it without a margin.
    const Case cases[] = {
        {3, {"one\ntwo"}, "   one\n   two\n"}, {3, {""}, "\n"},
        {3, {"line\n"}, "   line\n\n"},        {3, {"a\n\nb"}, "   a\n   \n   b\n"},
        {3, {"abc\\", "def"}, "   abcdef\n"},  {3, {"abc\\", "def\nghi"}, "   abcdef\n   ghi\n"},
        {3, {"abc\\", ""}, "   abc\n"},        {0, {"x", "y"}, "x\ny\n"},
        {5, {"deep"}, "     deep\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // 3 is already the starting margin, so it needs no push.
        if (c.margin != 3)
            UnitMargin::Push(c.margin);
        CaptureStdout();
        for (const char* text : c.texts)
            UnitPrint(text);
        EXPECT_EQ(GetCapturedStdout(), c.expected);
        resetMargins();
    }
}

TEST_F(UnitTestingTest, ScriptFunctionDoesNothing) {
    CaptureStdout();
    // Called with and without a test name; neither form may write to standard output or the
    // console.
    Con::evaluate("unitTest_runTests(); unitTest_runTests(\"Openings\");");
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(simtest::transcript(), "");
}

TEST_F(UnitTestingTest, ComponentInterfacesFollowTheirOwner) {
    // Reports its destruction through a reference, so the flag has to be declared outside the
    // block that holds the probe.
    struct Owned : ConsoleObject {
        explicit Owned(bool& flag) : destroyed(flag) {}
        ~Owned() override { destroyed = true; }
        bool& destroyed;
    };
    struct Probe : UnitTestComponentInterface {
        using UnitTestComponentInterface::UnitTestComponentInterface;
        void runTest() override {}
    };
    SimObject* owner = new SimObject;
    ASSERT_TRUE(owner->registerObject());
    bool destroyed = false;
    {
        Probe probe(owner, new Owned(destroyed));
        ComponentInterface plain(owner);
        EXPECT_TRUE(probe.isValid());
        EXPECT_TRUE(plain.isValid());
        // The interfaces outlive their owner here. They have to notice its deletion by themselves,
        // turning invalid and, for the plain one, returning a null owner.
        owner->deleteObject();
        EXPECT_FALSE(probe.isValid());
        EXPECT_FALSE(plain.isValid());
        EXPECT_EQ(plain.getOwner(), nullptr);
        EXPECT_FALSE(Probe(nullptr, nullptr).isValid());
    }
    // Read after the probe has left its scope, so this shows that the second object is destroyed
    // by then, not whether it goes with the owner or with the probe.
    EXPECT_TRUE(destroyed);
}
