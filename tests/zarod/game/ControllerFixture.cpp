/*
 * Gives each test its own mounted disc directory and a new controller, and removes both
 * afterwards. The helpers that add files mount the disc again at once, so a file is visible to the
 * next load.
 */
#include "ControllerFixture.h"

#include "sdk/dvd/dvd.h"

#include <unistd.h>

#include <fstream>
#include <thread>

namespace fs = std::filesystem;

void ControllerTest::SetUp() {
    static int serial = 0;
    // The process id keeps test programs that run at the same time apart, and the serial number
    // separates the tests within one program.
    disc = fs::temp_directory_path() / ("brask-game-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(disc / "Games");
    ASSERT_TRUE(DVDHostMount(disc.c_str()));
    CBrask::ResetDefaults();
    brask = new CBrask;
}

void ControllerTest::TearDown() {
    // The controller goes first and the disc last, once the reads are idle.
    brask->Quit();
    delete brask;
    CBrask::ResetDefaults();
    DVDHostWaitIdle();
    fs::remove_all(disc);
}

void ControllerTest::putGame(const char* fixture, const char* name) {
    fs::copy_file(fs::path(BRASK_TEST_DATA) / "zarod/game" / fixture, disc / "Games" / name,
                  fs::copy_options::overwrite_existing);
    remount();
}

void ControllerTest::remount() {
    // The disc's file table is read when it is mounted.
    DVDHostWaitIdle();
    ASSERT_TRUE(DVDHostMount(disc.c_str()));
}

void ControllerTest::putBytes(const char* name, const std::string& bytes) {
    {
        // The inner block closes the stream, so the bytes are in the file before the disc is
        // mounted again.
        std::ofstream out(disc / "Games" / name, std::ios::binary);
        out << bytes;
    }
    remount();
}

std::string ControllerTest::waitMove() {
    for (;;) {
        const char* m = brask->GetMove();
        if (m[0])
            return m;
        if (brask->WorkerStatus() == 3)
            return brask->GetMove(); // empty when the search found nothing
        std::this_thread::yield();
    }
}
