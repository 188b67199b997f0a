/*
 * Builds and tears down the world a GUI test runs in, in three layers: scripts and simulation,
 * then textures and fonts on a temporary disc, then GL drawing. Each layer's SetUp runs the one
 * below it, and TearDown undoes the work in an order that lets objects go before what they use.
 * Tests drive the controls by running script or by sending input events straight to the global
 * Canvas, and observe them through a captured log. Platform calls end in one shared fake, which
 * records them and supplies the clock and window size.
 */
#include "guiTestSupport.h"

#include "imageTestSupport.h"

#include "GoldenImage.h"
#include "console/console.h"
#include "core/stringTable.h"
#include "glTestSupport.h"

#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/gTexManagerGL.h"
#include "gui/guiClasses.h"
#include "platform/frameAllocator.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simObjectModel.h"

#include <filesystem>
#include <fstream>

namespace guitest {

// The one instance lives for the whole process, so the platform hooks can reach it at any time
// without holding a pointer.
FakePlatform& fake() {
    static FakePlatform platform;
    return platform;
}

namespace {

// The script system can be started once per process, so later tests skip that part. Log capture is
// started before the check and thus for every test.
void startScriptSystem() {
    static bool started = false;
    imagetest::startLogCapture();
    if (started)
        return;
    started = true;
    MathTypes::registerTypes();
    Sim::installObjectModel();
    Gui::registerClasses();
    Con::init();
    Sim::initializeClassRegistry();
}

void installFakePlatform() {
    // Assigning a fresh object drops the calls, times and swap count of the previous test.
    fake() = FakePlatform();
    GuiPlatform p;
    p.initWindow = [](const Point2I& size, const char* title) {
        fake().calls.push_back("initWindow " + std::to_string(size.x) + "x" + std::to_string(size.y) + " " + title);
    };
    p.setWindowTitle = [](const char* title) { fake().calls.push_back(std::string("title ") + title); };
    p.excludeOtherInstances = [](const char* name) {
        fake().calls.push_back(std::string("exclude ") + name);
        return fake().excludeOthers;
    };
    // The hooks read the fake at the moment of the call, so a test may change the window size or
    // advance the clock halfway through.
    p.hasResolutions = [] { return fake().resolutions; };
    p.windowSize = [] { return fake().window; };
    p.swapBuffers = [] { fake().swaps++; };
    p.realMilliseconds = [] { return fake().realMs; };
    p.virtualMilliseconds = [] { return fake().virtualMs; };
    Gui::setPlatform(p);
}

} // namespace

} // namespace guitest

using namespace guitest;

void GuiTest::SetUp() {
    startScriptSystem();
    installFakePlatform();
    // Clears hooks an earlier test may have left behind, such as a scene set to report that
    // lighting is in progress.
    Gui::setLanguage({});
    Gui::setSound({});
    Gui::setScene({});
    Sim::init();
    // Start-up messages are thrown away, so the first log a test reads holds its own output.
    imagetest::takeLog();
}

void GuiTest::TearDown() {
    // The simulation goes down while the fake platform is still installed, and must take the
    // canvas with it. After a media test this is the second shutdown in a row.
    Sim::shutdown();
    EXPECT_EQ(Canvas, nullptr);
    Gui::setPlatform({});
}

// Script functions are overridden for the lifetime of this object. Both ends go through run, which
// discards pending log text, so read the log before creating or destroying one.
GuiTest::ScriptPackage::ScriptPackage(const std::string& name, const std::string& functions) : mName(name) {
    run("package " + name + " { " + functions + " }; activatePackage(" + name + ");");
}

GuiTest::ScriptPackage::~ScriptPackage() {
    run("deactivatePackage(" + mName + ");");
}

std::string GuiTest::run(const std::string& script) {
    // Pending text is dropped first, so the result is this script's output alone. Call log before
    // run to keep what earlier events wrote.
    imagetest::takeLog();
    Con::evaluate(script.c_str(), false, nullptr);
    return imagetest::takeLog();
}

std::string GuiTest::log() {
    return imagetest::takeLog();
}

// Returns null if the script could not create the canvas, so callers should check it. Messages
// from the creation are discarded.
GuiCanvas* GuiTest::makeCanvas() {
    Con::evaluate("createCanvas(\"Test\");", false, nullptr);
    imagetest::takeLog();
    return Canvas;
}

// Modifiers are not remembered between calls: a test holding shift passes the bit again with each
// key. The canvas must exist, as for the pointer helpers below.
bool GuiTest::key(U16 code, U8 action, U8 modifiers, U16 ascii) {
    InputEvent event;
    event.deviceType = KeyboardDeviceType;
    event.objectType = SI_KEY;
    event.objectCode = code;
    event.action = action;
    event.modifiers = modifiers;
    event.ascii = ascii;
    return Canvas->processInputEvent(&event);
}

bool GuiTest::button(U16 code, U8 action) {
    InputEvent event;
    event.deviceType = MouseDeviceType;
    event.objectType = SI_BUTTON;
    event.objectCode = code;
    event.action = action;
    // The event carries no position; the press happens where the last moveTo left the pointer.
    event.value = action == SI_MAKE ? 1.0f : 0.0f;
    return Canvas->processInputEvent(&event);
}

void GuiTest::moveTo(S32 x, S32 y) {
    MouseMoveEvent event;
    event.x = x;
    event.y = y;
    Canvas->processMouseMoveEvent(&event);
}

void GuiTest::click(S32 x, S32 y) {
    moveTo(x, y);
    button(GuiInput::MouseLeftButton, SI_MAKE);
    button(GuiInput::MouseLeftButton, SI_BREAK);
}

void GuiMediaTest::SetUp() {
    GuiTest::SetUp();
    mDisc.SetUp();
    GFont::registerResourceTypes();
    // The buffer outlives the test, so it is allocated once, 3 MiB, and reused afterwards.
    if (!FrameAllocator::smBuffer)
        FrameAllocator::init(3u << 20);
    TextureManager::create();
    mDisc.writeFile("fonts/DejaVu Sans 14 (ansi).uft", imagetest::readFixture("fonts/DejaVu Sans 14 (ansi).uft"));
    // The font is written before the remount, so that it is there when the disc is mounted again.
    mDisc.remount();
    run("$GUI::fontCacheDirectory = \"fonts\";");
}

void GuiMediaTest::TearDown() {
    // Controls and profiles go before the textures and fonts they hold.
    Sim::shutdown();
    TextureManager::destroy();
    mDisc.TearDown();
    GuiTest::TearDown();
}

// Script profiles find the picture by this name. Nearest filtering keeps texels unblended, which
// exact picture comparison relies on.
TextureHandle GuiMediaTest::texture(const char* name, GBitmap* bitmap, TextureHandleType type, bool clamp) {
    TextureHandle handle(TextureManager::registerTexture(name, bitmap, type, clamp));
    handle.setFilterNearest();
    return handle;
}

void GuiRenderTest::SetUp() {
    // GL emulation has to run before textures are made, and the GL hooks are installed once the
    // base SetUp has created the texture manager.
    gltest::start();
    GuiMediaTest::SetUp();
    TextureManagerGL::install();
    dglClearBitmapModulation();
    dglSetClipRect(RectI(0, 0, 640, 480));
}

void GuiRenderTest::TearDown() {
    // Textures are destroyed with their GL hooks still in place; then the hooks are removed and
    // the emulation stops.
    GuiMediaTest::TearDown();
    TextureManager::setGLHooks({});
    gltest::stop();
}

::testing::AssertionResult GuiRenderTest::looksLike(const char* golden, U32 w, U32 h) {
    return matchesGolden(std::string("gui/") + golden, gltest::shown(w, h), w, h);
}

std::filesystem::path guitest::artDir() {
    return std::filesystem::path(BRASK_TEST_DATA).parent_path().parent_path() / "disc" / "art" / "gui";
}

std::vector<U8> guitest::readArt(const std::string& file) {
    std::ifstream in(artDir() / file, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return std::vector<U8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void GuiRenderTest::copyArt() {
    for (const auto& entry : std::filesystem::directory_iterator(guitest::artDir()))
        if (entry.path().extension() == ".png") {
            const std::string name = entry.path().filename().string();
            mDisc.writeFile("art/gui/" + name, guitest::readArt(name));
        }
    mDisc.remount();
}

GBitmap* charPicture(const std::vector<std::string>& rows) {
    // The first row sets the width, so there must be at least one row and none may be longer than
    // the first.
    GBitmap* b = new GBitmap(U32(rows[0].size()), U32(rows.size()), false, GBitmap::RGBA);
    b->fullColour = true;
    for (U32 y = 0; y < rows.size(); y++)
        for (U32 x = 0; x < rows[y].size(); x++) {
            U8* p = b->getAddress(S32(x), S32(y));
            const U8 c = U8(rows[y][x]);
            if (c == '.') {
                p[0] = 255, p[1] = 0, p[2] = 255;
            } else {
                // The products wrap to a byte: 'a' is 97, giving 5, 123 and 21. The factors are
                // odd, so different characters always get different colours.
                p[0] = U8(c * 37), p[1] = U8(c * 91), p[2] = U8(c * 53);
            }
            p[3] = 255;
        }
    return b;
}
