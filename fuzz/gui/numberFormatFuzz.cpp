// Prints values through arbitrary format texts the way the numeric field does: a text that is
// not exactly one floating-point conversion must fall back to the default, and the result always
// fits the 20-byte buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/guiTextEditSliderCtrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string format(reinterpret_cast<const char*>(data), size);
    static const F32 values[] = {0.0f, -1.5f, 3.25e30f, 1e-30f, 123456.0f};
    for (F32 value : values) {
        char buffer[20];
        std::memset(buffer, 'x', sizeof(buffer));
        GuiTextEditSliderCtrl::formatValue(buffer, format.c_str(), value);
        if (std::memchr(buffer, 0, sizeof(buffer)) == nullptr)
            std::abort();
    }
    return 0;
}
