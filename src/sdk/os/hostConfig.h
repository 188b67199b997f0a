// The host options the program was started with, read by the console stand-in and the console entry.
#pragma once

#include "platform/types.h"

#include <string>

struct HostConfig {
    std::string discDir = "disc";
    std::string flashDir; // empty: the default per-user directory
    std::string writeDir; // empty: file writes outside the flash store are refused
    S32 frames = -1;      // -1: run until the program quits
    std::string shot;     // PNG of the last frame
    std::string shotsDir; // with `every`: a PNG every N frames into this directory
    S32 every = 0;
    bool realtime = false;     // real 60 Hz retraces instead of one virtual retrace per swap
    bool window = false;       // an SDL window for the screen, remote and speakers (implies realtime)
    std::string journalPlay;   // journal to play back
    std::string journalRecord; // journal to record
    S32 language = 1;          // console language code, 1 = English
    bool log = false;          // every console line and report to stderr
    std::string input;         // input script of remote 0 (grammar in hostUsage)
    std::string wav;           // headless sound output (32 kHz stereo WAV)
    bool netLoopback = false;  // a real socket layer on 127.0.0.1 behind Net
    S32 gxThreads = 0;         // rasteriser threads; 0: all cores but one
    S32 driveStatus = 0;       // with driveStatusPolls: what the disc drive reports first (tests)
    S32 driveStatusPolls = 0;
    S64 date = -1;             // --date: seconds from 2000-01-01 00:00 to noon of that day; -1: today
};

// The one configuration of this process; the host entry fills it before the console entry runs.
HostConfig& hostConfig();

// A file the host was asked to write (--wav, --shot, --shots) that could not be written: the
// message goes to stderr at once, and the program's exit status then reports the failure.
void hostOutputFailed(const std::string& message);
bool hostOutputHasFailed();

// The default flash directory: $XDG_DATA_HOME/brask/flash or ~/.local/share/brask/flash.
std::string defaultFlashDir();

enum class HostParse { Run, Help, Error };

// Reads the host options (--name VALUE or --name=VALUE) into `config`. On Error, `error` says why.
HostParse parseHostOptions(int argc, const char* const* argv, HostConfig& config, std::string& error);

// The text --help prints.
const char* hostUsage();
