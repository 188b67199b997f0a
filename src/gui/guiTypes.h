// The shared records of the GUI: the event record handed to control handlers, control profiles
// (appearance and behaviour flags shared by many controls, with their font, bitmap and bitmap
// array), cursors, and the console type by which fields name a profile.
#pragma once

#include "console/console.h"
#include "core/color.h"
#include "core/res/resManager.h"
#include "gfx/gFont.h"
#include "gfx/gTexManager.h"
#include "math/mPoint.h"
#include "math/mRect.h"
#include "sim/consoleTypes.h"
#include "sim/simObject.h"
#include "sim/simObjectPtr.h"

#include <vector>

class GBitmap;

// The event record the canvas builds from each input and passes to every control handler.
struct GuiEvent {
    U16 ascii = 0;
    U8 modifier = 0; // bit pairs 0x03 shift, 0x0C ctrl, 0x30 alt
    U8 keyCode = 0;
    Point2I mousePoint; // canvas coordinates
    U8 mouseClickCount = 0;
};

// Input codes the GUI looks at (objectCode of key and button events, objectType of axes).
namespace GuiInput {
enum : U16 {
    KeyTab = 2,
    KeyReturn = 3,
    KeyEscape = 9,
    KeySpace = 10,
    KeyPageDown = 11,
    KeyPageUp = 12,
    KeyLeft = 15,
    KeyUp = 16,
    KeyRight = 17,
    KeyDown = 18,
    MouseLeftButton = 0x100,
    MouseRightButton = 0x101,
    MouseMiddleButton = 0x102,
    AxisX = 0x20B,
    AxisY = 0x20C,
    AxisWheel = 0x20D,
};
enum : U8 { ModShift = 0x03, ModCtrl = 0x0C, ModAlt = 0x30 };
} // namespace GuiInput

extern S32 TypeGuiProfile;
extern EnumTable gAlignTable;
extern EnumTable gCharsetTable;

// Cuts a bitmap array: the colour of pixel (0, 0) separates sub-images; rows of sub-images are
// read top to bottom, each starting at x = 0, and within a row left to right; a sub-image's
// width is measured along its top row and its height along its left column. Returns the number
// of rectangles appended, or -1 when the separator colour cannot be read.
// Gives TypeGuiProfile its id (once, before the class registry initialises).
void registerGuiProfileType();

S32 cutBitmapArray(const GBitmap& bitmap, std::vector<RectI>& rects);

class GuiControlProfile : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(GuiControlProfile)
    static void initPersistFields();

    enum Alignment { LeftJustify = 0, RightJustify = 1, CenterJustify = 2 };

    GuiControlProfile();
    ~GuiControlProfile() override;
    bool onAdd() override;

    // The profile used where neither a control's own nor "GuiDefaultProfile" exists: zero colours,
    // border thickness 1, no font and no bitmap. It is never registered and ignores counts.
    static GuiControlProfile* builtIn();
    // "GuiDefaultProfile" when it names a profile, else the built-in one.
    static GuiControlProfile* defaultProfile();

    // Counting: the first count loads the font and bitmap (and cuts the bitmap array for
    // borders -1 and -2), the last releases them.
    void incRefCount();
    void decRefCount();
    S32 getRefCount() const { return mRefCount; }
    // Cuts the bitmap into mBitmapArrayRects once; the number of rectangles.
    S32 constructBitmapArray();
    bool isBuiltIn() const { return mBuiltIn; }
    GFont* getFont() const { return mFont.getObject(); }

    S32 mRefCount = 0;
    bool mTabable = false;
    bool mCanKeyFocus = false;
    bool mModal = false;
    bool mOpaque = false;
    ColorI mFillColor{0, 0, 0, 0};
    ColorI mFillColorHL{0, 0, 0, 0};
    ColorI mFillColorNA{0, 0, 0, 0};
    S32 mBorder = 0;
    S32 mBorderThickness = 1;
    ColorI mBorderColor{0, 0, 0, 0};
    ColorI mBorderColorHL{0, 0, 0, 0};
    ColorI mBorderColorNA{0, 0, 0, 0};
    ColorI mBevelColorHL{0, 0, 0, 0};
    ColorI mBevelColorLL{0, 0, 0, 0};
    StringTableEntry mFontType = nullptr;
    S32 mFontSize = 0;
    enum { FontColorCount = 10 };
    ColorI mFontColors[FontColorCount];
    ColorI& mFontColor;
    ColorI& mFontColorHL;
    ColorI& mFontColorNA;
    ColorI& mFontColorSEL;
    S32 mFontCharset = 0;
    Resource<GFont> mFont;
    S32 mAlignment = LeftJustify;
    bool mAutoSizeWidth = false;
    bool mAutoSizeHeight = false;
    bool mReturnTab = false;
    bool mNumbersOnly = false;
    bool mMouseOverSelected = false;
    ColorI mCursorColor{0, 0, 0, 0};
    Point2I mTextOffset;
    StringTableEntry mBitmapName = nullptr;
    TextureHandle mTextureHandle;
    std::vector<RectI> mBitmapArrayRects;
    SimObjectPtr<SimObject> mSoundButtonDown;
    SimObjectPtr<SimObject> mSoundButtonOver;
    SimObjectPtr<SimObject> mProfileForChildren;

    static StringTableEntry sFontCacheDirectory;

private:
    struct BuiltInTag {};
    explicit GuiControlProfile(BuiltInTag);
    void copyFrom(const GuiControlProfile& other);
    bool mBuiltIn = false;
};

// A reference to a profile that holds one count on it (the count of a profile field) and that
// never dangles: when the profile it names is deleted, it reads the built-in profile.
class GuiProfileRef {
public:
    GuiProfileRef() = default;
    ~GuiProfileRef() { set(nullptr); }
    GuiProfileRef(const GuiProfileRef&) = delete;
    GuiProfileRef& operator=(const GuiProfileRef&) = delete;

    // Moves the held count from the old profile to the new one; nothing when they are equal.
    void set(GuiControlProfile* profile);
    GuiControlProfile* get() const {
        if (GuiControlProfile* p = mPtr.get())
            return p;
        return mNamed ? GuiControlProfile::builtIn() : nullptr;
    }
    operator GuiControlProfile*() const { return get(); }
    GuiControlProfile* operator->() const { return get(); }

private:
    SimObjectPtr<GuiControlProfile> mPtr;
    bool mNamed = false;
};

class GuiCursor : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(GuiCursor)
    static void initPersistFields();

    GuiCursor();
    ~GuiCursor() override;
    bool onAdd() override;
    void onRemove() override;

    Point2I getHotSpot() const { return mHotSpot; }
    Point2I getExtent() const { return mExtent; }
    // Draws the image at pos shifted up and left by renderOffset times its size; loads the image
    // at the first call.
    void render(const Point2I& pos);

    StringTableEntry mBitmapName = nullptr;
    Point2I mHotSpot;
    Point2F mRenderOffset;
    Point2I mExtent{1, 1};
    TextureHandle mTextureHandle;
};
