// The bitmap-text controls' outside data: any bytes read as a definitions file, as an offsets
// file and as UTF-8 text; every result stays within its limits.
#include "gui/game/guiBitmapTextCtrl.h"
#include "gui/game/guiBitmapTextCtrl2.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<GuiBitmapTextCtrl2::CharDef> defs;
    GuiBitmapTextCtrl2::parseDefinitions(text, size, defs);
    std::vector<U8> offsets;
    GuiBitmapTextCtrl::parseOffsets(text, size, offsets);
    if (offsets.size() > size || defs.size() > size)
        __builtin_trap();
    // Decoding stops at the terminator, as the controls do.
    const std::string terminated(text, size);
    for (size_t i = 0; i < terminated.size();) {
        unsigned int length = 0;
        const S32 code = DecodeUTF8(terminated.c_str() + i, &length);
        if (code < 0)
            length = 1;
        if (code == 0 && length == 1)
            break;
        if (length < 1 || length > 4 || i + length > terminated.size() || code > 0x1FFFFF)
            __builtin_trap();
        i += length;
    }
    return 0;
}
