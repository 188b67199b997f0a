// GuiBitmapExCtrl: a bitmap drawn scaled about a pivot, turned, mirrored, tinted and blended with
// chosen factors. The fields take what they are given; the setters keep the values drawable.
#pragma once

#include "core/color.h"
#include "gui/guiBitmapCtrl.h"

class GuiBitmapExCtrl : public GuiBitmapCtrl {
    typedef GuiBitmapCtrl Parent;

public:
    DECLARE_CLASS_RECORD(GuiBitmapExCtrl)
    static void initPersistFields();

    ~GuiBitmapExCtrl() override;
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;

    F32 getAngle() const { return mAngle; }
    // Stored modulo 360, keeping the sign.
    void setAngle(F32 angle);

    // Bit 0 mirrors horizontally, bit 1 vertically.
    U32 getFlip() const { return (mFlip.x ? 1u : 0u) | (mFlip.y ? 2u : 0u); }
    void setFlip(U32 word);
    void setFlip(U32 x, U32 y);

    const Point2I& getPivot() const { return mPivot; }
    void setPivot(U32 x, U32 y);
    void setPivot(const Point2I& pivot);

    const Point2F& getScale() const { return mScale; }
    void setScale(const Point2F& scale);
    // Values of 0 or less become 1.
    void setScale(F32 x, F32 y);

    const ColorF& getColor() const { return mColor; }
    void setColor(const ColorF& color);
    // Whole numbers stored as they are (no scaling to 0..1), without a redraw.
    void setColor(U32 r, U32 g, U32 b, U32 a);

    S32 getSrcBlend() const { return mSrcBlend; }
    S32 getDstBlend() const { return mDstBlend; }

    // Where the bitmap lands for a control at offset: scaled about the pivot, truncated.
    RectI destinationRect(const Point2I& offset) const;

    // Truncated toward zero; values past the integer range stop at its ends, NaN gives 0.
    static S32 truncToInt(F32 value);

protected:
    S32 mSrcBlend = 0x0302; // source alpha
    S32 mDstBlend = 0x0303; // one minus source alpha
    F32 mAngle = 0.0f;
    Point2I mFlip{0, 0};
    Point2I mPivot{0, 0};
    Point2F mScale{1.0f, 1.0f};
    ColorF mColor{1.0f, 1.0f, 1.0f, 1.0f};
};
