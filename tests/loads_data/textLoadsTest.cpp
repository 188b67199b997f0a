// Language tables and bitmap-font descriptors: counted and costed before they are read, read
// inside load scopes, refused by name when the heaps cannot hold them.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "loadsFixture.h"

#include "gui/game/CFontLoader.h"
#include "gui/game/gameTextFile.h"
#include "gui/game/guiBitmapTextCtrl2.h"
#include "gui/game/langTable.h"
#include "platform/loadScope.h"
#include "sdk/dvd/dvd.h"
#include "sdk/os/os.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using heaptest::PanicThrows;

std::string langRecords(const std::vector<std::string>& texts) {
    std::string b;
    for (const std::string& t : texts) {
        const U32 n = U32(t.size());
        b.append({char(n), char(n >> 8), char(n >> 16), char(n >> 24)});
        b += t;
    }
    return b;
}

const char* const kFont = "info face=\"x\" size=12\n"
                          "common lineHeight=14 base=11 scaleW=128 scaleH=64 pages=1 packed=0\n"
                          "page id=0 file=\"dataLoadsPage.png\"\n"
                          "chars count=3\n"
                          "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=1 xadvance=9 page=0 chnl=0\n"
                          "char id=66 x=8 y=0 width=8 height=10 xoffset=0 yoffset=1 xadvance=9 page=0 chnl=0\n"
                          "char id=67 x=16 y=0 width=8 height=10 xoffset=0 yoffset=1 xadvance=9 page=0 chnl=0\n"
                          "kerning first=65 second=66 amount=-1\n";

using TextLoads = LoadsFixture;

} // namespace

TEST_F(TextLoads, ALanguageFileOfMoreEmptyStringsThanTheHeapsHoldIsRefusedByName) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "needs the console heaps";
#endif
    // 4 MiB of empty records, a million strings of at least 64 bytes each in memory. Before, no
    // cost was checked and the reading halted the game (exit 134).
    PanicThrows halts;
    writeFile("lang/empty.lng", std::string(4u << 20, '\0'));
    mountAll();
    LangFile lang;
    EXPECT_TRUE(lang.load("lang/empty.lng"));
    EXPECT_EQ(lang.getNumStrings(), 0u);
    EXPECT_NE(takeLog().find("LangFile - lang/empty.lng: not enough memory for its 1048576 strings"),
              std::string::npos);
    sQuiet = true;
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_TRUE(lang.load("lang/empty.lng"));
    EXPECT_EQ(lang.getNumStrings(), 0u);
    EXPECT_EQ(Memory::heapFigures(), before);
}

TEST_F(TextLoads, LanguageFilesThatTogetherFillTheHeapsAreKeptOrRefusedByName) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "needs the console heaps";
#endif
    // 800 KB of empty records loaded by several languages at once: before, the third halted the
    // game. Now each is read whole or refused by name, and the game goes on.
    PanicThrows halts;
    writeFile("lang/short.lng", std::string(800000, '\0'));
    mountAll();
    std::vector<std::unique_ptr<LangFile>> languages;
    U32 loaded = 0, refused = 0;
    for (int i = 0; i < 8; ++i) {
        languages.push_back(std::make_unique<LangFile>());
        languages.back()->load("lang/short.lng");
        const U32 count = languages.back()->getNumStrings();
        EXPECT_TRUE(count == 0 || count == 200000) << "language " << i;
        (count ? loaded : refused) += 1;
    }
    EXPECT_GE(loaded, 3u);
    EXPECT_GE(refused, 1u) << "eight copies are more than the heaps hold";
    EXPECT_NE(takeLog().find("lang/short.lng: not enough memory"), std::string::npos);
    // What the refused ones leave is enough for the game to go on.
    void* next = dMalloc(256 * 1024);
    EXPECT_NE(next, nullptr);
    dFree(next);
}

TEST_F(TextLoads, FailureInjectionOverALanguageTableAndHundredRefusalsLeaveTheHeapsAtBaseline) {
    writeFile("lang/small.lng", langRecords({"Yes", "No", "A longer string than a short one kept in place"}));
    mountAll();
    LangFile lang;
    sQuiet = true;
    const loadSweep::Result r = loadSweep::sweep(
        [&] {
            lang.load("lang/small.lng");
            return lang.getNumStrings() == 3 && std::string(lang.getString(2)).size() == 46;
        },
        [&] { lang.freeTable(); });
    report("language table", r);
    // The same load refused a hundred times in a row at its middle allocation.
    lang.freeTable();
    const Memory::HeapFigures before = Memory::heapFigures();
    for (int round = 0; round < 100; ++round) {
        Memory::failScopedAllocation(r.allocations / 2 + 1);
        lang.load("lang/small.lng");
        Memory::failScopedAllocation(0);
        EXPECT_EQ(lang.getNumStrings(), 0u) << "round " << round;
    }
    const Memory::HeapFigures after = Memory::heapFigures();
    sQuiet = false;
    std::printf("100 refused language tables: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu, host live %llu -> %llu\n",
                (unsigned long long)before.mem1Free, (unsigned long long)after.mem1Free,
                (unsigned long long)before.mem2Free, (unsigned long long)after.mem2Free,
                (unsigned long long)before.hostLive, (unsigned long long)after.hostLive);
    EXPECT_EQ(after, before);
}

TEST_F(TextLoads, AFontDescriptorOfMoreCharacterRecordsThanAFontHoldsIsRefusedByName) {
    // 400,000 "char" lines of 10 bytes (4.0 MB, inside the descriptor's size limit) make 92-byte
    // records: before, the reading halted the game (exit 134).
    PanicThrows halts;
    std::string text;
    for (int i = 0; i < 400000; ++i)
        text += "char id=1\n";
    ASSERT_EQ(text.size(), 4000000u);
    // The baseline after one refusal, so that what the first report makes for good is there.
    {
        TFontData font;
        CFontLoaderTextFormat reader;
        reader.Parse(&font, text.data(), U32(text.size()), "fonts/many.fnt");
        takeLog();
    }
    const Memory::HeapFigures before = Memory::heapFigures();
    {
        TFontData font;
        CFontLoaderTextFormat reader;
        reader.Parse(&font, text.data(), U32(text.size()), "fonts/many.fnt");
        EXPECT_TRUE(font.chars.empty());
    }
    EXPECT_NE(takeLog().find("fonts/many.fnt has 400000 character records; a font holds at most 65536"),
              std::string::npos);
    EXPECT_EQ(Memory::heapFigures(), before);
    // As many as a font holds are read.
    text.resize(65536 * 10);
    TFontData font;
    CFontLoaderTextFormat reader;
    reader.Parse(&font, text.data(), U32(text.size()), "fonts/many.fnt");
    EXPECT_EQ(font.chars.size(), 65536u);
}

TEST_F(TextLoads, FailureInjectionOverAFontDescriptor) {
    sQuiet = true;
    const loadSweep::Result r = loadSweep::sweep(
        [] {
            TFontData font;
            CFontLoaderTextFormat reader;
            reader.Parse(&font, kFont, U32(std::strlen(kFont)), "fonts/small.fnt");
            const SCharDescr* b = font.findChar(66);
            return font.chars.size() == 3 && b && b->x == 8 && font.findChar(65)->kerningCount == 2 &&
                   std::string(font.pageFile) == "fonts/dataLoadsPage.png" && font.lineHeight == 14;
        },
        [] {});
    sQuiet = false;
    report("font descriptor", r);
}

// The game's text files (font descriptors, character definitions and offsets) are read whole
// inside a load scope, and a bitmap text control's definitions are made inside one: failing each
// allocation in turn refuses the file, the control keeps no definition, and the heaps end where
// they began. (Before, the text and the definitions were taken outside every scope: the sweep
// found no allocation to fail.)
TEST_F(TextLoads, FailureInjectionOverAGameTextFileAndTheDefinitionsMadeOfIt) {
    writeFile("gui/defs.txt", "chars count=3\n"
                              "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=1 xadvance=9\n"
                              "char id=32 x=8 y=0 width=4 height=12 xoffset=0 yoffset=1 xadvance=5\n"
                              "char id=66 x=16 y=0 width=8 height=10 xoffset=0 yoffset=1 xadvance=9\n");
    mountAll();
    sQuiet = true;
    std::string text;
    U64 named = 0;
    auto refusedByName = [&] {
        // The file's stream names it when its own buffer is refused.
        named += std::strncmp(sLastLine, "gui/defs.txt: not enough memory for ", 36) == 0 ||
                 std::strncmp(sLastLine, "FileStream: gui/defs.txt: not enough memory for ", 48) == 0;
        return false;
    };
    const loadSweep::Result file = loadSweep::sweep(
        [&] {
            sLastLine[0] = 0;
            const GameTextFileResult read = readGameTextFile("gui/defs.txt", 4096, text);
            return (read == GameTextFileResult::Ok && text.size() == 219) || refusedByName();
        },
        [&] { std::string().swap(text); });
    std::unique_ptr<GuiBitmapTextCtrl2> control;
    const loadSweep::Result defs = loadSweep::sweep(
        [&] {
            control = std::make_unique<GuiBitmapTextCtrl2>();
            sLastLine[0] = 0;
            control->setDefinitions("gui/defs.txt");
            const bool whole = control->getDefinitions().size() == 3 && control->getLineHeight() == 12;
            EXPECT_TRUE(whole || control->getDefinitions().empty());
            if (!whole)
                control.reset();
            return whole || refusedByName();
        },
        [&] { control.reset(); });
    sQuiet = false;
    report("game text file", file);
    report("bitmap text definitions", defs);
    EXPECT_EQ(file.refused, file.allocations);
    EXPECT_EQ(defs.refused, defs.allocations);
    EXPECT_EQ(named, file.refused + defs.refused);
}

// A definitions file within the size limit whose definitions the heaps cannot hold: 250,000 short
// lines of distinct characters, with the heaps held down to blocks of at most 8 MB. The control is
// refused by the file's name, keeps no definition, and gives back all it took. (Before, the
// definitions' list grew outside every scope and the game halted.)
TEST_F(TextLoads, BitmapTextDefinitionsTheHeapsCannotHoldAreRefusedByName) {
#if BRASK_SYSTEM_MALLOC
    GTEST_SKIP() << "needs the console heaps";
#endif
    PanicThrows halts;
    std::string text;
    for (int i = 0; i < 250000; ++i)
        text += "char id=" + std::to_string(100000 + i) + "\n";
    ASSERT_LE(text.size(), GuiBitmapTextCtrl2::MaxDefinitionsFile);
    writeFile("gui/many.txt", text);
    mountAll();
    std::vector<void*> held;
    while (Memory::largestFreeBlock() > (8u << 20))
        held.push_back(dTryMalloc(dsize_t(Memory::largestFreeBlock() / 2 + 1)));
    auto attempt = [] {
        GuiBitmapTextCtrl2 control;
        control.setDefinitions("gui/many.txt");
        return control.getDefinitions().size();
    };
    EXPECT_EQ(attempt(), 0u);
    EXPECT_NE(takeLog().find("gui/many.txt: not enough memory for a block of "), std::string::npos);
    sQuiet = true;
    const Memory::HeapFigures before = Memory::heapFigures();
    EXPECT_EQ(attempt(), 0u);
    EXPECT_EQ(Memory::heapFigures(), before);
    sQuiet = false;
    for (void* p : held)
        dFree(p);
    // With the heaps free again the same file is read whole.
    EXPECT_EQ(attempt(), 250000u);
}
