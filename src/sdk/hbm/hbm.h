// The console's home-button menu library, stood in for by a small menu: it is open until the
// player chooses (B or HOME: back to the game, button 1: the system menu, button 2: reset) or a
// host script chooses after a number of frames; a black-out ends it with reset. It has no
// picture of its own: HBMDraw calls the draw hook its user installs (a plain overlay).
#pragma once

#include "platform/types.h"

struct KPADStatus;

// What the menu is made from: the disc files its user read, a sound callback and its memory.
struct HBMDataInfo {
    const void* layoutBuf = nullptr;
    const void* spkSeBuf = nullptr;
    const void* msgBuf = nullptr;
    const void* configBuf = nullptr;
    U32 configBufSize = 0;
    S32 (*soundCallback)(S32 event, S32 value) = nullptr;
    S32 backFlag = 0;
    S32 region = 0;
    S32 cursor = 0;
    void* mem = nullptr;
    U32 memSize = 0;
    F32 frameDelta = 1.0f, adjustX = 1.0f, adjustY = 1.0f;
    S32 language = 0;
};

// One remote as the menu sees it each frame.
struct HBMKPadData {
    const KPADStatus* kpad = nullptr; // null: no controller data
    F32 posX = 0.0f, posY = 0.0f;
    S32 devType = 0;
};
struct HBMControllerData {
    HBMKPadData remote[4];
};

enum : S32 { HBM_SELECT_NULL = -1, HBM_SELECT_HOMEBTN = 0, HBM_SELECT_BTN1 = 1, HBM_SELECT_BTN2 = 2 };

bool HBMCreate(const HBMDataInfo* info);
void HBMDelete();
void HBMInit();
void HBMSetAdjustFlag(S32 flag);
void HBMCreateSound(const void* archive, void* buffer, U32 size);
void HBMDeleteSound();
void HBMUpdateSound();
// One frame: below 0 while the menu is open, the chosen button's number (0 or more) when done.
S32 HBMCalc(const HBMControllerData* data);
void HBMDraw();
S32 HBMGetSelectBtnNum();
void HBMStartBlackOut();

// Host side.
// The next menu chooses `button` after `frames` frames, whatever the remotes do (tests).
void HBMHostScript(S32 button, U32 frames);
// Drawn by HBMDraw; null: nothing.
void HBMHostSetDrawHook(void (*draw)(U32 frame));
bool HBMHostCreated();
void HBMHostReset();
