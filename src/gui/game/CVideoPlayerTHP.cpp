#include "gui/game/CVideoPlayerTHP.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "core/memStream.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "sdk/thp/THPPlayer.h"

#include <cstring>
#include <memory>

namespace {
// One texture holds the movie's current frame; it is remade when the frame size changes and
// released when the movie closes.
TextureHandle gFrameTexture;
// The open movie's file, for the messages of its frames.
std::string gMovieName;
// Set when a frame's memory was refused: the movie stops at its next render.
bool gFrameRefused = false;
void releaseFrameTexture() {
    gFrameTexture = TextureHandle();
}
} // namespace

CVideoPlayerTHP::~CVideoPlayerTHP() {
    Stop();
}

bool CVideoPlayerTHP::Play(bool loop) {
    if (mOpen)
        Stop();
    mOpen = true;
    mLoop = loop;
    gMovieName = mPath;
    gFrameRefused = false;
    if (!THPPlayerOpen(mPath.c_str(), false)) {
        Stop();
        return false;
    }
    // The player refuses movies whose work memory the file can't justify: 0 means no start.
    const U32 need = THPPlayerCalcNeedMemory();
    if (need == 0) {
        Con::errorf("%s: not enough memory for its frames: a frame needs more than the %u bytes a movie may use",
                    mPath.c_str(), thp::kMaxNeedMemory);
        Stop();
        return false;
    }
    Memory::EngineOwned own("a movie's work buffer: fallible, within the player's own limit per movie",
                            thp::kMaxNeedMemory);
    mBuffer = _kioTryAllocFromMem2(need, 0, "CVideoPlayerTHP", __LINE__);
    if (!mBuffer) {
        Con::errorf("%s: not enough memory for a movie work buffer of %u bytes", mPath.c_str(), need);
        Stop();
        return false;
    }
    if (!THPPlayerSetBuffer(static_cast<U8*>(mBuffer)) || !THPPlayerPrepare(0, loop ? 1 : 0, 0) ||
        !THPPlayerPlay()) {
        Stop();
        return false;
    }
    return true;
}

void CVideoPlayerTHP::Stop() {
    if (!mOpen)
        return;
    mOpen = false;
    THPPlayerStop();
    THPPlayerClose();
    releaseFrameTexture();
    if (mBuffer) {
        _kioFree(mBuffer);
        mBuffer = nullptr;
    }
}

bool CVideoPlayerTHP::IsPlaying() const {
    return mOpen && THPPlayerGetState() == THP_PLAYER_PLAY;
}

void CVideoPlayerTHP::Render(const RectI& r) {
    if (!IsPlaying())
        return;
    THPPlayerDrawCurrentFrame(GetRenderMode(), r.point.x, r.point.y, U32(r.extent.x), U32(r.extent.y));
    THPPlayerDrawDone();
    // A frame the heaps could not hold ends the movie (its error said so), not the game.
    if (gFrameRefused)
        Stop();
}

bool CVideoPlayerTHP::GetFrameSize(U32* width, U32* height) const {
    THPVideoInfo info;
    if (!mOpen || !THPPlayerGetVideoInfo(&info))
        return false;
    *width = info.xSize;
    *height = info.ySize;
    return true;
}

namespace {

void refuseFrame(U32 width, U32 height, U64 bytes) {
    if (!gFrameRefused)
        Con::errorf("%s: not enough memory for a %u x %u frame (a block of %llu bytes)",
                    gMovieName.empty() ? "movie" : gMovieName.c_str(), width, height,
                    static_cast<unsigned long long>(bytes));
    gFrameRefused = true;
}

bool decodeFrame(const U8* data, U32 size, U32 width, U32 height, U8* rgba) {
    if (gFrameRefused)
        return false;
    MemStream stream(size, const_cast<U8*>(data), true, false);
    GBitmap bitmap;
    const bool png = size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0;
    bool read = false;
    U64 bytes = 0;
    if (!Memory::tryLoad([&] { read = png ? bitmap.readPNG(stream) : bitmap.readJPEG(stream); }, &bytes)) {
        refuseFrame(width, height, bytes);
        return false;
    }
    if (!read)
        return false;
    if (bitmap.getWidth() != width || bitmap.getHeight() != height)
        return false;
    const U32 bpp = bitmap.bytesPerPixel;
    if (bpp != 3 && bpp != 4)
        return false;
    for (U32 y = 0; y < height; y++) {
        const U8* s = bitmap.getAddress(0, S32(y));
        U8* d = rgba + size_t(y) * width * 4;
        if (bpp == 4) {
            std::memcpy(d, s, size_t(width) * 4);
            continue;
        }
        for (U32 x = 0; x < width; x++, s += 3, d += 4)
            d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    }
    return true;
}

void drawFrame(const U8* rgba, U32 width, U32 height, bool changed, S32 x, S32 y, U32 w, U32 h) {
    if (gFrameRefused)
        return;
    GBitmap* bitmap = gFrameTexture.getBitmap();
    if (!bitmap || bitmap->getWidth() != width || bitmap->getHeight() != height) {
        // The frame's size comes from the file: its bitmap is taken inside a load scope, after
        // the last size's texture has been given back.
        releaseFrameTexture();
        std::unique_ptr<GBitmap> made;
        U64 bytes = 0;
        if (!Memory::tryLoad([&] { made = std::make_unique<GBitmap>(width, height, false, GBitmap::RGBA); }, &bytes)) {
            refuseFrame(width, height, bytes);
            return;
        }
        made->fullColour = true;
        std::memcpy(made->getWritableBits(), rgba, size_t(width) * height * 4);
        TextureObject* object = TextureManager::registerTexture("$movieFrame", made.release(), KeepBitmapTexture, true);
        if (!object) { // the texture manager said what did not fit
            refuseFrame(width, height, U64(width) * height * 4);
            return;
        }
        gFrameTexture = TextureHandle(object);
        gFrameTexture.setFilterNearest();
    } else if (changed) {
        // A frame shown again is already in the texture.
        std::memcpy(bitmap->getWritableBits(), rgba, size_t(width) * height * 4);
        gFrameTexture.refresh();
    }
    dglClearBitmapModulation();
    dglDrawBitmapStretchSR(gFrameTexture.getObject(), RectI(x, y, S32(w), S32(h)),
                           RectI(0, 0, S32(width), S32(height)));
}

} // namespace

void CVideoPlayerTHP::installFrameHooks() {
    THPFrameHooks hooks;
    hooks.decode = decodeFrame;
    hooks.draw = drawFrame;
    THPHostSetFrameHooks(hooks);
}
