/*
 * Edits one line held as UTF-16 units in mTextBuffer, separate from the base control's UTF-8
 * mText. Keys enter through onKeyDown, which treats backspace itself, tries the Shift, Ctrl or
 * plain handler, and gives what they leave to handleCharacter. Typing, deleting and pasting save a
 * single undo state before the change and run execConsoleCallback after it. The selection runs
 * from mBlockStart up to but not including mBlockEnd, and an mBlockEnd of 0 means there is none.
 * The pointer moves the same cursor and selection, using the text offset that drawText leaves
 * behind.
 */
#include "gui/guiTextEditCtrl.h"

#include "console/consoleConstructor.h"
#include "gfx/dgl.h"
#include "gui/guiCanvas.h"
#include "gui/guiDefaultControlRender.h"
#include "gui/guiServices.h"
#include "platform/platformString.h"
#include "sim/sim.h"

#include <cstdio>
#include <cstring>
#include <string>

IMPLEMENT_CLASS_RECORD(GuiTextEditCtrl);

// Shared by all edit controls: raised after a successful wake-up, lowered on sleep.
S32 GuiTextEditCtrl::smNumAwake = 0;

namespace {

bool isShift(const GuiEvent& e) {
    return (e.modifier & GuiInput::ModShift) != 0;
}
bool isCtrl(const GuiEvent& e) {
    return (e.modifier & GuiInput::ModCtrl) != 0;
}

// Lets a Ctrl shortcut be replayed as another key; the rest of the event is copied unchanged.
GuiEvent rekeyed(const GuiEvent& event, U8 keyCode, U8 modifier) {
    GuiEvent e = event;
    e.keyCode = keyCode;
    e.modifier = modifier;
    return e;
}

// Tells the script about to run which control it is for. The longest id, -2147483648, takes 12
// bytes with its terminator, so 16 are enough.
void setThisControl(SimObject* object) {
    char id[16];
    std::snprintf(id, sizeof(id), "%d", S32(object->getId()));
    Con::setVariable("$ThisControl", id);
}

// The edit text keeps at most this many UTF-16 units of a value set from script: what getText can
// return and typing can reach.
constexpr U32 kKeptUnits = GuiTextCtrl::MAX_STRING_LENGTH;

// Sets the edit text from UTF-8, converting only the whole characters that fit in kKeptUnits
// units: a value of millions of characters costs what is kept, not its whole length twice over.
void setClipped(StringBuffer& buffer, const char* text) {
    const U8* p = reinterpret_cast<const U8*>(text);
    U32 units = 0;
    size_t bytes = 0;
    while (p[bytes]) {
        const U8 lead = p[bytes];
        // The lead byte gives the length the sequence should have: 0xE2 announces 3 bytes. A stray
        // continuation byte counts as a character of one byte.
        const size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        size_t len = 1;
        // Stops at the first byte that is no continuation byte. The terminator is none either, so
        // a sequence broken off at the end of the text is not read past.
        while (len < expected && (p[bytes + len] & 0xC0) == 0x80)
            ++len;
        // Every character is one unit: those beyond the 16-bit plane become the replacement
        // character.
        if (units + 1 > kKeptUnits)
            break;
        ++units;
        bytes += len;
    }
    // The scan reached the terminator, so the whole text fits and needs no copy.
    if (!p[bytes]) {
        buffer.set(text);
        return;
    }
    // The kept part needs its own terminator. Of 1500 ASCII letters the first 1024 bytes are
    // copied.
    buffer.set(std::string(text, bytes).c_str());
}

// Letter case counts here. Comparing lengths first keeps memcmp within both buffers.
bool sameUnits(const StringBuffer& a, const StringBuffer& b) {
    return a.length() == b.length() && std::memcmp(a.getPtr(), b.getPtr(), a.length() * sizeof(U16)) == 0;
}

} // namespace

GuiTextEditCtrl::GuiTextEditCtrl() {
    mActive = true;
    mValidateCommand = Con::emptyName();
    mEscapeCommand = Con::emptyName();
    mPasswordMask = Con::intern("*");
    SimObject* denied = Sim::findObject("InputDeniedSound");
    // An object of that name but of another class is not taken as the sound.
    if (denied && dStricmp(denied->getClassName(), "AudioProfile") == 0)
        mDeniedSound = denied;
}

GuiTextEditCtrl::~GuiTextEditCtrl() = default;

void GuiTextEditCtrl::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiTextEditCtrl C;
    addGroup("GuiTextEditCtrl");
    addField("validate", TypeString, FIELD_OFFSET(mValidateCommand, C));
    addField("escapeCommand", TypeString, FIELD_OFFSET(mEscapeCommand, C));
    addField("historySize", TypeS32, FIELD_OFFSET(mHistorySize, C));
    addField("password", TypeBool, FIELD_OFFSET(mPasswordText, C));
    addField("tabComplete", TypeBool, FIELD_OFFSET(mTabComplete, C));
    // The audio profile type is negative while it is not available; the field then takes a plain
    // object pointer.
    const S32 soundType = Gui::audioProfileFieldType() >= 0 ? Gui::audioProfileFieldType() : TypeSimObjectPtr;
    addField("deniedSound", soundType, FIELD_OFFSET(mDeniedSound, C));
    addField("sinkAllKeyEvents", TypeBool, FIELD_OFFSET(mSinkAllKeyEvents, C));
    addField("passwordMask", TypeString, FIELD_OFFSET(mPasswordMask, C));
    endGroup("GuiTextEditCtrl");
}

// ---- text ----

void GuiTextEditCtrl::setText(const char* text) {
    if (text && *text) {
        Parent::setText(text);
        setClipped(mTextBuffer, text);
    } else {
        mTextBuffer.set("");
    }
    // The cursor goes behind the last unit, so typing carries on at the end.
    mCursorPos = S32(mTextBuffer.length());
}

void GuiTextEditCtrl::setText(const U16* text) {
    if (text && *text) {
        // The base control needs UTF-8, so the units are converted for it, while the edit buffer
        // takes them as they are. History lines come back through this overload.
        StringBuffer units(text);
        Parent::setText(units.getPtr8());
        mTextBuffer.set(text);
    } else {
        Parent::setText("");
        mTextBuffer.set("");
    }
    mCursorPos = S32(mTextBuffer.length());
}

std::string GuiTextEditCtrl::getEditText() const {
    // Four bytes for each of 1024 characters plus the terminator, 4097 in all.
    char buffer[GuiTextCtrl::MAX_TEXT_BYTES + 1];
    mTextBuffer.get(buffer, sizeof(buffer));
    return buffer;
}

void GuiTextEditCtrl::getText(char* buffer, U32 size) {
    if (buffer && size)
        mTextBuffer.get(buffer, size);
}

// The returned pointer belongs to the control and holds until the next call replaces mScriptValue.
const char* GuiTextEditCtrl::getScriptValue() {
    // Kept in the control rather than interned: the string table would fold letter case.
    mScriptValue = getEditText();
    return mScriptValue.c_str();
}

void GuiTextEditCtrl::setScriptValue(const char* value) {
    // Changes the edit buffer alone: neither mText nor the bound variable is written. Null counts
    // as empty text.
    setClipped(mTextBuffer, value ? value : "");
    mCursorPos = S32(mTextBuffer.length());
}

void GuiTextEditCtrl::onStaticModified(const char* fieldName) {
    // Passing mText itself is allowed, since the base setText recognises its own buffer and skips
    // the copy.
    if (fieldName && dStricmp(fieldName, "text") == 0)
        setText(mText);
}

void GuiTextEditCtrl::reallySetCursorPos(S32 index) {
    const S32 len = S32(mTextBuffer.length());
    // Out-of-range positions are clamped: with 5 units, 9 becomes 5 and -3 becomes 0. A redraw is
    // asked for only when the cursor really moves.
    const S32 pos = index < 0 ? 0 : (index > len ? len : index);
    if (pos != mCursorPos) {
        mCursorPos = pos;
        setUpdate();
    }
}

// With empty text mBlockEnd is 0, which is the same as no selection. The cursor stays where it
// was.
void GuiTextEditCtrl::selectAllText() {
    mBlockStart = 0;
    mBlockEnd = S32(mTextBuffer.length());
    setUpdate();
}

void GuiTextEditCtrl::forceValidateText() {
    if (mValidateCommand && *mValidateCommand) {
        setThisControl(this);
        // The command may delete the control, so nothing of it is touched afterwards; callers that
        // go on must hold it and check.
        Con::evaluate(mValidateCommand, false);
    }
}

// ---- life cycle ----

bool GuiTextEditCtrl::onAdd() {
    if (!Parent::onAdd())
        return false;
    if (mHistorySize > MAX_HISTORY_SIZE) {
        Con::errorf("%s: historySize %d is more than %d lines; %d are kept", getName() ? getName() : "GuiTextEditCtrl",
                    mHistorySize, S32(MAX_HISTORY_SIZE), S32(MAX_HISTORY_SIZE));
        mHistorySize = MAX_HISTORY_SIZE;
    }
    // With a size of zero or less the buffer stays empty, and updateHistory takes that as history
    // being off.
    if (mHistorySize > 0)
        mHistoryBuf.assign(size_t(mHistorySize), StringBuffer());
    // The base onAdd has filled mText by now; this carries it over to the edit buffer and puts the
    // cursor at the end.
    setText(mText);
    return true;
}

bool GuiTextEditCtrl::onWake() {
    Hold hold(this);
    if (!Parent::onWake() || isDeleted())
        return false;
    // Keyboard translation is always on for this platform; only the count is kept.
    smNumAwake++;
    return true;
}

void GuiTextEditCtrl::onSleep() {
    // The flags are read before Parent::onSleep can change them, and the count does not go below
    // zero.
    if (mAwake && !mSleeping && smNumAwake > 0)
        smNumAwake--;
    Parent::onSleep();
}

void GuiTextEditCtrl::parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent) {
    Parent::parentResized(oldParentExtent, newParentExtent);
    // The next drawText drops the scroll position and aligns the text afresh.
    mTextOffsetReset = true;
}

void GuiTextEditCtrl::setFirstResponder() {
    Parent::setFirstResponder();
}

void GuiTextEditCtrl::onLoseFirstResponder() {
    // The validate command and the onValidate callback may both delete the control, so it is held,
    // and the work stops once it is gone. The line enters the history before either can change it.
    Hold hold(this);
    updateHistory(mTextBuffer, true);
    forceValidateText();
    if (isDeleted())
        return;
    if (!callScript("onValidate"))
        return;
    setUpdate();
}

// ---- commands ----

bool GuiTextEditCtrl::execConsoleCallback() {
    // Runs the command first and writes the bound variable after it, so the variable also picks up
    // changes the command made to the text. Returns false when the command deleted the control.
    Hold hold(this);
    if (mConsoleCommand && *mConsoleCommand) {
        setThisControl(this);
        Con::evaluate(mConsoleCommand, false);
        if (isDeleted())
            return false;
    }
    if (mConsoleVariable && *mConsoleVariable)
        Con::setVariable(mConsoleVariable, getEditText().c_str());
    return true;
}

// Unlike execConsoleCallback this leaves the bound variable alone. The result says whether the
// control survived the command.
bool GuiTextEditCtrl::execAltConsoleCallback() {
    Hold hold(this);
    if (mAltConsoleCommand && *mAltConsoleCommand) {
        setThisControl(this);
        Con::evaluate(mAltConsoleCommand, false);
    }
    return !isDeleted();
}

void GuiTextEditCtrl::playDeniedSound() {
    Gui::playSound(mDeniedSound);
}

// ---- editing ----

void GuiTextEditCtrl::saveUndoState() {
    // There is one level of undo: a second call overwrites the state saved by the first.
    mUndoText = mTextBuffer;
    mUndoBlockStart = mBlockStart;
    mUndoBlockEnd = mBlockEnd;
    mUndoCursorPos = mCursorPos;
}

// Swaps the current and the saved state, so a second undo brings the change back: after typing c
// behind "ab", undo shows "ab" and another undo "abc".
void GuiTextEditCtrl::onUndo() {
    StringBuffer text = mTextBuffer;
    const S32 blockStart = mBlockStart, blockEnd = mBlockEnd, cursor = mCursorPos;
    mTextBuffer = mUndoText;
    mBlockStart = mUndoBlockStart;
    mBlockEnd = mUndoBlockEnd;
    mCursorPos = mUndoCursorPos;
    mUndoText = text;
    mUndoBlockStart = blockStart;
    mUndoBlockEnd = blockEnd;
    mUndoCursorPos = cursor;
    const S32 len = S32(mTextBuffer.length());
    if (mCursorPos > len)
        mCursorPos = len;
}

// Needs a selection, which callers check with mBlockEnd > 0. In "abcdefg" with the block 2 to 5,
// three units go, "abfg" remains and the cursor stands at 2.
void GuiTextEditCtrl::deleteSelection() {
    mTextBuffer.cut(U32(mBlockStart), U32(mBlockEnd - mBlockStart));
    mCursorPos = mBlockStart;
    mBlockStart = mBlockEnd = 0;
}

bool GuiTextEditCtrl::numbersOnlyAllows(U16 c, S32 pos) const {
    if (c == '-') {
        if (pos != 0)
            return false;
        // In insert mode a second minus would push the first one along, so it is refused; in
        // overtype mode it replaces the unit at position 0.
        return !(mInsertOn && mTextBuffer.getChar(0) == '-');
    }
    return c >= '0' && c <= '9';
}

void GuiTextEditCtrl::onCopy(bool cut) {
    // Password text never reaches the clipboard, and without a selection the clipboard keeps what
    // it has.
    if (mPasswordText || mBlockEnd <= 0)
        return;
    saveUndoState();
    char* text = mTextBuffer.createSubstring8(U32(mBlockStart), U32(mBlockEnd - mBlockStart));
    Gui::setClipboard(text);
    // createSubstring8 hands over a new array, which this method has to free.
    delete[] text;
    if (cut) {
        mTextBuffer.cut(U32(mBlockStart), U32(mBlockEnd - mBlockStart));
        mCursorPos = mBlockStart;
    }
    mBlockStart = mBlockEnd = 0;
}

void GuiTextEditCtrl::onPaste() {
    const char* clip = Gui::getClipboard();
    if (!clip || !*clip)
        return;
    saveUndoState();
    if (mBlockEnd > 0)
        deleteSelection();
    // Pasted text obeys numbersOnly and maxLength as typed text does: a numbers-only field that took
    // letters by paste would hand its script a value that is no number.
    StringBuffer pasted(clip);
    const bool numbersOnly = getControlProfile() && getControlProfile()->mNumbersOnly;
    std::vector<U16> units;
    // Measured after the selection is gone, so its space can be reused. With maxLength 10 and 7
    // units left, "abcde" is pasted as "abc" and the denied sound plays.
    const S32 room = mMaxStrLen - S32(mTextBuffer.length());
    bool refused = false;
    for (U32 i = 0; i < pasted.length(); i++) {
        const U16 c = pasted.getChar(i);
        if (S32(units.size()) >= room) {
            refused = true;
            break;
        }
        // The position the unit would get, counting the units already accepted but not yet
        // inserted.
        const S32 at = mCursorPos + S32(units.size());
        // Pasting inserts in both modes, so a minus already at position 0 rules out another
        // whatever mInsertOn says. A refused unit is skipped and the rest goes on: "12a3" gives
        // "123".
        if (numbersOnly && (c == '-' ? at != 0 || mTextBuffer.getChar(0) == '-' : !numbersOnlyAllows(c, at))) {
            refused = true;
            continue;
        }
        units.push_back(c);
    }
    if (refused)
        playDeniedSound();
    if (units.empty())
        return;
    // insert reads up to a zero unit; the cursor step below leaves that one out.
    units.push_back(0);
    mTextBuffer.insert(U32(mCursorPos), units.data());
    mCursorPos += S32(units.size() - 1);
}

void GuiTextEditCtrl::updateHistory(const StringBuffer& text, bool moveIndex) {
    // Passwords are never kept where the up key would show them again.
    if (mPasswordText || mHistoryBuf.empty())
        return;
    const S32 capacity = S32(mHistoryBuf.size());
    // Cut before the comparison, so that a long line entered twice still matches its shortened
    // entry.
    StringBuffer entry = text.length() > HISTORY_ENTRY_LENGTH ? text.substring(0, HISTORY_ENTRY_LENGTH) : text;
    // A line equal to the newest entry is not stored again, though the index may still move.
    if (mHistoryLast < 0 || !sameUnits(entry, mHistoryBuf[size_t(mHistoryLast)])) {
        // A full buffer drops its oldest line and the index moves down with the rest: with three
        // places, a, b, c becomes b, c, d and index 2 becomes 1.
        if (mHistoryLast == capacity - 1) {
            for (S32 i = 0; i < capacity - 1; i++)
                mHistoryBuf[size_t(i)] = mHistoryBuf[size_t(i + 1)];
            if (mHistoryIndex > 0)
                mHistoryIndex--;
        } else {
            mHistoryLast++;
        }
        mHistoryBuf[size_t(mHistoryLast)] = entry;
    }
    // One past the newest entry, so the first press of Up brings that entry back.
    if (moveIndex)
        mHistoryIndex = mHistoryLast + 1;
}

bool GuiTextEditCtrl::browseHistory(S32 step) {
    // Text being edited is stored before it is replaced, so it can be reached again. With a and b
    // stored, index 2 and x typed, Up shows b and Down shows x.
    if (mHistoryDirty) {
        updateHistory(mTextBuffer, false);
        mHistoryDirty = false;
    }
    mHistoryIndex += step;
    if (step < 0) {
        // Going up past the oldest entry keeps the text and holds the index at 0.
        if (mHistoryIndex >= 0 && mHistoryIndex <= mHistoryLast)
            setText(mHistoryBuf[size_t(mHistoryIndex)].getPtr());
        else if (mHistoryIndex < 0)
            mHistoryIndex = 0;
    } else if (mHistoryIndex > mHistoryLast) {
        // Going down past the newest entry empties the line and parks the index there, so further
        // presses do not run it on.
        mHistoryIndex = mHistoryLast + 1;
        setText("");
    } else {
        setText(mHistoryBuf[size_t(mHistoryIndex)].getPtr());
    }
    return true;
}

// ---- keys ----

bool GuiTextEditCtrl::onKeyDown(const GuiEvent& event) {
    if (!mActive)
        return false;
    setUpdate();
    // Tested before the modifiers, so backspace does the same with Shift or Ctrl held.
    if (event.keyCode == KeyBackspace) {
        saveUndoState();
        if (mBlockEnd > 0) {
            deleteSelection();
        } else if (mCursorPos > 0) {
            mTextBuffer.cut(U32(mCursorPos - 1), 1);
            mCursorPos--;
        } else {
            // At the start of the line there is nothing to delete: the key is used up, but no
            // command runs.
            return true;
        }
        mHistoryDirty = true;
        execConsoleCallback();
        return true;
    }
    // The handlers report through handled whether the key was theirs; result counts only then.
    bool handled = false;
    bool result = true;
    // Shift is tested first, so Shift and Ctrl together go to the Shift handler. Capital letters
    // pass through it unhandled and are typed by handleCharacter.
    if (isShift(event))
        result = handleShiftKey(event, handled);
    else if (isCtrl(event))
        result = handleCtrlKey(event, handled);
    else
        result = handlePlainKey(event, handled);
    return handled ? result : handleCharacter(event);
}

bool GuiTextEditCtrl::handleShiftKey(const GuiEvent& event, bool& handled) {
    const S32 len = S32(mTextBuffer.length());
    handled = true;
    switch (event.keyCode) {
    case KeyTab:
        if (!mTabComplete) {
            // Without tab completion the key goes on to handleCharacter, which passes it to
            // GuiControl.
            handled = false;
            return false;
        }
        Con::executef(this, 2, "onTabComplete", "1");
        return true;
    case KeyHome:
        mBlockStart = 0;
        mBlockEnd = mCursorPos;
        mCursorPos = 0;
        return true;
    case KeyEnd:
        mBlockStart = mCursorPos;
        mBlockEnd = len;
        mCursorPos = len;
        return true;
    case KeyLeft:
        if (mCursorPos > 0 && len > 0) {
            // At the right end of the selection, Left shrinks it, and a selection shrunk to
            // nothing is reset to 0 and 0. Elsewhere it grows to the left: with the cursor at 3
            // and no selection, one press selects 2 to 3 and the next 1 to 3.
            if (mBlockEnd > 0 && mCursorPos == mBlockEnd) {
                mBlockEnd--;
                mCursorPos--;
                if (mBlockEnd == mBlockStart)
                    mBlockStart = mBlockEnd = 0;
            } else {
                mCursorPos--;
                mBlockStart = mCursorPos;
                if (mBlockEnd == 0)
                    mBlockEnd = mCursorPos + 1;
            }
        }
        return true;
    case KeyRight:
        if (mCursorPos < len) {
            // The mirror of KeyLeft: at the left end the selection shrinks, so 1 to 3 with the
            // cursor at 1 becomes 2 to 3.
            if (mBlockEnd > 0 && mCursorPos == mBlockStart) {
                mBlockStart++;
                mCursorPos++;
                if (mBlockStart == mBlockEnd)
                    mBlockStart = mBlockEnd = 0;
            } else {
                // A new selection starts empty at the cursor and then grows by one: from cursor 1
                // it becomes 1 to 2.
                if (mBlockEnd == 0)
                    mBlockStart = mBlockEnd = mCursorPos;
                mCursorPos++;
                mBlockEnd++;
            }
        }
        return true;
    default:
        handled = false;
        return false;
    }
}

bool GuiTextEditCtrl::handleCtrlKey(const GuiEvent& event, bool& handled) {
    handled = true;
    switch (event.keyCode) {
    // The letters up to D are replayed without modifiers, so they run the plain cursor, history
    // and delete code.
    case KeyA + 0: // A
        return onKeyDown(rekeyed(event, KeyHome, 0));
    case KeyA + 4: // E
        return onKeyDown(rekeyed(event, KeyEnd, 0));
    case KeyA + 1: // B
        return onKeyDown(rekeyed(event, KeyLeft, 0));
    case KeyA + 5: // F
        return onKeyDown(rekeyed(event, KeyRight, 0));
    case KeyA + 15: // P
        return onKeyDown(rekeyed(event, KeyUp, 0));
    case KeyA + 13: // N
        return onKeyDown(rekeyed(event, KeyDown, 0));
    case KeyA + 3: // D
        return onKeyDown(rekeyed(event, KeyDelete, 0));
    case KeyA + 20: // U
        // Ctrl stays set, so the replayed key lands in the KeyDelete case below and empties the
        // line instead of deleting one unit.
        return onKeyDown(rekeyed(event, KeyDelete, event.modifier & GuiInput::ModCtrl));
    case KeyA + 2: // C
        onCopy(false);
        return true;
    case KeyA + 23: // X
        onCopy(true);
        return true;
    case KeyA + 21: // V
        onPaste();
        // onPaste does not run the command itself; it runs here even if nothing was pasted.
        execConsoleCallback();
        return true;
    case KeyA + 25: // Z
        // With the pointer button held in the field, undo does nothing (the line is kept).
        if (!mDragHit)
            onUndo();
        return true;
    case KeyDelete:
        // The whole line goes, so it is saved first and one undo brings it back.
        saveUndoState();
        mTextBuffer.set("");
        mCursorPos = 0;
        mBlockStart = mBlockEnd = 0;
        execConsoleCallback();
        return true;
    default:
        handled = false;
        return false;
    }
}

bool GuiTextEditCtrl::handlePlainKey(const GuiEvent& event, bool& handled) {
    const S32 len = S32(mTextBuffer.length());
    handled = true;
    switch (event.keyCode) {
    case KeyEscape:
        if (mEscapeCommand && *mEscapeCommand) {
            Con::evaluate(mEscapeCommand, false);
            return true;
        }
        // Calls GuiControl directly so that Escape without a command gets the general treatment.
        return GuiControl::onKeyDown(event);
    case KeyReturn:
    case KeyNumpadEnter: {
        // Up to four script hooks run below and may delete the control, so it is held and checked
        // between them.
        Hold hold(this);
        GuiControlProfile* profile = getControlProfile();
        const bool returnTab = profile && profile->mReturnTab;
        // With returnTab, history and validation run before the alternate command, as if focus had
        // already gone.
        if (returnTab) {
            onLoseFirstResponder();
            if (isDeleted())
                return true;
        }
        // After onLoseFirstResponder this adds no duplicate, unless validation changed the text.
        updateHistory(mTextBuffer, true);
        mHistoryDirty = false;
        if (!execAltConsoleCallback())
            return true;
        if (!callScript("onReturn"))
            return true;
        // Focus moves on only after the command and onReturn have both run and left the control in
        // place.
        if (returnTab)
            if (GuiCanvas* root = getRoot())
                root->tabNext();
        return true;
    }
    case KeyUp:
        return browseHistory(-1);
    case KeyDown:
        return browseHistory(1);
    case KeyLeft:
        mBlockStart = mBlockEnd = 0;
        if (mCursorPos > 0)
            mCursorPos--;
        return true;
    case KeyRight:
        mBlockStart = mBlockEnd = 0;
        if (mCursorPos < len)
            mCursorPos++;
        return true;
    case KeyHome:
        mBlockStart = mBlockEnd = 0;
        mCursorPos = 0;
        return true;
    case KeyEnd:
        mBlockStart = mBlockEnd = 0;
        mCursorPos = len;
        return true;
    case KeyInsert:
        mInsertOn = !mInsertOn;
        return true;
    case KeyDelete:
        saveUndoState();
        // Deletes the selection, or else the unit to the right of the cursor. At the end of the
        // line nothing changes and no command runs.
        if (mBlockEnd > 0) {
            deleteSelection();
        } else if (mCursorPos < len) {
            mTextBuffer.cut(U32(mCursorPos), 1);
        } else {
            return true;
        }
        mHistoryDirty = true;
        execConsoleCallback();
        return true;
    default:
        handled = false;
        return false;
    }
}

bool GuiTextEditCtrl::handleCharacter(const GuiEvent& event) {
    if (event.keyCode == KeyTab) {
        if (mTabComplete) {
            // The argument tells the directions apart: 0 for plain Tab, 1 with Shift.
            Con::executef(this, 2, "onTabComplete", "0");
            return true;
        }
        return GuiControl::onKeyDown(event);
    }
    // These keys get here only with Shift or Ctrl held, since the plain handler takes them
    // otherwise.
    if (event.keyCode == KeyUp || event.keyCode == KeyDown || event.keyCode == KeyEscape)
        return GuiControl::onKeyDown(event);
    const U16 c = event.ascii;
    GFont* font = editFont();
    // A key without a character, or with one the font cannot show, is not typed. It goes on to
    // GuiControl unless mSinkAllKeyEvents swallows it.
    if (!c || !font || !font->isValidChar(c))
        return mSinkAllKeyEvents ? true : GuiControl::onKeyDown(event);
    GuiControlProfile* profile = getControlProfile();
    if (profile && profile->mNumbersOnly && !numbersOnlyAllows(c, mCursorPos)) {
        playDeniedSound();
        return true;
    }
    const S32 lengthAtKey = S32(mTextBuffer.length());
    saveUndoState();
    if (mBlockEnd > 0)
        deleteSelection();
    const bool accepted = mInsertOn ? lengthAtKey < mMaxStrLen : mCursorPos < mMaxStrLen;
    if (accepted) {
        const U16 unit[2] = {c, 0};
        if (mCursorPos == S32(mTextBuffer.length())) {
            mTextBuffer.append(unit);
        } else {
            // Overtyping removes the unit under the cursor before inserting. With "abc" and the
            // cursor at 1, X gives "aXc", while insert mode gives "aXbc".
            if (!mInsertOn)
                mTextBuffer.cut(U32(mCursorPos), 1);
            mTextBuffer.insert(U32(mCursorPos), unit);
        }
        mCursorPos++;
    } else {
        playDeniedSound();
    }
    // Also reached when the character was refused, because the selection may already be deleted by
    // then.
    mHistoryDirty = true;
    execConsoleCallback();
    return true;
}

// ---- pointer ----

GFont* GuiTextEditCtrl::editFont() const {
    // The control's own locked font comes first; the profile's stands in while none is held.
    if (GFont* font = mFont.getObject())
        return font;
    GuiControlProfile* profile = getControlProfile();
    return profile ? profile->getFont() : nullptr;
}

U16 GuiTextEditCtrl::maskChar() const {
    StringBuffer mask(mPasswordMask ? mPasswordMask : "");
    // Only the first unit of the mask is used, and an empty mask falls back to an asterisk.
    return mask.length() ? mask.getChar(0) : U16('*');
}

// Finds the text position under a screen point without moving the cursor. Returns -1 to the left
// of the control and -2 to its right, which callers must sort out before using the result as a
// position.
S32 GuiTextEditCtrl::setCursorPos(const Point2I& point) {
    setUpdate();
    const Point2I origin = localToGlobalCoord(Point2I(0, 0));
    const S32 x = point.x - origin.x;
    if (x < 0)
        return -1;
    if (x >= getWidth())
        return -2;
    const S32 len = S32(mTextBuffer.length());
    GFont* font = editFont();
    if (len == 0 || !font)
        return 0;
    const U16 mask = maskChar();
    // mTextOffset.x is the screen position where drawText last started the text, so scrolling is
    // already counted in.
    S32 right = mTextOffset.x;
    for (S32 i = 0; i < len; i++) {
        const U16 c = mPasswordText ? mask : mTextBuffer.getChar(U32(i));
        if (font->isValidChar(c))
            right += font->getCharInfo(c).xIncrement;
        // With the text at 100 and glyphs 8 wide, the right edges are 108, 116 and 124, so a point
        // at 118 gives position 2, in front of the glyph hit.
        if (right > point.x)
            return i;
    }
    return len;
}

void GuiTextEditCtrl::onMouseDown(const GuiEvent& event) {
    mDragHit = false;
    const S32 len = S32(mTextBuffer.length());
    // A double click selects the whole line, while the cursor still goes to the point clicked.
    if (event.mouseClickCount > 1) {
        mBlockStart = 0;
        mBlockEnd = len;
        setUpdate();
    } else {
        mBlockStart = mBlockEnd = 0;
    }
    S32 pos = setCursorPos(event.mousePoint);
    // A point off the left edge means the start of the text, one off the right edge its end.
    pos = pos == -1 ? 0 : (pos == -2 ? len : pos);
    mCursorPos = pos;
    // The fixed end of a selection made by dragging.
    mMouseDragStart = pos;
    Hold hold(this);
    mouseLock();
    if (isDeleted())
        return;
    // From here until the button is released, onPreRender may scroll the cursor and Ctrl+Z does
    // nothing.
    mDragHit = true;
    setFirstResponder();
}

void GuiTextEditCtrl::onMouseDragged(const GuiEvent& event) {
    const S32 pos = setCursorPos(event.mousePoint);
    // Outside the control only the direction is noted; onPreRender then moves the cursor one unit
    // a frame.
    if (pos == -1) {
        mScrollDir = -1;
    } else if (pos == -2) {
        mScrollDir = 1;
    } else {
        mScrollDir = 0;
        mCursorPos = pos;
    }
    // The selection spans from the anchor to the cursor in either direction: anchor 4 and cursor 1
    // select 1 to 4.
    S32 start = mCursorPos < mMouseDragStart ? mCursorPos : mMouseDragStart;
    const S32 end = mCursorPos < mMouseDragStart ? mMouseDragStart : mCursorPos;
    if (start < 0)
        start = 0;
    // An empty range must be stored as 0 and 0, as any mBlockEnd above 0 is taken for a selection.
    if (start == end) {
        mBlockStart = mBlockEnd = 0;
    } else {
        mBlockStart = start;
        mBlockEnd = end;
    }
    Parent::onMouseDragged(event);
}

void GuiTextEditCtrl::onMouseUp(const GuiEvent&) {
    mDragHit = false;
    mScrollDir = 0;
    mouseUnlock();
}

void GuiTextEditCtrl::getCursor(GuiCursor*& cursor, bool& showCursor, const GuiEvent& lastGuiEvent) {
    showCursor = true;
    const Point2I origin = localToGlobalCoord(Point2I(0, 0));
    const RectI screen(origin, getExtent());
    if (!screen.pointInRect(lastGuiEvent.mousePoint)) {
        cursor = nullptr;
        return;
    }
    // Looked up on first use and then remembered; if the object is not found, the next call tries
    // again and the caller's cursor stays.
    if (!mTextEditCursor) {
        GuiCursor* shape = nullptr;
        if (Sim::findObject("TextEditCursor", shape))
            mTextEditCursor = shape;
    }
    if (GuiCursor* shape = mTextEditCursor.get())
        cursor = shape;
}

// ---- frames and drawing ----

void GuiTextEditCtrl::onPreRender() {
    // Unlike the base version this does not pull the bound variable, so typed text is not replaced
    // from there.
    if (!isFirstResponder())
        return;
    const U32 now = Gui::virtualMilliseconds();
    mNumFramesElapsed++;
    // The cursor flips after more than 500 ms and at least four frames, so at a low frame rate
    // each state still lasts several frames.
    if (now - mTimeLastCursorFlipped > 500 && mNumFramesElapsed > 3) {
        mCursorOn = !mCursorOn;
        mTimeLastCursorFlipped = now;
        mNumFramesElapsed = 0;
        setUpdate();
    }
    if (mDragHit) {
        if (mScrollDir == -1 && mCursorPos > 0)
            mCursorPos--;
        else if (mScrollDir == 1 && mCursorPos < S32(mTextBuffer.length()))
            mCursorPos++;
    }
}

void GuiTextEditCtrl::onRender(Point2I offset, const RectI&) {
    GuiControlProfile* profile = getControlProfile();
    if (!profile)
        return;
    const RectI rect(offset, getExtent());
    if (profile->mOpaque)
        dglDrawRectFill(rect, profile->mFillColor);
    if (profile->mBorder)
        renderBorder(rect, profile);
    drawText(rect, isFirstResponder());
}

void GuiTextEditCtrl::drawText(const RectI& drawRect, bool isFocused) {
    GuiControlProfile* profile = getControlProfile();
    GFont* font = editFont();
    if (!profile || !font)
        return;
    const S32 len = S32(mTextBuffer.length());
    // The text may have been shortened since the cursor was placed, and the widths below are
    // measured up to it.
    if (mCursorPos > len)
        mCursorPos = len;

    std::vector<U16> shown;
    // One mask unit stands for each unit of text, so cursor and selection positions stay valid for
    // the shown string.
    if (mPasswordText)
        shown.assign(size_t(len), maskChar());
    else
        shown.assign(mTextBuffer.getPtr(), mTextBuffer.getPtr() + len);
    shown.push_back(0);
    const U16* text = shown.data();

    const S32 width = drawRect.extent.x;
    const S32 height = drawRect.extent.y;
    const S32 fontHeight = S32(font->getHeight());
    const S32 inset = profile->mTextOffset.x ? profile->mTextOffset.x : 3;
    // Centres the line vertically: a height of 24 with a font of 14 and no offset leaves 5 above
    // it.
    const S32 top = drawRect.point.y + profile->mTextOffset.y + (height - 2 * profile->mTextOffset.y - fontHeight) / 2;
    const S32 textWidth = S32(font->getStrNWidth(text, U32(len)));
    const bool fits = textWidth < width - inset;
    S32 aligned = inset;
    // Alignment applies only to text that fits. With width 100, text 40 and inset 3, right
    // alignment starts at 57 and centred text at 30.
    if (fits) {
        if (profile->mAlignment == GuiControlProfile::RightJustify)
            aligned = width - textWidth - inset;
        else if (profile->mAlignment == GuiControlProfile::CenterJustify)
            aligned = (width - textWidth) / 2;
    }
    const S32 left = drawRect.point.x + inset;
    const S32 rightLimit = drawRect.point.x + width - inset;
    mTextOffset.y = top;
    if (mTextOffsetReset) {
        mTextOffset.x = drawRect.point.x + aligned;
        mTextOffsetReset = false;
    }
    // Text that fits is realigned on each draw, so old scrolling vanishes. Longer text keeps its
    // offset between frames, except that right or centred text is pulled over to close a gap at
    // the right edge.
    if (fits)
        mTextOffset.x = drawRect.point.x + aligned;
    else if (profile->mAlignment != GuiControlProfile::LeftJustify && mTextOffset.x + textWidth < rightLimit)
        mTextOffset.x = rightLimit - textWidth;

    S32 cursorX = 0;
    if (isFocused) {
        const S32 before = S32(font->getStrNWidth(text, U32(mCursorPos)));
        const S32 glyph = mCursorPos < len ? S32(font->getCharInfo(mTextBuffer.getChar(U32(mCursorPos))).width) : inset;
        const S32 quarter = width / 4;
        // Scrolls by a quarter of the width when the cursor would leave the right side, but not
        // past the end of the text. With width 100, inset 3, offset 3, 90 before the cursor and a
        // glyph of 8, text 200 wide moves to -22, while text 110 wide stops at -13.
        if (mTextOffset.x + before + glyph >= rightLimit) {
            if (before + quarter > textWidth)
                mTextOffset.x = rightLimit - textWidth;
            else
                mTextOffset.x -= quarter;
        } else if (mTextOffset.x + before < left) {
            // Scrolling back also goes by a quarter, but stops with the start of the text at the
            // left inset.
            if (before - quarter < 0)
                mTextOffset.x = left;
            else
                mTextOffset.x += quarter;
        }
        cursorX = mTextOffset.x + before;
    } else {
        // Without focus the selection is dropped, not just hidden.
        mBlockStart = mBlockEnd = 0;
    }
    // A selection left from longer text is dropped here, before its bounds serve as offsets into
    // the shown units.
    if (mBlockStart > len || mBlockEnd > len || mBlockStart > mBlockEnd)
        mBlockStart = mBlockEnd = 0;

    const ColorI& textColour = mActive ? profile->mFontColor : profile->mFontColorNA;
    Point2I pen = mTextOffset;
    const bool selection = mBlockEnd > 0;
    // The line is drawn in up to three runs, each starting where the last one ended: 10 units with
    // 3 to 6 selected give runs of 3, 3 and 4.
    const S32 headCount = selection ? mBlockStart : len;
    if (headCount > 0) {
        dglSetBitmapModulation(textColour);
        pen.x += S32(dglDrawTextN(font, pen, text, U32(headCount), profile->mFontColors));
    }
    if (selection) {
        const S32 count = mBlockEnd - mBlockStart;
        const S32 selWidth = S32(font->getStrNWidth(text + mBlockStart, U32(count)));
        // The highlight covers the full height and is filled before the selected text, which would
        // otherwise be hidden under it.
        dglDrawRectFill(Point2I(pen.x, drawRect.point.y), Point2I(pen.x + selWidth, drawRect.point.y + height - 1),
                        profile->mFillColorHL);
        dglSetBitmapModulation(profile->mFontColorHL);
        pen.x += S32(dglDrawTextN(font, pen, text + mBlockStart, U32(count), profile->mFontColors));
        if (mBlockEnd < len) {
            dglSetBitmapModulation(textColour);
            dglDrawTextN(font, pen, text + mBlockEnd, U32(len - mBlockEnd), profile->mFontColors);
        }
    }
    if (isFocused && mCursorOn) {
        // The cursor is as tall as the font if that is less than the control's height; otherwise
        // it is kept to the control's edges.
        const bool lower = fontHeight < height;
        const S32 y0 = lower ? top : drawRect.point.y;
        const S32 y1 = lower ? top + fontHeight : drawRect.point.y + height;
        dglDrawLine(cursorX, y0, cursorX, y1, profile->mCursorColor);
    }
}

// ---- script methods ----

ConsoleMethod(GuiTextEditCtrl, getText, const char*, 2, 2, "()") {
    if (!object->hasText())
        return "";
    // The extra byte is for the terminator. The buffer belongs to the console, so it is not freed
    // here.
    char* buffer = Con::getReturnBuffer(GuiTextEditCtrl::HISTORY_ENTRY_LENGTH + 1);
    object->getText(buffer, GuiTextEditCtrl::HISTORY_ENTRY_LENGTH + 1);
    return buffer;
}

ConsoleMethod(GuiTextEditCtrl, getCursorPos, S32, 2, 2, "()") {
    // Positions count UTF-16 units, not the bytes of the UTF-8 string that getText returns.
    return object->getCursorPos();
}

ConsoleMethod(GuiTextEditCtrl, setCursorPos, void, 3, 3, "(int position)") {
    // Goes through the clamping setter; the C++ method named setCursorPos takes a screen point
    // instead.
    object->reallySetCursorPos(dAtoi(argv[2]));
}

ConsoleMethod(GuiTextEditCtrl, selectAllText, void, 2, 2, "()") {
    object->selectAllText();
}

ConsoleMethod(GuiTextEditCtrl, forceValidateText, void, 2, 2, "()") {
    object->forceValidateText();
}
