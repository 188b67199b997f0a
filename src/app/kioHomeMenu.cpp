/*
 * Loads the home-button menu's files once and runs the menu as a loop of its own inside the
 * game's. homemenuInit must succeed first, which g_homeMenuReady records; without it homemenuStart
 * does nothing. homemenuStart waits out disc messages, silences the game, copies its picture into
 * a texture, and then repeats input, menu step, sound and drawing until HBMCalc reports the end.
 * On a return to the game it undoes its changes to callback, volumes and time. The menu library
 * works on pointers into the file-level vectors, so these must keep their storage while it is in
 * use.
 */
#include "app/kioHomeMenu.h"

#include "app/appHooks.h"
#include "app/kioErrorScreen.h"
#include "app/kioInput.h"
#include "app/kioMessages.h"
#include "audio/audio.h"
#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "gfx/zuvEd.h"
#include "gfx/zuvedGL.h"
#include "platform/disc/fileStream.h"
#include "platform/loadScope.h"
#include "platform/loadTripwire.h"
#include "platform/platformShutdown.h"
#include "platform/platformTime.h"
#include "sdk/ax/AX.h"
#include "sdk/ax/AXVolume.h"
#include "sdk/dvd/dvd.h"
#include "sdk/hbm/hbm.h"
#include "sdk/sc/sc.h"
#include "sdk/wpad/kpad.h"
#include "sdk/wpad/wpad.h"

#include <cstdio>
#include <string>

bool g_bHomeMenuOpen = false;

namespace {

constexpr const char* kDir = "HomeButton2";
constexpr U32 kSoundBufferSize = 0x18700;
constexpr U32 kMenuMemory = 0x80000;

HBMDataInfo g_hbmInfo;
bool g_homeMenuReady = false;
// Set by SoundCallback and read by homemenuInputUpdate. homemenuStart clears it before its loop,
// or a second opening would begin with the remotes cut off.
bool exitingHBM = false;
std::vector<U8> gFiles[4], g_iconTpl, g_soundArc, g_pSoundBuffer, gMenuMemory;
U32 gBackground = 0;

S32 SoundCallback(S32 event, S32) {
    if (event == 2)
        exitingHBM = true;
    return 0;
}

void nullAxCallback() {}

void homemenuInputUpdate(HBMControllerData* data) {
    // Static because the menu data receives pointers into it: the samples must still be there when
    // HBMCalc reads them after this function has returned.
    static KPADStatus samples[4][KPAD_MAX_READ_BUFS];
    for (S32 chan = 0; chan < 4; ++chan) {
        HBMKPadData& pad = data->remote[chan];
        // Once the menu is closing, each channel gets no samples and a position of -32 on both
        // axes, so a remote can't act on it any more.
        if (exitingHBM) {
            pad.kpad = nullptr;
            pad.posX = pad.posY = -32.0f;
            continue;
        }
        U32 type = 0;
        const S32 probe = WPADProbe(chan, &type);
        pad.devType = 0;
        const S32 read = KPADRead(chan, samples[chan], KPAD_MAX_READ_BUFS);
        // A channel counts only when samples were read and the probe gave one of the listed
        // results; otherwise the menu sees a null `kpad`. Of the samples read, just the first is
        // passed on.
        if (read > 0 && (probe == 0 || probe == -2 || probe == -3 || probe == -4 || probe == -7)) {
            pad.kpad = &samples[chan][0];
            pad.posX = samples[chan][0].pos.x;
            pad.posY = samples[chan][0].pos.y;
        } else {
            pad.kpad = nullptr;
        }
    }
}

// The game's last picture, rendered once more without presenting, becomes the menu's background.
void captureBackground() {
    if (!zuvedIsStarted())
        return;
    const CanvasHooks& canvas = AppHooks::canvas();
    // This draws the game without presenting it, so the copy below takes a fresh picture from the
    // frame buffer while the screen keeps the old one.
    if (AppHooks::canvasExists() && canvas.renderFrame)
        canvas.renderFrame(false, false);
    const ZuvedVideoMode mode = zuvedGetVideoMode();
    // The texture is made on the first opening and reused, with the size the video mode had then;
    // later openings only copy into it. At 640 by 480 the black start picture takes 640 * 480 * 3
    // = 921,600 bytes.
    if (!gBackground) {
        zuvedGenTextures(1, &gBackground);
        zuvedBindTexture(GL_TEXTURE_2D, gBackground);
        // A black picture in RGB; the texture's storage is a fallible request of its own.
        const std::vector<U8> black = [&] {
            Memory::EngineOwned own("the menu's background is a copy of the screen, of the video mode's size",
                                    3 * kZuvedMaxScreenPixels);
            return std::vector<U8>(size_t(mode.width) * mode.height * 3, 0);
        }();
        zuvedTexImage2D(GL_TEXTURE_2D, 0, ZUVED_TEX_RGB565, GLsizei(mode.width), GLsizei(mode.height), 0, GL_RGB,
                        GL_UNSIGNED_BYTE, black.data());
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    zuvedBindTexture(GL_TEXTURE_2D, gBackground);
    zuvedCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(mode.width), GLsizei(mode.height));
}

// Maps the whole texture onto the rectangle, from (0, 0) at its first corner to (1, 1) at the
// opposite one. drawOverlay uses it with texturing off, where the coordinates have no effect.
void quad(F32 x0, F32 y0, F32 x1, F32 y1) {
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0);
    zuvedVertex2f(x0, y0);
    zuvedTexCoord2f(1, 0);
    zuvedVertex2f(x1, y0);
    zuvedTexCoord2f(1, 1);
    zuvedVertex2f(x1, y1);
    zuvedTexCoord2f(0, 1);
    zuvedVertex2f(x0, y1);
    zuvedEnd();
}

void drawBackground() {
    const ZuvedVideoMode mode = zuvedGetVideoMode();
    const F32 w = F32(mode.width), h = F32(mode.height);
    kioScreenProjection();
    // The game's last frame may have left any of these on, and each could hide or alter the
    // background. GL_REPLACE likewise keeps the current colour from tinting it.
    for (GLenum cap : {GL_DEPTH_TEST, GL_CULL_FACE, GL_LIGHTING, GL_FOG, GL_ALPHA_TEST, GL_SCISSOR_TEST, GL_BLEND})
        zuvedDisable(cap);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, gBackground);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    quad(0, 0, w, h);
}

// The stand-in menu's plain overlay: the game dimmed, a bar at the top and the choices below.
void drawOverlay(U32) {
    const ZuvedVideoMode mode = zuvedGetVideoMode();
    const F32 w = F32(mode.width), h = F32(mode.height);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Black at half alpha halves what lies beneath: a channel of 200 becomes 100.
    zuvedColor4f(0, 0, 0, 0.5f);
    quad(0, 0, w, h);
    zuvedColor4f(0.1f, 0.2f, 0.45f, 0.9f);
    quad(0, 0, w, 64);
    // The lower bar is 96 pixels high and holds both lines of choices. With a height of 480 it
    // runs from 384 to 480, and the lines start at 410 and 438.
    quad(0, h - 96, w, h);
    zuvedColor4f(1, 1, 1, 1);
    zuvedDisable(GL_BLEND);
    kioErrorDrawText(40, 20, "HOME Menu");
    kioErrorDrawText(40, S32(h) - 70, "B: back to the game");
    kioErrorDrawText(40, S32(h) - 42, "1: system menu      2: reset");
}

// kDir has no trailing slash, so `file` must begin with one: "/home.csv" becomes
// "HomeButton2/home.csv".
bool readMenuFile(const char* file, std::vector<U8>& out) {
    return ReadDvdFile((std::string(kDir) + file).c_str(), out);
}

} // namespace

bool ReadDvdFile(const char* path, std::vector<U8>& out) {
    // The menu's layouts, pictures and sounds are held whole while it is open; all of them
    // together must fit MEM2 beside the game.
    constexpr U32 kMaxMenuFileSize = 8u << 20;
    // The file is opened and its bytes taken inside a load scope: one the heaps cannot hold is
    // refused by name.
    std::vector<U8> bytes;
    // Declared outside the load scope so that the error text can name it; it stays 0 if memory ran
    // out before the size was known.
    U32 size = 0;
    bool read = false;
    if (!Memory::tryLoad([&] {
            FileStream stream;
            if (!stream.open(path, FileStream::Read))
                return;
            size = stream.getStreamSize();
            if (!resWholeFileFits("ReadDvdFile", path, size, kMaxMenuFileSize) ||
                !resCopyFits("ReadDvdFile", path, size))
                return;
            bytes.resize(size);
            // An empty file is a success with no bytes, and no read is attempted for it.
            read = size == 0 || stream.read(size, bytes.data());
        })) {
        Con::errorf("ReadDvdFile: %s: not enough memory for its %u bytes", path, size);
        return false;
    }
    if (!read)
        return false;
    // `out` changes only here, after a complete read, so on each failure the caller keeps what it
    // had.
    out.swap(bytes);
    return true;
}

// The table has seven entries, for languages 0 to 6. Language 3 gives "/homeBtn_FRA.arc" and menu
// language 3; anything above 6, such as 9, falls back to entry 0 for both, so file and language
// always match.
const char* homemenuLayoutFile(U8 systemLanguage, S32* menuLanguage) {
    static const char* const byLanguage[] = {"/homeBtn.arc",     "/homeBtn_ENG.arc", "/homeBtn_GER.arc",
                                             "/homeBtn_FRA.arc", "/homeBtn_SPA.arc", "/homeBtn_ITA.arc",
                                             "/homeBtn_NED.arc"};
    *menuLanguage = systemLanguage <= 6 ? systemLanguage : 0;
    return byLanguage[*menuLanguage];
}

void homemenuInit() {
    if (g_homeMenuReady)
        return;
    S32 language = 0;
    const char* layout = homemenuLayoutFile(SCGetLanguage(), &language);
    // Every file is read, and the menu's working memory taken, before any of it is kept: a file
    // or a buffer the heaps cannot hold leaves the menu away, and nothing of it held.
    std::vector<U8> files[4], icon, soundArc, menuMemory, soundBuffer;
    const char* names[4] = {layout, "/SpeakerSe.arc", "/home.csv", "/config.txt"};
    for (int i = 0; i < 4; ++i)
        if (!readMenuFile(names[i], files[i]))
            return;
    if (!readMenuFile("/homeBtnIcon.tpl", icon))
        return;
    if (!Con::loadOrRefuse(kDir, [&] {
            menuMemory.assign(kMenuMemory, 0);
            soundBuffer.assign(kSoundBufferSize, 0);
        }))
        return;
    // The menu's sounds are optional.
    readMenuFile("/HomeButtonSe.arc", soundArc);
    // Swapping hands over the storage without copying or allocating, so nothing can fail from here
    // until HBMCreate. The pointers put into g_hbmInfo below stay valid only while these vectors
    // aren't resized or freed.
    for (int i = 0; i < 4; ++i)
        gFiles[i].swap(files[i]);
    g_iconTpl.swap(icon);
    gMenuMemory.swap(menuMemory);
    g_pSoundBuffer.swap(soundBuffer);
    g_soundArc.swap(soundArc);
    g_hbmInfo.language = language;
    g_hbmInfo.layoutBuf = gFiles[0].data();
    g_hbmInfo.spkSeBuf = gFiles[1].data();
    g_hbmInfo.msgBuf = gFiles[2].data();
    g_hbmInfo.configBuf = gFiles[3].data();
    g_hbmInfo.configBufSize = U32(gFiles[3].size());
    g_hbmInfo.soundCallback = SoundCallback;
    g_hbmInfo.mem = gMenuMemory.data();
    g_hbmInfo.memSize = kMenuMemory;
    // On failure g_homeMenuReady stays false: homemenuStart then does nothing, and another call to
    // homemenuInit tries again from the start.
    if (!HBMCreate(&g_hbmInfo))
        return;
    HBMSetAdjustFlag(1);
    HBMHostSetDrawHook(drawOverlay);
    g_homeMenuReady = true;
}

void homemenuStart() {
    if (!g_homeMenuReady)
        return;
    g_bHomeMenuOpen = true;
    KPADEnableDPD(0);
    // Read before anything is silenced: these are the levels restored when the player returns to
    // the game.
    const U16 auxA = AXGetAuxAReturnVolume(), auxB = AXGetAuxBReturnVolume(), auxC = AXGetAuxCReturnVolume();
    const U16 master = AXGetMasterVolume();
    kioFreezeTime();
    // The menu opens only once the drive has no message to show. Until then each pass freezes time
    // again and redraws the text, and shutdown requests are handled unless the status is -1.
    for (;;) {
        const S32 status = DVDGetDriveStatus();
        const char* message = kioGetDvdMessage(status);
        if (!message)
            break;
        kioFreezeTime();
        kioErrorMsg(message);
        if (status != -1)
            checkShutdownState();
    }
    kioUnfreezeTime();
    // The disc check's unfreeze would let game time run on under the menu: freeze it again.
    kioFreezeTime();

    AXSetAuxAReturnVolume(0);
    AXSetAuxBReturnVolume(0);
    AXSetAuxCReturnVolume(0);
    soundFadeTo(0);
    alxPauseAll();
    const AXUserCallback gameCallback = AXRegisterCallback(nullAxCallback);
    // The fade took the master volume to 0 and the game's sounds are now paused, so raising it
    // again lets the menu's own sounds be heard without the game's.
    AXSetMasterVolume(master);

    // The menu is torn down and built again for each opening, so that it doesn't start from the
    // state the last one left. The adjust flag set in homemenuInit is therefore set again too.
    HBMDelete();
    HBMCreate(&g_hbmInfo);
    HBMInit();
    HBMSetAdjustFlag(1);
    HBMCreateSound(g_soundArc.data(), g_pSoundBuffer.data(), kSoundBufferSize);
    captureBackground();

    exitingHBM = false;
    S32 request = ShutdownNone;
    for (;;) {
        HBMControllerData data;
        homemenuInputUpdate(&data);
        // A negative result means the menu is still running. The pass that ends it draws nothing
        // more.
        if (HBMCalc(&data) >= 0)
            break;
        HBMUpdateSound();
        if (zuvedIsStarted()) {
            drawBackground();
            HBMDraw();
            zuvedSwapBuffers();
        }
        // A headless run's input script counts the menu's frames as passes.
        if (KPADHostHasScript())
            KPADHostScriptStep();
        // Only the first shutdown request is taken: once `request` is set the state isn't read
        // again, so the blackout starts once. The loop still runs on until HBMCalc ends it.
        if (request == ShutdownNone && (request = g_shutdownState.load()) != ShutdownNone)
            HBMStartBlackOut();
    }
    HBMDeleteSound();
    switch (HBMGetSelectBtnNum()) {
    case HBM_SELECT_BTN1:
        kioReturnToMenu();
    case HBM_SELECT_BTN2:
        // The request kept from the loop decides here: a power-off shuts the console down where
        // the player's own reset restarts.
        if (request == ShutdownPowerOff)
            kioShutdown();
        kioRestart(0);
    default:
        AXRegisterCallback(gameCallback);
        // The master volume goes to 0 before the sounds resume, so that the game fades in through
        // soundFadeTo below and doesn't start at full level.
        AXSetMasterVolume(0);
        alxUnpauseAll();
        zuvedDirtyAll();
        kioUnfreezeTime();
        break;
    }
    AXSetAuxAReturnVolume(auxA);
    AXSetAuxBReturnVolume(auxB);
    AXSetAuxCReturnVolume(auxC);
    soundFadeTo(master);
    KPADDisableDPD(0);
    g_bHomeMenuOpen = false;
}

void homemenuHostReset() {
    g_homeMenuReady = false;
    g_bHomeMenuOpen = false;
    HBMHostReset();
    // Swapping with an empty temporary really frees the memory, which clear() would not have to
    // do. g_hbmInfo still holds the old addresses, but homemenuStart refuses to run until
    // homemenuInit has set them again.
    for (std::vector<U8>* held :
         {&gFiles[0], &gFiles[1], &gFiles[2], &gFiles[3], &g_iconTpl, &g_soundArc, &g_pSoundBuffer, &gMenuMemory})
        std::vector<U8>().swap(*held);
}
