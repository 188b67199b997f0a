/*
 * Gives controls their shared look through counted profiles and draws the mouse cursor. A profile
 * field resolves a name to a profile and stores it through GuiProfileRef::set, which moves the use
 * count from the old profile to the new one. The first use loads the font and bitmap and, for some
 * borders, cuts the bitmap into rectangles; the last one lets font and texture go. When no named
 * default profile exists, a built-in one that takes no part in the counting stands in. Cursors are
 * not counted and load their picture when first rendered.
 */
#include "gui/guiTypes.h"

#include "core/unicode.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gui/guiServices.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cstdio>

IMPLEMENT_CLASS_RECORD(GuiControlProfile);
IMPLEMENT_CLASS_RECORD(GuiCursor);

S32 TypeGuiProfile = -1;
StringTableEntry GuiControlProfile::sFontCacheDirectory = nullptr;

namespace {

const EnumTable::Enums kAlignEnums[] = {
    {GuiControlProfile::LeftJustify, "left"},
    {GuiControlProfile::CenterJustify, "center"},
    {GuiControlProfile::RightJustify, "right"},
};

const EnumTable::Enums kCharsetEnums[] = {
    {0, "ANSI"},        {1, "SYMBOL"},      {2, "SHIFTJIS"}, {3, "HANGEUL"},     {4, "HANGUL"},
    {5, "GB2312"},      {6, "CHINESEBIG5"}, {7, "OEM"},      {8, "JOHAB"},       {9, "HEBREW"},
    {10, "ARABIC"},     {11, "GREEK"},      {12, "TURKISH"}, {13, "VIETNAMESE"}, {14, "THAI"},
    {15, "EASTEUROPE"}, {16, "RUSSIAN"},    {17, "MAC"},     {18, "BALTIC"},
};

// Fields name a profile; a name that is not one takes the default profile.
class GuiProfileType : public ConsoleBaseType {
public:
    // The field's storage is a GuiProfileRef, not a bare pointer, so writes must go through set to
    // keep the use counts right.
    GuiProfileType() : ConsoleBaseType(sizeof(GuiProfileRef), &TypeGuiProfile, "TypeGuiProfile") {}
    void setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) override {
        GuiControlProfile* profile = nullptr;
        // A wrong argument count or a failed lookup ends in defaultProfile, which never returns
        // null, so a write through this type leaves the field with a profile.
        if (argc != 1 || !Sim::findObject(argv[0], profile))
            profile = GuiControlProfile::defaultProfile();
        static_cast<GuiProfileRef*>(dptr)->set(profile);
    }
    const char* getData(void* dptr, EnumTable*, BitSet32) override {
        GuiControlProfile* profile = static_cast<GuiProfileRef*>(dptr)->get();
        char* buffer = Con::getReturnBuffer(256);
        const char* text = "";
        // An unnamed profile is written as its id, which identifies it just as well. The built-in
        // profile and an empty reference both read as empty text.
        if (profile && !profile->isBuiltIn())
            text = profile->getName() ? profile->getName() : profile->getIdString();
        utf8CopyCut(buffer, 256, text);
        return buffer;
    }
    const char* getTypeClassName() override { return "GuiProfile"; }
};

GuiProfileType gGuiProfileType;

// Alpha counts too: a pixel that differs from the separator only in its alpha belongs to a
// picture.
bool sameColour(const ColorI& a, const ColorI& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

} // namespace

// The counts are written by hand and must match the arrays above when an entry is added or
// removed.
EnumTable gAlignTable(3, kAlignEnums);
EnumTable gCharsetTable(19, kCharsetEnums);

void registerGuiProfileType() {
    ConsoleBaseType::registerType(&gGuiProfileType);
}

// ---- bitmap arrays ----

S32 cutBitmapArray(const GBitmap& bitmap, std::vector<RectI>& rects) {
    // The top left pixel sets the separator colour. If it cannot be read the result is -1 and the
    // list is untouched.
    ColorI separator;
    if (!bitmap.getColor(0, 0, separator))
        return -1;
    const S32 width = bitmap.getWidth() ? S32(bitmap.getWidth()) : 1;
    const S32 height = bitmap.getHeight() ? S32(bitmap.getHeight()) : 1;
    // A pixel that cannot be read counts as separator, so a damaged image ends its rows early.
    auto isSeparator = [&](S32 x, S32 y) {
        ColorI c;
        return !bitmap.getColor(U32(x), U32(y), c) || sameColour(c, separator);
    };
    // Rectangles are appended, so the result counts only the new ones. They come row by row from
    // the top and left to right within a row, which fixes their indexes.
    const size_t before = rects.size();
    S32 y = 0;
    while (y < height) {
        // Column 0 alone decides where a row of pictures begins, so each row needs a picture
        // touching the left edge.
        if (isSeparator(0, y)) {
            y++;
            continue;
        }
        S32 x = 0;
        while (x < width) {
            if (isSeparator(x, y)) {
                x++;
                continue;
            }
            const S32 x0 = x;
            while (x < width && !isSeparator(x, y))
                x++;
            S32 y1 = y;
            while (y1 < height && !isSeparator(x0, y1))
                y1++;
            rects.push_back(RectI(x0, y, x - x0, y1 - y));
        }
        // Moves below the row by the height of its leftmost picture. A picture in the same band
        // that starts lower than the row's first line is not picked up.
        while (y < height && !isSeparator(0, y))
            y++;
    }
    return S32(rects.size() - before);
}

// ---- profiles ----

GuiControlProfile::GuiControlProfile()
    : mFontColor(mFontColors[0]), mFontColorHL(mFontColors[1]), mFontColorNA(mFontColors[2]),
      mFontColorSEL(mFontColors[3]) {
    // mFontColor, mFontColorHL, mFontColorNA and mFontColorSEL refer to the first four entries of
    // this array, so writing the array sets them as well.
    for (ColorI& c : mFontColors)
        c.set(0, 0, 0, 0);
    // A new profile starts as a copy of GuiDefaultProfile, and its own fields are set over that.
    // Profiles made before that one is registered, or before the name dictionary exists, keep the
    // plain defaults.
    GuiControlProfile* def = nullptr;
    if (Sim::gNameDictionary && Sim::findObject("GuiDefaultProfile", def) && def != this)
        copyFrom(*def);
}

// Looks up no default to copy, since this profile is itself the fallback when that lookup fails.
GuiControlProfile::GuiControlProfile(BuiltInTag)
    : mFontColor(mFontColors[0]), mFontColorHL(mFontColors[1]), mFontColorNA(mFontColors[2]),
      mFontColorSEL(mFontColors[3]), mBuiltIn(true) {
    for (ColorI& c : mFontColors)
        c.set(0, 0, 0, 0);
}

// Releases font and texture whatever the use count says.
GuiControlProfile::~GuiControlProfile() {
    mBitmapArrayRects.clear();
    mTextureHandle = TextureHandle();
    mFont.unlock();
}

// Copies settings only. The use count, font, texture and cut rectangles stay out because each
// profile acquires its own when it is first used. A new setting must be added here to be inherited
// from the default profile.
void GuiControlProfile::copyFrom(const GuiControlProfile& d) {
    mTabable = d.mTabable;
    mCanKeyFocus = d.mCanKeyFocus;
    mOpaque = d.mOpaque;
    mFillColor = d.mFillColor;
    mFillColorHL = d.mFillColorHL;
    mFillColorNA = d.mFillColorNA;
    mBorder = d.mBorder;
    mBorderThickness = d.mBorderThickness;
    mBorderColor = d.mBorderColor;
    mBorderColorHL = d.mBorderColorHL;
    mBorderColorNA = d.mBorderColorNA;
    mBevelColorHL = d.mBevelColorHL;
    mBevelColorLL = d.mBevelColorLL;
    mFontType = d.mFontType;
    mFontSize = d.mFontSize;
    mFontCharset = d.mFontCharset;
    for (U32 i = 0; i < FontColorCount; i++)
        mFontColors[i] = d.mFontColors[i];
    mBitmapName = d.mBitmapName;
    mTextOffset = d.mTextOffset;
    mSoundButtonDown = d.mSoundButtonDown;
    mSoundButtonOver = d.mSoundButtonOver;
    mModal = d.mModal;
    mAlignment = d.mAlignment;
    mAutoSizeWidth = d.mAutoSizeWidth;
    mAutoSizeHeight = d.mAutoSizeHeight;
    mReturnTab = d.mReturnTab;
    mNumbersOnly = d.mNumbersOnly;
    mCursorColor = d.mCursorColor;
    mProfileForChildren = d.mProfileForChildren;
}

GuiControlProfile* GuiControlProfile::builtIn() {
    // Never destroyed: controls may read it until the very end.
    static GuiControlProfile* profile = new GuiControlProfile(BuiltInTag{});
    return profile;
}

// Looks the name up on every call instead of keeping a pointer, so a default profile that is
// registered late or removed is noticed.
GuiControlProfile* GuiControlProfile::defaultProfile() {
    GuiControlProfile* def = nullptr;
    if (Sim::gNameDictionary && Sim::findObject("GuiDefaultProfile", def))
        return def;
    return builtIn();
}

void GuiControlProfile::initPersistFields() {
    Parent::initPersistFields();
    typedef GuiControlProfile P;
    addField("tab", TypeBool, FIELD_OFFSET(mTabable, P));
    addField("canKeyFocus", TypeBool, FIELD_OFFSET(mCanKeyFocus, P));
    addField("mouseOverSelected", TypeBool, FIELD_OFFSET(mMouseOverSelected, P));
    addField("modal", TypeBool, FIELD_OFFSET(mModal, P));
    addField("opaque", TypeBool, FIELD_OFFSET(mOpaque, P));
    addField("fillColor", TypeColorI, FIELD_OFFSET(mFillColor, P));
    addField("fillColorHL", TypeColorI, FIELD_OFFSET(mFillColorHL, P));
    addField("fillColorNA", TypeColorI, FIELD_OFFSET(mFillColorNA, P));
    addField("border", TypeS32, FIELD_OFFSET(mBorder, P));
    addField("borderThickness", TypeS32, FIELD_OFFSET(mBorderThickness, P));
    addField("borderColor", TypeColorI, FIELD_OFFSET(mBorderColor, P));
    addField("borderColorHL", TypeColorI, FIELD_OFFSET(mBorderColorHL, P));
    addField("borderColorNA", TypeColorI, FIELD_OFFSET(mBorderColorNA, P));
    addField("bevelColorHL", TypeColorI, FIELD_OFFSET(mBevelColorHL, P));
    addField("bevelColorLL", TypeColorI, FIELD_OFFSET(mBevelColorLL, P));
    addField("fontType", TypeString, FIELD_OFFSET(mFontType, P));
    addField("fontSize", TypeS32, FIELD_OFFSET(mFontSize, P));
    addField("fontCharset", TypeEnum, FIELD_OFFSET(mFontCharset, P), 1, &gCharsetTable);
    addField("fontColors", TypeColorI, FIELD_OFFSET(mFontColors, P), FontColorCount, nullptr);
    // These single names share storage with the fontColors array: fontColorHL and fontColors[1]
    // are the same colour, and whichever is written last wins.
    addField("fontColor", TypeColorI, FIELD_OFFSET(mFontColors[0], P));
    addField("fontColorHL", TypeColorI, FIELD_OFFSET(mFontColors[1], P));
    addField("fontColorNA", TypeColorI, FIELD_OFFSET(mFontColors[2], P));
    addField("fontColorSEL", TypeColorI, FIELD_OFFSET(mFontColors[3], P));
    addField("fontColorLink", TypeColorI, FIELD_OFFSET(mFontColors[4], P));
    addField("fontColorLinkHL", TypeColorI, FIELD_OFFSET(mFontColors[5], P));
    addField("justify", TypeEnum, FIELD_OFFSET(mAlignment, P), 1, &gAlignTable);
    addField("textOffset", TypePoint2I, FIELD_OFFSET(mTextOffset, P));
    addField("autoSizeWidth", TypeBool, FIELD_OFFSET(mAutoSizeWidth, P));
    addField("autoSizeHeight", TypeBool, FIELD_OFFSET(mAutoSizeHeight, P));
    addField("returnTab", TypeBool, FIELD_OFFSET(mReturnTab, P));
    addField("numbersOnly", TypeBool, FIELD_OFFSET(mNumbersOnly, P));
    addField("cursorColor", TypeColorI, FIELD_OFFSET(mCursorColor, P));
    addField("bitmap", TypeFilename, FIELD_OFFSET(mBitmapName, P));
    // A negative id means there is no audio profile type to use; the sounds are then declared as
    // plain object pointers. The choice is made once, when the fields are registered.
    const S32 soundType = Gui::audioProfileFieldType() >= 0 ? Gui::audioProfileFieldType() : TypeSimObjectPtr;
    addField("soundButtonDown", soundType, FIELD_OFFSET(mSoundButtonDown, P));
    addField("soundButtonOver", soundType, FIELD_OFFSET(mSoundButtonOver, P));
    addField("profileForChildren", TypeSimObjectPtr, FIELD_OFFSET(mProfileForChildren, P));
}

bool GuiControlProfile::onAdd() {
    if (!Parent::onAdd())
        return false;
    if (Sim::gGuiDataGroup)
        Sim::gGuiDataGroup->addObject(this);
    return true;
}

void GuiControlProfile::incRefCount() {
    if (mBuiltIn)
        return;
    // Only the step from 0 to 1 loads anything. The count rises before the loading, so a failed
    // font or bitmap is reported once and not tried again for each further user. A font or bitmap
    // name changed while the profile is in use is not picked up here until the count has gone back
    // to 0.
    if (mRefCount++ != 0)
        return;
    // Read again at each first use, so a changed script variable applies to profiles loaded later.
    // The directory is shared by all profiles.
    sFontCacheDirectory = Con::intern(Con::getVariable("$GUI::fontCacheDirectory"));
    const char* face = mFontType ? mFontType : "";
    mFont = GFont::create(face, U32(mFontSize), sFontCacheDirectory, 0);
    if (!mFont)
        Con::errorf("Failed to load/create profile font (%s/%d)", face, mFontSize);
    // A profile without a bitmap has nothing to load and nothing to report.
    if (mBitmapName && *mBitmapName) {
        // The texture is asked to keep its bitmap because constructBitmapArray reads the pixels
        // afterwards.
        mTextureHandle = TextureHandle(mBitmapName, KeepBitmapTexture, false);
        if (!mTextureHandle)
            Con::errorf("Failed to load profile bitmap (%s)", mBitmapName);
    }
    // These two border values have their rectangles cut straight away; for others the cutting
    // waits for a call to constructBitmapArray.
    if (mBorder == -1 || mBorder == -2)
        constructBitmapArray();
}

void GuiControlProfile::decRefCount() {
    // A call with the count already at 0 does nothing, so the count cannot wrap below zero.
    if (mBuiltIn || mRefCount == 0)
        return;
    if (--mRefCount != 0)
        return;
    mFont.unlock();
    mTextureHandle = TextureHandle();
}

S32 GuiControlProfile::constructBitmapArray() {
    // The bitmap is cut once, and later calls just return the stored count. An empty list is not
    // remembered as a result, so a missing bitmap or one holding only separator colour is tried
    // again on each call.
    if (!mBitmapArrayRects.empty())
        return S32(mBitmapArrayRects.size());
    GBitmap* bitmap = mTextureHandle.getBitmap();
    if (!bitmap)
        return 0;
    // The -1 of an unreadable bitmap becomes 0 here, so callers see one value for having no
    // rectangles.
    if (cutBitmapArray(*bitmap, mBitmapArrayRects) < 0) {
        Con::errorf("Failed to create bitmap array from %s for profile %s - couldn't ascertain seperator color!",
                    mBitmapName ? mBitmapName : "", getName() ? getName() : getIdString());
        return 0;
    }
    return S32(mBitmapArrayRects.size());
}

void GuiProfileRef::set(GuiControlProfile* profile) {
    GuiControlProfile* old = get();
    // Setting the same profile again must not touch the counts: releasing a sole use first would
    // unload the font and texture only to load them again.
    if (old == profile)
        return;
    // The pointer changes before the counts do, so the reference already holds the new profile
    // while it loads. Moving the only use from one profile to an unused one unloads the first,
    // then loads the second; a null profile just releases the old one.
    mPtr = profile;
    mNamed = profile != nullptr;
    if (old)
        old->decRefCount();
    if (profile)
        profile->incRefCount();
}

// ---- cursors ----

GuiCursor::GuiCursor() {
    mBitmapName = Con::emptyName();
}

GuiCursor::~GuiCursor() {
    mTextureHandle = TextureHandle();
}

void GuiCursor::initPersistFields() {
    Parent::initPersistFields();
    addField("hotSpot", TypePoint2I, FIELD_OFFSET(mHotSpot, GuiCursor));
    addField("renderOffset", TypePoint2F, FIELD_OFFSET(mRenderOffset, GuiCursor));
    addField("bitmapName", TypeFilename, FIELD_OFFSET(mBitmapName, GuiCursor));
}

bool GuiCursor::onAdd() {
    if (!Parent::onAdd())
        return false;
    if (Sim::gGuiDataGroup)
        Sim::gGuiDataGroup->addObject(this);
    return true;
}

void GuiCursor::onRemove() {
    Parent::onRemove();
}

void GuiCursor::render(const Point2I& pos) {
    // Loading waits for the first render. If it fails the handle stays empty, so nothing is drawn
    // and the next render tries again.
    if (!mTextureHandle && mBitmapName && *mBitmapName) {
        mTextureHandle = TextureHandle(mBitmapName, PlainTexture, false);
        if (!mTextureHandle)
            return;
        mExtent.set(S32(mTextureHandle.getWidth()), S32(mTextureHandle.getHeight()));
    }
    if (!mTextureHandle)
        return;
    // The offset is a fraction of the picture's size: for a 32-pixel width, 0.5 and position 100,
    // x is 84, which centres the picture on the position.
    const S32 x = S32(F32(pos.x) - F32(mExtent.x) * mRenderOffset.x);
    const S32 y = S32(F32(pos.y) - F32(mExtent.y) * mRenderOffset.y);
    // Clears any tint left by earlier drawing so the cursor shows in its own colours.
    dglClearBitmapModulation();
    dglDrawBitmap(mTextureHandle.getObject(), Point2I(x, y));
}
