// The embedded frame buffer as drawn so far (before a swap filters it for video): top-left w x h,
// RGBA, rows from the top. Kept apart because the console SDK headers do not mix with the
// engine's platform headers in one file.
#pragma once

#include <cstdint>
#include <vector>

namespace guitest {
std::vector<std::uint8_t> efb(std::uint32_t w, std::uint32_t h);
} // namespace guitest
