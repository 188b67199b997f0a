/*
 * Stands in for a menu by reducing it to one result, which HBMCalc() works out once per call from
 * a black-out countdown, a scripted button or the first remote, in that order. HBMCreate() must
 * succeed first; until then HBMCalc() returns HBM_SELECT_HOMEBTN. Once finish() records a choice,
 * HBMCalc() repeats it until HBMInit() clears the state.
 */
#include "sdk/hbm/hbm.h"

#include "sdk/wpad/kpad.h"

namespace {

constexpr U32 kBlackOutFrames = 10;
constexpr U32 kButtonB = 0x0400, kButton1 = 0x0200, kButton2 = 0x0100;

bool gCreated = false;
HBMDataInfo gInfo;
U32 gFrame = 0;
S32 gSelected = HBM_SELECT_NULL;
bool gDone = false;
S32 gBlackOut = -1; // frames left, or -1
S32 gScriptButton = HBM_SELECT_NULL;
U32 gScriptFrames = 0;
void (*gDraw)(U32) = nullptr;

// The result is stored before the callback runs, so a callback that asks for the selection already
// sees it.
void finish(S32 button) {
    gSelected = button;
    gDone = true;
    // The menu says it is leaving (its sound event 2).
    if (gInfo.soundCallback)
        gInfo.soundCallback(2, 0);
}

} // namespace

bool HBMCreate(const HBMDataInfo* info) {
    if (!info || !info->layoutBuf || !info->spkSeBuf || !info->msgBuf || !info->configBuf)
        return false;
    gInfo = *info;
    gCreated = true;
    HBMInit();
    return true;
}

void HBMDelete() {
    gCreated = false;
}

void HBMInit() {
    gFrame = 0;
    gSelected = HBM_SELECT_NULL;
    gDone = false;
    gBlackOut = -1;
}

void HBMSetAdjustFlag(S32) {}
void HBMCreateSound(const void*, void*, U32) {}
void HBMDeleteSound() {}
void HBMUpdateSound() {}

S32 HBMCalc(const HBMControllerData* data) {
    if (!gCreated)
        return HBM_SELECT_HOMEBTN;
    if (gDone)
        return gSelected;
    ++gFrame;
    if (gBlackOut >= 0) {
        // The test uses the value before the decrement: from 10, ten calls return HBM_SELECT_NULL
        // and the eleventh finishes.
        if (gBlackOut-- == 0)
            finish(HBM_SELECT_BTN2);
        return gDone ? gSelected : HBM_SELECT_NULL;
    }
    if (gScriptButton != HBM_SELECT_NULL) {
        // gFrame has already been advanced, so a script of 0 or 1 frames fires on the first call.
        // Until it fires, the remote is ignored.
        if (gFrame >= gScriptFrames) {
            finish(gScriptButton);
            gScriptButton = HBM_SELECT_NULL;
        }
        return gDone ? gSelected : HBM_SELECT_NULL;
    }
    const KPADStatus* pad = data ? data->remote[0].kpad : nullptr;
    if (pad) {
        // When several buttons are pressed in one frame, B or HOME wins over 1, and 1 over 2.
        if (pad->trig & (kButtonB | WPAD_BUTTON_HOME))
            finish(HBM_SELECT_HOMEBTN);
        else if (pad->trig & kButton1)
            finish(HBM_SELECT_BTN1);
        else if (pad->trig & kButton2)
            finish(HBM_SELECT_BTN2);
    }
    return gDone ? gSelected : HBM_SELECT_NULL;
}

void HBMDraw() {
    if (gDraw)
        gDraw(gFrame);
}

S32 HBMGetSelectBtnNum() {
    return gSelected;
}

// Repeated calls do not restart the countdown, and a choice already made stands.
void HBMStartBlackOut() {
    if (gBlackOut < 0 && !gDone)
        gBlackOut = S32(kBlackOutFrames);
}

// The script survives HBMCreate() and HBMInit(), so it can be set before the menu opens;
// HBMHostReset() drops it.
void HBMHostScript(S32 button, U32 frames) {
    gScriptButton = button;
    gScriptFrames = frames;
}

void HBMHostSetDrawHook(void (*draw)(U32)) {
    gDraw = draw;
}

bool HBMHostCreated() {
    return gCreated;
}

void HBMHostReset() {
    gCreated = false;
    gScriptButton = HBM_SELECT_NULL;
    HBMInit();
}
