// The predefined video modes: 640 pixels wide, 480 lines (NTSC, EuRGB60, MPAL) or 528 lines (PAL).
#include "sdk/gx/GXTypes.h"

namespace {

// All twelve pairs are equal, so each mode gets the same sample pattern.
constexpr U8 kSamples[12][2] = {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6},
                                {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}};

// The object starts zeroed, so a field not assigned here stays zero. One height fills the efb, xfb
// and vi heights, so the three always agree.
GXRenderModeObj mode(GXTvMode tv, U16 efbHeight, U16 viYOrigin, VIXFBMode xfb, U8 field, const U8 (&vfilter)[7]) {
    GXRenderModeObj m{};
    m.viTVmode = tv;
    m.fbWidth = 640;
    m.efbHeight = efbHeight;
    m.xfbHeight = efbHeight;
    m.viXOrigin = 40;
    m.viYOrigin = viYOrigin;
    m.viWidth = 640;
    m.viHeight = efbHeight;
    m.xFBmode = xfb;
    m.field_rendering = field;
    m.aa = 0;
    for (int i = 0; i < 12; ++i) {
        m.sample_pattern[i][0] = kSamples[i][0];
        m.sample_pattern[i][1] = kSamples[i][1];
    }
    for (int i = 0; i < 7; ++i)
        m.vfilter[i] = vfilter[i];
    return m;
}

// Both filters add up to 64 (8+8+10+12+10+8+8 and 21+22+21), so swapping them spreads the weight
// differently but keeps the total.
constexpr U8 kDeflicker[7] = {8, 8, 10, 12, 10, 8, 8};
constexpr U8 kSharp[7] = {0, 0, 21, 22, 21, 0, 0};

} // namespace

// mode() is not constexpr, so these globals may be filled during start-up; static initialisers in
// other files must not rely on them.
GXRenderModeObj GXNtsc480IntDf = mode(VI_TVMODE_NTSC_INT, 480, 0, VI_XFBMODE_DF, 0, kDeflicker);
GXRenderModeObj GXNtsc480Int = mode(VI_TVMODE_NTSC_INT, 480, 0, VI_XFBMODE_DF, 0, kSharp);
GXRenderModeObj GXNtsc480Prog = mode(VI_TVMODE_NTSC_PROG, 480, 0, VI_XFBMODE_SF, 0, kSharp);
GXRenderModeObj GXPal528IntDf = mode(VI_TVMODE_PAL_INT, 528, 23, VI_XFBMODE_DF, 0, kDeflicker);
GXRenderModeObj GXPal528Int = mode(VI_TVMODE_PAL_INT, 528, 23, VI_XFBMODE_DF, 0, kSharp);
GXRenderModeObj GXEurgb60Hz480IntDf = mode(VI_TVMODE_EURGB60_INT, 480, 0, VI_XFBMODE_DF, 0, kDeflicker);
GXRenderModeObj GXEurgb60Hz480Int = mode(VI_TVMODE_EURGB60_INT, 480, 0, VI_XFBMODE_DF, 0, kSharp);
GXRenderModeObj GXEurgb60Hz480Prog = mode(VI_TVMODE_EURGB60_PROG, 480, 0, VI_XFBMODE_SF, 0, kSharp);
GXRenderModeObj GXMpal480IntDf = mode(VI_TVMODE_MPAL_INT, 480, 0, VI_XFBMODE_DF, 0, kDeflicker);
GXRenderModeObj GXMpal480Prog = mode(VI_TVMODE_MPAL_PROG, 480, 0, VI_XFBMODE_SF, 0, kSharp);
