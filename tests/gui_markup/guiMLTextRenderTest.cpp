// The markup text control drawn through the software graphics path: a selection splitting an
// atom, shadows, half alpha (text and shadows fade, the selection does not) and links with and
// without underline.
#include "guiTestSupport.h"

#include "gfx/dgl.h"
#include "gui/markup/guiBubbleTextCtrl.h"
#include "gui/markup/guiMLTextCtrl.h"

class GuiMLTextRenderTest : public GuiRenderTest {};

TEST_F(GuiMLTextRenderTest, SelectionShadowsAlphaAndLinksGolden) {
    GuiMLTextCtrl::registerClass(); // no-op once the registry has it
    makeCanvas();
    run("new GuiControlProfile(GuiDefaultProfile) { fontType = \"DejaVu Sans\"; fontSize = 14; "
        "fontColor = \"20 20 20 255\"; fontColorHL = \"255 255 255 255\"; fillColorHL = \"40 80 200 255\"; "
        "fontColorLink = \"0 0 230 255\"; fontColorLinkHL = \"230 0 0 255\"; };"
        "new GuiControl(Root) { extent = \"640 480\"; "
        "new GuiMLTextCtrl(Sel) { extent = \"200 20\"; text = \"selection split\"; };"
        "new GuiMLTextCtrl(Shadow) { extent = \"200 20\"; "
        "text = \"<shadowcolor:ff000080><shadow:2:2>shadowed\"; };"
        "new GuiMLTextCtrl(Faded) { extent = \"200 20\"; "
        "text = \"<shadowcolor:ff0000ff><shadow:2:2>half alpha\"; };"
        "new GuiMLTextCtrl(Links) { extent = \"200 20\"; "
        "text = \"<a:gamelink_1>game</a> <a:http>web</a>\"; }; };"
        "Canvas.setContent(Root);");
    dglDrawRectFill(RectI(0, 0, 220, 110), ColorI(230, 230, 220, 255));
    const char* names[] = {"Sel", "Shadow", "Faded", "Links"};
    for (U32 i = 0; i < 4; i++) {
        auto* ml = find<GuiMLTextCtrl>(names[i]);
        ASSERT_NE(ml, nullptr);
        if (i == 0)
            ml->setSelection(3, 10);
        if (i == 2) {
            ml->setAlpha(0.5f);
            ml->setSelection(34 + 5, 34 + 8); // after the two tags
        }
        ml->onPreRender();
        const Point2I at(4, 4 + S32(i) * 26);
        ml->onRender(at, RectI(0, 0, 220, 110));
    }
    EXPECT_TRUE(looksLike("markup_text", 220, 110));
}

// A press on the bubble text control shows its text as markup in a framed bubble at the pointer.
TEST_F(GuiMLTextRenderTest, BubbleShownAtThePointerGolden) {
    GuiBubbleTextCtrl::registerClass(); // no-op once the registry has it
    makeCanvas();
    run(R"(
        new GuiControlProfile(GuiDefaultProfile) { modal = true; opaque = true; fillColor = "230 230 220 255"; };
        new GuiControlProfile(GuiModelessDialogProfile);
        new GuiControlProfile(GuiBubblePopupProfile) { opaque = true; border = 1; fillColor = "255 250 200 255";
            borderColor = "60 60 60 255"; };
        new GuiControlProfile(GuiBubbleTextProfile) { fontType = "DejaVu Sans"; fontSize = 14;
            fontColor = "20 20 20 255"; };
        new GuiControlProfile(HintProfile) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "0 0 160 255"; };
        Canvas.setContent(new GuiControl(Screen) { extent = "640 480";
            new GuiBubbleTextCtrl(Hint) { Profile = HintProfile; Position = "4 4"; Extent = "60 20";
                text = "The <spush><color:c02020>knight<spop> moves in an L shape<br><just:center>and jumps over pieces"; };
        });
    )");
    click(10, 10);
    ASSERT_TRUE(find<GuiBubbleTextCtrl>("Hint")->isShowing());
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("bubble_text", 320, 80));
    click(300, 300);
}
