// The standard frames of controls, drawn from a profile's colours and bitmap array: raised and
// lowered boxes, the border styles of the profile's `border` field, filled borders, nine-piece
// sizable frames and three-piece bars.
#pragma once

#include "core/color.h"
#include "math/mRect.h"

class GuiControlProfile;

void renderRaisedBox(const RectI& bounds, GuiControlProfile* profile);
void renderSlightlyRaisedBox(const RectI& bounds, GuiControlProfile* profile);
void renderLoweredBox(const RectI& bounds, GuiControlProfile* profile);
void renderSlightlyLoweredBox(const RectI& bounds, GuiControlProfile* profile);
// Border styles: 0 none, 1 outline, 2 inset bevel, 3 sunken bevel, 4 raised bevel, 5 filled outline,
// -1 eight-piece bitmap frame, -2 nine-piece frame, -3 three-piece bar; other values draw nothing.
void renderBorder(const RectI& bounds, GuiControlProfile* profile);
void renderFilledBorder(const RectI& bounds, GuiControlProfile* profile);
void renderFilledBorder(const RectI& bounds, const ColorI& borderColor, const ColorI& fillColor);
// Nine pieces from array group baseMultiplier (1-based, 9 rectangles each), or from startIndex.
void renderSizableBitmapBordersFilled(const RectI& bounds, S32 baseMultiplier, GuiControlProfile* profile);
void renderSizableBitmapBordersFilledIndex(const RectI& bounds, S32 startIndex, GuiControlProfile* profile);
// Three pieces (left, middle, end) from group baseMultiplier (3 rectangles each), or from startIndex.
void renderFixedBitmapBordersFilled(const RectI& bounds, S32 baseMultiplier, GuiControlProfile* profile);
void renderFixedBitmapBordersFilledIndex(const RectI& bounds, S32 startIndex, GuiControlProfile* profile);
