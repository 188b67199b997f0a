// Language files: any bytes read as a language; what is read must save and read back the same.
#include "core/memStream.h"
#include "core/stringTable.h"
#include "gui/game/langTable.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!StringTable)
        _StringTable::create();
    std::vector<U8> bytes(data, data + size);
    MemStream in(U32(bytes.size()), bytes.data(), true, false);
    LangFile lang("fuzz");
    lang.load(&in);
    for (U32 i = 0; i < lang.getNumStrings(); i++)
        if (!lang.getString(i) || std::strlen(lang.getString(i)) > LangFile::MaxStringLength)
            __builtin_trap();

    // Leaves the saved form four bytes more than the input had; an empty input still gets a
    // four-byte buffer.
    std::vector<U8> saved(size + 4);
    MemStream out(U32(saved.size()), saved.data(), false, true);
    bool wrote = lang.save(&out);
    if (wrote != lang.isLoaded())
        __builtin_trap();
    // Reads back only up to where the writer stopped, so the unused zero bytes at the end of the
    // buffer are not taken for language data.
    MemStream again(out.getPosition(), saved.data(), true, false);
    LangFile copy;
    copy.load(&again);
    // Equal counts must be settled first, because the loop below uses one index for both tables.
    if (copy.getNumStrings() != lang.getNumStrings())
        __builtin_trap();
    for (U32 i = 0; i < lang.getNumStrings(); i++)
        if (std::strcmp(copy.getString(i), lang.getString(i)) != 0)
            __builtin_trap();
    return 0;
}
