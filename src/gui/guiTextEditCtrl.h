// GuiTextEditCtrl: the one-line text entry field. It keeps its own editable copy of the text as
// 16-bit characters (the base text of GuiTextCtrl changes only through setText), with a cursor, a
// selection, insert and overwrite modes, one level of undo, a command history browsed with up and
// down, a password mode, the profile's numbers-only filter, tab completion, horizontal scrolling
// and a blinking cursor. Password fields never enter the history.
#pragma once

#include "core/stringBuffer.h"
#include "gui/guiTextCtrl.h"

#include <string>
#include <vector>

class GuiTextEditCtrl : public GuiTextCtrl {
    typedef GuiTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiTextEditCtrl)
    static void initPersistFields();

    // Key codes of the edit keys.
    enum Key : U8 {
        KeyBackspace = 1,
        KeyTab = 2,
        KeyReturn = 3,
        KeyEscape = 9,
        KeyEnd = 13,
        KeyHome = 14,
        KeyLeft = 15,
        KeyUp = 16,
        KeyRight = 17,
        KeyDown = 18,
        KeyInsert = 20,
        KeyDelete = 21,
        KeyA = 33,
        KeyNumpadEnter = 86,
    };
    // History entries hold at most this many characters.
    enum { HISTORY_ENTRY_LENGTH = 1023 };
    // The most lines a history keeps; a larger historySize is clamped with an error.
    enum { MAX_HISTORY_SIZE = 1000 };

    GuiTextEditCtrl();
    ~GuiTextEditCtrl() override;

    // Non-empty text also sets the base text; empty text empties only the edit text. The cursor
    // goes to the end.
    void setText(const char* text) override;
    virtual void setText(const U16* text);
    // Draws the edit text, selection and cursor into a rectangle in screen coordinates.
    virtual void drawText(const RectI& drawRect, bool isFocused);

    bool onAdd() override;
    void onStaticModified(const char* fieldName) override;
    void getCursor(GuiCursor*& cursor, bool& showCursor, const GuiEvent& lastGuiEvent) override;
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
    void setFirstResponder() override;
    void onLoseFirstResponder() override;
    bool onKeyDown(const GuiEvent& event) override;

    // The edit text as UTF-8 (whole characters) into a buffer of `size` bytes.
    void getText(char* buffer, U32 size = GuiTextCtrl::MAX_TEXT_BYTES + 1);
    // The edit text as UTF-8.
    std::string getEditText() const;
    bool hasText() const { return mTextBuffer.length() != 0; }
    void reallySetCursorPos(S32 index);
    S32 getCursorPos() const { return mCursorPos; }
    S32 getBlockStart() const { return mBlockStart; }
    S32 getBlockEnd() const { return mBlockEnd; }
    bool isInsertOn() const { return mInsertOn; }
    bool isCursorBlinkOn() const { return mCursorOn; }
    void selectAllText();
    void forceValidateText();
    // The character index under a screen point; -1 left of the control, -2 right of it.
    S32 setCursorPos(const Point2I& point);

    static S32 smNumAwake;

protected:
    void onCopy(bool cut);
    void onPaste();
    void onUndo();
    void saveUndoState();
    void updateHistory(const StringBuffer& text, bool moveIndex);
    void playDeniedSound();
    // Runs Command and writes the edit text into the bound variable; false when the script
    // deleted the control.
    bool execConsoleCallback();
    // Runs AltCommand; false when the script deleted the control.
    bool execAltConsoleCallback();
    // Removes the selection, cursor to its start.
    void deleteSelection();
    // Whether numbersOnly lets `c` in at `pos`.
    bool numbersOnlyAllows(U16 c, S32 pos) const;
    // The font used to measure and draw: the locked one, else the profile's.
    GFont* editFont() const;
    U16 maskChar() const;

    StringBuffer mTextBuffer;
    StringTableEntry mValidateCommand = nullptr;
    StringTableEntry mEscapeCommand = nullptr;
    SimObjectPtr<SimObject> mDeniedSound;
    S32 mNumFramesElapsed = 0;
    U32 mTimeLastCursorFlipped = 0;
    bool mCursorOn = false;
    SimObjectPtr<GuiCursor> mTextEditCursor;
    bool mInsertOn = true;
    S32 mMouseDragStart = 0;
    Point2I mTextOffset;
    bool mTextOffsetReset = true;
    bool mDragHit = false;
    bool mTabComplete = false;
    S32 mScrollDir = 0;
    StringBuffer mUndoText;
    S32 mUndoBlockStart = 0;
    S32 mUndoBlockEnd = 0;
    S32 mUndoCursorPos = 0;
    S32 mBlockStart = 0;
    S32 mBlockEnd = 0;
    S32 mCursorPos = 0;
    bool mHistoryDirty = false;
    S32 mHistoryLast = -1;
    S32 mHistoryIndex = 0;
    S32 mHistorySize = 0;
    bool mPasswordText = false;
    StringTableEntry mPasswordMask = nullptr;
    bool mSinkAllKeyEvents = false;
    std::vector<StringBuffer> mHistoryBuf;
    std::string mScriptValue;

private:
    bool handleShiftKey(const GuiEvent& event, bool& handled);
    bool handleCtrlKey(const GuiEvent& event, bool& handled);
    bool handlePlainKey(const GuiEvent& event, bool& handled);
    bool handleCharacter(const GuiEvent& event);
    bool browseHistory(S32 step);
};
