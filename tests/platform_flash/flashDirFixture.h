// A fresh flash directory for each test: the store and the flash layer start from nothing and
// forget everything afterwards.
#pragma once

#include "platform/flash/flashStream.h"
#include "platform/platformShutdown.h"
#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class FlashDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        dir = std::filesystem::temp_directory_path() /
              ("brask-flash-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        // A run that was killed leaves its directory behind, and a later process may get its id.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        hostConfig().flashDir = dir.string();
        FlashStream::reset();
        NANDHostReset();
        g_savingFlash.store(false);
    }
    void TearDown() override {
        FlashStream::reset();
        NANDHostReset();
        hostConfig().flashDir.clear();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};
