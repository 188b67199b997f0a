// Buttons whose face is one image per state (normal, highlighted, pressed, inactive), found from
// one base name by the suffixes "_n", "_h", "_d" and "_i"; without images they look like text
// buttons. The text variant draws its caption over the image.
#pragma once

#include "gui/guiButtonBaseCtrl.h"

class GuiBitmapButtonCtrl : public GuiButtonCtrl {
    typedef GuiButtonCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBitmapButtonCtrl)
    static void initPersistFields();

    enum State { Normal, Highlighted, Pressed, Inactive };

    GuiBitmapButtonCtrl();

    void setBitmap(const char* name);
    void inspectPostApply() override;
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;
    void renderButton(const TextureHandle& texture, Point2I offset, const RectI& updateRect);

    State drawState() const;
    // The image drawn for the state (with the fallbacks of the state); may be empty.
    const TextureHandle& stateTexture(State state) const;
    const TextureHandle& getTexture(State state) const { return mTextures[state]; }

protected:
    StringTableEntry mBitmapName;
    TextureHandle mTextures[4];
};

class GuiBitmapButtonTextCtrl : public GuiBitmapButtonCtrl {
    typedef GuiBitmapButtonCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBitmapButtonTextCtrl)
    void onRender(Point2I offset, const RectI& updateRect) override;
};
