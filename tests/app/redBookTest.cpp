// The CD-audio layer over a platform that installs no drive, and the manager over a fake one.
#include "appTestSupport.h"

#include "app/redBook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace AppTest;

namespace {

// Stands in for a real drive and keeps its state in memory, so what scripts set can be read back
// through the manager.
class FakeDrive : public RedBookDevice {
public:
    explicit FakeDrive(const char* name) {
        // The extra byte holds the terminator that strcpy writes: "CDROM0" takes 7 bytes.
        mDeviceName = new char[std::strlen(name) + 1];
        std::strcpy(mDeviceName, name);
    }
    bool open() override { return true; }
    bool close() override { return true; }
    // Agrees with the track count of 3 reported below, so track 4 is the first one refused.
    bool play(U32 track) override { return track <= 3; }
    bool stop() override { return true; }
    bool getTrackCount(U32* n) override {
        *n = 3;
        return true;
    }
    bool getVolume(F32* v) override {
        *v = mVolume;
        return true;
    }
    bool setVolume(F32 v) override {
        mVolume = v;
        return true;
    }
    // Starts away from the 0.25 the test sets, so reading back 0.25 proves that the set reached
    // the device.
    F32 mVolume = 0.5f;
};

} // namespace

TEST(RedBook, WithoutADriveEveryRequestFailsWithItsErrorText) {
    struct Row {
        const char* call;
        const char* result;
        const char* error;
    };
    // The rows run in order and share one last-error text. The bad-index rows change that text, so
    // the row after each must write its own error again. A null error means the text is not
    // checked. The last row shows that the missing device is reported ahead of the bad volume.
    const Row rows[] = {
        {"redbookGetDeviceCount()", "0", nullptr},
        {"redbookOpen()", "0", "Failed to find device"},
        {"redbookPlay(1)", "0", "No device is currently open"},
        {"redbookGetDeviceName(5)", "", "Invalid device index"},
        {"redbookStop()", "0", "No device is currently open"},
        {"redbookOpen(\"drive\")", "0", "Failed to find device"},
        {"redbookGetTrackCount()", "0", "No device is currently open"},
        {"redbookGetVolume()", "0", "No device is currently open"},
        {"redbookSetVolume(0.5)", "0", "No device is currently open"},
        {"redbookClose()", "0", "No device is currently open"},
        {"redbookGetDeviceName(-1)", "", "Invalid device index"},
        {"redbookSetVolume(\"nan\")", "0", "No device is currently open"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_STREQ(eval(std::string("return ") + row.call + ";"), row.result);
        if (row.error) {
            EXPECT_STREQ(eval("return redbookGetLastError();"), row.error);
        }
    }
    // A text of 1024 characters is not cut to fit: a fixed message replaces it.
    std::string longText(1024, 'e');
    RedBook::setLastError(longText.c_str());
    EXPECT_STREQ(RedBook::getLastError(), "Invalid error string passed");
    RedBook::setLastError(nullptr);
    EXPECT_STREQ(RedBook::getLastError(), "Invalid error string passed");
}

// Each step builds on the state left by the one before: install, open, use, close, reopen,
// destroy.
TEST(RedBook, AnInstalledDeviceIsOpenedByNameWithoutRegardToCase) {
    RedBook::installDevice(new FakeDrive("CDROM0"));
    EXPECT_STREQ(eval("return redbookGetDeviceCount();"), "1");
    EXPECT_STREQ(eval("return redbookGetDeviceName(0);"), "CDROM0");
    EXPECT_STREQ(eval("return redbookOpen(\"cdrom0\");"), "1");
    EXPECT_STREQ(eval("return redbookGetTrackCount();"), "3");
    EXPECT_STREQ(eval("return redbookSetVolume(0.25);"), "1");
    EXPECT_STREQ(eval("return redbookGetVolume();"), "0.25");
    // With a device open, the same call that failed above for want of one now fails on the value
    // itself.
    EXPECT_STREQ(eval("return redbookSetVolume(\"nan\");"), "0");
    EXPECT_STREQ(eval("return redbookGetLastError();"), "Invalid volume passed");
    EXPECT_STREQ(eval("return redbookGetVolume();"), "0.25") << "the device never saw it";
    EXPECT_STREQ(eval("return redbookPlay(4);"), "0");
    EXPECT_STREQ(eval("return redbookClose();"), "1");
    EXPECT_STREQ(eval("return redbookOpen();"), "1") << "no name: device 0";
    EXPECT_EQ(std::string(RedBook::getCurrentDevice()->mDeviceName), "CDROM0");
    eval("function RedBookCallback(%what) { echo(\"redbook \" @ %what); }");
    // Empties the log so that the comparison sees only what the two callbacks echo, which together
    // is a single line.
    clearLog();
    RedBook::handleCallback(0);
    RedBook::handleCallback(1);
    EXPECT_EQ(log(), std::vector<std::string>{"redbook PlayFinished"});
    // The device is still open here, so destroy must clear the current device as well as the list.
    // The other test expects a count of 0 and relies on this when both run in one process.
    RedBook::destroy();
    EXPECT_EQ(RedBook::getDeviceCount(), 0u);
    EXPECT_EQ(RedBook::getCurrentDevice(), nullptr);
}
