// A controller on a disc of our own: each test gets a fresh temporary disc directory (empty unless
// the test copies collections into it) and the class-wide settings at their defaults.
#pragma once

#include "zarod/game/CBrask.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies a fixture from tests/data/zarod/game into the disc under Games/ with the given name.
    void putGame(const char* fixture, const char* name);
    // Writes raw bytes into the disc under Games/.
    void putBytes(const char* name, const std::string& bytes);

    void remount();

    // Polls GetMove as the scripts do until the worker has delivered.
    std::string waitMove();

    std::filesystem::path disc;
    CBrask* brask = nullptr;
};
