// The message vector display: wrapping with the continuation indent, links in any letter case,
// clicks on links, sizing, rebuilding on a resize, attachment messages and drawing.
#include "guiTestSupport.h"

#include "gui/guiScrollCtrl.h"
#include "gui/messageVector/guiMessageVectorCtrl.h"

#include <string>

namespace {

// The classes join the registry before the first test starts the script system.
class RegisterMessageVectorClasses : public ::testing::Environment {
public:
    void SetUp() override {
        static bool done = false;
        if (!done) {
            MessageVector::registerClass();
            GuiMessageVectorCtrl::registerClass();
            done = true;
        }
    }
};
const ::testing::Environment* const kRegister = ::testing::AddGlobalTestEnvironment(new RegisterMessageVectorClasses);

using View = GuiMessageVectorCtrl::MessageView;

} // namespace

class GuiMessageVectorCtrlTest : public GuiRenderTest {
protected:
    void SetUp() override {
        GuiRenderTest::SetUp();
        ASSERT_NE(makeCanvas(), nullptr);
        run(R"(
            new GuiControlProfile(GuiDefaultProfile) { modal = true; opaque = true; fillColor = "30 40 70 255"; };
            new GuiControlProfile(Chat) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 255 255 255";
                fontColors[1] = "255 120 120 255"; };
            new MessageVector(Log);
            Canvas.setContent(new GuiControl(Screen) { Extent = "640 480";
                new GuiControl(Frame) { Position = "10 10"; Extent = "200 300"; HorizSizing = "width";
                    new GuiMessageVectorCtrl(View) { Profile = Chat; Extent = "200 20"; HorizSizing = "width";
                        allowedMatches[0] = "http"; allowedMatches[1] = "FTP"; matchColor = "80 200 255 255"; };
                };
            });
        )");
    }
    static GuiMessageVectorCtrl* view() { return find<GuiMessageVectorCtrl>("View"); }
    static GFont* font() { return view()->getControlProfile()->getFont(); }
    static std::string line(const View& v, const std::string& text, size_t i) {
        const auto& b = v.lineBreaks[i];
        return text.substr(size_t(b.start), size_t(b.end - b.start + 1));
    }
};

TEST_F(GuiMessageVectorCtrlTest, WrapsAtTheLastBlankWithIndentedNarrowerContinuations) {
    const std::string text = "The white queen travels across the whole board to capture the rook on a8 at last";
    run("Log.pushBackLine(\"" + text + "\", 0); View.attach(Log);");
    const View& v = view()->getViews().at(0);
    ASSERT_GE(v.lineBreaks.size(), 3u);
    for (size_t i = 0; i < v.lineBreaks.size(); i++) {
        const std::string piece = line(v, text, i);
        const S32 width = S32(font()->getStrNWidthPrecise(piece.c_str(), U32(piece.size())));
        EXPECT_LE(width, i == 0 ? 200 : 190) << piece;
        if (i + 1 < v.lineBreaks.size()) {
            EXPECT_EQ(piece.back(), ' ') << piece;
            // The next word would not have fitted.
            const size_t next = text.find(' ', size_t(v.lineBreaks[i].end) + 1);
            const std::string longer = text.substr(size_t(v.lineBreaks[i].start), next - size_t(v.lineBreaks[i].start));
            EXPECT_GT(S32(font()->getStrNWidthPrecise(longer.c_str(), U32(longer.size()))), i == 0 ? 200 : 190);
        }
    }
    const S32 h = S32(font()->getHeight());
    EXPECT_EQ(view()->getHeight(), h * S32(v.lineBreaks.size()));
}

TEST_F(GuiMessageVectorCtrlTest, OverWideWordsAreCutAndNewlinesGiveEmptyLines) {
    const std::string word(60, 'w');
    run("Log.pushBackLine(\"" + word +
        "\", 0); Log.pushBackLine(\"a\\n\\nb\\n\", 0); Log.pushBackLine(\"\", 0);"
        "View.attach(Log);");
    const View& cut = view()->getViews().at(0);
    const std::string first = line(cut, word, 0);
    EXPECT_LE(S32(font()->getStrNWidthPrecise(first.c_str(), U32(first.size()))), 200);
    const std::string plusOne = first + "w";
    EXPECT_GT(S32(font()->getStrNWidthPrecise(plusOne.c_str(), U32(plusOne.size()))), 200);
    const View& lines = view()->getViews().at(1);
    ASSERT_EQ(lines.lineBreaks.size(), 3u);
    EXPECT_EQ(lines.lineBreaks[1].start, 2);
    EXPECT_EQ(lines.lineBreaks[1].end, 1);
    const View& empty = view()->getViews().at(2);
    ASSERT_EQ(empty.lineBreaks.size(), 1u);
    EXPECT_EQ(empty.lineBreaks[0].end, -1);
    EXPECT_EQ(empty.physicalLineStart, S32(cut.lineBreaks.size()) + 3);
}

TEST_F(GuiMessageVectorCtrlTest, LinksMatchLowerCaseWordsInAnyCaseAndClicksReportThem) {
    run(R"(
        function View::urlClickCallback(%this, %url) { echo("url " @ %url); }
        Frame.resize(10, 10, 400, 300);
        Log.pushBackLine("see HTTP://Example.com/A or http://b.org", 0);
        Log.pushBackLine("FTP://nothing.here", 0);
        View.attach(Log);
    )");
    const View& v = view()->getViews().at(0);
    ASSERT_EQ(v.specials.size(), 2u);
    EXPECT_EQ(v.specials[0].start, 4);
    EXPECT_EQ(v.specials[0].end, 23);
    EXPECT_TRUE(view()->getViews().at(1).specials.empty()) << "a word given in capitals matches nothing";
    ASSERT_EQ(v.physicalLines.at(0).size(), 4u);
    EXPECT_EQ(v.physicalLines[0][1].specialReference, 0);
    EXPECT_EQ(v.physicalLines[0][3].specialReference, 1);

    const S32 see = S32(font()->getStrNWidth("see ", 4));
    const S32 firstLink = S32(font()->getStrNWidth("HTTP://Example.com/A", 20));
    const S32 secondX = see + firstLink + S32(font()->getStrNWidth(" or ", 4)) + 5;
    const S32 y = 10 + 5;
    click(10 + see + 5, y);
    EXPECT_EQ(log(), "url HTTP://Example.com/A\n");
    // Pressed on one link and released on the other: nothing.
    moveTo(10 + see + 5, y);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    moveTo(10 + secondX, y);
    button(GuiInput::MouseLeftButton, SI_BREAK);
    EXPECT_EQ(log(), "");
    click(10 + 2, y); // plain text
    EXPECT_EQ(log(), "");
}

TEST_F(GuiMessageVectorCtrlTest, AResizedParentRebuildsTheWrapping) {
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    run("Log.pushBackLine(\"" + text + "\", 0); View.attach(Log);");
    const size_t narrow = view()->getViews().at(0).lineBreaks.size();
    run("Frame.resize(10, 10, 600, 300);");
    EXPECT_TRUE(view()->isAttached());
    EXPECT_EQ(view()->getWidth(), 600);
    EXPECT_LT(view()->getViews().at(0).lineBreaks.size(), narrow);
    EXPECT_EQ(view()->getViews().at(0).lineBreaks.size(), 1u);
}

TEST_F(GuiMessageVectorCtrlTest, AttachmentMessagesAndTheVectorGoingAway) {
    EXPECT_EQ(run("echo(View.attach(NoSuchChatLog));"), "Could not find MessageVector: NoSuchChatLog\n0\n");
    EXPECT_EQ(run("View.detach();"), "GuiMessageVectorCtrl: double detach\n");
    run("Log.pushBackLine(\"a\", 0); Log.pushBackLine(\"b\", 0);");
    EXPECT_EQ(run("echo(View.attach(Log));"), "1\n");
    EXPECT_EQ(view()->getViews().size(), 2u);
    EXPECT_EQ(run("new MessageVector(Other); View.attach(Other);"),
              "GuiMessageVectorCtrl::attach: overriding attachment\n");
    EXPECT_TRUE(view()->getViews().empty());
    run("Other.pushBackLine(\"c\", 0); Other.delete();");
    EXPECT_FALSE(view()->isAttached());
    EXPECT_EQ(view()->getHeight(), S32(font()->getHeight()));
    // Asleep, a control cannot attach; deleting an attached control lets go of the vector.
    run("new GuiMessageVectorCtrl(Asleep) { Profile = Chat; };");
    EXPECT_EQ(run("echo(Asleep.attach(Log));"), "0\n");
    run("View.attach(Log); View.delete(); Log.pushBackLine(\"after\", 0);");
    EXPECT_EQ(run("echo(Log.getNumLines());"), "3\n");
}

TEST_F(GuiMessageVectorCtrlTest, LinksAndColourCodesGolden) {
    run(R"(
        Log.pushBackLine("\c1Black\c0 resigns. Replay at http://games.example/42 tonight", 0);
        Log.pushBackLine("A longer message that wraps onto an indented second line", 0);
        View.attach(Log);
    )");
    Canvas->renderFrame(false, false);
    EXPECT_TRUE(looksLike("message_vector", 220, 110));
}

TEST_F(GuiMessageVectorCtrlTest, NewLinesStayInViewOnlyWhileScrolledToTheBottom) {
    run(R"(
        new GuiControlProfile(ScrollProfile) { fontType = "DejaVu Sans"; fontSize = 14; };
        Screen.add(new GuiScrollCtrl(Scroller) { Profile = ScrollProfile; Position = "300 10"; Extent = "200 100";
            hScrollBar = "alwaysOff"; vScrollBar = "alwaysOn";
            new GuiMessageVectorCtrl(Chat) { Profile = Chat; Extent = "180 20"; };
        });
        Chat.attach(Log);
    )");
    auto* scroll = find<GuiScrollCtrl>("Scroller");
    auto* chat = find<GuiMessageVectorCtrl>("Chat");
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(chat, nullptr);
    for (int i = 0; i < 20; i++)
        run("Log.pushBackLine(\"line " + std::to_string(i) + "\", 0);");
    EXPECT_GT(chat->getHeight(), scroll->contentSize().y);
    EXPECT_EQ(chat->getHeight() - scroll->getChildRelPos().y, scroll->contentSize().y) << "at the bottom";
    scroll->scrollTo(0, 0);
    run("Log.pushBackLine(\"while scrolled up\", 0);");
    EXPECT_EQ(scroll->getChildRelPos().y, 0) << "the view stays";
}
