// Frames of the game's own kind of menu drawn with the sample disc's art (40 bitmap buttons, a tab
// book and a 500-row list in a scroll control) beside the 16.7 ms of a 60 Hz frame; the stack's
// layout of 100 and 1,000 children; and the text controls: typing into and drawing a long edit
// line, a message view over 1,000 lines, and 200 static texts bound to unchanged variables.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "core/memStream.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gui/guiCanvas.h"
#include "gui/guiStackCtrl.h"
#include "gui/guiTextEditCtrl.h"
#include "gui/lists/guiListClasses.h"
#include "gui/messageVector/guiMessageVectorCtrl.h"
#include "gui/messageVector/messageVector.h"
#include "platform/event.h"
#include "sim/sim.h"

#include "guiBenchSupport.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The art from disc/art/gui, registered under the names the profiles give.
void registerArtOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    static std::vector<TextureHandle> held;
    for (const auto& entry : std::filesystem::directory_iterator(BRASK_ART_DIR)) {
        if (entry.path().extension() != ".png")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<U8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        GBitmap* bitmap = new GBitmap;
        if (!bitmap->readPNG(stream)) {
            delete bitmap;
            continue;
        }
        const std::string name = "art/gui/" + entry.path().stem().string();
        held.emplace_back(TextureManager::registerTexture(name.c_str(), bitmap, KeepBitmapTexture, false));
    }
    Con::evaluate(R"(
        new GuiControlProfile(ArtScroll) { bitmap = "art/gui/scroll"; };
        new GuiControlProfile(ArtTabs) { bitmap = "art/gui/tabbook"; fontType = "DejaVu Sans"; fontSize = 14;
            fontColor = "40 24 10 255"; justify = center; };
        new GuiControlProfile(ArtButton) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "250 226 150 255";
            justify = center; };
        new GuiControlProfile(ArtList) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "40 24 10 255";
            opaque = true; fillColor = "242 228 196 255"; };
    )",
                  false, nullptr);
}

void startControls() {
    static bool once = false;
    guiBenchStart();
    if (!once) {
        once = true;
        GuiLists::registerClasses();
        MessageVector::registerClass();
        GuiMessageVectorCtrl::registerClass();
        Sim::initializeClassRegistry();
    }
    registerArtOnce();
}

// Frames of the canvas as it stands, after one that settles it.
void renderFrames(benchmark::State& state) {
    Canvas->renderFrame(false, false);
    for (auto _ : state) {
        Canvas->renderFrame(false, false);
        guiBenchFinish();
    }
    state.counters["budget_ms"] = 16.7;
}

// Frames of a screen the build script makes; the teardown script deletes it.
void screenFrames(benchmark::State& state, const char* build, const char* teardown) {
    startControls();
    Con::evaluate(build, false, nullptr);
    renderFrames(state);
    Con::evaluate(teardown, false, nullptr);
}

void BM_RenderFrameArtMenu(benchmark::State& state) {
    screenFrames(state, R"(
        createCanvas("bench");
        new GuiControl(ArtMenu) { Profile = Backdrop; Extent = "640 480";
            new GuiTabBookCtrl(ArtBook) { Profile = ArtTabs; Position = "10 350"; Extent = "490 120";
                new GuiTabPageCtrl() { Profile = ArtTabs; text = "Play"; };
                new GuiTabPageCtrl() { Profile = ArtTabs; text = "Learn"; };
                new GuiTabPageCtrl() { Profile = ArtTabs; text = "Setup"; }; };
            new GuiScrollCtrl() { Profile = ArtScroll; Position = "510 10"; Extent = "120 460"; hScrollBar = "alwaysOff";
                new GuiTextListCtrl(ArtRows) { Profile = ArtList; }; };
        };
        for ($bi = 0; $bi < 500; $bi++) ArtRows.addRow($bi, "Game " @ $bi);
        for ($bi = 0; $bi < 40; $bi++)
            ArtMenu.add(new GuiBitmapButtonTextCtrl() { Profile = ArtButton; bitmap = "art/gui/menubutton";
                Position = (10 + ($bi % 4) * 124) SPC (10 + mFloor($bi / 4) * 33); Extent = "120 30";
                text = "Option " @ $bi; });
        Canvas.setContent(ArtMenu);
        ArtRows.setSelectedRow(250);
    )",
                 "Canvas.delete(); ArtMenu.delete();");
}
BENCHMARK(BM_RenderFrameArtMenu)->Unit(benchmark::kMillisecond);

// A vertical stack re-laid out (every child placed and sized) after its width changes.
void BM_StackLayout(benchmark::State& state) {
    startControls();
    auto* stack = new GuiStackControl;
    stack->registerObject();
    for (S64 i = 0; i < state.range(0); i++) {
        auto* child = new GuiControl;
        child->registerObject();
        child->resize(Point2I(0, 0), Point2I(100, 20));
        stack->addObject(child);
    }
    S32 width = 200;
    for (auto _ : state) {
        width = width == 200 ? 201 : 200;
        stack->resize(Point2I(0, 0), Point2I(width, 20));
        stack->updatePanes();
        benchmark::DoNotOptimize(stack->getExtent());
    }
    stack->deleteObject();
}
BENCHMARK(BM_StackLayout)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

GuiTextEditCtrl* editScreen() {
    Con::evaluate(R"(
        createCanvas("bench");
        new GuiControlProfile(EditText) { fontType = "DejaVu Sans"; fontSize = 14; canKeyFocus = true;
            fontColor = "255 255 255 255"; cursorColor = "255 255 0 255"; };
        new GuiControl(EditMenu) { Profile = Backdrop; Extent = "640 480";
            new GuiTextEditCtrl(LongLine) { Profile = EditText; Position = "20 20"; Extent = "600 24"; maxLength = 255; };
        };
        Canvas.setContent(EditMenu);
        LongLine.makeFirstResponder(true);
    )",
                  false, nullptr);
    auto* edit = dynamic_cast<GuiTextEditCtrl*>(Sim::findObject("LongLine"));
    std::string line;
    for (int i = 0; line.size() < 250; i++)
        line += "e4 e5 Nf3 Nc6 Bb5 a6 ";
    line.resize(250);
    edit->setText(line.c_str());
    return edit;
}

void keyPress(U16 code, U16 ascii) {
    InputEvent event;
    event.deviceType = KeyboardDeviceType;
    event.objectType = SI_KEY;
    event.objectCode = code;
    event.action = SI_MAKE;
    event.ascii = ascii;
    Canvas->processInputEvent(&event);
}

// One character typed at the end of a 250-character line, and taken back with the backspace key.
void BM_TextEditTypeAtEndOfLongLine(benchmark::State& state) {
    startControls();
    GuiTextEditCtrl* edit = editScreen();
    keyPress(0, 'x');
    keyPress(GuiTextEditCtrl::KeyBackspace, 0);
    for (auto _ : state) {
        keyPress(0, 'x');
        keyPress(GuiTextEditCtrl::KeyBackspace, 0);
    }
    // One more character shows the keys reach the line: 251.
    keyPress(0, 'x');
    state.counters["length_after_one_more"] = double(std::string(edit->getEditText()).size());
    Con::evaluate("Canvas.delete(); EditMenu.delete();", false, nullptr);
}
BENCHMARK(BM_TextEditTypeAtEndOfLongLine)->Unit(benchmark::kMicrosecond);

void BM_RenderFrameLongEditLine(benchmark::State& state) {
    startControls();
    editScreen();
    renderFrames(state);
    Con::evaluate("Canvas.delete(); EditMenu.delete();", false, nullptr);
}
BENCHMARK(BM_RenderFrameLongEditLine)->Unit(benchmark::kMillisecond);

// A message view in a scroll control over a vector of 1,000 lines, following the bottom.
void BM_RenderFrameMessageView1000(benchmark::State& state) {
    screenFrames(state, R"(
        createCanvas("bench");
        new GuiControlProfile(ChatText) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 255 255 255";
            fontColorLink = "255 200 80 255"; };
        new MessageVector(ChatLog);
        for ($bi = 0; $bi < 1000; $bi++)
            ChatLog.pushBackLine("Move " @ $bi @ ": the knight jumps to f3 and the bishop answers, see http://x.example/" @ $bi, 0);
        new GuiControl(ChatMenu) { Profile = Backdrop; Extent = "640 480";
            new GuiScrollCtrl(ChatScroll) { Profile = ArtScroll; Position = "20 20"; Extent = "400 300"; hScrollBar = "alwaysOff";
                new GuiMessageVectorCtrl(ChatView) { Profile = ChatText; Extent = "380 300"; }; };
        };
        Canvas.setContent(ChatMenu);
        ChatView.attach(ChatLog);
        ChatScroll.scrollToBottom();
    )",
                 "Canvas.delete(); ChatMenu.delete(); ChatLog.delete();");
}
BENCHMARK(BM_RenderFrameMessageView1000)->Unit(benchmark::kMillisecond);

// 200 static texts bound to script variables that do not change: each frame compares each.
void BM_RenderFrameStaticText200Bound(benchmark::State& state) {
    screenFrames(state, R"(
        createCanvas("bench");
        new GuiControlProfile(Label) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 255 255 255"; };
        new GuiControl(LabelMenu) { Profile = Backdrop; Extent = "640 480"; };
        for ($bi = 0; $bi < 200; $bi++) {
            $label[$bi] = "Rating " @ (1200 + $bi);
            LabelMenu.add(new GuiTextCtrl() { Profile = Label; variable = "$label" @ $bi;
                Position = (10 + ($bi % 5) * 125) SPC (10 + mFloor($bi / 5) * 11); Extent = "120 11"; });
        }
        Canvas.setContent(LabelMenu);
    )",
                 "Canvas.delete(); LabelMenu.delete();");
}
BENCHMARK(BM_RenderFrameStaticText200Bound)->Unit(benchmark::kMillisecond);

} // namespace
