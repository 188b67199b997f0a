// Modal message boxes over a test dialog (the scripts' GUI dialogs come with the GUI): answers,
// nesting, the cursor, frozen time, rumble, and a missing dialog that answers "not shown", with
// the flash store keeping its data when that happens.
#include "app/appHooks.h"
#include "app/kioFlashInit.h"
#include "app/kioGui.h"
#include "app/kioInput.h"
#include "appTestSupport.h"

#include "console/console.h"
#include "platform/flash/flashStream.h"
#include "platform/platformTime.h"
#include "sdk/os/hostConfig.h"
#include "sdk/wpad/kpad.h"
#include "sdk/wpad/wpad.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

// A dialog whose button the test presses from the canvas's frame: the scripts' dialog evaluates
// the button's callback field and takes itself off the canvas.
class TestDialog : public KioGuiDialog {
public:
    std::string name, text;
    std::map<std::string, std::string> fields;
    // Counted apart, so a test can see that a box was put up once and taken down once.
    int pushed = 0, popped = 0;
    bool onCanvas = true; // false: no canvas to show it on
    void setField(const char* field, const char* value) override { fields[field] = value; }
    void setText(const char* t) override { text = t; }
    bool push() override {
        // Refused without being counted, so `pushed` holds only the times the dialog was really
        // shown.
        if (!onCanvas)
            return false;
        ++pushed;
        return true;
    }
    void pop() override { ++popped; }
    bool canShow() const override { return onCanvas; }
    // Runs the text that the box stored in the field, then takes the dialog off. at() throws if
    // the box never set that field.
    void press(const std::string& field) {
        Con::evaluate(fields.at(field).c_str());
        pop();
    }
};

// findDialog hands out pointers to these entries. A map keeps its entries in place when others are
// added, but clear() ends them, so no box may be open then.
std::map<std::string, TestDialog> gDialogs;
// Counts the frames drawn while boxes wait. It runs on from one box to the next until a test sets
// it back.
int gFrame = 0;
// What the player does, by frame: the dialog and the button field.
std::map<int, std::pair<std::string, std::string>> gPresses;
std::vector<std::string> gCursorLog;
int gCursor = 0; // 1: the default cursor is on the canvas

// Finds a dialog only if the text control asked for is the dialog's name with "_Text" added, as in
// MessageBoxOKDlg_Text; otherwise the dialog counts as missing.
KioGuiDialog* findDialog(const char* dialog, const char* textName) {
    auto it = gDialogs.find(dialog);
    if (it == gDialogs.end() || std::string(textName) != std::string(dialog) + "_Text")
        return nullptr;
    return &it->second;
}

// The canvas's frame, called again and again by a waiting box. Answers have to come from here,
// because the test itself is held inside the box call.
void frame(bool, bool) {
    ++gFrame;
    // One second passes in each frame, so a box that did not freeze time would be noticed.
    AppTest::advanceClockMs(1000);
    if (auto it = gPresses.find(gFrame); it != gPresses.end())
        gDialogs.at(it->second.first).press(it->second.second);
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDialogs.clear();
        gPresses.clear();
        gCursorLog.clear();
        gFrame = 0;
        gCursor = 0;
        KioGuiProvider provider;
        provider.find = findDialog;
        provider.setCursor = [](const char* name) -> void* {
            gCursorLog.push_back(std::string("set ") + name);
            gCursor = 1;
            // Any value but null would do; the log entry "restore 7" then proves that the same one
            // came back.
            return reinterpret_cast<void*>(intptr_t(7));
        };
        provider.restoreCursor = [](void* cursor) {
            gCursorLog.push_back("restore " + std::to_string(intptr_t(cursor)));
            gCursor = 0;
        };
        kioGuiSetProvider(provider);
        CanvasHooks canvas;
        canvas.exists = [] { return true; };
        canvas.renderFrame = frame;
        AppHooks::setCanvas(canvas);
    }
    void TearDown() override {
        // The provider and the canvas hooks are global, so empty ones take their place before the
        // next test.
        kioGuiSetProvider(KioGuiProvider());
        AppHooks::setCanvas(CanvasHooks());
    }
    // Registers dialogs under the given names so that findDialog can find them; one that is left
    // out is missing to the boxes.
    static void dialogs(std::initializer_list<const char*> names) {
        for (const char* n : names)
            gDialogs[n].name = n;
    }
};

TEST_F(MessageBoxTest, AnswersComeFromTheButtonsCallbacks) {
    dialogs({"MessageBoxYesNoDlg", "MessageBoxOKDlg", "MessageBoxOKCancelDlg"});
    struct Row {
        const char* what;
        S32 (*box)(const char*, const char*);
        const char* dialog;
        const char* button;
        S32 answer;
    };
    const Row rows[] = {
        {"Yes", kioGuiMessageBoxYesNo, "MessageBoxYesNoDlg", "yesCallback", 1},
        {"No", kioGuiMessageBoxYesNo, "MessageBoxYesNoDlg", "noCallback", 2},
        {"OK", kioGuiMessageBoxOk, "MessageBoxOKDlg", "callback", 1},
        {"Cancel", kioGuiMessageBoxOkCancel, "MessageBoxOKCancelDlg", "cancelCallback", 2},
    };
    for (const Row& row : rows) {
        gFrame = 0;
        // The answer comes in the third frame, so gFrame also shows that the box neither returned
        // early nor drew on after it.
        gPresses = {{3, {row.dialog, row.button}}};
        // The motor is switched on first, as otherwise the check that it is off would hold without
        // the box doing anything.
        WPADControlMotor(0, 1);
        const U32 before = Platform::getRealMilliseconds();
        EXPECT_EQ(row.box("title", "Question?"), row.answer) << row.what;
        EXPECT_EQ(gFrame, 3) << row.what << ": the box waits for its answer";
        // Three frames moved the injected clock by 3000 ms, yet the program's time is the same as
        // before the box.
        EXPECT_EQ(Platform::getRealMilliseconds(), before) << row.what << ": time stands still while it shows";
        EXPECT_EQ(gDialogs[row.dialog].text, "Question?") << row.what;
        EXPECT_FALSE(WPADHostMotorOn(0)) << row.what << ": opening a box stops the rumble";
        EXPECT_EQ(kioGuiOpenCount(), 0u) << row.what;
    }
    // After the box, time runs again.
    const U32 before = Platform::getRealMilliseconds();
    AppTest::advanceClockMs(50);
    EXPECT_EQ(Platform::getRealMilliseconds(), before + 50);
    // The No button carries the same callback as a Cancel button, which is why both rows expect 2.
    EXPECT_EQ(gDialogs["MessageBoxYesNoDlg"].fields["noCallback"], "kioGuiCallback(CANCEL);");
}

TEST_F(MessageBoxTest, TheCallbackIgnoresCaseAndAnythingElseIsZero) {
    dialogs({"MessageBoxOKDlg"});
    // The scripts' button runs its own text here instead of the callback field.
    static std::string script;
    CanvasHooks canvas;
    canvas.exists = [] { return true; };
    canvas.renderFrame = [](bool, bool) {
        // Stands in for the button. The pop that follows takes the dialog off whatever the script
        // said, so an unknown word still ends the box, with the answer 0.
        Con::evaluate(script.c_str());
        gDialogs["MessageBoxOKDlg"].pop();
    };
    AppHooks::setCanvas(canvas);
    const std::pair<const char*, S32> rows[] = {
        {"kioGuiCallback(ok);", 1}, {"kioGuiCallback(Cancel);", 2}, {"kioGuiCallback(yes);", 0}};
    for (auto [text, answer] : rows) {
        script = text;
        EXPECT_EQ(kioGuiMessageBoxOk(nullptr, "x"), answer) << text;
    }
}

TEST_F(MessageBoxTest, ANestedBoxReturnsWhenBothAreAnsweredAndTheCursorComesBackAfterTheLast) {
    dialogs({"MessageBoxYesNoDlg", "MessageBoxOKDlg"});
    // The outer Yes/No box is up; on frame 1 the game opens an OK box inside it (a script
    // callback would); frame 2 answers the OK box, frame 4 the Yes/No box. The inner call waits
    // for both and returns the answer of the box closed last.
    static S32 inner = -9;
    // Stays -1 if the third frame is never drawn.
    static int cursorAtFrame3 = -1;
    CanvasHooks canvas;
    canvas.exists = [] { return true; };
    canvas.renderFrame = [](bool, bool) {
        ++gFrame;
        if (gFrame == 1) {
            gPresses = {{2, {"MessageBoxOKDlg", "callback"}}, {4, {"MessageBoxYesNoDlg", "noCallback"}}};
            // Opens the second box from inside the first one's frame. The inner box's wait calls
            // this same function for frames 2 to 4 before the call returns.
            inner = kioGuiMessageBoxOk(nullptr, "inner");
            // By now gFrame is 4. Going on to the lookup below would press the Yes/No button a
            // second time.
            return;
        }
        // Frame 3 lies between the two answers: the OK box is closed and the Yes/No box is still
        // up.
        if (gFrame == 3)
            cursorAtFrame3 = gCursor;
        if (auto it = gPresses.find(gFrame); it != gPresses.end())
            gDialogs.at(it->second.first).press(it->second.second);
    };
    AppHooks::setCanvas(canvas);
    EXPECT_EQ(kioGuiMessageBoxYesNo(nullptr, "outer"), 2);
    // The OK box was answered with 1 in frame 2, but its call returns only after frame 4 and then
    // gives the 2 of the Yes/No box.
    EXPECT_EQ(inner, 2);
    EXPECT_EQ(gFrame, 4);
    EXPECT_EQ(cursorAtFrame3, 1) << "the cursor stays while the outer box shows";
    // Two boxes make one set and one restore: the first to open changes the cursor and the last to
    // close puts it back.
    EXPECT_EQ(gCursorLog, (std::vector<std::string>{"set DefaultCursor", "restore 7"}));
}

namespace {
int gPopupCalls = 0;
const char* popupText() {
    ++gPopupCalls;
    // Calls 1 and 2 give "A", 3 and 4 give "B", and the fifth gives null, which ends the popup.
    return gPopupCalls <= 2 ? "A" : gPopupCalls <= 4 ? "B" : nullptr;
}
const char* noText() {
    return nullptr;
}
} // namespace

TEST_F(MessageBoxTest, APopupShowsItsTextsUntilTheFunctionEnds) {
    dialogs({"MessagePopupDlg"});
    gPopupCalls = 0;
    EXPECT_TRUE(kioGuiMessageBoxPopup(nullptr, popupText));
    EXPECT_EQ(gDialogs["MessagePopupDlg"].text, "B");
    // The change from "A" to "B" replaces the text of the dialog already shown; it is not pushed
    // again.
    EXPECT_EQ(gDialogs["MessagePopupDlg"].pushed, 1);
    EXPECT_EQ(gDialogs["MessagePopupDlg"].popped, 1);
    EXPECT_EQ(kioGuiOpenCount(), 0u);
    // The first call already gives null, so the popup returns false without pushing the dialog.
    EXPECT_FALSE(kioGuiMessageBoxPopup(nullptr, noText)) << "no text: nothing shown";
    EXPECT_EQ(gDialogs["MessagePopupDlg"].pushed, 1);
}

TEST_F(MessageBoxTest, AMissingDialogAnswersNotShownEvenAfterAnAnsweredBox) {
    dialogs({"MessageBoxYesNoDlg"});
    gPresses = {{1, {"MessageBoxYesNoDlg", "yesCallback"}}};
    // Leaves an answer of 1 behind, which a later box without a dialog must not return as its own.
    ASSERT_EQ(kioGuiMessageBoxYesNo(nullptr, "q"), 1);
    gDialogs.clear();
    WPADControlMotor(0, 1);
    EXPECT_EQ(kioGuiMessageBoxYesNo(nullptr, "q"), KIO_GUI_NOT_SHOWN);
    EXPECT_EQ(kioGuiMessageBoxOk(nullptr, "q"), KIO_GUI_NOT_SHOWN);
    EXPECT_FALSE(WPADHostMotorOn(0)) << "the rumble stops even when the dialog is missing";
    // A dialog without its text control counts as missing.
    gDialogs["MessageBoxOKDlgX"].name = "x";
    EXPECT_EQ(kioGuiMessageBoxOk(nullptr, "q"), KIO_GUI_NOT_SHOWN);
}

// Dialogs defined but no canvas to show them on: the box answers "not shown" at once, freezes
// nothing and leaves nothing open; a canvas that goes while a box waits ends that box the same way.
TEST_F(MessageBoxTest, ABoxThatCannotBeShownAnswersNotShown) {
    dialogs({"MessageBoxOKDlg", "MessageBoxYesNoDlg"});
    for (auto& [name, dialog] : gDialogs)
        dialog.onCanvas = false;
    EXPECT_EQ(kioGuiMessageBoxYesNo(nullptr, "q"), KIO_GUI_NOT_SHOWN);
    EXPECT_EQ(kioGuiMessageBoxOk(nullptr, "q"), KIO_GUI_NOT_SHOWN);
    // No frame was drawn, so the boxes returned without waiting at all.
    EXPECT_EQ(gFrame, 0);
    EXPECT_EQ(kioGuiOpenCount(), 0u);
    EXPECT_TRUE(gCursorLog.empty());

    gDialogs["MessageBoxOKDlg"].onCanvas = true;
    CanvasHooks canvas;
    canvas.exists = [] { return true; };
    canvas.renderFrame = [](bool, bool) {
        ++gFrame;
        // The box is already waiting when the dialog loses its canvas. No button is pressed in
        // this part, so only that loss can end the wait.
        if (gFrame == 3)
            gDialogs.at("MessageBoxOKDlg").onCanvas = false;
    };
    AppHooks::setCanvas(canvas);
    EXPECT_EQ(kioGuiMessageBoxOk(nullptr, "q"), KIO_GUI_NOT_SHOWN);
    EXPECT_EQ(gFrame, 3);
    EXPECT_EQ(kioGuiOpenCount(), 0u);
    // The cursor was changed when the box opened, so it is put back even though nobody answered.
    EXPECT_EQ(gCursorLog, (std::vector<std::string>{"set DefaultCursor", "restore 7"}));
}

TEST_F(MessageBoxTest, TheFlashStoreAsksThroughTheBoxesAndKeepsTheDataWhenTheyAreMissing) {
    // The process number keeps test programs that run at the same time out of each other's
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("brask-boxes-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    hostConfig().flashDir = dir.string();
    auto put = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    const std::vector<FlashStreamEntry> table{{"a.dat", 8}};
    struct Row {
        const char* what;
        std::map<int, std::pair<std::string, std::string>> presses;
        bool dialogs;
        // Expected both as the result of init() and in the file: true means that the old contents
        // gave way to zeros.
        bool recreated;
    };
    const Row rows[] = {
        {"no dialogs: the data stays", {}, false, false},
        {"OK, Yes to going on without saving",
         {{1, {"MessageBoxOKDlg", "callback"}}, {2, {"MessageBoxYesNoDlg", "yesCallback"}}},
         true,
         false},
        {"OK, No, then Yes to deleting the file",
         {{1, {"MessageBoxOKDlg", "callback"}},
          {2, {"MessageBoxYesNoDlg", "noCallback"}},
          {3, {"MessageBoxYesNoDlg", "yesCallback"}}},
         true,
         true},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh store, and the dialog function is set again after the
        // reset.
        FlashStream::reset();
        FlashStream::smDialog = kioFlashDialog;
        gDialogs.clear();
        if (row.dialogs)
            dialogs({"MessageBoxOKDlg", "MessageBoxYesNoDlg"});
        // The presses are keyed by frame and the count runs on over successive boxes. With each
        // answer taking one frame, frame 2 belongs to the second box and frame 3 to the third.
        gFrame = 0;
        gPresses = row.presses;
        // 7 bytes where the table asks for 8, so the file does not fit its entry and the store has
        // to ask.
        put("a.dat", "damaged");
        put("banner.bin", std::string(61600, '\0'));
        EXPECT_EQ(FlashStream::init(table), row.recreated) << row.what;
        std::ifstream in(dir / "a.dat", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A recreated file holds the 8 zero bytes of its table entry; in the other rows the 7 old
        // bytes must be untouched.
        EXPECT_EQ(bytes, row.recreated ? std::string(8, '\0') : "damaged") << row.what;
        if (row.dialogs) {
            EXPECT_NE(gDialogs["MessageBoxOKDlg"].text.find("(a.dat)"), std::string::npos) << "the box names the file";
        }
    }
    FlashStream::reset();
    // The directory is part of the global host settings, so it is emptied before the files are
    // removed.
    hostConfig().flashDir.clear();
    fs::remove_all(dir);
}

} // namespace

namespace {

// The remote error check: without a nunchuk, the request shows after more than 30 checks and
// stays until one is plugged in.
TEST_F(MessageBoxTest, TheRemoteErrorPopupWaitsOutShortConditionsAndClosesWhenMended) {
    dialogs({"MessagePopupDlg"});
    CanvasHooks canvas;
    canvas.exists = [] { return true; };
    canvas.renderFrame = [](bool, bool) {
        // Plugs the nunchuk in while the popup is up, as the test is held inside Input::process()
        // until the popup closes.
        if (++gFrame == 5)
            KPADHostSetExtension(0, WPAD_DEV_FREESTYLE);
    };
    AppHooks::setCanvas(canvas);
    KPADHostResetAll();
    KPADHostSetExtension(0, WPAD_DEV_CORE);
    // A global switch, on only for the checks of this test and off again before the results are
    // read.
    kioMoteErrorCheckEnabled = true;
    for (int pass = 0; pass < 30; ++pass)
        Input::process();
    EXPECT_EQ(gDialogs["MessagePopupDlg"].pushed, 0) << "30 checks are not enough";
    // The 31st check is the first past the limit. It opens the popup and returns only after frame
    // 5, when the nunchuk is there.
    Input::process();
    kioMoteErrorCheckEnabled = false;
    EXPECT_EQ(gDialogs["MessagePopupDlg"].pushed, 1);
    EXPECT_EQ(gDialogs["MessagePopupDlg"].text, "Connect a Nunchuk to the Kio Remote.");
    EXPECT_EQ(gFrame, 5) << "the popup closed once the nunchuk was in";
    EXPECT_EQ(kioGuiOpenCount(), 0u);
    KPADHostResetAll();
}

} // namespace
