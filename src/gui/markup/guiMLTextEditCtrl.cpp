/*
 * Turns key presses into edits of the markup source. onKeyDown sorts a key by its modifiers:
 * control with C, X or V works on the clipboard, cursor keys go to handleMoveKeys, Backspace and
 * Delete go to handleDeleteKeys, and a key that carries a character is inserted as UTF-8.
 * Insertions run replaceSelection first, so typed or pasted text takes the place of a selection.
 * Cursor and selection are character positions in the source, while vertical moves, Home and End
 * read the line records of the last layout.
 */
#include "gui/markup/guiMLTextEditCtrl.h"

#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gui/guiTextEditCtrl.h"
#include "platform/platformInput.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_CLASS_RECORD(GuiMLTextEditCtrl);

namespace {

// The edit keys are those of the single-line edit control; C, V and X follow A.
typedef GuiTextEditCtrl K;
// The offsets count from A in the alphabet (V is the 22nd letter, hence 21), which relies on
// letter key codes without gaps.
const U8 KeyC = K::KeyA + 2, KeyV = K::KeyA + 21, KeyX = K::KeyA + 23;

} // namespace

GuiMLTextEditCtrl::GuiMLTextEditCtrl() {
    mIsEditable = true;
    mActive = true;
    mVertMoveAnchorValid = false;
    mEscapeCommand = StringTable->insert("");
}

void GuiMLTextEditCtrl::initPersistFields() {
    Parent::initPersistFields();
    addField("escapeCommand", TypeString, FIELD_OFFSET(mEscapeCommand, GuiMLTextEditCtrl));
}

void GuiMLTextEditCtrl::registerClass() {
    AbstractClassRep::registerClassRep(&GuiMLTextEditCtrl::dynClassRep);
}

void GuiMLTextEditCtrl::resize(const Point2I& newPosition, const Point2I& newExtent) {
    Point2I extent = newExtent;
    // The parent's height is a floor, not a limit: in a parent 200 high, a height of 50 becomes
    // 200 and one of 300 stays.
    if (GuiControl* parent = getParent())
        extent.y = std::max(extent.y, parent->getHeight());
    Parent::resize(newPosition, extent);
}

void GuiMLTextEditCtrl::replaceSelection() {
    if (!mSelectionActive)
        return;
    // mSelectionEnd is the last selected character, but deleteChars takes the position after the
    // range: a selection of 3 to 5 is deleted as 3 to 6.
    mSelectionActive = false;
    deleteChars(mSelectionStart, mSelectionEnd + 1);
    mCursorPos = mSelectionStart;
}

void GuiMLTextEditCtrl::insertAtCursor(const char* text) {
    insertChars(text, U32(std::strlen(text)), mCursorPos);
}

// The end of a line still belongs to it: if the first line covers 0 to 5, a cursor at 5 stays
// there and one at 6 goes on to the next. A cursor past the end gets the last line; with no lines
// the result is null.
GuiMLTextLayout::Line* GuiMLTextEditCtrl::cursorLine() {
    Line* line = mLineList;
    while (line && line->next && line->textStart + line->len < mCursorPos)
        line = line->next;
    return line;
}

void GuiMLTextEditCtrl::handleDeleteKeys(const GuiEvent& event) {
    // With a selection, either key deletes just that and no further character.
    if (mSelectionActive) {
        replaceSelection();
        return;
    }
    if (event.keyCode == K::KeyBackspace) {
        if (mCursorPos != 0) {
            deleteChars(mCursorPos - 1, mCursorPos);
            setUpdate();
        }
    } else if (mCursorPos < mTextBuffer.length()) {
        deleteChars(mCursorPos, mCursorPos + 1);
        setUpdate();
    }
}

void GuiMLTextEditCtrl::handleMoveKeys(const GuiEvent& event) {
    mSelectionActive = false;
    Line* line = cursorLine();
    switch (event.keyCode) {
    case K::KeyLeft:
        mVertMoveAnchorValid = false;
        if (mCursorPos != 0) {
            mCursorPos--;
            setUpdate();
        }
        break;
    case K::KeyRight:
        mVertMoveAnchorValid = false;
        if (mCursorPos < mTextBuffer.length()) {
            mCursorPos++;
            setUpdate();
        }
        break;
    case K::KeyHome:
        mVertMoveAnchorValid = false;
        // The first atom can start later than its line, because tags and the preceding line break
        // count towards the line. With "ab", a line break and "cd", the second line starts at 2
        // but its atom at 3, and Home goes to 3.
        if (line)
            mCursorPos = line->atomList ? line->atomList->textStart : line->textStart;
        setUpdate();
        break;
    case K::KeyEnd:
        mVertMoveAnchorValid = false;
        if (line)
            mCursorPos = line->textStart + line->len;
        setUpdate();
        break;
    case K::KeyUp:
    case K::KeyDown: {
        const bool up = event.keyCode == K::KeyUp;
        if (!line || (up ? line == mLineList : !line->next))
            return;
        // The first vertical move records the cursor's x and later ones reuse it, so passing
        // through a short line does not lose the column. Horizontal moves and typed characters
        // drop it.
        if (!mVertMoveAnchorValid) {
            Point2I top, bottom;
            ColorI colour;
            getCursorPositionAndColor(top, bottom, colour);
            mVertMoveAnchor = top.x;
            mVertMoveAnchorValid = true;
        }
        // One pixel beyond the line is enough to hit its neighbour: for a line at y 20 with height
        // 16, up asks at 19 and down at 37.
        const S32 y = up ? S32(line->y) - 1 : S32(line->y + line->height) + 1;
        // Typing since the last layout makes this lay the text out, and onResize may delete us.
        Hold hold(this);
        // A new layout frees the line records, so line must not be read after this call.
        const U32 position = getTextPosition(Point2I(mVertMoveAnchor, y));
        if (isDeleted())
            return;
        if (setCursorPosition(S32(position)))
            mVertMoveAnchorValid = false;
        break;
    }
    default:
        break;
    }
    ensureCursorOnScreen();
}

bool GuiMLTextEditCtrl::onKeyDown(const GuiEvent& event) {
    setUpdate();
    const bool control = event.modifier & GuiInput::ModCtrl;
    bool characterPath = false;
    if (control) {
        switch (event.keyCode) {
        case KeyC:
            if (mSelectionActive) {
                copyToClipboard(mSelectionStart, mSelectionEnd + 1);
                mCursorPos = mSelectionEnd + 1;
            }
            return true;
        case KeyX:
            if (mSelectionActive) {
                copyToClipboard(mSelectionStart, mSelectionEnd + 1);
                replaceSelection();
            }
            return true;
        case KeyV: {
            const char* clip = Platform::getClipboard();
            if (clip && *clip) {
                // The copy is taken before the text changes, so the pasted text does not depend on
                // how long the clipboard's buffer stays valid.
                const std::string text(clip);
                replaceSelection();
                insertAtCursor(text.c_str());
            }
            return true;
        }
        default:
            characterPath = true;
        }
    } else if (event.modifier & GuiInput::ModShift) {
        // Unlike plain Tab, which is typed into the text, Shift+Tab is left to the parent class.
        if (event.keyCode == K::KeyTab)
            return Parent::onKeyDown(event);
        characterPath = true;
    } else if (event.modifier == 0) {
        switch (event.keyCode) {
        case K::KeyEnd:
        case K::KeyHome:
        case K::KeyLeft:
        case K::KeyUp:
        case K::KeyRight:
        case K::KeyDown:
            handleMoveKeys(event);
            return true;
        case K::KeyEscape:
            if (mEscapeCommand && *mEscapeCommand) {
                Con::evaluate(mEscapeCommand, false, nullptr);
                return true;
            }
            return Parent::onKeyDown(event);
        case K::KeyBackspace:
        case K::KeyDelete:
            handleDeleteKeys(event);
            return true;
        case K::KeyTab:
            replaceSelection();
            insertAtCursor("\t");
            return true;
        case K::KeyReturn:
            replaceSelection();
            insertAtCursor("\n");
            return true;
        default:
            characterPath = true;
        }
    } else {
        characterPath = true;
    }
    if (characterPath && event.ascii) {
        replaceSelection();
        const U16 character[2] = {event.ascii, 0};
        // One UTF-16 unit needs at most three bytes of UTF-8 and a terminator, so the buffer has
        // room to spare.
        char utf8[8];
        convertUTF16toUTF8(character, utf8, sizeof(utf8));
        insertAtCursor(utf8);
        mVertMoveAnchorValid = false;
        return true;
    }
    return Parent::onKeyDown(event);
}

void GuiMLTextEditCtrl::onRender(Point2I offset, const RectI& updateRect) {
    Parent::onRender(offset, updateRect);
    // The text cursor is drawn after the text, so it lies on top, and just while this control has
    // the keyboard focus.
    if (!isFirstResponder())
        return;
    Point2I top, bottom;
    ColorI colour;
    getCursorPositionAndColor(top, bottom, colour);
    dglDrawLine(top + offset, bottom + offset, mProfile->mCursorColor);
}
