// The GUI under test: the script system with the GUI classes, a fresh simulation per test, the
// platform services played by the test (a 640 x 480 window, clocks the test moves), and helpers
// that run script text and hand back what it printed.
#pragma once

#include <gtest/gtest.h>

#include "gfx/gTexManager.h"
#include "gui/guiCanvas.h"
#include "gui/guiServices.h"
#include "platform/event.h"
#include "sim/sim.h"

#include "imageTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace guitest {

struct FakePlatform {
    U32 realMs = 100000;
    U32 virtualMs = 100000;
    Point2I window{640, 480};
    bool resolutions = true;
    bool excludeOthers = true;
    std::vector<std::string> calls;
    U32 swaps = 0;
};
FakePlatform& fake();

} // namespace guitest

class GuiTest : public ::testing::Test {
protected:
    // Script functions a test defines on its objects' names, in a package active for the scope.
    // The console outlives each test: a method left on a name the fixtures reuse would run in
    // whichever test comes next.
    class ScriptPackage {
    public:
        ScriptPackage(const std::string& name, const std::string& functions);
        ~ScriptPackage();
        ScriptPackage(const ScriptPackage&) = delete;
        ScriptPackage& operator=(const ScriptPackage&) = delete;

    private:
        std::string mName;
    };

    void SetUp() override;
    void TearDown() override;

    // Runs script text; returns the console lines it printed, each ended by a line feed.
    static std::string run(const std::string& script);
    static std::string log();
    // A canvas made the way scripts make it (createCanvas).
    static GuiCanvas* makeCanvas();
    template <class T> static T* find(const char* name) { return dynamic_cast<T*>(Sim::findObject(name)); }

    // Input the way the application passes it.
    static bool key(U16 code, U8 action = SI_MAKE, U8 modifiers = 0, U16 ascii = 0);
    static bool button(U16 code, U8 action = SI_MAKE);
    static void moveTo(S32 x, S32 y);
    static void click(S32 x, S32 y);
};

// With a scratch disc holding the test font (face "DejaVu Sans", size 14, in "fonts") and the
// texture manager.
class GuiMediaTest : public GuiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Registers a bitmap under a texture name (profiles load theirs kept in memory, cursors plain),
    // drawn without filtering.
    static TextureHandle texture(const char* name, GBitmap* bitmap, TextureHandleType type = KeepBitmapTexture,
                                 bool clamp = false);

    struct Disc : imagetest::ScratchDisc {
        using ScratchDisc::remount;
        using ScratchDisc::SetUp;
        using ScratchDisc::TearDown;
        using ScratchDisc::writeFile;
        void TestBody() override {}
    } mDisc;
};

// With the GL emulation and the software graphics processor: pictures compare with goldens
// under tests/data/gfx/gui/.
class GuiRenderTest : public GuiMediaTest {
protected:
    void SetUp() override;
    void TearDown() override;
    static ::testing::AssertionResult looksLike(const char* golden, U32 w, U32 h);
    // Puts the sample disc's GUI art (disc/art/gui) on the scratch disc under art/gui.
    void copyArt();
};

namespace guitest {
// The sample disc's GUI art, drawn by tools/guiart.
std::filesystem::path artDir();
// A file of it; empty when it cannot be read.
std::vector<U8> readArt(const std::string& file);
} // namespace guitest

// A bitmap from rows of characters: '.' is the magenta separator, other letters are colours.
GBitmap* charPicture(const std::vector<std::string>& rows);
