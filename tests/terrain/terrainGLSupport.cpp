/*
 * Finishes the emulated GPU's queued work, then finds one level inside a texture's image and
 * decodes it to RGBA.
 */
#include "terrainGLSupport.h"

#include "gfx/zuvEdInternal.h"
#include "gfx/zuvedTexFormat.h"
#include "sdk/gx/GXHost.h"
#include "sdk/gx/GXTexture.h"
#include "sdk/vi/VIScreenshot.h"

namespace terraintest {

bool readTextureLevel(U32 name, U32 level, std::vector<U8>& rgba, U32& width, U32& height) {
    // Everything queued, copies into textures included, is done first.
    std::vector<U8> efb;
    U32 fw = 0, fh = 0;
    gxHostReadEfb(efb, fw, fh);
    const TZuvedTexture* t = zuvedLookupTexture(name);
    if (!t || !t->image || S32(level) > t->maxLevel)
        return false;
    // Sizes halve per level but stop at one: 64x16 at level 5 gives 64 >> 5 = 2 wide and 16 >> 5 =
    // 0, raised to 1, high. The early return leaves all outputs untouched.
    width = std::max<U32>(t->width >> level, 1);
    height = std::max<U32>(t->height >> level, 1);
    const U32 offset = zuvedGetOffsetToMip(t, level, false);
    rgba.assign(size_t(width) * height * 4, 0);
    return gxDecodeTexture(t->format, t->image + offset, width, height, nullptr, 0, 0, rgba.data());
}

bool writePng(const std::string& path, const std::vector<U8>& rgba, U32 width, U32 height) {
    return viWritePng(path, rgba.data(), width, height);
}

} // namespace terraintest
