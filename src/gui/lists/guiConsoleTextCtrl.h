// GuiConsoleTextCtrl: the live value of a script expression, evaluated every frame while awake
// (through the global $temp) and drawn on a white box, sized by the profile's autosize flags.
#pragma once

#include "gui/guiControl.h"

#include <string>

class GuiConsoleTextCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiConsoleTextCtrl)
    static void initPersistFields();

    GuiConsoleTextCtrl();
    ~GuiConsoleTextCtrl() override;

    // Sets the expression (null clears it).
    virtual void setText(const char* expression);
    const char* getText() const { return mConsoleExpression; }
    // The text of the latest evaluation, or null before the first.
    const char* getResult() const { return mHasResult ? mResult.c_str() : nullptr; }

    bool onWake() override;
    void onSleep() override;
    void onPreRender() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    const char* getScriptValue() override;
    void setScriptValue(const char* value) override;

protected:
    StringTableEntry mConsoleExpression = nullptr;
    // A copy: the console's result text is only valid until its next evaluation.
    std::string mResult;
    bool mHasResult = false;
    Resource<GFont> mFont;
};
