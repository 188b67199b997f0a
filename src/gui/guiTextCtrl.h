// GuiTextCtrl: a control that shows one line of text, and the base of every text-bearing
// control. The text comes from `setText`, from a language string (`setTextID`), from the bound
// script variable (pulled every frame, cut to maxLength at wake-up) or from the field `text`.
#pragma once

#include "gui/guiControl.h"

class GuiTextCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTextCtrl)
    static void initPersistFields();

    // The text holds at most MAX_STRING_LENGTH characters, MAX_TEXT_BYTES bytes at the most.
    enum { MAX_STRING_LENGTH = 1024, MAX_TEXT_BYTES = MAX_STRING_LENGTH * 4 };

    GuiTextCtrl();
    ~GuiTextCtrl() override;

    // Copies at most 1024 characters (null keeps the text), autosizes, writes the bound variable
    // and asks for a redraw. Nothing at all without a profile.
    virtual void setText(const char* text);
    // The language string of the control's table; nothing when there is none.
    virtual void setTextID(S32 id);
    // The id held by the named script variable; nothing when it is unset or -1.
    virtual void setTextID(const char* varName);

    const char* getText() const { return mText; }
    S32 getMaxLength() const { return mMaxStrLen; }
    GFont* getFont() const { return mFont.getObject(); }

    bool onAdd() override;
    void inspectPostApply() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onSleep() override;
    void onPreRender() override;
    const char* getScriptValue() override;
    void setScriptValue(const char* value) override;

protected:
    // Sets the extent from the text and font as the profile's autosize flags ask.
    void autoSize();
    // Takes the profile's font (one lock) in place of the old one.
    void refreshFont();

    StringTableEntry mInitialText = nullptr;
    StringTableEntry mInitialTextID = nullptr;
    char mText[MAX_TEXT_BYTES + 1];
    S32 mMaxStrLen = MAX_STRING_LENGTH;
    Resource<GFont> mFont;

private:
    static bool setTextField(void* obj, const char* data);
    static const char* getTextField(void* obj, const char* data);
};
