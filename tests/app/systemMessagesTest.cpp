// The system's texts by language and code, and the error screen's measuring and drawing.
#include "appTestScreen.h"

#include "app/kioErrorScreen.h"
#include "app/kioMain.h"
#include "app/kioMessages.h"
#include "sdk/osfont/osFont.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Language {
    explicit Language(U8 code) : saved(g_kioLanguage) { g_kioLanguage = code; }
    ~Language() { g_kioLanguage = saved; }
    U8 saved;
};

TEST(SystemMessages, TextsByLanguageAndCode) {
    struct Row {
        U8 language;
        char kind; // D disc status, N save memory, C remote
        S32 code;
        const char* text; // in the font's code page
    };
    const Row rows[] = {
        {3, 'D', 6, "Veuillez ins\xe9rer le disque Brask Zarod."},
        {2, 'D', 4, "Bitte schiebe die Brask Zarod-Disc ein."},
        {1, 'D', 2, "Unknown Dvd error."},
        {4, 'D', 12, "Unknown Dvd error."},
        {6, 'D', -2, "Unknown Dvd error."},
        {1, 'D', 11,
         "      The Game Disc could not be read.\n      Refer to the Kio Operations Manual \n      for details."},
        {0, 'N', 12, "Delete file"},
        {7, 'N', 12, "Delete file"},
        {2, 'N', 12, "Datei l\xf6schen"},
        {6, 'N', 7,
         "There is not enough available space in the Kio System Memory.\n<%d> block(s) of available memory "
         "are required to save <file type 1>.\n<%d> block(s) are required to save <file type 2>."},
        {2, 'N', 2, "Ohne Speichern fortfahren."},
        {2, 'N', 5, "Ohne Speichern fortfahren"},
        {5, 'N', 10, "Il file di Brask Zarod non pu\xf2 essere usato perch\xe9 i dati sono danneggiati."},
        {1, 'N', 1,
         "There is not enough available space in Kio system memory.\nCreate %d blocks of free space either by "
         "moving data to an SD Card or deleting data in the Kio console's Data Management screen."},
        {3, 'N', 14, "Unknown NAND error."},
        {1, 'N', -1, "Unknown NAND error."},
        {2, 'C', 0,
         "Bitte Nunchuk an die Kio-Fernbedienung (S1) anschlie\xdf"
         "en."},
        {4, 'C', 10, "Oprime los Botones 1 y 2 simult\xe1neamente.  "},
        {6, 'C', 7,
         "Het geheugen van de Kio-afstandsbediening bevat al gegevens van <Game Title>. Gegevens "
         "overschrijven?"},
        {1, 'C', 9, "Communications with the Kio Remote have been interrupted."},
        // An unknown remote code is not given the save memory's text.
        {1, 'C', 11, "Unknown Kio Remote error."},
    };
    for (const Row& row : rows) {
        Language language(row.language);
        const char* text = row.kind == 'D'   ? kioGetDvdMessage(row.code)
                           : row.kind == 'N' ? kioGetNANDMessage(row.code)
                                             : kioGetCONTMessage(row.code);
        ASSERT_NE(text, nullptr) << row.kind << row.code;
        EXPECT_EQ(std::string(text), row.text) << "language " << int(row.language) << " " << row.kind << row.code;
    }
    for (S32 quiet : {0, 1, 7, 8})
        EXPECT_EQ(kioGetDvdMessage(quiet), nullptr) << quiet;
}

TEST(SystemMessages, EveryTextOfEveryLanguageIsThere) {
    for (U8 code = 1; code <= 6; ++code) {
        Language language(code);
        for (S32 n = 0; n <= 13; ++n)
            EXPECT_GT(std::string(kioGetNANDMessage(n)).size(), 5u) << int(code) << " " << n;
        for (S32 n = 0; n <= 10; ++n)
            EXPECT_GT(std::string(kioGetCONTMessage(n)).size(), 5u) << int(code) << " " << n;
        // The fatal text keeps its six-blank layout.
        const std::string fatal = kioGetDvdMessage(-1);
        EXPECT_EQ(fatal.rfind("      ", 0), 0u) << int(code);
        EXPECT_NE(fatal.find("\n      \n      "), std::string::npos) << int(code);
    }
}

TEST(ErrorScreen, MeasuresWidestLineAndCountsWrappedLines) {
    S32 w = 0, h = 0, a = 0, b = 0;
    kioErrorStringWidth("A", &a, &h);
    ASSERT_GT(a, 0) << "the built-in font is there";
    EXPECT_EQ(h, 24);
    kioErrorStringWidth("B", &b, &h);
    kioErrorStringWidth("AB\nA", &w, &h);
    EXPECT_EQ(w, a + b);
    EXPECT_EQ(h, 48);
    // An empty line adds no line of its own to the measure.
    kioErrorStringWidth("A\n\nA", &w, &h);
    EXPECT_EQ(h, 48);
    // A line wider than the screen counts once for each screen width it covers.
    const std::string wide(640 / a + 1, 'A');
    kioErrorStringWidth((wide + "\nA").c_str(), &w, &h);
    EXPECT_EQ(w, S32(wide.size()) * a);
    EXPECT_EQ(h, 24 * 3);
}

// Each glyph is drawn from its own sheet. The built-in font keeps all its glyphs on one sheet; cut
// in two at the middle row of cells (I4 texels lie in 8 x 8 tiles, row after row of tiles, so the
// lower half of the sheet is the second half of its bytes), the same text must show the same
// picture, its letters drawn from the two sheets in turn.
TEST(ErrorScreen, EachGlyphIsDrawnFromItsOwnSheet) {
    kioErrorInit();
    auto* font = const_cast<OSFontHeader*>(OSHostGetFont());
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->sheetCount, 1);
    ASSERT_EQ(font->sheetRows % 2, 0);
    ASSERT_EQ(font->sheetSize, U32(font->sheetWidth) * font->sheetHeight / 2);
    // The accented E lies in the lower half, 'A' in the upper: the sheet changes at every letter.
    const char* text = "\xc9" "A\xc9";
    const U16 perHalf = U16(font->sheetColumns * font->sheetRows / 2);
    ASSERT_LT('A' - font->firstChar, perHalf);
    ASSERT_GE(0xc9 - font->firstChar, perHalf);

    AppTest::unblankOutput();
    kioErrorMsg("A");
    const std::vector<U8> letterA = AppTest::shownFrame();
    kioErrorMsg(text);
    const std::vector<U8> oneSheet = AppTest::shownFrame();
    ASSERT_EQ(oneSheet.size(), size_t(640) * 480 * 4);
    ASSERT_NE(oneSheet, letterA) << "the accented letters draw something";

    const OSFontHeader whole = *font;
    font->sheetRows /= 2;
    font->sheetHeight /= 2;
    font->sheetSize /= 2;
    font->sheetCount = 2;
    kioErrorMsg(text);
    const std::vector<U8> twoSheets = AppTest::shownFrame();
    *font = whole;
    EXPECT_TRUE(twoSheets == oneSheet) << "a glyph on the second sheet is drawn from the first";
    kioErrorMsg(text);
    EXPECT_TRUE(AppTest::shownFrame() == oneSheet);
}

} // namespace
