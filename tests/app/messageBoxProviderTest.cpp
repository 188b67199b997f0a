// The message boxes' reach into the scripts' GUI: dialogs and text controls found by name, text,
// fields, the canvas's layer 0, the cursor set and put back, and objects deleted under a box.
#include "app/kioGuiProvider.h"
#include "appTestSupport.h"

#include "gui/guiCanvas.h"
#include "gui/guiTextCtrl.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>

// Each test runs on a canvas: the program's one when there is one, else one of its own that it
// deletes afterwards. The canvas's content and cursor are put back.
class MessageBoxProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Canvas) {
            auto* canvas = new GuiCanvas;
            ASSERT_TRUE(canvas->registerObject("Canvas"));
            Canvas = canvas;
            ownCanvas = canvas;
        }
        previousContent = Canvas->getContentControl();
        previousCursor = Canvas->getDefaultCursor();
        AppTest::eval(R"(
            if (!isObject(GuiDefaultProfile)) new GuiControlProfile(GuiDefaultProfile);
            new GuiCursor(BoxCursor);
            new GuiCursor(GameCursor);
            new GuiControl(AskDlg) { new GuiTextCtrl(AskDlg_Text); };
            new GuiControl(PlainDlg) { new GuiControl(PlainDlg_Text); };
            Canvas.setContent(new GuiControl(BoxScreen));
        )");
        provider = kioGuiCanvasProvider();
    }
    void TearDown() override {
        AppTest::eval("BoxCursor.delete(); GameCursor.delete(); AskDlg.delete(); PlainDlg.delete();"
                      "BoxScreen.delete();");
        if (GuiCanvas* made = ownCanvas.get()) {
            made->deleteObject();
            return;
        }
        if (!Canvas)
            return;
        if (GuiControl* content = previousContent.get())
            Canvas->setContentControl(content);
        Canvas->setCursor(previousCursor.get());
    }
    static std::string eval(const std::string& script) { return AppTest::eval(script); }
    KioGuiProvider provider;
    SimObjectPtr<GuiCanvas> ownCanvas;
    SimObjectPtr<GuiControl> previousContent;
    SimObjectPtr<GuiCursor> previousCursor;
};

TEST_F(MessageBoxProviderTest, FindsADialogWithItsTextControlOnly) {
    EXPECT_NE(provider.find("AskDlg", "AskDlg_Text"), nullptr);
    EXPECT_EQ(provider.find("AskDlg", "Missing_Text"), nullptr);
    EXPECT_EQ(provider.find("MissingDlg", "AskDlg_Text"), nullptr);
    EXPECT_EQ(provider.find("PlainDlg", "PlainDlg_Text"), nullptr) << "the text must be a text control";
    EXPECT_EQ(provider.find("BoxCursor", "AskDlg_Text"), nullptr) << "the dialog must be a control";
}

TEST_F(MessageBoxProviderTest, SetsTextAndFieldsAndShowsOnLayerZero) {
    KioGuiDialog* dialog = provider.find("AskDlg", "AskDlg_Text");
    ASSERT_NE(dialog, nullptr);
    const std::string before = eval("return Canvas.getCount();");
    // Pushed first, as the boxes do: a text control takes text once it is awake with a profile.
    dialog->push();
    EXPECT_EQ(eval("return AskDlg.getParent() == Canvas.getId() && AskDlg.isAwake();"), "1");
    dialog->setText("Delete file?");
    dialog->setField("yesCallback", "kioGuiCallback(OK);");
    EXPECT_EQ(eval("return AskDlg_Text.getValue() @ \"|\" @ AskDlg.yesCallback;"), "Delete file?|kioGuiCallback(OK);");
    dialog->pop();
    EXPECT_EQ(eval("return Canvas.getCount();"), before);
    // Deleted under the box: nothing happens.
    eval("AskDlg.delete();");
    dialog->setText("x");
    dialog->setField("callback", "x");
    dialog->push();
    EXPECT_EQ(eval("return Canvas.getCount();"), before);
    eval("new GuiControl(AskDlg);");
}

// The boxes' texts come one byte a character; a plain text control reads UTF-8, so it is given
// the text in UTF-8 (the bitmap text is told the encoding instead: messageBoxTextTest).
TEST_F(MessageBoxProviderTest, BoxTextReachesEachControlInTheEncodingItReads) {
    KioGuiDialog* plain = provider.find("AskDlg", "AskDlg_Text");
    ASSERT_NE(plain, nullptr);
    plain->push();
    plain->setText("Datei l\xF6schen, \xBFs\xED?");
    EXPECT_EQ(std::string(eval("return AskDlg_Text.getValue();")), "Datei l\xC3\xB6schen, \xC2\xBFs\xC3\xAD?");
    plain->pop();
}

// A dialog the scripts defined while no canvas exists is found but cannot be shown.
TEST_F(MessageBoxProviderTest, WithoutACanvasADialogCannotBeShown) {
    KioGuiDialog* dialog = provider.find("AskDlg", "AskDlg_Text");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->canShow());
    GuiCanvas* canvas = Canvas;
    Canvas = nullptr;
    EXPECT_FALSE(dialog->canShow());
    EXPECT_FALSE(dialog->push());
    Canvas = canvas;
    EXPECT_EQ(eval("return AskDlg.isAwake();"), "0");
    EXPECT_TRUE(dialog->push());
    dialog->pop();
}

TEST_F(MessageBoxProviderTest, CursorIsSetAndPutBack) {
    GuiCursor* game = nullptr;
    GuiCursor* box = nullptr;
    ASSERT_TRUE(Sim::findObject("GameCursor", game) && Sim::findObject("BoxCursor", box));
    Canvas->setCursor(game);
    void* saved = provider.setCursor("BoxCursor");
    EXPECT_EQ(Canvas->getDefaultCursor(), box);
    provider.restoreCursor(saved);
    EXPECT_EQ(Canvas->getDefaultCursor(), game);
    // No such cursor: nothing changes, and putting back changes nothing either.
    saved = provider.setCursor("NoSuchCursor");
    EXPECT_EQ(saved, nullptr);
    provider.restoreCursor(saved);
    EXPECT_EQ(Canvas->getDefaultCursor(), game);
    // A canvas without a cursor gets none back.
    Canvas->setCursor(nullptr);
    provider.restoreCursor(provider.setCursor("BoxCursor"));
    EXPECT_EQ(Canvas->getDefaultCursor(), nullptr);
    // A previous cursor deleted meanwhile is not brought back.
    Canvas->setCursor(game);
    saved = provider.setCursor("BoxCursor");
    eval("GameCursor.delete(); new GuiCursor(GameCursor);");
    provider.restoreCursor(saved);
    EXPECT_EQ(Canvas->getDefaultCursor(), nullptr);
}
