// Shared set-up of the script tests: the console started once with the test object model and
// a few test natives; a transcript that collects console lines while it lives.
#pragma once

#include <string>

#include "testObjectModel.h"

class Transcript {
public:
    Transcript();
    ~Transcript();
    std::string text() const { return mText; }

    static void consume(ConsoleLogEntry::Level level, const char* text);

private:
    static Transcript* sActive;
    std::string mText;
};

class ScriptTestEnvironment {
public:
    static ScriptTestEnvironment& instance();
    // Leaves no package active and no trace on, so that each test starts alike.
    void reset();
    TestObjectModel& model() { return mModel; }

private:
    ScriptTestEnvironment();
    TestObjectModel mModel;
};
