/*
 * Starts the program under test as a child process through the shell, gathers its output and error
 * text into one transcript, and picks that text apart for the tests. A test usually makes a
 * TempDir, builds arguments with discArgs, calls run, and hands the transcript to the line
 * filters. The argument string reaches the shell as it stands, so callers quote their paths. The
 * remaining helpers lay out a disc directory and read back what a run left on disk.
 */
#include "discRun.h"

#include "sdk/vi/VIScreenshot.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace discRun {

// mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. On failure
// the path stays empty, which the destructor checks.
TempDir::TempDir() {
    char pattern[] = "/tmp/brask-disc-XXXXXX";
    if (mkdtemp(pattern))
        path = pattern;
}

TempDir::~TempDir() {
    // With an error_code remove_all reports failure instead of throwing, which must not happen in
    // a destructor.
    std::error_code error;
    if (!path.empty())
        fs::remove_all(path, error);
}

int run(const std::string& args, std::string& transcript, bool keepStartupTrace) {
    std::string command = std::string(BRASK_PROGRAM) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    // Reading to the end comes before pclose, so the child cannot block on a full pipe while it is
    // waited for.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    int status = pclose(pipe);
    transcript.clear();
    if (keepStartupTrace)
        transcript = text;
    // When the trace is kept this stream is empty and the loop does nothing.
    std::istringstream lines(keepStartupTrace ? "" : text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("app: ", 0) != 0)
            transcript += line + "\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runUntil(const std::string& args, const std::string& stop, std::string& transcript) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    // exec replaces the shell with the program, so the pid from fork is the program's own and
    // SIGTERM reaches it.
    const std::string command = "exec " + std::string(BRASK_PROGRAM) + " " + args + " 2>&1";
    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    // While the parent held this write end open, the reading loop would never see the end of the
    // output.
    close(fds[1]);
    FILE* in = fdopen(fds[0], "r");
    transcript.clear();
    bool stopped = false;
    char buffer[4096];
    while (in && std::fgets(buffer, sizeof buffer, in)) {
        std::string line = buffer;
        if (line.rfind("app: ", 0) != 0)
            transcript += line;
        // Trace lines are tested too, though the transcript omits them. Reading goes on after the
        // signal, so the shutdown output is kept.
        if (!stopped && line.rfind(stop, 0) == 0) {
            stopped = true;
            kill(child, SIGTERM);
        }
    }
    if (in)
        std::fclose(in);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> scriptFaults(const std::string& transcript) {
    // "rror" catches both "Error" and "error", anywhere in the line.
    static const char* const markers[] = {"Unknown command",  "Unable to find", "wrong number of arguments",
                                          "Syntax error",     "parse error",    "rror",
                                          "Could not locate", "not legal here", "Unable to instantiate"};
    std::vector<std::string> faults;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("NandIcon/") != std::string::npos)
            continue;
        for (const char* marker : markers)
            if (line.find(marker) != std::string::npos) {
                faults.push_back(line);
                // A line holding several markers is listed once.
                break;
            }
    }
    return faults;
}

std::vector<std::string> linesStartingWith(const std::string& transcript, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(transcript);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// With the prefix "player white ", the line "player white e2e4" yields "e2e4".
std::vector<std::string> after(const std::string& transcript, const std::string& prefix) {
    std::vector<std::string> values;
    for (const std::string& line : linesStartingWith(transcript, prefix))
        values.push_back(line.substr(prefix.size()));
    return values;
}

std::string discArgs(const fs::path& disc, const fs::path& flash, const std::string& input, int frames) {
    return "--disc '" + disc.string() + "' --log --flash '" + flash.string() + "' --input '" +
           std::string(BRASK_TEST_DATA) + "/sampleDisc/" + input + "' --frames " + std::to_string(frames);
}

std::string between(const std::string& transcript) {
    size_t begin = transcript.find("BEGIN\n");
    if (begin == std::string::npos)
        return "";
    begin += 6;
    // The newline before END stays in the text: in "BEGIN\na\nEND\n" begin is 6 and end is 7, so
    // two characters, "a\n", are taken. Without an END line the rest of the transcript counts.
    size_t end = transcript.find("\nEND\n", begin);
    const std::string text =
        end == std::string::npos ? transcript.substr(begin) : transcript.substr(begin, end + 1 - begin);
    // The 3-D scene's own lines are left out: its local connection's loading messages and where
    // the ghosts stand come as frames pass, racing the engine's thread, and the scene tests check
    // them themselves.
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("scene: ", 0) != 0 && line.rfind("Connection established", 0) != 0 &&
            line != "Ghost Always objects received.")
            kept += line + "\n";
    return kept;
}

// The target should be fresh, since copy_file throws when a file already exists. Only .cs files
// directly inside scripts are taken.
void assembleDisc(const fs::path& dir, const fs::path& disc, const std::string& mainScript) {
    fs::create_directories(dir / "scripts");
    for (const auto& entry : fs::directory_iterator(disc / "scripts"))
        if (entry.path().extension() == ".cs")
            fs::copy_file(entry.path(), dir / "scripts" / entry.path().filename());
    fs::copy(disc / "fonts", dir / "fonts", fs::copy_options::recursive);
    fs::copy(disc / "art", dir / "art", fs::copy_options::recursive);
    fs::copy(disc / "sounds", dir / "sounds", fs::copy_options::recursive);
    fs::copy(disc / "shapes", dir / "shapes", fs::copy_options::recursive);
    fs::copy_file(mainScript, dir / "main.cs");
    fs::copy_file(std::string(BRASK_TEST_DATA) + "/sampleDisc/testStart.cs", dir / "testStart.cs");
}

// Compares size and decoded pixels, not file bytes. A missing golden also counts as a mismatch and
// leaves the actual picture: "resumed.png" gives "resumed.actual.png".
bool matchesGoldenPng(const fs::path& actual, const std::string& golden) {
    std::vector<U8> a, g;
    U32 aw = 0, ah = 0, gw = 0, gh = 0;
    if (!viReadPng(actual.string(), a, aw, ah))
        return false;
    if (viReadPng(golden, g, gw, gh) && aw == gw && ah == gh && a == g)
        return true;
    fs::copy_file(actual, fs::path(golden).replace_extension(".actual.png"), fs::copy_options::overwrite_existing);
    return false;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string countsOnFlash(const std::filesystem::path& file) {
    const std::string bytes = readFile(file);
    // The last counter starts at 88 and takes four bytes, hence 92 after the version word.
    if (bytes.size() < 4 + 92)
        return "no file";
    auto at = [&](size_t offset) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + 4 + offset);
        // Shifting unsigned bytes gives the same number on any host: 00 00 01 02 reads as 258.
        return std::to_string((unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3]);
    };
    return at(80) + " " + at(84) + " " + at(88);
}

} // namespace discRun
