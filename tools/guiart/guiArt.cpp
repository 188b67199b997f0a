/*
 * Paints small pixel images from one fixed palette and packs them into sheets. Row builders such
 * as scrollRows and windowRows draw whole pictures with fillRect, raised and arrow, cut them into
 * pieces where needed, and give each piece a meaning text. layOut then copies the rows onto a
 * separator-coloured sheet and records a rectangle and a meaning per piece in the same order.
 * drawArrays joins each set of rows to a file name, while drawImages returns images that never
 * pass through layOut. Functions share only constants, so the two entry points can be called in
 * either order, but the order inside the rows fixes the index of every piece.
 */
#include "guiArt.h"

#include <algorithm>
#include <cmath>

namespace guiart {

namespace {

// A walnut and brass theme on cream panels.
constexpr Rgba kWoodDark{58, 34, 18, 255};
constexpr Rgba kWood{112, 70, 36, 255};
constexpr Rgba kWoodLight{164, 112, 62, 255};
constexpr Rgba kBrass{222, 182, 92, 255};
constexpr Rgba kBrassDark{150, 112, 40, 255};
constexpr Rgba kBrassLight{250, 226, 150, 255};
constexpr Rgba kCream{242, 228, 196, 255};
constexpr Rgba kCreamDark{206, 188, 150, 255};
constexpr Rgba kGrey{150, 146, 140, 255};
constexpr Rgba kGreyDark{96, 94, 90, 255};
constexpr Rgba kGreyLight{204, 200, 194, 255};
constexpr Rgba kInk{30, 20, 12, 255};

// The colours of one visual state of a raised piece.
struct Look {
    // raised uses edge for the outline, light and dark for the bevel, and top and bottom for the
    // gradient's two ends. It leaves mark alone: callers use that for accents painted afterwards.
    Rgba edge, light, dark, top, bottom, mark;
};
const Look kNormal{kWoodDark, kWoodLight, kWoodDark, kWoodLight, kWood, kBrassLight};
// Light and dark trade places compared with kNormal, which makes the same bevel look sunken.
const Look kPressed{kWoodDark, kWoodDark, kWoodLight, kWood, kWoodDark, kBrass};
const Look kHover{kBrassDark, kBrassLight, kWood, {190, 136, 76, 255}, kWoodLight, {255, 244, 200, 255}};
// No other look has kGreyDark as its mark, and arrowButton relies on that to recognise the
// disabled state.
const Look kDisabled{kGreyDark, kGreyLight, kGreyDark, kGreyLight, kGrey, kGreyDark};

// t runs from 0, giving a, to 1, giving b; values outside that range could leave 0 to 255 and wrap
// in the cast. Halfway from kCreamDark to kWood, red is 206 + (112 - 206) * 0.5 = 159.
Rgba mix(Rgba a, Rgba b, double t) {
    auto m = [t](std::uint8_t x, std::uint8_t y) { return std::uint8_t(std::lround(x + (y - x) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// Clips to the image, so a rectangle partly outside is cut short and one with no width or height
// draws nothing. Pixels are replaced, alpha included, not blended; borderRows needs this to clear
// its centre.
void fillRect(Image& img, int x, int y, int w, int h, Rgba c) {
    for (int j = std::max(0, y); j < std::min(img.h, y + h); j++)
        for (int i = std::max(0, x); i < std::min(img.w, x + w); i++)
            img.at(i, j) = c;
}

void plot(Image& img, int x, int y, Rgba c) {
    if (x >= 0 && y >= 0 && x < img.w && y < img.h)
        img.at(x, y) = c;
}

void vGradient(Image& img, int x, int y, int w, int h, Rgba top, Rgba bottom) {
    // Dividing by h - 1 lets the last row reach bottom exactly: with h 14, row 13 has t = 13 / 13.
    // A single row would divide by zero, so it takes top.
    for (int j = 0; j < h; j++)
        fillRect(img, x, y + j, w, 1, mix(top, bottom, h > 1 ? double(j) / (h - 1) : 0.0));
}

// A raised box: a one-pixel edge, a light top-left bevel, a dark bottom-right bevel and a
// gradient inside.
void raised(Image& img, int x, int y, int w, int h, const Look& look) {
    // Each step paints over the one before: the edge colour fills the whole box, and only its
    // outer pixel survives the gradient.
    fillRect(img, x, y, w, h, look.edge);
    vGradient(img, x + 1, y + 1, w - 2, h - 2, look.top, look.bottom);
    fillRect(img, x + 1, y + 1, w - 2, 1, look.light);
    fillRect(img, x + 1, y + 1, 1, h - 2, look.light);
    // The dark lines come after the light ones and so own the two shared corners, top-right and
    // bottom-left.
    fillRect(img, x + 1, y + h - 2, w - 2, 1, look.dark);
    fillRect(img, x + w - 2, y + 1, 1, h - 2, look.dark);
}

enum class Dir { Up, Down, Left, Right };

// A filled triangle pointing dir, centred on the image, its base `size` pixels across.
void arrow(Image& img, Dir dir, int size, Rgba c, int shift = 0) {
    // Rows widen by two from the tip, so size should be odd: 9 gives five rows of 1, 3, 5, 7 and 9
    // pixels, while 8 gives four rows and a base of only 7.
    const int depth = (size + 1) / 2;
    // The shift moves the arrow right and down together, the usual look of a pushed button.
    const int cx = img.w / 2 + shift, cy = img.h / 2 + shift;
    for (int k = 0; k < depth; k++) {
        const int half = k;
        for (int s = -half; s <= half; s++) {
            // k is 0 at the tip, and this centres the depth on the middle: five rows run from -2
            // to 2. Down and Right subtract it, which puts their tip on the far side.
            const int along = k - depth / 2;
            switch (dir) {
            case Dir::Up: plot(img, cx + s, cy + along, c); break;
            case Dir::Down: plot(img, cx + s, cy - along, c); break;
            case Dir::Left: plot(img, cx + along, cy + s, c); break;
            case Dir::Right: plot(img, cx - along, cy + s, c); break;
            }
        }
    }
}

Image named(Image img, std::string meaning) {
    img.meaning = std::move(meaning);
    return img;
}

// Unlike fillRect, this does not clip: the rectangle must lie wholly inside src, because at does
// not check its coordinates.
Image crop(const Image& src, int x, int y, int w, int h, std::string meaning) {
    Image out(w, h);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
            out.at(i, j) = src.at(x + i, y + j);
    out.meaning = std::move(meaning);
    return out;
}

// Mirrors across the diagonal from top-left to bottom-right, so top becomes left and bottom
// becomes right. A bevel lit from the top-left stays lit from there, which a quarter turn would
// not keep.
Image transpose(const Image& src, std::string meaning) {
    Image out(src.h, src.w);
    for (int j = 0; j < src.h; j++)
        for (int i = 0; i < src.w; i++)
            out.at(j, i) = src.at(i, j);
    out.meaning = std::move(meaning);
    return out;
}

// Nine pieces of a square picture with corners c pixels across: top-left, top, top-right,
// left, centre, right, bottom-left, bottom, bottom-right.
std::vector<Image> nine(const Image& full, int c, const std::string& what) {
    // The middle pieces take what the corners leave, so full must be at least 2 * c each way. A
    // 20-pixel square with c 6 is cut into 6, 8 and 6.
    const int m = full.w - 2 * c, n = full.h - 2 * c;
    const char* names[] = {"top-left", "top", "top-right", "left", "centre", "right", "bottom-left", "bottom", "bottom-right"};
    const int xs[] = {0, c, c + m}, ws[] = {c, m, c}, ys[] = {0, c, c + n}, hs[] = {c, n, c};
    std::vector<Image> out;
    // Pieces go row by row, matching names: row 1, column 2 is entry 5, "right".
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            out.push_back(crop(full, xs[col], ys[row], ws[col], hs[row], what + " " + names[row * 3 + col]));
    return out;
}

// Three pieces of a bar with ends c pixels wide: left end, middle, right end.
std::vector<Image> three(const Image& full, int c, const std::string& what) {
    // The ends keep the full height, and the middle gets the remaining width: 30 pixels with c 12
    // gives 12, 6 and 12.
    return {crop(full, 0, 0, c, full.h, what + " left end"), crop(full, c, 0, full.w - 2 * c, full.h, what + " middle"),
            crop(full, full.w - c, 0, c, full.h, what + " right end")};
}

// more is taken by value so that its images can be moved out rather than copied pixel by pixel.
void append(std::vector<Image>& to, std::vector<Image> more) {
    for (Image& i : more)
        to.push_back(std::move(i));
}

// ---- scroll control: triples of normal, depressed and disabled, then the corner ----

Image arrowButton(Dir dir, const Look& look, bool down, const std::string& meaning) {
    Image img(16, 16);
    raised(img, 0, 0, 16, 16, look);
    // The disabled look is told by its mark colour, so changing that colour in kDisabled would
    // turn its arrows to ink.
    arrow(img, dir, 9, look.mark == kGreyDark ? kGreyDark : kInk, down ? 1 : 0);
    return named(std::move(img), meaning);
}

Image verticalThumb(const Look& look) {
    Image img(16, 16);
    // The body is 14 wide, which leaves columns 0 and 15 transparent on either side of the thumb.
    raised(img, 1, 0, 14, 16, look);
    // Grip lines across the middle, which stretches with the thumb's length.
    fillRect(img, 4, 4, 8, 8, mix(look.top, look.bottom, 0.5));
    // The grip fills rows 4 to 11, exactly the middle piece that scrollRows cuts, so the caps
    // carry no part of it and these lines run the full height of that piece.
    fillRect(img, 4, 4, 1, 8, look.mark);
    fillRect(img, 11, 4, 1, 8, look.mark);
    return img;
}

// Every row of the picture is the same, so the track can be repeated or stretched along its length
// without a seam.
Image verticalTrack(Rgba groove, Rgba line) {
    Image img(16, 16, groove);
    fillRect(img, 0, 0, 1, 16, kWoodDark);
    fillRect(img, 15, 0, 1, 16, kWoodDark);
    fillRect(img, 7, 0, 2, 16, line);
    return img;
}

std::vector<std::vector<Image>> scrollRows() {
    const Look looks[3] = {kNormal, kPressed, kDisabled};
    const char* states[3] = {"normal", "depressed", "disabled"};
    std::vector<std::vector<Image>> rows;
    auto arrows = [&](Dir dir, const char* name) {
        std::vector<Image> row;
        for (int s = 0; s < 3; s++)
            row.push_back(arrowButton(dir, looks[s], s == 1, std::string(name) + " arrow " + states[s]));
        rows.push_back(std::move(row));
    };
    // Thumb pieces: cap 4, middle 8, cap 4 of a 16-pixel picture; the disabled third is unused.
    auto thumbs = [&](bool vertical) {
        const char* parts[3] = {vertical ? "top cap" : "left cap", "middle", vertical ? "bottom cap" : "right cap"};
        // Start and length of each part in rows: 0 to 3, 4 to 11 and 12 to 15, together the whole
        // 16. Change them together with the grip in verticalThumb.
        const int at[3] = {0, 4, 12}, len[3] = {4, 8, 4};
        for (int p = 0; p < 3; p++) {
            std::vector<Image> row;
            for (int s = 0; s < 3; s++) {
                const Image full = verticalThumb(looks[s]);
                std::string meaning = std::string(vertical ? "vertical" : "horizontal") + " thumb " + parts[p] + " " +
                                      (s == 2 ? "(unused)" : states[s]);
                const Image piece = crop(full, 0, at[p], 16, len[p], meaning);
                // Horizontal parts are cut from the vertical picture and then mirrored, so a 16 x
                // 4 top cap becomes a 4 x 16 left cap.
                row.push_back(vertical ? piece : transpose(piece, meaning));
            }
            rows.push_back(std::move(row));
        }
    };
    auto tracks = [&](bool vertical) {
        const Rgba grooves[3] = {kCreamDark, mix(kCreamDark, kWood, 0.5), kGreyLight};
        const Rgba lines[3] = {kCream, kCreamDark, kGrey};
        std::vector<Image> row;
        for (int s = 0; s < 3; s++) {
            std::string meaning = std::string(vertical ? "vertical" : "horizontal") + " track " + states[s];
            const Image t = named(verticalTrack(grooves[s], lines[s]), meaning);
            row.push_back(vertical ? t : transpose(t, meaning));
        }
        rows.push_back(std::move(row));
    };
    // Each call appends rows, so this order is the sheet's order: two arrow rows, three thumb rows
    // and a track for the vertical bar, the same for the horizontal one, then the corner. Swapping
    // calls renumbers the pieces: the corner has index 36, after twelve rows of three.
    arrows(Dir::Up, "up");
    arrows(Dir::Down, "down");
    thumbs(true);
    tracks(true);
    arrows(Dir::Left, "left");
    arrows(Dir::Right, "right");
    thumbs(false);
    tracks(false);
    Image corner(16, 16);
    raised(corner, 0, 0, 16, 16, kNormal);
    rows.push_back({named(std::move(corner), "corner between the bars")});
    return rows;
}

// ---- button theme: nine-piece frames for normal, depressed, under the pointer, inactive ----

std::vector<std::vector<Image>> buttonRows() {
    // This order must match states below. Hover comes before disabled here, but after kNormal
    // directly in popUpRows and drawImages.
    const Look looks[4] = {kNormal, kPressed, kHover, kDisabled};
    const char* states[4] = {"normal", "depressed", "under the pointer", "inactive"};
    std::vector<std::vector<Image>> rows;
    for (int s = 0; s < 4; s++) {
        Image full(20, 20);
        raised(full, 0, 0, 20, 20, looks[s]);
        // Row 2 lies inside the 6-pixel top strip, so the accent line ends up only in the three
        // top pieces and continues across their joins.
        fillRect(full, 2, 2, 16, 1, looks[s].mark);
        rows.push_back(nine(full, 6, std::string("button ") + states[s]));
    }
    return rows;
}

// ---- window: buttons, focused and unfocused title bars, edges ----

Image windowButton(int kind, bool pressed, bool inactive, const std::string& meaning) {
    Image img(14, 14);
    // Inactive wins over pressed when both are set, for the look and the ink alike.
    const Look& look = inactive ? kDisabled : pressed ? kPressed : kNormal;
    raised(img, 0, 0, 14, 14, look);
    const Rgba ink = inactive ? kGreyDark : kBrassLight;
    // Pressed glyphs move one pixel right and down. They then reach at most coordinate 11, just
    // short of the bevel at 12.
    const int d = pressed ? 1 : 0;
    switch (kind) {
    case 0: // close: a cross
        // The two diagonals run from (4, 4) to (9, 9) and from (4, 9) to (9, 4) before the shift.
        for (int i = 0; i < 6; i++) {
            plot(img, 4 + i + d, 4 + i + d, ink);
            plot(img, 4 + i + d, 9 - i + d, ink);
        }
        break;
    case 1: // maximize: a window outline
        fillRect(img, 3 + d, 3 + d, 8, 2, ink);
        fillRect(img, 3 + d, 3 + d, 1, 8, ink);
        fillRect(img, 10 + d, 3 + d, 1, 8, ink);
        fillRect(img, 3 + d, 10 + d, 8, 1, ink);
        break;
    case 2: // restore: two overlapping windows
        // Only the top and right side of the rear window are drawn, since the front one would
        // cover the rest.
        fillRect(img, 5 + d, 3 + d, 6, 1, ink);
        fillRect(img, 10 + d, 3 + d, 1, 5, ink);
        fillRect(img, 3 + d, 6 + d, 6, 2, ink);
        fillRect(img, 3 + d, 6 + d, 1, 5, ink);
        fillRect(img, 8 + d, 6 + d, 1, 5, ink);
        fillRect(img, 3 + d, 10 + d, 6, 1, ink);
        break;
    default: // minimize: a bar at the bottom
        fillRect(img, 3 + d, 9 + d, 8, 2, ink);
        break;
    }
    return named(std::move(img), meaning);
}

// A whole window picture 24 x 30: an 18-pixel title bar, 4-pixel walls and floor. Pieces are
// cut from it so stretched edges join the corners.
Image windowPicture(bool focused) {
    Image img(24, 30);
    // Rows 0 to 17 are the title bar, 18 to 25 the walls and 26 to 29 the floor. The interior
    // between the walls keeps this fill but is never cut out.
    fillRect(img, 0, 0, 24, 30, kWoodDark);
    vGradient(img, 1, 1, 22, 16, focused ? kBrassLight : kWoodLight, focused ? kBrassDark : kWood);
    fillRect(img, 1, 17, 22, 1, kWoodDark);
    fillRect(img, 1, 18, 3, 11, kWood);
    fillRect(img, 20, 18, 3, 11, kWood);
    fillRect(img, 1, 26, 22, 3, kWood);
    fillRect(img, 1, 18, 1, 11, kWoodLight);
    // The inner wall lines stop at row 25, where the floor begins; the floor has its own line on
    // row 26, between the walls.
    fillRect(img, 3, 18, 1, 8, kWoodDark);
    fillRect(img, 20, 18, 1, 8, kWoodDark);
    fillRect(img, 4, 26, 16, 1, kWoodDark);
    return img;
}

std::vector<std::vector<Image>> windowRows() {
    std::vector<std::vector<Image>> rows;
    // The order matches the kind numbers in windowButton, where 3 falls to the default case. Each
    // kind adds three images, so the first row holds twelve.
    const char* names[4] = {"close", "maximize", "restore", "minimize"};
    std::vector<Image> buttons;
    for (int k = 0; k < 4; k++) {
        buttons.push_back(windowButton(k, false, false, std::string(names[k]) + " button"));
        buttons.push_back(windowButton(k, true, false, std::string(names[k]) + " button pressed"));
        buttons.push_back(windowButton(k, false, true, std::string(names[k]) + " button inactive (unused)"));
    }
    rows.push_back(std::move(buttons));
    for (bool focused : {true, false}) {
        const Image pic = windowPicture(focused);
        const std::string w = focused ? "focused window " : "window without focus ";
        // Both corners come before the edge, although the edge lies between them in the picture.
        // The cuts at 0, 8 and 16 cover the full width of 24.
        rows.push_back({crop(pic, 0, 0, 8, 18, w + "top-left corner"), crop(pic, 16, 0, 8, 18, w + "top-right corner"),
                        crop(pic, 8, 0, 8, 18, w + "top edge")});
    }
    // Focus changes only the title gradient, so one set of walls and floor serves both states.
    const Image pic = windowPicture(true);
    rows.push_back({crop(pic, 0, 18, 4, 8, "left edge"), crop(pic, 20, 18, 4, 8, "right edge")});
    rows.push_back({crop(pic, 0, 26, 8, 4, "bottom-left corner"), crop(pic, 8, 26, 8, 4, "bottom edge"),
                    crop(pic, 16, 26, 8, 4, "bottom-right corner")});
    return rows;
}

// ---- tab book: tabs as three-piece bars, then the book's nine-piece background ----

Image tabPicture(const Look& look, Rgba face, bool side) {
    Image img(20, 24);
    fillRect(img, 0, 0, 20, 24, look.edge);
    // Without side, the gradient runs through row 23 and the tab is open at the bottom, ending in
    // the face colour. With side, it stops at row 22, which then takes the dark bevel, and row 23
    // remains as the closing edge.
    vGradient(img, 1, 1, 18, side ? 22 : 23, look.light, face);
    fillRect(img, 1, 1, 18, 1, look.mark);
    if (side)
        fillRect(img, 1, 22, 18, 1, look.dark);
    return img;
}

std::vector<std::vector<Image>> tabBookRows() {
    std::vector<std::vector<Image>> rows;
    const char* states[3] = {"active tab", "other tab", "tab under the pointer"};
    const Look looks[3] = {kNormal, kPressed, kHover};
    const Rgba faces[3] = {kCream, kWood, kWoodLight};
    for (bool side : {false, true}) {
        std::vector<Image> row;
        for (int s = 0; s < 3; s++) {
            // This is a copy, so brightening the active tab leaves kNormal's colours alone for the
            // other pieces.
            Look look = looks[s];
            if (s == 0)
                look.light = kBrassLight, look.mark = kBrass;
            append(row, three(tabPicture(look, faces[s], side), 6,
                              std::string(side ? "left or right " : "top or bottom ") + states[s]));
        }
        rows.push_back(std::move(row));
    }
    Image spacer(4, 24, kWood);
    // rows.back() is still the side-tab row here, so this must run before the background is
    // pushed. The spacer becomes that row's tenth image, and the nine background pieces start at
    // index 19.
    rows.back().push_back(named(std::move(spacer), "unused"));
    Image panel(20, 20);
    fillRect(panel, 0, 0, 20, 20, kWoodDark);
    fillRect(panel, 1, 1, 18, 18, kBrass);
    fillRect(panel, 2, 2, 16, 16, kCream);
    fillRect(panel, 2, 2, 16, 1, kCreamDark);
    rows.push_back(nine(panel, 6, "page background"));
    return rows;
}

// ---- check box and radio button: off, on, off pressed or inactive, on pressed ----

std::vector<std::vector<Image>> toggleRows(bool round) {
    std::vector<Image> row;
    const char* names[4] = {"off", "on", "off pressed, or inactive", "on pressed"};
    for (int i = 0; i < 4; i++) {
        // Index 1 and 3 are on, 2 and 3 are pressed; index 2 also stands for inactive and
        // therefore gets the grey face.
        const bool on = i == 1 || i == 3, pressed = i >= 2;
        // The radio button starts transparent so that its corners stay clear. The check box starts
        // dark, and the pixel left around its face becomes the outline.
        Image img(16, 16, round ? Rgba{} : kWoodDark);
        const Rgba face = i == 2 ? kGreyLight : pressed ? kCreamDark : kCream;
        if (round) {
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    // 7.5 is the centre of a 16-pixel side, between pixels 7 and 8, so the circle
                    // is symmetric. Pixel (0, 7) is about 7.52 away and falls in the ring; (0, 0)
                    // is about 10.6 away and stays transparent.
                    const double d = std::hypot(x - 7.5, y - 7.5);
                    if (d <= 7.6)
                        img.at(x, y) = d > 6.2 ? kWoodDark : face;
                    if (on && d <= 3.3)
                        img.at(x, y) = kBrassDark;
                }
        } else {
            fillRect(img, 1, 1, 14, 14, face);
            fillRect(img, 1, 1, 14, 1, pressed ? kWood : kCreamDark);
            if (on)
                for (int k = 0; k < 4; k++) {
                    // The short stroke goes down and right from (3, 7) to (6, 10) in 2 x 2 dabs.
                    // The long one climbs two pixels for each step right, so a second dab, one
                    // right and one up, fills the gap between steps.
                    fillRect(img, 3 + k, 7 + k, 2, 2, kWoodDark);
                    fillRect(img, 7 + k, 10 - 2 * k, 2, 2, kWoodDark);
                    fillRect(img, 8 + k, 9 - 2 * k, 2, 2, kWoodDark);
                }
        }
        row.push_back(named(std::move(img), std::string(round ? "radio " : "check box ") + names[i]));
    }
    return {row};
}

// ---- slider: track ends and middle, thumb, thumb under the pointer ----

std::vector<std::vector<Image>> sliderRows() {
    Image track(16, 10, kWoodDark);
    fillRect(track, 1, 1, 14, 8, kWood);
    fillRect(track, 1, 4, 14, 2, kWoodDark);
    fillRect(track, 1, 1, 14, 1, kWoodLight);
    track.at(0, 0) = track.at(15, 0) = track.at(0, 9) = track.at(15, 9) = kCreamDark;
    // The ends are 4 wide and the middle 8. The thumbs added below are 20 tall against the track's
    // 10, so layOut sizes the row by the thumbs.
    std::vector<Image> row = three(track, 4, "track");
    for (bool over : {false, true}) {
        Image thumb(8, 20);
        raised(thumb, 0, 0, 8, 20, over ? kHover : kNormal);
        fillRect(thumb, 3, 5, 2, 10, over ? kBrassLight : kBrass);
        row.push_back(named(std::move(thumb), over ? "thumb under the pointer" : "thumb"));
    }
    return {row};
}

// ---- pane: collapsed and expanded indicators, caption bar ends and middle ----

std::vector<std::vector<Image>> paneRows() {
    std::vector<Image> row;
    for (bool expanded : {false, true}) {
        Image img(14, 14, kCream);
        fillRect(img, 0, 0, 14, 1, kWoodDark);
        fillRect(img, 0, 13, 14, 1, kWoodDark);
        fillRect(img, 0, 0, 1, 14, kWoodDark);
        fillRect(img, 13, 0, 1, 14, kWoodDark);
        // Size 7 gives an arrow four pixels deep, pointing right when collapsed and down when
        // expanded.
        arrow(img, expanded ? Dir::Down : Dir::Right, 7, kWoodDark);
        row.push_back(named(std::move(img), expanded ? "expanded indicator" : "collapsed indicator"));
    }
    Image bar(12, 4, kBrass);
    fillRect(bar, 0, 0, 12, 1, kBrassLight);
    fillRect(bar, 0, 3, 12, 1, kBrassDark);
    bar.at(0, 0) = bar.at(11, 0) = bar.at(0, 3) = bar.at(11, 3) = kWood;
    append(row, three(bar, 3, "caption bar"));
    return {row};
}

// ---- bitmap border: eight pieces of an ornate frame ----

std::vector<std::vector<Image>> borderRows() {
    Image frame(24, 24, Rgba{});
    fillRect(frame, 0, 0, 24, 24, kWoodDark);
    fillRect(frame, 1, 1, 22, 22, kWood);
    fillRect(frame, 3, 3, 18, 18, kBrass);
    fillRect(frame, 4, 4, 16, 16, kWoodDark);
    // Overwriting with a zero alpha opens the centre. What remains is a frame six pixels thick: 1
    // dark, 2 wood, 1 brass and 2 dark.
    fillRect(frame, 6, 6, 12, 12, Rgba{});
    // Brass studs in the corners.
    for (int cx : {3, 20})
        for (int cy : {3, 20})
            fillRect(frame, cx - 1, cy - 1, 2, 2, kBrassLight);
    // The 24-pixel frame is a three by three grid of 8-pixel cells, and the empty middle cell is
    // left out. Each piece is two pixels deeper than the frame, so it keeps a transparent inner
    // margin.
    const auto p = [&](int x, int y, const char* m) { return crop(frame, x, y, 8, 8, m); };
    return {{p(0, 0, "top-left corner"), p(16, 0, "top-right corner"), p(8, 0, "top edge"), p(0, 8, "left edge"),
             p(16, 8, "right edge"), p(0, 16, "bottom-left corner"), p(8, 16, "bottom edge"),
             p(16, 16, "bottom-right corner")}};
}

// ---- drop-down: three-piece bars for closed, under the pointer and open ----

std::vector<std::vector<Image>> popUpRows() {
    std::vector<Image> row;
    const Look looks[3] = {kNormal, kHover, kPressed};
    const char* states[3] = {"closed", "under the pointer", "open"};
    for (int s = 0; s < 3; s++) {
        Image bar(30, 20);
        raised(bar, 0, 0, 30, 20, looks[s]);
        fillRect(bar, 2, 3, 10, 14, kCream);
        // The right end holds the drop arrow's well.
        fillRect(bar, 12, 2, 1, 16, looks[s].dark);
        append(row, three(bar, 12, std::string("drop-down ") + states[s]));
    }
    return {row};
}

} // namespace

Sheet layOut(const std::string& file, const std::vector<std::vector<Image>>& rows) {
    // The first pass measures and the second paints with the same steps, so the two must change
    // together. Height starts at 1 for the top separator line, while rows start at x 0. The slider
    // row, 32 pixels in five images and 20 tall, needs a sheet of 37 x 22. No rows at all give a 1
    // x 1 sheet.
    int width = 1, height = 1;
    for (const auto& row : rows) {
        int w = 0, h = 0;
        for (const Image& i : row) {
            w += i.w + 1;
            h = std::max(h, i.h);
        }
        width = std::max(width, w);
        height += h + 1;
    }
    Sheet sheet;
    sheet.file = file;
    // Filling with the separator first means the lines need no drawing, and the space below an
    // image shorter than its row keeps that colour too.
    sheet.image = Image(width, height, kSeparator);
    int y = 1;
    for (const auto& row : rows) {
        int x = 0, h = 0;
        for (const Image& i : row) {
            for (int j = 0; j < i.h; j++)
                for (int k = 0; k < i.w; k++) {
                    Rgba c = i.at(k, j);
                    // Only the sheet's copy changes, by one step of red; the source image keeps
                    // its pixel.
                    if (c == kSeparator)
                        c.r = 254;
                    sheet.image.at(x + k, y + j) = c;
                }
            // The rectangle and meaning are pushed together, so one index serves both lists.
            sheet.rects.push_back({x, y, i.w, i.h});
            sheet.meanings.push_back(i.meaning);
            x += i.w + 1;
            h = std::max(h, i.h);
        }
        y += h + 1;
    }
    return sheet;
}

std::vector<Sheet> drawArrays() {
    return {layOut("scroll.png", scrollRows()),      layOut("button.png", buttonRows()),
            layOut("window.png", windowRows()),      layOut("tabbook.png", tabBookRows()),
            layOut("checkbox.png", toggleRows(false)), layOut("radio.png", toggleRows(true)),
            layOut("slider.png", sliderRows()),      layOut("pane.png", paneRows()),
            layOut("border.png", borderRows()),      layOut("popup.png", popUpRows())};
}

std::vector<std::pair<std::string, Image>> drawImages() {
    std::vector<std::pair<std::string, Image>> out;
    // Bitmap button states: normal, highlighted, pressed, inactive.
    const Look looks[4] = {kNormal, kHover, kPressed, kDisabled};
    const char* suffixes[4] = {"_n", "_h", "_d", "_i"};
    const char* states[4] = {"normal", "highlighted", "pressed", "inactive"};
    for (int s = 0; s < 4; s++) {
        Image img(120, 30);
        raised(img, 0, 0, 120, 30, looks[s]);
        fillRect(img, 4, 4, 112, 1, looks[s].mark);
        fillRect(img, 4, 25, 112, 1, looks[s].mark);
        // d picks the left or right stud, 102 pixels apart. A 2 x 6 bar crossed with a 4 x 4 block
        // makes a rounded shape, and the pair is symmetric in the 120-pixel width.
        for (int d : {0, 1}) {
            fillRect(img, 8 + d * 102, 12, 2, 6, looks[s].mark);
            fillRect(img, 7 + d * 102, 13, 4, 4, looks[s].mark);
        }
        out.push_back({std::string("menubutton") + suffixes[s] + ".png",
                       named(std::move(img), std::string("bitmap button ") + states[s])});
    }
    // Drop-down arrows: normal and pressed.
    for (bool down : {false, true}) {
        Image img(16, 16);
        // Nothing else is painted, so the arrow sits on a transparent background. Size 11 gives
        // six rows, which stay inside the 16 pixels even when shifted.
        arrow(img, Dir::Down, 11, down ? kBrassLight : kWoodDark, down ? 1 : 0);
        out.push_back({down ? "droparrow_d.png" : "droparrow_n.png",
                       named(std::move(img), down ? "drop-down arrow pressed" : "drop-down arrow")});
    }
    return out;
}

} // namespace guiart
