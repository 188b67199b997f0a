// Markup layout over any text: the first byte picks the width (0 to 255 pixels), the rest is the
// text as UTF-8 with tags. Every line, atom and image must stay inside the text and the width.
#include "../../tests/gui_markup/monoFont.h"

#include "gfx/gBitmap.h"
#include "gui/markup/guiMLTextLayout.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GuiMLTextLayout* layout = [] {
        startMonoFontResources("brask-fuzz-ml-");
        TextureManager::registerTexture("img", new GBitmap(30, 25), PlainTexture, false);
        TextureManager::registerTexture("wide", new GBitmap(200, 3), PlainTexture, false);
        auto* made = new GuiMLTextLayout;
        made->mFontCacheDirectory = "fonts";
        return made;
    }();
    if (size == 0)
        return 0;
    U32 width = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    layout->mTextBuffer.set(text.c_str());
    GuiMLTextLayout::ProfileStyle profile;
    profile.fontType = "Mono";
    profile.fontSize = 10;
    if (!layout->reflow(width, profile))
        __builtin_trap();
    U32 length = layout->mTextBuffer.length();
    U32 lastEnd = 0;
    for (GuiMLTextLayout::Line* line = layout->mLineList; line; line = line->next) {
        if (line->textStart != lastEnd || line->textStart + line->len > length)
            __builtin_trap();
        lastEnd = line->textStart + line->len;
        for (GuiMLTextLayout::Atom* atom = line->atomList; atom; atom = atom->next)
            if (atom->textStart + atom->len > length || atom->yStart < line->y)
                __builtin_trap();
    }
    for (GuiMLTextLayout::PlacedBitmap* b = layout->mPlacedBitmaps; b; b = b->next)
        if (U32(b->rect.point.x + b->rect.extent.x) > width || U32(b->rect.point.y + b->rect.extent.y) > layout->mMaxY)
            __builtin_trap();
    // Every other pass frees the caches too, so both paths are covered.
    if (data[0] & 1)
        layout->freeResources();
    return 0;
}
