// Reads arbitrary texts the way the extended pop-up reads its entries and scheme colours: the
// stored text is at most 255 characters, holds no bar, and a colour box comes only with a bar.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/lists/guiPopUpMenuCtrlEx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    GuiPopUpMenuCtrlEx::Entry entry;
    GuiPopUpMenuCtrlEx::parseEntry(entry, text.c_str());
    const size_t length = std::strlen(entry.buf);
    if (length > GuiPopUpMenuCtrlEx::EntryTextMax || std::strchr(entry.buf, '|'))
        std::abort();
    if (entry.usesColorBox && (!std::strchr(text.c_str(), '|') || entry.colorbox.alpha != 255))
        std::abort();
    if (std::strncmp(entry.buf, text.c_str(), length) != 0)
        std::abort();
    const ColorI colour = GuiPopUpMenuCtrlEx::parseColor(text.c_str());
    if (colour.alpha != 255)
        std::abort();
    return 0;
}
