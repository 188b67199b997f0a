/*
 * Brings up the save store and then loads the player profiles, when g_needFlashInit2 asks for it.
 * kioFlashInit2 loads the banner textures, gives the store its file table and two hooks, and
 * writes the banner only if the store came up; the profiles are loaded either way. The store puts
 * its questions through kioFlashDialog, which turns a store message into a box and the box's
 * result back into a store answer. The hooks are set before FlashStream::init so that they are in
 * place from its first step.
 */
#include "app/kioFlashInit.h"

#include "app/kioGui.h"
#include "app/kioMessages.h"
#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"
#include "gfx/zuvedGL.h"
#include "platform/flash/flashStream.h"
#include "platform/platformShutdown.h"
#include "zarod/game/CBraskProfiles.h"

#include "sdk/os/os.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace {

constexpr U32 ProfileFileSize = 32768;
constexpr const char* BannerPicture = "NandIcon/kio";
constexpr const char* BannerIconBase = "NandIcon/v4kio";

TextureHandle loadBannerTexture(const char* name) {
    return TextureHandle(TextureManager::loadTexture(name, PlainTexture, false, false, ZUVED_TEX_RGB5A3));
}

// The texels as the GL emulation holds them; nothing for a texture that did not load.
std::optional<FlashStream::BannerImage> bannerImage(const TextureHandle& texture) {
    if (!texture || !texture.getGLName())
        return std::nullopt;
    // The two zuvedGetTex calls take a target, not a texture name, so the texture must be bound
    // first. The image only points at the texels, so the texture has to outlive it; the handles in
    // kioFlashInit2 last until that function returns.
    zuvedBindTexture(GL_TEXTURE_2D, texture.getGLName());
    FlashStream::BannerImage image;
    image.width = texture.getWidth();
    image.height = texture.getHeight();
    image.gxFormat = zuvedGetTexGXFmtZORVIK(GL_TEXTURE_2D);
    image.texels = static_cast<const U8*>(zuvedGetTexDataZORVIK(GL_TEXTURE_2D));
    return image;
}

const char* flashFatalCallback() {
    return kioGetNANDMessage(FlashStream::MsgMemoryDamaged);
}

} // namespace

FlashStream::Answer kioFlashDialog(FlashStream::BoxKind kind, int message, const char* detail) {
    char text[1024];
    const char* pattern = kioGetNANDMessage(message);
    // Only the block message serves as a format, with the number read from `detail`: "12" gives
    // 12, null gives 0. The other texts go through %s, so a percent sign in them or in a file name
    // prints as it stands.
    if (message == FlashStream::MsgNoSpaceBlocks)
        std::snprintf(text, sizeof text, pattern, detail ? std::atoi(detail) : 0);
    else if (detail && (message == FlashStream::MsgDamaged || message == FlashStream::MsgDeleteFile))
        std::snprintf(text, sizeof text, "%s\n(%s)", pattern, detail); // the box names the file
    else
        std::snprintf(text, sizeof text, "%s", pattern);
    S32 answer = KIO_GUI_NOT_SHOWN;
    switch (kind) {
    case FlashStream::BoxOk:
        answer = kioGuiMessageBoxOk(nullptr, text);
        break;
    case FlashStream::BoxYesNo:
        answer = kioGuiMessageBoxYesNo(nullptr, text);
        break;
    case FlashStream::BoxPopup:
        // Once shown, the popup stays: the text never runs out.
        return kioGuiMessageBoxPopup(nullptr, flashFatalCallback) ? FlashStream::Yes : FlashStream::NotShown;
    }
    // Only an explicit OK or CANCEL counts as the player's decision; KIO_GUI_OTHER becomes
    // NotShown like a box that never appeared.
    return answer == KIO_GUI_OK ? FlashStream::Yes : answer == KIO_GUI_CANCEL ? FlashStream::No : FlashStream::NotShown;
}

void kioFlashInit2() {
    if (!g_needFlashInit2)
        return;
    const TextureHandle picture = loadBannerTexture(BannerPicture);
    // The icon names are the base name followed by 1 to 8, before its extension when it has one.
    char base[64];
    // The name is cut in a local copy. "NandIcon/v4kio" has no dot, so the icons are
    // "NandIcon/v4kio1" to "NandIcon/v4kio8"; a base of "a.tpl" would give "a1.tpl".
    std::snprintf(base, sizeof base, "%s", BannerIconBase);
    char* dot = std::strchr(base, '.');
    const char* extension = dot ? dot + 1 : nullptr;
    if (dot)
        *dot = 0;
    TextureHandle icons[8];
    for (int i = 0; i < 8; ++i) {
        char name[80];
        if (extension)
            std::snprintf(name, sizeof name, "%s%d.%s", base, i + 1, extension);
        else
            std::snprintf(name, sizeof name, "%s%d", base, i + 1);
        icons[i] = loadBannerTexture(name);
    }
    // Cleared before the store starts: its boxes run the event loop, and a call made from inside
    // one returns at once unless the flag was set again.
    g_needFlashInit2 = 0;

    std::vector<FlashStreamEntry> table;
    for (const char* name : CBraskProfiles::FILENAMES)
        table.push_back({name, ProfileFileSize});
    FlashStream::smSaveableOff = [] { CBraskProfiles::Ref()->SetSaveable(false); };
    FlashStream::smDialog = kioFlashDialog;
    if (FlashStream::init(table)) {
        g_savingFlash.store(true);
        std::optional<FlashStream::BannerImage> pictureImage = bannerImage(picture);
        // iconPointers refers into this array, so it must stay in scope until writeBanner returns.
        // An icon that did not load leaves null at its index and the others keep their places.
        std::optional<FlashStream::BannerImage> iconImages[8];
        const FlashStream::BannerImage* iconPointers[8] = {};
        for (int i = 0; i < 8; ++i) {
            iconImages[i] = bannerImage(icons[i]);
            iconPointers[i] = iconImages[i] ? &*iconImages[i] : nullptr;
        }
        FlashStream::AnimationSpeed speeds[8];
        std::fill(std::begin(speeds), std::end(speeds), FlashStream::SpeedNormal);
        if (!FlashStream::writeBanner("Brask Zarod", "", pictureImage ? &*pictureImage : nullptr, iconPointers, speeds,
                                      FlashStream::AnimBounce))
            OSReport("kioFlashInit2 - the save banner was not written\n");
    }
    CBraskProfiles::Ref()->LoadProfiles();
    g_savingFlash.store(false);
}
