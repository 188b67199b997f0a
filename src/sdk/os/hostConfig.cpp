/*
 * Turns the command line into the process's one HostConfig and keeps the note that an output file
 * could not be written. parseHostOptions walks the arguments once, has parseCount and parseDate
 * check numbers and days, and stores results straight into the caller's config. It stops at the
 * first bad argument, so on Error the options before it are already stored. An empty flashDir is
 * not filled in here: defaultFlashDir works out the per-user directory as a separate call. The
 * output-failure flag lives apart from the configuration and stays set once raised.
 */
#include "sdk/os/hostConfig.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The object is built on the first call, so code that runs before main can ask for it too. Callers
// share the same object, and a change through the reference is seen by the others.
HostConfig& hostConfig() {
    static HostConfig config;
    return config;
}

namespace {
// Atomic, so that one thread can report a failure while another asks. Nothing here sets it back to
// false.
std::atomic<bool> gOutputFailed{false};
} // namespace

// The message is printed through %s, so a percent sign in a file name comes out as it is.
void hostOutputFailed(const std::string& message) {
    std::fprintf(stderr, "brask: %s\n", message.c_str());
    gOutputFailed = true;
}

bool hostOutputHasFailed() {
    return gOutputFailed;
}

// A variable that is set but empty counts as not set. XDG_DATA_HOME wins over HOME; with neither,
// the path is relative, so the store then depends on the directory the program is started from.
std::string defaultFlashDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/brask/flash";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/brask/flash";
    return ".local/share/brask/flash";
}

namespace {

// "YYYY-MM-DD", a real day from 2000 to 2099, as the seconds from 2000-01-01 00:00 to its noon.
bool parseDate(const std::string& text, S64& out) {
    // The length comes first: it makes the fixed positions read here and below lie inside the
    // string.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // atoi would accept signs and spaces, so a day written "+1" has to be stopped here.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    const int year = std::atoi(text.substr(0, 4).c_str());
    const int month = std::atoi(text.substr(5, 2).c_str());
    const int day = std::atoi(text.substr(8, 2).c_str());
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0; // 2000 is a leap year; 2100 is outside the range
    // The month is tested before it serves as an index: || stops at the first true test, so month
    // 0 or 13 never reads outside kDays.
    if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    // Whole days before the date: full years, then full months, then the days of the month already
    // past. For 2001-03-01 that is 366 + 31 + 28 + 0 = 425.
    S64 days = 0;
    for (int y = 2000; y < year; ++y)
        days += y % 4 == 0 ? 366 : 365;
    for (int m = 1; m < month; ++m)
        days += kDays[m - 1] + (m == 2 && leap ? 1 : 0);
    days += day - 1;
    // Noon adds 43,200 seconds: the 425 days of 2001-03-01 give 36,720,000 + 43,200 = 36,763,200.
    out = days * 86400 + 12 * 3600;
    return true;
}

// Reads a whole decimal number from lo to hi, both included. `out` is written only on success, so
// a refused value leaves the option's earlier setting alone.
bool parseCount(const std::string& text, S32 lo, S32 hi, S32& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol reports overflow through errno but never clears it, so an error left by an earlier
    // call would make a good number fail.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // `end` must have reached the closing zero: "12x" stops at the x and is refused. The range
    // test is done on the long, before the value is narrowed to S32.
    if (errno != 0 || *end != 0 || v < lo || v > hi)
        return false;
    out = S32(v);
    return true;
}

} // namespace

// Plain text with no tie to the parser: a new option, range or default has to be changed here, in
// parseHostOptions and in HostConfig alike. The literal lives as long as the program, so the
// caller frees nothing.
const char* hostUsage() {
    return "usage: brask [options]\n"
           "  --disc DIR             directory that stands for the game disc (default: disc)\n"
           "  --flash DIR            directory of the flash save store\n"
           "                         (default: $XDG_DATA_HOME/brask/flash or ~/.local/share/brask/flash)\n"
           "  --write-dir DIR        allow other file writes, confined to DIR\n"
           "  --frames N             stop after N frames\n"
           "  --shot FILE.png        save the last frame as a PNG image\n"
           "  --shots DIR            with --every N: save every Nth frame as a PNG image in DIR\n"
           "  --every N              the frame interval of --shots\n"
           "  --realtime             real 60 Hz retraces instead of one virtual retrace per swap\n"
           "  --window               show the screen in a window (mouse: pointer, left A, right B;\n"
           "                         keys: arrows pad, Enter A, Escape B, 1, 2, +, -, H HOME, or\n"
           "                         typing into a text field that has the focus;\n"
           "                         closing it is the power button); sound plays; implies --realtime\n"
           "  --journal-play FILE    play back a recorded journal\n"
           "  --journal-record FILE  record a journal\n"
           "  --wav FILE             write the audio output to a WAV file\n"
           "  --input FILE           play remote 0 from a script of frame-stamped lines:\n"
           "                           FRAME buttons HEX     buttons held from FRAME on (A 0800,\n"
           "                                                 B 0400, 1 0200, 2 0100, minus 1000,\n"
           "                                                 plus 0010, HOME 8000, pad 0001-0008)\n"
           "                           FRAME mouse HEX       the same, pressed and let go with the\n"
           "                                                 window's mouse: they land under the\n"
           "                                                 pointer\n"
           "                           FRAME keys HEX        the same, with the window's keys: they\n"
           "                                                 land where the game put its cursor\n"
           "                                                 for the keys\n"
           "                           FRAME pointer X Y     pointer at X, Y (-1 to 1; 0 0 = centre)\n"
           "                           FRAME pointer off     pointer off the screen\n"
           "                           FRAME stick X Y       nunchuk plugged in, stick at X, Y (-1 to 1)\n"
           "                           FRAME stick off       no nunchuk\n"
           "                           FRAME text CHARS      types CHARS (UTF-8, up to U+FFFF, no\n"
           "                                                 control characters, to the end of the\n"
           "                                                 line) into the text field that has the\n"
           "                                                 focus\n"
           "                           FRAME key NAME        backspace, enter or escape in that field\n"
           "                         frames count passes from 0 and never go backwards; # starts\n"
           "                         a comment\n"
           "  --lang N               console language code (default: 1, English)\n"
           "  --log                  print console lines and system reports to stderr\n"
           "  --net-loopback         give the network layer real sockets, on 127.0.0.1 only\n"
           "                         (for the telnet console and debugger)\n"
           "  --gx-threads N         rasteriser threads (default: all cores but one)\n"
           "  --drive-status S:N     the disc drive reports status S for its first N polls (tests:\n"
           "                         -1 fatal error, 4 no disc, 6 wrong disc, 11 unreadable)\n"
           "  --date YYYY-MM-DD      the console's calendar starts at noon of that day (2000 to\n"
           "                         2099) instead of now\n"
           "  --help                 show this text\n";
}

// An option given twice keeps its last value, since each one simply overwrites its field. `error`
// is written only on the way to HostParse::Error.
HostParse parseHostOptions(int argc, const char* const* argv, HostConfig& config, std::string& error) {
    // argv[0] is the program's name, so the walk starts at 1. A null entry becomes an empty string
    // and ends as an unknown option.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] ? argv[i] : "";
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits, and only in an argument that starts with "--": "--input=a=b"
        // gives the value "a=b". hasValue tells "--flash=" (an empty value, refused below) from
        // "--flash" (the value is the next argument).
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Makes `value` ready, taking the next argument if there was no '='. That moves the outer
        // loop's `i`, so the value is not read again as an option. The next argument is taken
        // whatever it looks like, which lets "--drive-status -1:3" through.
        auto needValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // Returns at once: arguments after --help are not looked at, while a bad one before it has
        // already ended in Error.
        if (arg == "--help") {
            return HostParse::Help;
        } else if (arg == "--log" || arg == "--realtime" || arg == "--net-loopback" || arg == "--window") {
            // Without this test "--log=0" would switch the log on.
            if (hasValue) {
                error = "option " + arg + " takes no value";
                return HostParse::Error;
            }
            (arg == "--log"        ? config.log
             : arg == "--realtime" ? config.realtime
             : arg == "--window"   ? config.window
                                   : config.netLoopback) = true;
            // The window shows frames as they come: retraces follow the clock.
            if (arg == "--window")
                config.realtime = true;
        } else if (arg == "--disc" || arg == "--flash" || arg == "--write-dir" || arg == "--shot" || arg == "--shots" ||
                   arg == "--journal-play" || arg == "--journal-record" || arg == "--wav" || arg == "--input") {
            if (!needValue())
                return HostParse::Error;
            if (value.empty()) {
                error = "option " + arg + " needs a non-empty value";
                return HostParse::Error;
            }
            // The last branch stands for --journal-record, the one name left of the outer
            // condition. A new path option needs its own line in both places, or its value lands
            // in journalRecord.
            std::string* slot = arg == "--disc"           ? &config.discDir
                                : arg == "--flash"        ? &config.flashDir
                                : arg == "--write-dir"    ? &config.writeDir
                                : arg == "--shot"         ? &config.shot
                                : arg == "--shots"        ? &config.shotsDir
                                : arg == "--journal-play" ? &config.journalPlay
                                : arg == "--wav"          ? &config.wav
                                : arg == "--input"        ? &config.input
                                                          : &config.journalRecord;
            *slot = value;
        } else if (arg == "--frames" || arg == "--lang" || arg == "--every" || arg == "--gx-threads") {
            if (!needValue())
                return HostParse::Error;
            // The lower bounds differ on purpose: 0 frames is accepted, but an interval or a
            // thread count of 0 is not, so 0 in `every` or `gxThreads` means the option was not
            // given.
            bool ok = arg == "--frames"       ? parseCount(value, 0, 0x7FFFFFFF, config.frames)
                      : arg == "--every"      ? parseCount(value, 1, 0x7FFFFFFF, config.every)
                      : arg == "--gx-threads" ? parseCount(value, 1, 64, config.gxThreads)
                                              : parseCount(value, 0, 255, config.language);
            if (!ok) {
                error = "option " + arg + ": '" + value + "' is not a valid number";
                return HostParse::Error;
            }
        } else if (arg == "--drive-status") {
            if (!needValue())
                return HostParse::Error;
            // "4:10" gives status 4 for 10 polls. An empty half, as in "4:" or ":10", fails in
            // parseCount, and a count of 0 polls is refused.
            const size_t colon = value.find(':');
            if (colon == std::string::npos || !parseCount(value.substr(0, colon), -1, 255, config.driveStatus) ||
                !parseCount(value.substr(colon + 1), 1, 0x7FFFFFFF, config.driveStatusPolls)) {
                error = "option --drive-status: '" + value + "' is not STATUS:POLLS";
                return HostParse::Error;
            }
        } else if (arg == "--date") {
            if (!needValue())
                return HostParse::Error;
            if (!parseDate(value, config.date)) {
                error = "option --date: '" + value + "' is not a date YYYY-MM-DD from 2000 to 2099";
                return HostParse::Error;
            }
        } else {
            // Bare words without "--" end here too, as no argument is positional. For
            // "--name=value" the message shows the name alone.
            error = "unknown option '" + arg + "'";
            return HostParse::Error;
        }
    }
    // Options are judged one by one, not together: --shots without --every also gets here, with
    // `every` still 0.
    return HostParse::Run;
}
