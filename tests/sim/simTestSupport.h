// Shared set-up of the object model's tests: the console output captured line by line, the
// class registry initialised once per process and a fresh simulation per test.
#pragma once

#include "console/console.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simtest {

struct Line {
    ConsoleLogEntry::Level level;
    std::string text;
};

// Every console line since the last clear.
std::vector<Line>& lines();
void clearLines();
// The texts alone, one per line, each ended by a line feed.
std::string transcript();

// Registers the test classes, starts the script system and finishes the class registry; runs
// once per process.
void startUp();

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        startUp();
        Sim::init();
        clearLines();
    }
    void TearDown() override { Sim::shutdown(); }
};

} // namespace simtest
