// Running the sample disc as a player's disc meets it, for the disc's scenario tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace discRun {

// A temporary directory removed with the object.
struct TempDir {
    TempDir();
    ~TempDir();
    std::filesystem::path path;
};

// Runs brask with the arguments; returns the exit status and fills the transcript (stdout and
// stderr, without the start-up trace lines "app: ..." unless asked to keep them).
int run(const std::string& args, std::string& transcript, bool keepStartupTrace = false);

// Runs brask until it prints a line that begins with `stop`, then presses the power button
// (SIGTERM) and waits; returns the exit status (64 after the power button) and the transcript.
int runUntil(const std::string& args, const std::string& stop, std::string& transcript);

// The lines of a transcript that show a script fault: unknown commands and objects, wrong
// argument counts, syntax errors, errors, and images the disc lacks (the save banner's icons,
// which the disc does not carry, excepted).
std::vector<std::string> scriptFaults(const std::string& transcript);

// The transcript lines that begin with the prefix, in order.
std::vector<std::string> linesStartingWith(const std::string& transcript, const std::string& prefix);

// The text after `prefix` on the transcript's lines that begin with it.
std::vector<std::string> after(const std::string& transcript, const std::string& prefix);

// The arguments that run a disc with --log on the flash directory, with an input file of the
// sample disc's test data and the number of frames.
std::string discArgs(const std::filesystem::path& disc, const std::filesystem::path& flash, const std::string& input,
                     int frames);

// What the entry script prints from its "BEGIN" line up to its "END" line, without the 3-D
// scene's own lines ("scene: ...", its local connection's loading messages).
std::string between(const std::string& transcript);

// A disc made of a disc's scripts, fonts, images, sounds and shapes with a test's own entry script, and
// the start the test discs share (sampleDisc/testStart.cs).
void assembleDisc(const std::filesystem::path& dir, const std::filesystem::path& disc, const std::string& mainScript);

// Whether the PNG at `actual` equals the golden one; a mismatch leaves NAME.actual.png beside
// the golden for a look.
bool matchesGoldenPng(const std::filesystem::path& actual, const std::string& golden);

std::string readFile(const std::filesystem::path& path);
// The games won, drawn and lost of the first profile as they reached flash ("W D L"): the file is a
// version word, then the record (big-endian), whose counters stand at 80, 84 and 88.
std::string countsOnFlash(const std::filesystem::path& file);

} // namespace discRun
