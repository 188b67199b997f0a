// Bitmap-font descriptors: any bytes read as a descriptor; the record must stay within its limits.
#include "core/stringTable.h"
#include "gui/game/CFontLoader.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The table outlives a call, and the fuzzer calls this function many times in one process, so
    // only the first input creates it.
    if (!StringTable)
        _StringTable::create();
    TFontData font;
    CFontLoaderTextFormat reader;
    reader.Parse(&font, reinterpret_cast<const char*>(data), U32(size), "fonts/fuzz.fnt");
    if (font.scaleW == 0 || font.scaleH == 0)
        __builtin_trap();
    if (std::strlen(font.pageFile) > CFontLoaderTextFormat::MaxPagePathLength)
        __builtin_trap();
    for (const SCharDescr& c : font.chars) {
        if (c.kerningCount > TFontData::MaxKerningEntries || (c.kerningCount & 1) || c.id < 0 || c.chnl)
            __builtin_trap();
        // Compares addresses, not contents: looking up a stored character by its own id must not
        // end at the fallback record.
        if (&font.getChar(c.id) == &font.defaultChar)
            __builtin_trap();
    }
    return 0;
}
