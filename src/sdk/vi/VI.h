// The video interface: scans the external frame buffer out to the television. Headless here: the
// frame on screen is kept as a 640 x 480 RGBA image that screenshots read. Retraces are virtual by
// default (one after each display copy the graphics processor executes, and one per
// VIWaitForRetrace), or driven by a 60 Hz thread in real-time mode.
#pragma once

#include "sdk/gx/GXTypes.h"

#include <string>
#include <vector>

enum VITVFormat : U32 { VI_NTSC = 0, VI_PAL = 1, VI_MPAL = 2, VI_DEBUG = 3, VI_DEBUG_PAL = 4, VI_EURGB60 = 5 };
enum VIScanMode : U32 { VI_INTERLACE = 0, VI_NON_INTERLACE = 1, VI_PROGRESSIVE = 2 };

typedef void (*VIRetraceCallback)(U32 retraceCount);

void VIInit();
void VIConfigure(const GXRenderModeObj* rm);
void VIFlush();
void VISetNextFrameBuffer(void* fb);
void* VIGetNextFrameBuffer();
void* VIGetCurrentFrameBuffer();
void VISetBlack(bool black);
void VIWaitForRetrace();
U32 VIGetRetraceCount();
U32 VIGetNextField();
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback cb);
U32 VIGetTvFormat();
U32 VIGetScanMode();
// 1 when a component cable is connected.
U32 VIGetDTVStatus();

// ---- Host side ----------------------------------------------------------------------------------------
struct VIHostConfig {
    U32 tvFormat = VI_NTSC;
    bool componentCable = false;
    bool realtime = false; // 60 Hz retrace thread instead of virtual retraces
    U32 fieldMicros = 0;   // real-time field length; 0: the television's (tests shorten it)
    std::string shotPath;  // written by viHostShutdown
    std::string shotsDir;  // with `every`: a PNG every N retraces
    U32 every = 0;
};

constexpr U32 VI_SCREEN_WIDTH = 640;
constexpr U32 VI_SCREEN_HEIGHT = 480;

void viHostConfigure(const VIHostConfig& config);
// The picture on screen now, 640 x 480 RGBA (black while blanked or before the first frame).
void viHostFrame(std::vector<U8>& rgba);
// Counts the retraces that put a new picture on screen: a viewer shows the frame again only when
// it changed.
U32 viHostPresentCount();
// Writes the final screenshot, stops the retrace thread and drops every setting.
void viHostShutdown();
// On the virtual clock, a main-loop pass that presented nothing still lasts one field; no retrace
// happens (nothing new is shown). Nothing in real-time mode.
void viHostIdleField();
