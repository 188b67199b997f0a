// What the terrain tests read back from the GL emulation: one level of a texture object, decoded,
// and PNG files written for a disc.
#pragma once

#include "platform/types.h"

#include <algorithm>
#include <string>
#include <vector>

namespace terraintest {

// Level `level` of texture object `name` as RGBA rows (row 0 first); false when it has none.
bool readTextureLevel(U32 name, U32 level, std::vector<U8>& rgba, U32& width, U32& height);
// Writes an RGBA image as a PNG file on the host.
bool writePng(const std::string& path, const std::vector<U8>& rgba, U32 width, U32 height);

} // namespace terraintest
