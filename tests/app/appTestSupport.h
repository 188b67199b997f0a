// One application for the whole test binary: the libraries and the game state start once over a
// small disc, with an injected clock and a captured console.
#pragma once

#include "app/demoGame.h"
#include "platform/types.h"

#include <string>
#include <vector>

namespace AppTest {

// The console lines since the last clearLog.
std::vector<std::string>& log();
void clearLog();
// All lines joined with '\n'.
std::string logText();
bool logHas(const std::string& line);

// The injected time base, in milliseconds.
void setClockMs(S64 ms);
void advanceClockMs(S64 ms);
S64 clockMs();

const char* eval(const std::string& script);

// A folder for files the tests write (the write directory is set to it).
std::string writeDir();

} // namespace AppTest

// A DemoGame for one test; the application object of the binary while it lives.
class TestGame : public DemoGame {
public:
    using DemoGame::setJournal;
};
