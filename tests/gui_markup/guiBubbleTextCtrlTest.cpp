// The bubble text control: a press shows the text as markup in a fixed-size bubble at the pointer,
// the next press anywhere removes it, and deleting the control takes a shown bubble with it.
#include "guiTestSupport.h"

#include "gui/markup/guiBubbleTextCtrl.h"

namespace {

class BubbleClasses : public ::testing::Environment {
public:
    void SetUp() override { GuiBubbleTextCtrl::registerClass(); }
};
const ::testing::Environment* const gBubbleClasses = ::testing::AddGlobalTestEnvironment(new BubbleClasses);

} // namespace

class GuiBubbleTextCtrlTest : public GuiMediaTest {
protected:
    void SetUp() override {
        GuiMediaTest::SetUp();
        ASSERT_NE(makeCanvas(), nullptr);
        run(R"(
            new GuiControlProfile(GuiDefaultProfile) { modal = true; };
            new GuiControlProfile(GuiModelessDialogProfile);
            new GuiControlProfile(GuiBubblePopupProfile) { opaque = true; border = 1; };
            new GuiControlProfile(GuiBubbleTextProfile) { fontType = "DejaVu Sans"; fontSize = 14; };
            new GuiControlProfile(HintProfile) { fontType = "DejaVu Sans"; fontSize = 14; };
            Canvas.setContent(new GuiControl(Screen) {
                new GuiBubbleTextCtrl(Hint) { Profile = HintProfile; Position = "500 400"; Extent = "100 20";
                    text = "The <b>knight</b> moves in an L shape and jumps over pieces"; };
            });
        )");
    }
    static GuiBubbleTextCtrl* hint() { return find<GuiBubbleTextCtrl>("Hint"); }
};

TEST_F(GuiBubbleTextCtrlTest, APressShowsTheBubbleAtThePointerAndTheNextRemovesIt) {
    const U32 before = Canvas->size();
    click(550, 410);
    ASSERT_TRUE(hint()->isShowing());
    EXPECT_EQ(Canvas->size(), before + 1);
    GuiControl* frame = hint()->getBubbleFrame();
    GuiMLTextCtrl* text = hint()->getBubbleText();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(text, nullptr);
    // Near the screen's corner the frame still starts at the pointer, at its fixed size.
    EXPECT_EQ(frame->getBounds(), RectI(550, 410, 300, 55));
    EXPECT_EQ(text->getPosition(), Point2I(2, 2));
    EXPECT_EQ(text->getWidth(), 296);
    EXPECT_STREQ(text->getTextContent(), hint()->getText());
    const U32 ids[] = {frame->getGroup()->getId(), frame->getId(), text->getId()};

    click(20, 30); // anywhere: the pointer is locked to the control
    EXPECT_FALSE(hint()->isShowing());
    EXPECT_EQ(Canvas->size(), before);
    for (U32 id : ids)
        EXPECT_EQ(Sim::findObject(id), nullptr) << id;
}

TEST_F(GuiBubbleTextCtrlTest, DeletingTheControlTakesAShownBubbleWithIt) {
    const U32 before = Canvas->size();
    click(510, 405);
    ASSERT_TRUE(hint()->isShowing());
    const U32 frame = hint()->getBubbleFrame()->getId();
    run("Hint.delete();");
    EXPECT_EQ(Canvas->size(), before);
    EXPECT_EQ(Sim::findObject(frame), nullptr);
    click(20, 30);
}
