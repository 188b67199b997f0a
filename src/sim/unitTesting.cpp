/*
 * Runs unit tests and prints their output behind a margin. Registrations chain themselves into a
 * global list; a TestRun takes the test from a registration, runs it, adds its counts to the
 * totals and deletes it. UnitPrint writes to standard output using the top of the margin stack and
 * a flag for whether a new line is due, while failures and warnings go through the console.
 * Margin, flag and list are globals without a lock, so calls from several threads need outside
 * ordering.
 */
#include "sim/unitTesting.h"

#include "console/console.h"
#include "console/consoleConstructor.h"

#include <cstdio>
#include <cstring>

namespace UnitTesting {

namespace {

constexpr S32 MarginDepth = 32;
constexpr S32 MarginWidthMax = 128;

S32 _Margin[MarginDepth] = {3};
// Points at the current width, not past it. The bottom entry of 3 is never popped, so reading
// through the pointer is valid at any time.
S32* _MarginPtr = _Margin;
char _MarginString[MarginWidthMax];
bool _NewLine = true;

struct MarginInit {
    MarginInit() { std::memset(_MarginString, ' ', sizeof(_MarginString)); }
} gMarginInit;

const char* plural(S32 count) {
    return count == 1 ? "" : "s";
}

} // namespace

TestRegistry* TestRegistry::_list = nullptr;

void UnitTest::fail(const char* message) {
    Con::printf("** Failed: %s", message);
    mFailureCount++;
}

void UnitTest::warn(const char* message) {
    Con::warnf("** Warning: %s", message);
    mWarningCount++;
}

// The new registration becomes the head. The name is kept as a pointer, so its text must outlive
// the registration.
TestRegistry::TestRegistry(const char* name) : mNext(_list), mName(name) {
    _list = this;
}

TestRegistry::~TestRegistry() {
    // The head has no predecessor to relink, so it is handled apart from the walk below.
    if (_list == this) {
        _list = mNext;
        return;
    }
    for (TestRegistry* walk = _list; walk; walk = walk->mNext) {
        if (walk->mNext == this) {
            walk->mNext = mNext;
            return;
        }
    }
}

DynamicTestRegistration::DynamicTestRegistration(const char* name, UnitTest* test) : TestRegistry(name), mTest(test) {}

DynamicTestRegistration::~DynamicTestRegistration() = default;

UnitTest* DynamicTestRegistration::newTest() {
    UnitTest* test = mTest;
    // The test is handed over once. A later run gets null and returns without counting anything.
    mTest = nullptr;
    return test;
}

void TestRun::test(TestRegistry* registry) {
    if (!registry)
        return;
    UnitTest* unit = registry->newTest();
    if (!unit)
        return;
    Con::printf("-- Testing: %s", registry->getName());
    // Widths are absolute, not added to the one below: the test gets the bottom width of 3 even
    // inside a wider margin, which Pop brings back.
    UnitMargin::Push(_Margin[0]);
    unit->runTest();
    UnitMargin::Pop();
    mTestCount++;
    mSubTestCount += unit->mSubTestCount;
    mFailureCount += unit->mFailureCount;
    mWarningCount += unit->mWarningCount;
    delete unit;
}

void TestRun::test(const char*) {}

void TestRun::printStats() {
    Con::printf("-- %d test%s run (with %d sub-test%s)", mTestCount, plural(mTestCount), mSubTestCount,
                plural(mSubTestCount));
    if (mTestCount == 0)
        return;
    // Failures hide warnings: with 1 failure and 2 warnings only the failure line follows the
    // totals.
    if (mFailureCount)
        Con::printf("** %d reported failure%s", mFailureCount, plural(mFailureCount));
    else if (mWarningCount)
        Con::printf("** %d reported warning%s", mWarningCount, plural(mWarningCount));
    else
        Con::printf("-- No reported failures");
}

void UnitMargin::Push(S32 width) {
    if (_MarginPtr == _Margin + MarginDepth - 1)
        return;
    // Keeps the fill below and later margin writes within the 128 characters of _MarginString: 200
    // becomes 128, and -5 becomes 0.
    if (width >= MarginWidthMax)
        width = MarginWidthMax;
    if (width < 0)
        width = 0;
    *++_MarginPtr = width;
    std::memset(_MarginString, ' ', size_t(width));
}

void UnitMargin::Pop() {
    if (_MarginPtr == _Margin)
        return;
    _MarginPtr--;
    std::memset(_MarginString, ' ', size_t(*_MarginPtr));
}

S32 UnitMargin::Current() {
    return *_MarginPtr;
}

void _printMargin() {
    if (*_MarginPtr)
        std::fwrite(_MarginString, 1, size_t(*_MarginPtr), stdout);
}

} // namespace UnitTesting

void UnitPrint(const char* text) {
    using namespace UnitTesting;
    if (!text)
        text = "";
    const char* piece = text;
    // Writes each complete line with its newline; what follows the last newline is handled after
    // the loop.
    while (const char* end = std::strchr(piece, '\n')) {
        if (_NewLine)
            _printMargin();
        std::fwrite(piece, 1, size_t(end - piece + 1), stdout);
        _NewLine = true;
        piece = end + 1;
    }
    // Nothing is left after the last newline, or the text was empty. A newline is still written,
    // so "a\n" prints its line and then an empty one without a margin.
    if (!*piece) {
        std::fputc('\n', stdout);
        _NewLine = true;
    } else {
        if (_NewLine)
            _printMargin();
        size_t length = std::strlen(piece);
        // The piece is not empty here, so length - 1 is a valid index. The backslash itself is not
        // printed, and the cleared flag makes the next call skip the margin.
        if (piece[length - 1] == '\\') {
            std::fwrite(piece, 1, length - 1, stdout);
            _NewLine = false;
        } else {
            std::fwrite(piece, 1, length, stdout);
            std::fputc('\n', stdout);
            _NewLine = true;
        }
    }
    std::fflush(stdout);
}

ConsoleFunction(unitTest_runTests, void, 1, 2, "") {
    UnitTesting::TestRun run;
    run.test(argc > 1 ? argv[1] : "");
}

namespace Sim {
// Referenced from the class registration so that the script function above is linked in.
void linkUnitTesting() {}
} // namespace Sim
