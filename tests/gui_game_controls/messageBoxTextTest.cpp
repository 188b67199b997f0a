// The native message boxes drawn with the disc's own menu font: their texts, one byte a
// character, show every letter in each language, and the scripts' UTF-8 boxes drawn in the same
// control afterwards still read right. Each picture is compared with the same words drawn from
// UTF-8 in a second control of the same shape.
#include "gameControlTestSupport.h"

#include "efbSupport.h"

#include "app/kioGui.h"
#include "app/kioGuiProvider.h"
#include "app/kioMain.h"
#include "app/kioMessages.h"
#include "gui/game/guiBitmapTextExtCtrl.h"
#include "platform/platformTime.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<U8> discFont(const char* file) {
    std::ifstream in(std::filesystem::path(BRASK_SOURCE_DIR) / "disc/fonts" / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MessageBoxTextTest : public GameControlTest {
protected:
    void SetUp() override {
        GameControlTest::SetUp();
        mDisc.writeFile("fonts/menu.fnt", discFont("menu.fnt"));
        mDisc.writeFile("fonts/menu.png", discFont("menu.png"));
        mDisc.remount();
        savedLanguage = g_kioLanguage;
        kioGuiSetProvider(kioGuiCanvasProvider());
        // The box as the disc makes it, and a twin that is only ever given UTF-8.
        run(R"(new GuiControlProfile(BoxText) { fontColor = "255 255 255 255"; };
               function box(%name) {
                   return new GuiControl(%name) { profile = Black; extent = "640 480";
                       new GuiBitmapTextExtCtrl(%name @ "_Text") { profile = BoxText; position = "20 18";
                           extent = "600 140"; minExtent = "0 0"; font = "fonts/menu.fnt"; align = "center";
                           color = "0.92 0.92 0.88 1"; };
                   };
               }
               box(MessageBoxOKDlg);
               box(Reference);
               Canvas.setContent(new GuiControl(Screen) { profile = Black; extent = "640 480"; });)");
    }
    void TearDown() override {
        g_kioLanguage = savedLanguage;
        kioGuiSetProvider(KioGuiProvider());
        GameControlTest::TearDown();
    }
    static std::vector<U8> shot() {
        frameAt(1000);
        return guitest::efb(640, 480);
    }
    // The words as the twin draws them from UTF-8.
    std::vector<U8> reference(const std::string& utf8) {
        run("Reference_Text.setText(\"" + utf8 + "\"); Canvas.pushDialog(Reference);");
        std::vector<U8> picture = shot();
        run("Canvas.popDialog(Reference);");
        return picture;
    }
    // Every character of the words has a glyph of its own in the font, so that a lost letter shows.
    static bool allGlyphs(const std::string& utf8) {
        run("Canvas.pushDialog(Reference);"); // the font is read on wake
        auto* text = find<GuiBitmapTextExtCtrl>("Reference_Text");
        bool all = true;
        for (S32 at = 0, next = 0; at < S32(utf8.size()); at = next)
            all = all && text->GetChar(text->GetTextChar(utf8.c_str(), at, &next));
        run("Canvas.popDialog(Reference);");
        return all;
    }
    U8 savedLanguage = 0;
};

} // namespace

TEST_F(MessageBoxTextTest, NativeBoxesShowEveryLetterInEachLanguageAndTheDiscBoxAfterThem) {
    struct Case {
        U8 language;
        S32 message;
        const char* utf8;
    };
    const Case cases[] = {
        {4, 10, "No se puede usar el archivo porque los datos están dañados."},
        {2, 13,
         "Der Kio-Systemspeicher ist beschädigt. Weitere Informationen findest du in der "
         "Kio-Bedienungsanleitung."},
        {3, 10, "Le fichier ne peut pas être utilisé car les données sont corrompues."},
        {5, 10, "Il file di Brask Zarod non può essere usato perché i dati sono danneggiati."},
        // No Dutch text has a letter beyond ASCII; the box still has to show it whole.
        {6, 10, "Het bestand van Brask Zarod is beschadigd en de gegevens kunnen niet worden gebruikt."},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(allGlyphs(c.utf8)) << c.utf8;
        g_kioLanguage = c.language;
        ASSERT_NE(kioGuiInit("MessageBoxOKDlg", "MessageBoxOKDlg_Text", nullptr, kioGetNANDMessage(c.message)),
                  nullptr);
        const std::vector<U8> box = shot();
        // The player answers: the dialog leaves the canvas and the box the stack.
        run("Canvas.popDialog(MessageBoxOKDlg); kioGuiCallback(OK);");
        kioUnfreezeTime();
        EXPECT_EQ(kioGuiOpenCount(), 0u);
        EXPECT_TRUE(box == reference(c.utf8)) << "language " << int(c.language) << ": " << c.utf8;
    }
    // The disc's own box in the same control, after the native ones.
    const std::string disc = "¿Borrar el perfil «José Müller»? Sí, también sus partidas.";
    ASSERT_TRUE(allGlyphs(disc));
    run("MessageBoxOKDlg_Text.setText(\"" + disc + "\"); Canvas.pushDialog(MessageBoxOKDlg);");
    const std::vector<U8> box = shot();
    run("Canvas.popDialog(MessageBoxOKDlg);");
    EXPECT_TRUE(box == reference(disc)) << disc;
}

// A box over a box of the same dialog: the inner one closing leaves the outer text as it was
// given; the last one closing gives the control back to the scripts' UTF-8.
TEST_F(MessageBoxTextTest, NestedBoxesOfOneDialogKeepTheirTextUntilTheLastCloses) {
    g_kioLanguage = 4;
    const std::string outer = "No se puede usar el archivo porque los datos están dañados.";
    ASSERT_NE(kioGuiInit("MessageBoxOKDlg", "MessageBoxOKDlg_Text", nullptr, kioGetNANDMessage(10)), nullptr);
    ASSERT_NE(kioGuiInit("MessageBoxOKDlg", "MessageBoxOKDlg_Text", nullptr, kioGetNANDMessage(12)), nullptr);
    run("kioGuiCallback(OK);");
    kioUnfreezeTime();
    EXPECT_EQ(kioGuiOpenCount(), 1u);
    kioGuiSetText(kioGetNANDMessage(10));
    std::vector<U8> box = shot();
    EXPECT_TRUE(box == reference(outer));
    run("Canvas.popDialog(MessageBoxOKDlg); kioGuiCallback(OK);");
    kioUnfreezeTime();
    EXPECT_EQ(kioGuiOpenCount(), 0u);
    const std::string disc = "Sí";
    run("MessageBoxOKDlg_Text.setText(\"" + disc + "\"); Canvas.pushDialog(MessageBoxOKDlg);");
    box = shot();
    run("Canvas.popDialog(MessageBoxOKDlg);");
    EXPECT_TRUE(box == reference(disc));
}
