// GuiMLTextEditCtrl: the editable markup text control. The user edits the markup source with the
// keyboard (cursor moves, characters, tabs, line breaks, backspace, delete, copy, cut and paste)
// and the text is laid out again after each change; it draws a text cursor and is never shorter
// than its parent.
#pragma once

#include "gui/markup/guiMLTextCtrl.h"

class GuiMLTextEditCtrl : public GuiMLTextCtrl {
    typedef GuiMLTextCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiMLTextEditCtrl)
    static void initPersistFields();
    static void registerClass();

    GuiMLTextEditCtrl();

    bool onKeyDown(const GuiEvent& event) override;
    void handleMoveKeys(const GuiEvent& event);
    void handleDeleteKeys(const GuiEvent& event);
    void onRender(Point2I offset, const RectI& updateRect) override;
    void resize(const Point2I& newPosition, const Point2I& newExtent) override;

protected:
    StringTableEntry mEscapeCommand = nullptr;

    void replaceSelection();
    void insertAtCursor(const char* text);
    Line* cursorLine();
};
