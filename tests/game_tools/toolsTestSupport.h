// Shared start-up of the tool tests: the console with the game's script functions, a fresh
// simulation per test, console lines captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toolstest {

void startUp();
std::vector<std::string>& lines();
// Runs script text; its result.
std::string eval(const std::string& script);

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace toolstest
