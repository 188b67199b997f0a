// The disc fixture of the data-load tests: the console started once, reads done when asked for (so
// no drive request is queued between two heap figures), and the sweep figures printed by reader.
#pragma once

#include "../core_res/discFixture.h"
#include "../support/loadSweep.h"

#include "core/res/resManager.h"
#include "sdk/dvd/dvd.h"

#include <cstdio>

class LoadsFixture : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        startConsoleOnce();
        DVDHostSetSynchronous(true);
    }
    void TearDown() override {
        DVDHostSetSynchronous(false);
        sQuiet = false;
        DiscFixture::TearDown();
    }
    // A fresh resource manager over what the test wrote.
    void mountAll() {
        remount();
        ResManager::destroy();
        ResManager::create();
        ResourceManager->searchPath("/");
        takeLog();
    }
    static void report(const char* reader, const loadSweep::Result& r) {
        std::printf("reader %s: %llu allocations, %llu refused, %llu survived\n", reader,
                    (unsigned long long)r.allocations, (unsigned long long)r.refused, (unsigned long long)r.survived);
    }
};
