// GuiMessageVectorCtrl: shows the lines of a MessageVector as word-wrapped text. It watches the
// vector as a spectator and keeps, per message, its physical lines, its links (runs that begin
// with one of up to 16 protocol words followed by "://") and the drawing elements cut from both;
// it sizes itself to the physical lines, draws links underlined in their own colour and calls the
// script's urlClickCallback when a link is clicked.
#pragma once

#include "core/color.h"
#include "gui/guiControl.h"
#include "gui/messageVector/messageVector.h"

#include <vector>

class GuiMessageVectorCtrl : public GuiControl {
    typedef GuiControl Parent;

public:
    DECLARE_CLASS_RECORD(GuiMessageVectorCtrl)
    static void initPersistFields();
    // Adds the class to the class registry; before the registry is initialised.
    static void registerClass();

    enum { MaxAllowedMatches = 16 };
    // The physical lines of all messages together. A message that would wrap past them keeps the
    // rest of its text on one line (drawn cut at the control's edge), and later messages one line
    // each, said once: 1,000 messages of 200 words in a control 20 pixels wide wrap into some
    // million lines, some 64 MiB of records.
    enum : U32 { MaxPhysicalLines = 32768 };

    // Byte offsets into a message; ends are inclusive.
    struct LineBreak {
        S32 start, end;
    };
    struct Special {
        S32 specialType, start, end;
    };
    struct TextElement {
        S32 specialReference; // -1 plain, else the link's index
        S32 start, end;
    };
    struct MessageView {
        std::vector<LineBreak> lineBreaks;
        std::vector<Special> specials;
        std::vector<std::vector<TextElement>> physicalLines;
        S32 physicalLineStart = 0;
    };

    GuiMessageVectorCtrl();
    ~GuiMessageVectorCtrl() override;

    bool attach(MessageVector* vector);
    void detach();
    bool isAttached() const { return mMessageVector != nullptr; }

    virtual void lineInserted(U32 index);
    virtual void lineDeleted(U32 index);
    virtual void vectorDeleted();

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    void parentResized(const Point2I& oldParentExtent, const Point2I& newParentExtent) override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    bool onWake() override;
    void onSleep() override;
    void onMouseUp(const GuiEvent& event) override;
    void onMouseDown(const GuiEvent& event) override;

    const std::vector<MessageView>& getViews() const { return mViews; }
    // The message and link under a point in control coordinates; (-1, -1) for nothing.
    void findSpecialFromCoord(const Point2I& point, S32* message, S32* special);

private:
    static void spectatorCallback(void* key, MessageVector::MessageCode code, U32 index);
    void findSpecials(const char* text, std::vector<Special>& out) const;
    // Wraps a message into at most `allowed` lines; false when it had to stop there.
    bool wrapLines(const char* text, std::vector<LineBreak>& out, U32 allowed) const;
    static void buildElements(MessageView& view);
    // Counts the lines before each message again from message `from` on, and resizes.
    void updatePhysicalLines(size_t from);
    S32 lineHeight() const;

    MessageVector* mMessageVector = nullptr;
    S32 mLineSpacing = 0;
    S32 mLineContinuationIndent = 10;
    StringTableEntry mAllowedMatches[MaxAllowedMatches];
    ColorI mSpecialColor{0, 0, 255, 255};
    S32 mMaxColorIndex = 9;
    bool mMouseDown = false;
    S32 mMouseSpecialLine = -1;
    S32 mMouseSpecialRef = -1;
    std::vector<MessageView> mViews;
    U32 mPhysicalLines = 0;
    bool mBudgetSaid = false;
};
