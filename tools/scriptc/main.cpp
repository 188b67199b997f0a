// scriptc: compiles a script and prints its instruction listing, or runs it (--run) printing
// the console to standard output. --compiled runs the script through its compiled-file form;
// --write OUT writes the compiled file to OUT. The script meets the same layers as in the game
// (object model, resources, messaging): the game's library and game start-up run around it, with
// the script's folder as the disc.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/appStartup.h"
#include "console/codeBlock.h"
#include "console/console.h"
#include "sim/sim.h"

#include "sdk/dvd/dvd.h"
#include "sdk/os/hostConfig.h"

#include <filesystem>

namespace {

void printLine(ConsoleLogEntry::Level, const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

int runFile(const char* file, const std::string& source, bool run, bool compiled, const char* out);

int usage() {
    std::fprintf(stderr, "usage: scriptc [--run] [--compiled] [--write OUT] FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool run = false;
    bool compiled = false;
    const char* file = nullptr;
    const char* out = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--write") && i + 1 < argc)
            out = argv[++i];
        else if (!std::strcmp(argv[i], "--run"))
            run = true;
        else if (!std::strcmp(argv[i], "--compiled"))
            compiled = true;
        else if (argv[i][0] == '-')
            return usage();
        else
            file = argv[i];
    }
    if (!file)
        return usage();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "scriptc: cannot read %s\n", file);
        return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string source = ss.str();

    std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    hostConfig().discDir = folder.string();
    if (!DVDInit()) {
        std::fprintf(stderr, "scriptc: cannot read the folder of %s\n", file);
        return 1;
    }
    if (!AppStartup::initLibraries())
        return 1;
    AppStartup::initGameState();
    // Only the script's own output: the console is printed from here on, and the exit callback
    // is printed when the script defines one.
    Con::addConsumer(printLine);
    int status = runFile(file, source, run, compiled, out);
    // The script has returned: what it deleted goes, as at the end of a pass.
    Sim::releaseDeferred();
    if (!Con::isFunction("onExit"))
        Con::removeConsumer(printLine);
    AppStartup::shutdownGame();
    AppStartup::shutdownLibraries();
    return status;
}

namespace {

int runFile(const char* file, const std::string& source, bool run, bool compiled, const char* out) {
    StringTableEntry name = Con::intern(file);
    if (run && !compiled) {
        Con::evaluate(source.c_str(), false, file);
        return 0;
    }

    std::string bytes;
    CodeBlock* compiler = new CodeBlock;
    bool ok = compiler->compile(bytes, name, source.c_str());
    delete compiler;
    if (!ok) {
        std::fprintf(stderr, "scriptc: %s does not compile\n", file);
        return 1;
    }
    if (out) {
        std::ofstream(out, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
        return 0;
    }
    CodeBlock* block = new CodeBlock;
    if (!block->read(name, (const U8*)bytes.data(), (U32)bytes.size())) {
        std::fprintf(stderr, "scriptc: the compiled form of %s does not load\n", file);
        delete block;
        return 1;
    }
    if (run) {
        block->exec(0, name, nullptr, 0, nullptr, false, nullptr, -1);
    } else {
        std::string listing;
        block->dumpInstructions(listing);
        std::fputs(listing.c_str(), stdout);
        delete block;
    }
    return 0;
}

} // namespace
