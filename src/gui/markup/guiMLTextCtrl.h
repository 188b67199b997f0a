// GuiMLTextCtrl: shows markup text (the tags of GuiMLTextLayout). It lays the text out at its
// width before drawing, makes itself as tall as the text and reports "onResize", draws the lines
// with selection highlight, links and shadows, selects with the pointer, reports link clicks
// through "onURL", copies to the clipboard and scrolls an enclosing scroll control. It also holds
// the editing primitives of the edit control and the tag stripper.
#pragma once

#include "gui/guiControl.h"
#include "gui/markup/guiMLTextLayout.h"

class GuiMLTextCtrl : public GuiControl, public GuiMLTextLayout {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiMLTextCtrl)
    static void initPersistFields();
    static void registerClass();

    GuiMLTextCtrl();
    ~GuiMLTextCtrl() override;

    // Lays the text out at the control's width, resizes to its height, reports "onResize" and
    // keeps the text cursor in view of an enclosing scroll control.
    virtual void reflow();

    // ---- text ----
    void setText(const char* text, U32 byteCount);
    void addText(const char* text, U32 byteCount, bool reformat);
    U32 getText(char* buffer, U32 size);
    const char* getTextContent();
    U32 getNumChars() const { return mTextBuffer.length(); }
    bool setCursorPosition(S32 position);
    U32 getCursorPosition() const { return mCursorPos; }
    void getCursorPositionAndColor(Point2I& top, Point2I& bottom, ColorI& colour);
    void ensureCursorOnScreen();
    // Both lay a changed text out first. Its "onResize" may delete the control: they then return
    // none (0) at once, and their callers must check that the control still exists.
    Atom* findHitAtom(Point2I localPoint);
    U32 getTextPosition(const Point2I& localPoint);
    bool isSelectionActive() const { return mSelectionActive; }
    U32 getSelectionStart() const { return mSelectionStart; }
    U32 getSelectionEnd() const { return mSelectionEnd; }
    void setSelection(U32 start, U32 end);
    void clearSelection();
    void insertChars(const char* text, U32 byteCount, U32 position);
    void deleteChars(U32 start, U32 end);
    void copyToClipboard(U32 start, U32 end);
    void scrollToTag(U32 id);
    void scrollToTop();
    void scrollToBottom();
    void setAlpha(F32 alpha) { mAlpha = alpha; }
    void setMaxChars(S32 maxChars) { mMaxChars = maxChars; }
    // The text without control bytes and the tags the stripper knows, in a script return buffer;
    // null for null.
    static const char* stripControlChars(const char* text);

    // ---- control ----
    bool onAdd() override;
    void inspectPostApply() override;
    void resize(const Point2I& newPosition, const Point2I& newExtent) override;
    void parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onSleep() override;
    void onPreRender() override;
    const char* getScriptValue() override;
    void setScriptValue(const char* value) override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;
    void onMouseDragged(const GuiEvent& event) override;
    bool onKeyDown(const GuiEvent& event) override;

protected:
    bool mIsEditable = false;
    F32 mAlpha = 1.0f;
    U32 mCursorPos = 0;
    S32 mMaxChars = -1;
    StringTableEntry mInitialText = nullptr;
    bool mSelectionActive = false;
    U32 mSelectionStart = 0;
    U32 mSelectionEnd = 0;
    S32 mVertMoveAnchor = 0;
    bool mVertMoveAnchorValid = false;
    S32 mSelectionAnchor = 0;
    Point2I mSelectionAnchorDropped;
    S32 mLineSpacing = 2;
    bool mAllowColorChars = false;
    SimObjectPtr<SimObject> mDeniedSound;

    // Runs a change of the text inside a load scope; a change the heaps cannot hold is refused
    // with a message naming the text's size, and the text stays as it was.
    template <class F> bool changeText(U32 byteCount, F&& change);
    GuiControl* scrollParent();
    // Runs reflow when the text changed; false when its "onResize" deleted the control.
    bool layOutIfDirty();
    U32 clampPosition(S32 position) const;
    void drawAtomText(bool selected, U32 start, U32 end, Atom* atom, Line* line, Point2I offset);
};
