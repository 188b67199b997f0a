// The script functions that ask the platform for something: quit, restart, the clipboard, web
// pages and the input switch.
#include "discFixture.h"

#include "console/console.h"
#include "platform/disc/platformFile.h"
#include "platform/game/gameInterface.h"
#include "platform/platformInput.h"
#include "platform/platformProcess.h"

#include <string>

namespace {

// Each test starts and ends with no quit request pending: Platform holds the request outside the
// fixture, so one left set would show up in the next test.
class SystemFunctionsTest : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        startConsoleOnce();
        Platform::clearQuitRequest();
    }
    void TearDown() override {
        Platform::clearQuitRequest();
        DiscFixture::TearDown();
    }
    std::string run(const char* script) { return Con::evaluate(script); }
};

// A decided deviation: quit does not halt the machine; it is a request the main loop carries out.
TEST_F(SystemFunctionsTest, DecidedDeviationQuitAndRestartAreRequestsTheScriptOutlives) {
    // The script names no object, yet restartInstance() sets the restart flag read from this one.
    GameInterface game;
    EXPECT_EQ(run("quit(); return \"still running\";"), "still running");
    EXPECT_TRUE(Platform::isQuitRequested());
    EXPECT_EQ(Platform::getQuitCode(), 0);
    EXPECT_FALSE(game.getRestart());

    // Without this, the request left by quit() would satisfy the next check even if
    // restartInstance() made none.
    Platform::clearQuitRequest();
    run("restartInstance();");
    EXPECT_TRUE(Platform::isQuitRequested());
    EXPECT_TRUE(game.getRestart());
    // Extra arguments are refused by the argument count, and nothing is requested.
    Platform::clearQuitRequest();
    run("quit(1);");
    EXPECT_FALSE(Platform::isQuitRequested());
}

TEST_F(SystemFunctionsTest, ClipboardHoldsNothingAndTheProgramHasItsPlatformName) {
    // In "0||" the 0 is what setClipboard() returns, and nothing between the bars means
    // getClipboard() gave back no text.
    EXPECT_EQ(run("return setClipboard(\"move e4\") @ \"|\" @ getClipboard() @ \"|\";"), "0||");
    EXPECT_EQ(run("return getExecutableName();"), "MalvexKio");
}

TEST_F(SystemFunctionsTest, DirectInputSwitchFollowsTheCalls) {
    // Starting from off lets the first check prove the switch. Each call is then repeated to show
    // that calls are not counted: one deactivation undoes two activations.
    Input::deactivate();
    run("activateDirectInput();");
    EXPECT_TRUE(Input::isActive());
    run("activateDirectInput();");
    EXPECT_TRUE(Input::isActive());
    run("deactivateDirectInput();");
    EXPECT_FALSE(Input::isActive());
    run("deactivateDirectInput();");
    EXPECT_FALSE(Input::isActive());
}

TEST_F(SystemFunctionsTest, WebPageAddresses) {
    writeFile("help/index.html", "<p>help</p>");
    remount();
    std::string wd = Platform::getWorkingDirectory();
    struct {
        const char* address;
        std::string opened;
    } cases[] = {
        {"http://example.org/a?b", "http://example.org/a?b"},
        {"ftp://host/x", "ftp://host/x"},
        {"help/index.html", "file://" + wd + "/help/index.html"},
        {"help", "file://" + wd + "/help"},
        {"www.example.org", "http://www.example.org"},
        {"help/missing.html", "http://help/missing.html"},
    };
    for (auto& c : cases) {
        // The marker replaces the last recorded address, so a call that opens nothing cannot pass
        // on the previous case's result.
        Platform::openWebBrowser("(none)");
        run(("gotoWebPage(\"" + std::string(c.address) + "\");").c_str());
        EXPECT_EQ(std::string(Platform::getLastWebBrowserAddress()), c.opened) << c.address;
    }
    // A name too long to expand opens nothing.
    Platform::openWebBrowser("(none)");
    // Empties the log so that the overflow message must be at its very start, where rfind() with
    // position 0 looks.
    takeLog();
    run(("gotoWebPage(\"" + std::string(3000, 'x') + "\");").c_str());
    EXPECT_EQ(std::string(Platform::getLastWebBrowserAddress()), "(none)");
    EXPECT_EQ(takeLog().rfind("Buffer overflow attempting to expand filename: ", 0), 0u);
}

} // namespace
