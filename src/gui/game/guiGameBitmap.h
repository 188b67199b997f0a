// How the game's controls take a GUI bitmap by name.
#pragma once

#include "console/stringTableEntry.h"
#include "gfx/gTexManager.h"

// Stores the interned name and loads it (a plain GUI bitmap, clamped at the edges); an empty
// name, or one that does not load, leaves no texture.
void loadGuiBitmap(const char* newName, StringTableEntry& name, TextureHandle& texture);

class GuiControlProfile;
struct ColorF;

// The profile's font colour as a bitmap modulation (each channel over 255); white without one.
ColorF profileFontModulation(const GuiControlProfile* profile);
// Where a line of text starts by the profile's justification: 0 for left, the room left for
// right, half of it for centre; 0 whenever the text is wider than the box.
S32 justifiedStart(const GuiControlProfile* profile, S32 boxWidth, S32 textWidth);
