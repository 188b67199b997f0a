// Costs of the GUI text data: reading a language file of 5,000 strings, string lookups with and
// without the fallback, parsing a descriptor of 512 glyphs and finding the glyphs of 1,024
// characters in it (the lookup the bitmap-text controls repeat each frame; a frame lasts
// 16.7 ms), and a message vector taking 1,000 lines with a spectator attached.
#include "core/memStream.h"
#include "core/stringTable.h"
#include "gui/game/CFontLoader.h"
#include "gui/game/langTable.h"
#include "gui/messageVector/messageVector.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Builds its inputs in memory, so no benchmark reads from disk: one helper packs strings into a
// binary language file and another writes a font descriptor as text. Each benchmark prepares its
// input before the timed loop, then hands a result to DoNotOptimize so that the compiler cannot
// drop the work. The global string table is shared by all of them, so each calls startUp first,
// and the null test there makes repeated calls harmless.
void startUp() {
    if (!StringTable)
        _StringTable::create();
}

// Each record is a 4-byte length, low byte first, then the characters without a terminator; no
// count precedes the records. Text 0 has 33 characters, so its record starts with the bytes 33, 0,
// 0, 0.
std::vector<U8> languageFile(U32 count) {
    std::vector<U8> bytes;
    for (U32 i = 0; i < count; i++) {
        std::string text = "String number " + std::to_string(i) + " of the menu texts";
        U32 length = U32(text.size());
        for (int b = 0; b < 4; b++)
            bytes.push_back(U8(length >> (8 * b)));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

void BM_LanguageFileLoad5000(benchmark::State& state) {
    startUp();
    std::vector<U8> bytes = languageFile(5000);
    for (auto _ : state) {
        // A stream is used up by reading, so each pass needs a new one over the same bytes. Making
        // and destroying the LangFile is timed too.
        MemStream stream(U32(bytes.size()), bytes.data(), true, false);
        LangFile lang;
        lang.load(&stream);
        benchmark::DoNotOptimize(lang.getNumStrings());
    }
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_LanguageFileLoad5000)->Unit(benchmark::kMicrosecond);

void BM_LanguageLookup(benchmark::State& state) {
    startUp();
    std::vector<U8> full = languageFile(5000), half = languageFile(2500);
    LangTable table;
    LangFile* fallback = new LangFile("default");
    MemStream a(U32(full.size()), full.data(), true, false);
    fallback->load(&a);
    LangFile* current = new LangFile("current");
    MemStream b(U32(half.size()), half.data(), true, false);
    current->load(&b);
    // The order of adding matters: the second language gets index 1, which setCurrentLanguage
    // selects below. It holds ids 0 to 2499; ids 2500 to 4999 exist only in the fallback.
    table.addLanguage(fallback);
    table.addLanguage(current);
    table.setCurrentLanguage(1);
    U32 id = 0;
    for (auto _ : state) {
        // Half of the ids fall back to the default language.
        benchmark::DoNotOptimize(table.getString(id));
        id = (id + 1) % 5000;
    }
}
BENCHMARK(BM_LanguageLookup);

// Ids run upwards from 32 and cells are 32 apart, 16 to a row: glyph 17 gets id 49, x 32 and y 32.
std::string descriptor(U32 glyphs) {
    std::string text = "info face=\"Bench\" size=32 outline=0\ncommon lineHeight=38 base=30 scaleW=512 scaleH=512 "
                       "pages=1 packed=0\npage id=0 file=\"bench_0.png\"\nchars count=" +
                       std::to_string(glyphs) + "\n";
    for (U32 i = 0; i < glyphs; i++)
        text += "char id=" + std::to_string(32 + i) + " x=" + std::to_string(i % 16 * 32) + " y=" +
                std::to_string(i / 16 * 32) + " width=20 height=30 xoffset=1 yoffset=2 xadvance=22 page=0 chnl=15\n";
    return text;
}

void BM_DescriptorParse512(benchmark::State& state) {
    startUp();
    std::string text = descriptor(512);
    for (auto _ : state) {
        TFontData font;
        CFontLoaderTextFormat reader;
        reader.Parse(&font, text.data(), U32(text.size()), "fonts/bench.fnt");
        benchmark::DoNotOptimize(font.chars.size());
    }
}
BENCHMARK(BM_DescriptorParse512)->Unit(benchmark::kMicrosecond);

void BM_GlyphLookup1024Chars(benchmark::State& state) {
    startUp();
    std::string text = descriptor(512);
    TFontData font;
    CFontLoaderTextFormat reader;
    reader.Parse(&font, text.data(), U32(text.size()), "fonts/bench.fnt");
    for (auto _ : state) {
        S32 advance = 0;
        // 37 and 512 share no factor, so the stride visits ids 32, 69, 106 and so on, reaching
        // each of the 512 glyphs exactly twice. Every id asked for is in the descriptor.
        for (U32 i = 0; i < 1024; i++)
            advance += font.getChar(S32(32 + (i * 37) % 512)).xadvance;
        benchmark::DoNotOptimize(advance);
    }
}
BENCHMARK(BM_GlyphLookup1024Chars)->Unit(benchmark::kMicrosecond);

// The key is the address of the caller's counter, so each notification adds one to it.
void countLines(void* key, MessageVector::MessageCode, U32) {
    ++*static_cast<U32*>(key);
}

void BM_MessageVectorPush1000(benchmark::State& state) {
    startUp();
    for (auto _ : state) {
        MessageVector vector;
        U32 heard = 0;
        vector.registerSpectator(countLines, &heard);
        for (U32 i = 0; i < 1000; i++)
            vector.pushBackLine("a chat line of ordinary length, as players type them", S32(i));
        benchmark::DoNotOptimize(heard);
        // The counter is declared after the vector and so dies first; unregistering here leaves
        // the vector no pointer to a dead variable.
        vector.unregisterSpectator(&heard);
    }
}
BENCHMARK(BM_MessageVectorPush1000)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
