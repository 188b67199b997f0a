// The message vector display: wrapping with the continuation indent, links in any letter case,
// clicks on links, sizing, rebuilding on a resize, attachment messages and drawing.
#include "guiTestSupport.h"

#include "gui/guiScrollCtrl.h"
#include "gui/messageVector/guiMessageVectorCtrl.h"

#include <string>
#include <vector>

namespace {

// The classes join the registry before the first test starts the script system.
class RegisterMessageVectorClasses : public ::testing::Environment {
public:
    // googletest runs environment set-up again for each pass of a repeated run, while class
    // registration is meant to happen once per process. The static flag outlives the passes and
    // keeps the second one from registering the classes again.
    void SetUp() override {
        static bool done = false;
        if (!done) {
            MessageVector::registerClass();
            GuiMessageVectorCtrl::registerClass();
            done = true;
        }
    }
};
// The initializer runs before main, which is early enough for googletest to pick the environment
// up. googletest takes ownership of the object, so it must not be deleted here; the constant
// exists only to make the call happen at namespace scope.
const ::testing::Environment* const kRegister = ::testing::AddGlobalTestEnvironment(new RegisterMessageVectorClasses);

using View = GuiMessageVectorCtrl::MessageView;

} // namespace

// Every test starts from the same small screen: View fills the width of Frame, which stands at 10,
// 10, so resizing Frame is how a test changes the wrapping width. Log starts empty and unattached;
// each test fills it and attaches it itself.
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
    // Breaks hold byte offsets with an inclusive end, hence the + 1. An empty line has its end one
    // below its start, such as 2 and 1, which gives a count of zero and an empty string.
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
        // The first line may use the whole 200 pixels; continuations lose the 10 pixel indent and
        // have 190.
        EXPECT_LE(width, i == 0 ? 200 : 190) << piece;
        // The last line ends with the message instead of at a blank, and no word follows it to
        // try, so both checks leave it out.
        if (i + 1 < v.lineBreaks.size()) {
            EXPECT_EQ(piece.back(), ' ') << piece;
            // The next word would not have fitted.
            const size_t next = text.find(' ', size_t(v.lineBreaks[i].end) + 1);
            // The break's end is the blank itself, so the search from end + 1 finds the blank
            // after the following word, and the piece stops just before it. After the last word
            // the search gives npos, and substr cuts the huge count down to the end of the text.
            const std::string longer = text.substr(size_t(v.lineBreaks[i].start), next - size_t(v.lineBreaks[i].start));
            EXPECT_GT(S32(font()->getStrNWidthPrecise(longer.c_str(), U32(longer.size()))), i == 0 ? 200 : 190);
        }
    }
    const S32 h = S32(font()->getHeight());
    EXPECT_EQ(view()->getHeight(), h * S32(v.lineBreaks.size()));
}

TEST_F(GuiMessageVectorCtrlTest, OverWideWordsAreCutAndNewlinesGiveEmptyLines) {
    // Sixty equal letters offer no blank to break at, so the line has to be cut inside the word.
    // Because they are equal, adding one more "w" below is the same as adding the next character,
    // which proves that the cut comes as late as it can.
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
    // A message without text still takes one line. Its first line number counts the lines of all
    // messages before it: those of the cut word plus the three of the second message.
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
    // "see " takes offsets 0 to 3 and the first link is 20 characters long, so it covers 4 to 23,
    // both ends included. At 400 pixels wide the message stays on one line, which the element
    // checks and click positions below rely on.
    ASSERT_EQ(v.specials.size(), 2u);
    EXPECT_EQ(v.specials[0].start, 4);
    EXPECT_EQ(v.specials[0].end, 23);
    EXPECT_TRUE(view()->getViews().at(1).specials.empty()) << "a word given in capitals matches nothing";
    // The line is split into "see ", the first link, " or " and the second link. The elements at 1
    // and 3 are the links, and their specialReference is the index into specials.
    ASSERT_EQ(v.physicalLines.at(0).size(), 4u);
    EXPECT_EQ(v.physicalLines[0][1].specialReference, 0);
    EXPECT_EQ(v.physicalLines[0][3].specialReference, 1);

    const S32 see = S32(font()->getStrNWidth("see ", 4));
    const S32 firstLink = S32(font()->getStrNWidth("HTTP://Example.com/A", 20));
    // Measured from the left edge of View, 5 pixels into the second link. The 10 added at the
    // clicks is the position of Frame, since mouse positions are those of the canvas.
    const S32 secondX = see + firstLink + S32(font()->getStrNWidth(" or ", 4)) + 5;
    const S32 y = 10 + 5;
    click(10 + see + 5, y);
    // Reading the log also empties it, so each later check sees only what its own click has
    // written.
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
    // The horizontal sizing "width" passes the parent's growth on: Frame goes from 200 to 600, and
    // View gains the same 400 pixels. The vector stays attached, and its message is wrapped again
    // without a new attach.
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
    // Attaching over another vector succeeds but says so. The two views of Log must go, and as
    // Other is still empty, none take their place.
    EXPECT_EQ(run("new MessageVector(Other); View.attach(Other);"),
              "GuiMessageVectorCtrl::attach: overriding attachment\n");
    EXPECT_TRUE(view()->getViews().empty());
    // Deleting the vector has to detach the control, which would otherwise keep pointing at a dead
    // object. With nothing attached the height falls back to a single font line.
    run("Other.pushBackLine(\"c\", 0); Other.delete();");
    EXPECT_FALSE(view()->isAttached());
    EXPECT_EQ(view()->getHeight(), S32(font()->getHeight()));
    // Asleep, a control cannot attach; deleting an attached control lets go of the vector.
    run("new GuiMessageVectorCtrl(Asleep) { Profile = Chat; };");
    EXPECT_EQ(run("echo(Asleep.attach(Log));"), "0\n");
    // The push after the deletion is the real check: a control still listed with Log would be
    // called after its death. The three lines counted next are "a", "b" and "after".
    run("View.attach(Log); View.delete(); Log.pushBackLine(\"after\", 0);");
    EXPECT_EQ(run("echo(Log.getNumLines());"), "3\n");
}

TEST_F(GuiMessageVectorCtrlTest, LinksAndColourCodesGolden) {
    // The raw string leaves the colour codes for the script to read. Code 1 picks the profile's
    // fontColors[1] and code 0 goes back to the first colour, so one picture covers a colour
    // change, a link and an indented continuation.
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
    // Without more lines than fit, the position checks below would say nothing about scrolling.
    EXPECT_GT(chat->getHeight(), scroll->contentSize().y);
    // The scroll offset plus the visible height equals the height of the content exactly when the
    // last line touches the bottom. Content 320 high in a visible 100 would need an offset of 220.
    EXPECT_EQ(chat->getHeight() - scroll->getChildRelPos().y, scroll->contentSize().y) << "at the bottom";
    scroll->scrollTo(0, 0);
    run("Log.pushBackLine(\"while scrolled up\", 0);");
    EXPECT_EQ(scroll->getChildRelPos().y, 0) << "the view stays";
}

namespace {

// Wrapping as it reads in words: the pair's width measured whole, then growing prefixes measured
// one by one, the last blank at or before the last fitting character. Byte offsets, for texts of
// one-byte characters.
std::vector<GuiMessageVectorCtrl::LineBreak> referenceWrap(GFont* font, const std::string& text, S32 width,
                                                           S32 indent) {
    std::vector<GuiMessageVectorCtrl::LineBreak> out;
    const S32 length = S32(text.size());
    if (length == 0)
        return {{0, -1}};
    S32 start = 0;
    for (S32 i = 0; i < length; i++)
        if (text[size_t(i)] == '\n') {
            out.push_back({start, i - 1});
            start = i + 1;
        }
    if (start < length)
        out.push_back({start, length - 1});
    const auto measure = [&](S32 from, S32 count) {
        const std::string piece = text.substr(size_t(from), size_t(count));
        return S32(font->getStrNWidthPrecise(piece.c_str(), U32(count)));
    };
    S32 wrap = width;
    for (size_t i = 0; i < out.size(); i++) {
        // A copy, because the insert below may move the vector's storage while the pair's end is
        // still needed.
        const auto pair = out[i];
        // A single character stays as it is however wide it is; splitting it would only add an
        // empty line after it.
        if (pair.start < pair.end && measure(pair.start, pair.end - pair.start + 1) > wrap) {
            S32 fit = 0;
            // fit is the offset of the last character that fits, and stays 0 if not even the first
            // does, so each line takes at least one character. The whole pair is known to be too
            // wide, so the loop stops before its end and the rest is never empty.
            for (S32 k = 1; k <= pair.end - pair.start + 1 && measure(pair.start, k) <= wrap; k++)
                fit = k - 1;
            S32 end = pair.start + fit;
            // The blank stays on the line it ends. A blank just past the last fitting character
            // does not count: if "ab cd" fits but "ab cd " does not, fit is 4 and the search goes
            // back to offset 2, leaving "cd" for the next line.
            for (S32 j = pair.start + fit; j >= pair.start; j--)
                if (text[size_t(j)] == ' ' || text[size_t(j)] == '\t') {
                    end = j;
                    break;
                }
            out[i].end = end;
            // The rest goes in right behind its line, so the next turn of the loop measures it and
            // splits it further.
            out.insert(out.begin() + S32(i) + 1, {end + 1, pair.end});
        }
        // Every line after the first of the message is narrower, those after a newline as well as
        // those made by wrapping.
        if (i == 0)
            wrap = width - indent;
    }
    return out;
}

} // namespace

// The wrapping takes each character once; it breaks the lines where measuring every prefix
// anew does, at widths from narrower than the indent to wider than the text.
TEST_F(GuiMessageVectorCtrlTest, WrappingBreaksWhereMeasuringEachPrefixDoes) {
    const std::string texts[] = {
        "The white queen travels across the whole board to capture the rook on a8 at last",
        "a\n\nb\n",
        "tabs\tbetween\twords and  two  blanks, and a wordwiderthanthewholecontrolitself.",
        "x",
        "ab",
        "\n",
        "  leading and trailing blanks  ",
    };
    for (const S32 width : {5, 12, 20, 47, 120, 200, 640}) {
        // The log is cleared so that view m belongs to texts[m] at each width.
        run("Frame.resize(10, 10, " + std::to_string(width) + ", 300); Log.clear();");
        std::string script;
        for (const std::string& text : texts) {
            std::string escaped;
            // Newlines and tabs must reach the script as escapes inside its string literal. Quotes
            // and backslashes are not escaped, so a text added above must not contain them.
            for (char c : text)
                escaped += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
            script += "Log.pushBackLine(\"" + escaped + "\", 0);";
        }
        run(script + "View.attach(Log);");
        ASSERT_EQ(view()->getViews().size(), std::size(texts));
        for (size_t m = 0; m < std::size(texts); m++) {
            SCOPED_TRACE(std::to_string(width) + ": " + texts[m]);
            // The control keeps to its least width.
            const auto want = referenceWrap(font(), texts[m], view()->getWidth(), 10);
            const auto& got = view()->getViews()[m].lineBreaks;
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); i++) {
                EXPECT_EQ(got[i].start, want[i].start) << i;
                EXPECT_EQ(got[i].end, want[i].end) << i;
            }
        }
        run("View.detach();");
    }
}

// A line ends after a whole character: a control too narrow for one takes one a line.
TEST_F(GuiMessageVectorCtrlTest, LinesEndAfterWholeCharacters) {
    // Characters of one, two and three bytes, 16 bytes in all, in a control far too narrow for the
    // text.
    run("Frame.resize(10, 10, 12, 300); Log.pushBackLine(\"\xC3\xA9t\xC3\xA9 "
        "\xE4\xB8\xAD\xE4\xB8\xAD\xC3\xA9\xC3\xA9\", 0);"
        "View.attach(Log);");
    const View& v = view()->getViews().at(0);
    const std::string text = "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\xE4\xB8\xAD\xC3\xA9\xC3\xA9";
    ASSERT_GE(v.lineBreaks.size(), 4u);
    S32 next = 0;
    for (const auto& b : v.lineBreaks) {
        EXPECT_EQ(b.start, next);
        EXPECT_GE(b.end, b.start);
        // The byte after the line starts a character.
        if (size_t(b.end) + 1 < text.size()) {
            // In UTF-8 every byte of the form 10xxxxxx continues a character. A cut after the C3
            // of an accented letter would leave A9 next, and A9 & C0 is 80.
            EXPECT_NE(U8(text[size_t(b.end) + 1]) & 0xC0, 0x80) << b.start << " " << b.end;
        }
        next = b.end + 1;
    }
    EXPECT_EQ(next, S32(text.size()));
}

// 1,000 messages of 200 words in a control 20 pixels wide wrapped into about a million lines, each
// found by measuring the rest of its message again for every character, and attaching did not
// end for minutes. The messages wrap into at most MaxPhysicalLines lines together; the message that
// reaches the bound keeps its rest on one line, and later ones one line each, said once.
TEST_F(GuiMessageVectorCtrlTest, LongMessagesInANarrowControlWrapWithinTheLineBudget) {
    // The words and blanks make 1,489 bytes. A line takes at least one, so the 60 messages could
    // never give more than 89,340 lines.
    std::string words;
    for (int w = 0; w < 200; w++)
        words += "word" + std::to_string(w) + (w + 1 < 200 ? " " : "");
    run("Frame.resize(10, 10, 20, 300);");
    const U32 messages = 60;
    for (U32 m = 0; m < messages; m++)
        run("Log.pushBackLine(\"" + words + "\", 0);");
    const std::string said = run("View.attach(Log);");
    EXPECT_NE(said.find("lines; the rest of message"), std::string::npos) << said;
    EXPECT_EQ(said.find("lines; the rest of message"), said.rfind("lines; the rest of message")) << "said once";
    const auto& views = view()->getViews();
    ASSERT_EQ(views.size(), messages);
    size_t total = 0;
    bool cut = false;
    for (const View& v : views) {
        total += v.lineBreaks.size();
        // Every message is shown to its end.
        EXPECT_EQ(v.lineBreaks.back().end, S32(words.size()) - 1);
        // Hardly more than a few characters fit into 20 pixels, so a last line spanning over 40
        // bytes can only be a rest left unwrapped.
        cut |= S32(v.lineBreaks.back().end - v.lineBreaks.back().start) > 40;
    }
    // The first message the budget cuts takes the lines left; each after it takes one.
    size_t first = 0;
    // Skips the messages that were wrapped to their end: more than one line, the last of them
    // short. It stops at the one that reached the bound.
    while (first < views.size() && views[first].lineBreaks.size() > 1 &&
           views[first].lineBreaks.back().end - views[first].lineBreaks.back().start < 40)
        first++;
    ASSERT_LT(first, views.size());
    EXPECT_GT(first, 0u);
    EXPECT_TRUE(cut);
    // The messages up to and including the cut one use up the bound exactly, and each later one
    // adds a line beyond it. If the message at index 20 of 60 were cut, 39 would follow, giving
    // the bound plus 39.
    EXPECT_EQ(total, size_t(GuiMessageVectorCtrl::MaxPhysicalLines) + views.size() - 1 - first);
    for (size_t m = first + 1; m < views.size(); m++)
        EXPECT_EQ(views[m].lineBreaks.size(), 1u) << m;
    EXPECT_EQ(view()->getHeight(), S32(total) * S32(font()->getHeight()));
    // The view draws, and a message deleted at the front counts the lines again.
    Canvas->renderFrame(false, false);
    run("Log.popFrontLine();");
    S32 start = 0;
    for (const View& v : view()->getViews()) {
        // Each view must start where the one before it ends, so removing the front message has to
        // shift all the others.
        EXPECT_EQ(v.physicalLineStart, start);
        start += S32(v.lineBreaks.size());
    }
    EXPECT_EQ(view()->getHeight(), start * S32(font()->getHeight()));
}
