// A scratch disc with the script system and the object model running: for tests of script
// classes that read or write files.
#pragma once

#include "discFixture.h"

#include <string>

class ScriptDiscFixture : public DiscFixture {
protected:
    // Starts the object model the first time, with the classes registerClasses adds, and a fresh
    // simulation for each test.
    void startScripts(void (*registerClasses)());
    void TearDown() override;
    // Runs the statements as the body of a function (so they may use local variables) in a
    // script file of that name, and returns what the body returns.
    std::string run(const std::string& body, const char* fileName = nullptr);
};
