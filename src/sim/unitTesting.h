// A small unit-test framework for code inside the program: tests, a global list of
// registrations, runs that keep totals, and indented printing of test output.
#pragma once

#include "platform/types.h"

namespace UnitTesting {

class UnitTest {
public:
    virtual ~UnitTest() = default;
    virtual void runTest() = 0;

    // Each prints its line and counts it.
    void fail(const char* message);
    void warn(const char* message);

    // Maintained by the test itself.
    S32 mSubTestCount = 0;
    S32 mFailureCount = 0;
    S32 mWarningCount = 0;
};

// A registration; the list runs from the newest to the oldest.
class TestRegistry {
public:
    explicit TestRegistry(const char* name);
    // Leaves the list, so that it never holds a destroyed registration.
    virtual ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    // The test to run, handed over to the caller, who deletes it; null when there is none.
    virtual UnitTest* newTest() = 0;

    const char* getName() const { return mName; }
    TestRegistry* getNext() const { return mNext; }

    static TestRegistry* _list;

private:
    TestRegistry* mNext;
    const char* mName;
};

// A registration of a test object made at run time. The test belongs to the caller until a run
// takes it; the registration never deletes it.
class DynamicTestRegistration : public TestRegistry {
public:
    DynamicTestRegistration(const char* name, UnitTest* test);
    ~DynamicTestRegistration() override;
    UnitTest* newTest() override;

private:
    UnitTest* mTest;
};

class TestRun {
public:
    // Runs one registered test with its output indented, adds its counts and deletes it.
    void test(TestRegistry* registry);
    // Running tests by name is not offered here.
    void test(const char* name);
    void printStats();

    S32 mTestCount = 0;
    S32 mSubTestCount = 0;
    S32 mFailureCount = 0;
    S32 mWarningCount = 0;
};

// The indentation of test output: a stack of up to 32 widths over a fixed bottom width of 3.
class UnitMargin {
public:
    static void Push(S32 width);
    static void Pop();
    static S32 Current();
};

// Writes the current margin to standard output.
void _printMargin();

} // namespace UnitTesting

// Writes text to standard output, each line after the margin. A text that ends with a backslash
// is continued by the next call on the same line.
void UnitPrint(const char* text);
