// A platform font of fixed-width box glyphs for layout tests: at size S every glyph is S/2
// pixels wide and advances S/2, lines are S tall with the baseline 2 above the bottom. The face
// "Missing" does not exist.
#pragma once

#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "gfx/gFont.h"
#include "gfx/platformFont.h"
#include "sdk/dvd/dvd.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

class MonoFont : public PlatformFont {
public:
    explicit MonoFont(U32 size) : mSize(size) {}
    bool isValidChar(U16 c) const override { return c >= 32; }
    bool isValidChar(const char* text) const override { return text && U8(*text) >= 32; }
    U32 getFontHeight() const override { return mSize; }
    U32 getFontBaseLine() const override { return mSize >= 2 ? mSize - 2 : 0; }
    CharInfo& getCharInfo(U16 c) const override {
        mInfo = CharInfo();
        mInfo.xIncrement = S32(mSize / 2);
        mInfo.width = mSize / 2;
        mInfo.height = mSize ? 1 : 0;
        if (mInfo.width && mInfo.height) {
            mInfo.bitmapData = new U8[mInfo.width * mInfo.height];
            std::memset(mInfo.bitmapData, U8(c), mInfo.width * mInfo.height);
        }
        return mInfo;
    }
    CharInfo& getCharInfo(const char* text) const override { return getCharInfo(U16(U8(text[0]))); }
    bool create(const char*, U32, U32) override { return true; }

    static PlatformFont* factory(const char* name, U32 size, U32) {
        if (name && std::strcmp(name, "Missing") == 0)
            return nullptr;
        return new MonoFont(size);
    }

private:
    U32 mSize;
    mutable CharInfo mInfo;
};

// For programs without a test fixture: an empty scratch disc, the resource and texture managers
// and this font as the platform's.
inline void startMonoFontResources(const char* discName) {
    _StringTable::create();
    const auto disc = std::filesystem::temp_directory_path() / (std::string(discName) + std::to_string(getpid()));
    std::filesystem::create_directories(disc);
    DVDHostMount(disc.c_str());
    ResManager::create();
    TextureManager::create();
    PlatformFont::setFactory(MonoFont::factory);
    GFont::registerResourceTypes();
}
