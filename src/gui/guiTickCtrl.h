// A control that also receives the fixed simulation ticks, a base for controls that animate by
// ticks. A new one processes no ticks until a script switches them on.
#pragma once

#include "core/iTickable.h"
#include "gui/guiControl.h"

class GuiTickCtrl : public GuiControl, public virtual ITickable {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTickCtrl)

    void interpolateTick(F32) override {}
    void processTick() override {}
    void advanceTime(F32) override {}
};
