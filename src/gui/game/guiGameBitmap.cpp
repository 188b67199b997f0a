/*
 * Shared helpers that turn a bitmap name into a texture and a control profile into a text colour
 * and a starting position.
 */
#include "gui/game/guiGameBitmap.h"

#include "gui/guiTypes.h"

void loadGuiBitmap(const char* newName, StringTableEntry& name, TextureHandle& texture) {
    name = Con::intern(newName ? newName : "");
    if (*name)
        texture = TextureHandle(TextureManager::loadTexture(name, PlainTexture, true));
    else
        texture = TextureHandle();
}

ColorF profileFontModulation(const GuiControlProfile* profile) {
    const ColorI colour = profile ? profile->mFontColor : ColorI(255, 255, 255, 255);
    return ColorF(colour.red / 255.0f, colour.green / 255.0f, colour.blue / 255.0f, colour.alpha / 255.0f);
}

// The result is relative to the box's left edge: a 40-pixel text in a 100-pixel box starts at 60
// when right-justified and at 30 when centred.
S32 justifiedStart(const GuiControlProfile* profile, S32 boxWidth, S32 textWidth) {
    if (!profile || textWidth > boxWidth)
        return 0;
    if (profile->mAlignment == GuiControlProfile::RightJustify)
        return boxWidth - textWidth;
    if (profile->mAlignment == GuiControlProfile::CenterJustify)
        return (boxWidth - textWidth) / 2;
    return 0;
}
