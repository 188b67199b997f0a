// Script functions that run script files and query files through the resource registry.
// Compiled scripts are written below the host's write directory (NAME.dso beside the source's
// relative name) and are looked for there first, then on the disc. An exec made with the journal
// flag (and every exec inside it) keeps the script text it ran in the application's journal while
// recording, and runs the text from the journal while playing back.
#include "console/codeBlock.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "console/loadBoundary.h"
#include "core/findMatch.h"
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "core/res/writeFileStream.h"
#include "core/res/writtenFile.h"
#include "core/stream.h"
#include "platform/disc/platformFile.h"
#include "platform/game/gameInterface.h"
#include "platform/platformString.h"
#include "platform/profiler.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

char scriptFilenameBuffer[1024];
ResManager::SearchPlace gSearch;

// The expanded name, or null when it does not fit.
const char* expand(const char* name) {
    if (!Con::expandScriptFilename(scriptFilenameBuffer, sizeof(scriptFilenameBuffer), name))
        return nullptr;
    return scriptFilenameBuffer;
}

bool hasExtension(const char* name, const char* extension) {
    const char* dot = std::strrchr(name, '.');
    return dot && dStricmp(dot, extension) == 0;
}

// NAME.dso, or NAME.edso for editor scripts (".ed.cs", ".ed.gui").
std::string compiledName(const char* name) {
    const char* dot = std::strchr(name, '.');
    bool editor = dot && (dStricmp(dot, ".ed.cs") == 0 || dStricmp(dot, ".ed.gui") == 0);
    return std::string(name) + (editor ? ".edso" : ".dso");
}

// A script or mission file is read whole and compiled in memory: its text, syntax tree and code
// together must fit MEM2.
constexpr U32 kMaxScriptFileSize = 8u << 20;

bool readResource(ResourceObject* entry, const char* name, std::string& out) {
    return readResourceWhole("exec", entry, name, out, kMaxScriptFileSize);
}

// A compiled file from the write directory, else from the disc.
bool readCompiled(const std::string& name, std::string& out) {
    return readWrittenOrResource(name.c_str(), out, kMaxScriptFileSize);
}

U32 versionOf(const std::string& bytes) {
    if (bytes.size() < 4)
        return 0;
    return U32(U8(bytes[0])) | U32(U8(bytes[1])) << 8 | U32(U8(bytes[2])) << 16 | U32(U8(bytes[3])) << 24;
}

bool writeCompiled(const std::string& name, const std::string& bytes) {
    if (!ResourceManager)
        return false;
    Stream* stream = ResourceManager->openFileForWrite(name.c_str());
    if (!stream)
        return false;
    bool ok = stream->write(U32(bytes.size()), bytes.data());
    WriteFileStream* file = dynamic_cast<WriteFileStream*>(stream);
    if (file && !ok)
        file->setStatus(Stream::IOError);
    ok = (!file || file->close()) && ok;
    delete stream;
    return ok;
}

const char* returnText(const char* text) {
    size_t length = std::strlen(text);
    char* out = Con::getReturnBuffer(U32(length + 1));
    std::memcpy(out, text, length + 1);
    return out;
}

const char* returnText(const char* text, size_t length) {
    char* out = Con::getReturnBuffer(U32(length + 1));
    std::memcpy(out, text, length);
    out[length] = 0;
    return out;
}

// A file's text compiled into a block ready to run, inside a load scope; null when it does not
// compile or the heaps cannot hold what compiling it takes (then refused by name). The block runs
// outside the scope.
CodeBlock* compileFileToRun(StringTableEntry name, const std::string& text) {
    std::unique_ptr<CodeBlock> block;
    bool ok = false;
    Con::loadOrRefuse(name, [&] {
        block.reset(new CodeBlock);
        ok = block->compileToRun(name, text.c_str());
    });
    return ok ? block.release() : nullptr;
}

// A file's text compiled into compiled-file bytes, inside a load scope.
bool compileFile(StringTableEntry name, const std::string& text, std::string& bytes) {
    bool ok = false;
    Con::loadOrRefuse(name, [&] {
        CodeBlock block;
        ok = block.compile(bytes, name, text.c_str());
    });
    if (!ok)
        bytes.clear();
    return ok;
}

// A compiled file read into a block ready to run, inside a load scope; null when the file is
// damaged (reported here) or the heaps cannot hold it (refused by name).
CodeBlock* readCompiledBlock(StringTableEntry name, const std::string& compiled) {
    std::unique_ptr<CodeBlock> block;
    bool ok = false;
    const bool held = Con::loadOrRefuse(name, [&] {
        block.reset(new CodeBlock);
        ok = block->read(name, reinterpret_cast<const U8*>(compiled.data()), U32(compiled.size()));
    });
    if (held && !ok)
        Con::errorf(ConsoleLogEntry::ScriptReport, "exec: damaged compiled script %s.", name);
    return ok ? block.release() : nullptr;
}

} // namespace

// Referenced by the registry's start-up so that the records below are always linked in.
void resLinkScriptFileFunctions() {}

ConsoleFunction(compile, bool, 2, 2, "") {
    const char* name = expand(argv[1]);
    std::string source;
    if (!name || !ResourceManager || !readResource(ResourceManager->find(name), name, source) || source.empty()) {
        Con::errorf(ConsoleLogEntry::ScriptReport, "compile: invalid script file %s.", name ? name : argv[1]);
        return false;
    }
    Con::printf("Compiling %s...", name);
    std::string bytes;
    bool ok = compileFile(StringTable->insert(name), source, bytes);
    // Without a write directory nothing is written, and that is a failure.
    return ok && writeCompiled(compiledName(name), bytes);
}

namespace {

// Nesting of exec calls, and the depth from which calls are journaled: a call made with the
// journal flag and every exec nested inside it.
S32 execDepth = 0;
U32 journalDepth = 1;

struct ExecDepth {
    ExecDepth() { execDepth++; }
    ~ExecDepth() { execDepth--; }
};

// Decides whether this call is journaled; called once per exec, after the depth is raised.
bool enterJournal(bool journalFlag) {
    bool journaled = false;
    if (journalDepth >= U32(execDepth))
        journalDepth = U32(execDepth) + 1;
    else
        journaled = true;
    if (journalFlag && !journaled) {
        journaled = true;
        journalDepth = U32(execDepth);
    }
    return journaled;
}

void journalWriteByte(U8 value) {
    Game->journalWrite(1, &value);
}

// A journaled exec while the journal plays back: the script text comes from the journal.
//   string  1 + n  length byte n, then the name that was run (not used here)
//   U8      1      1 when the text follows, 0 when the recorded run could not read it
//   U32     4      text length m (little-endian)
//   bytes   m      the script text
bool execFromJournal(StringTableEntry name, bool noCalls) {
    char recorded[256] = "";
    U8 length = 0;
    U8 flag = 0;
    bool ok = Game->journalRead(1, &length) && Game->journalRead(length, recorded);
    recorded[ok ? length : 0] = 0;
    ok = ok && Game->journalRead(1, &flag) && flag != 0;
    U32 size = 0;
    std::string text;
    if (ok && Game->journalRead(&size)) {
        // A damaged size is refused before anything is allocated for it: the journal is read as it
        // plays, so what it still holds does not bound what fits in memory.
        Stream* stream = Game->getJournalStream();
        ok = size <= stream->getStreamSize() - stream->getPosition() && size <= kMaxScriptFileSize &&
             resCopyFits("exec", recorded, U64(size) + 1);
        if (ok) {
            text.assign(size, '\0');
            ok = Game->journalRead(size, text.data());
        }
    } else {
        ok = false;
    }
    if (!ok) {
        Con::errorf(ConsoleLogEntry::ScriptReport, "Journal script read (failed) for %s", recorded);
        return false;
    }
    if (CodeBlock::sourceTooLong(name, text.c_str()))
        return false;
    Con::printf("Executing (journal-read) %s.", name);
    if (CodeBlock* block = compileFileToRun(name, text))
        block->exec(0, name, nullptr, 0, nullptr, noCalls, nullptr, 0);
    return true;
}

} // namespace

ConsoleFunction(exec, bool, 2, 4, "") {
    PROFILE_SCOPE(ConsoleFunction_exec);
    ExecDepth depth;
    bool journaled = enterJournal(argc > 3 && dAtoi(argv[3]) != 0);
    bool noCalls = argc > 2 && dAtoi(argv[2]) != 0;
    const char* expanded = expand(argv[1]);
    if (!expanded || !std::strchr(expanded, '.')) {
        Con::errorf(ConsoleLogEntry::ScriptReport, "exec: invalid script file name %s.", expanded ? expanded : argv[1]);
        return false;
    }
    StringTableEntry name = StringTable->insert(expanded);
    // Journaled calls always run from the text, so that the text is what the journal holds.
    bool useCompiled =
        !journaled && !hasExtension(name, ".mis") && !Con::getBoolVariable("$Scripts::ignoreDSOs", false);
    bool compiledOnly = hasExtension(name, ".edso");
    bool playing = journaled && Game && Game->isJournalPlaying();
    bool recording = journaled && Game && Game->isJournalRecording();
    if (playing)
        return execFromJournal(name, noCalls);

    ResourceObject* source = compiledOnly || !ResourceManager ? nullptr : ResourceManager->find(name);
    std::string compiled;
    bool haveCompiled = false;
    if (useCompiled) {
        std::string compiledFile = compiledOnly ? std::string(name) : compiledName(name);
        if (readCompiled(compiledFile, compiled)) {
            haveCompiled = true;
            if (versionOf(compiled) != CodeBlock::Version) {
                Con::warnf("exec: Found an old DSO (%s, ver %d < %d), ignoring.", compiledFile.c_str(),
                           S32(versionOf(compiled)), S32(CodeBlock::Version));
                haveCompiled = false;
            }
        }
    }

    if (recording)
        Game->getJournalStream()->writeString(name, 255);

    std::string text;
    bool haveText = false;
    if (source && !haveCompiled) {
        bool read = readResource(source, name, text) && !text.empty();
        // The text goes to the journal only when it can be run, so that the journal never
        // promises a text it does not hold.
        if (recording) {
            journalWriteByte(read ? 1 : 0);
            if (read) {
                Game->journalWrite(U32(text.size()));
                Game->journalWrite(U32(text.size()), text.data());
            }
        }
        if (!read) {
            Con::errorf(ConsoleLogEntry::ScriptReport, "exec: invalid script file %s.", name);
            return false;
        }
        haveText = true;
        if (useCompiled) {
            Con::printf("Compiling %s...", name);
            compiled.clear();
            if (!compileFile(name, text, compiled))
                return false;
            // Kept for the next run when there is somewhere to write; used from memory either way.
            writeCompiled(compiledName(name), compiled);
            haveCompiled = true;
        }
    } else if (recording) {
        journalWriteByte(0);
    }

    if (haveCompiled) {
        Con::printf("Loading compiled script %s.", name);
        CodeBlock* block = readCompiledBlock(name, compiled);
        if (!block)
            return false;
        block->exec(0, name, nullptr, 0, nullptr, noCalls, nullptr, 0);
        return true;
    }
    if (haveText) {
        // A source too long to compile is a failed exec, not an empty script that ran.
        if (CodeBlock::sourceTooLong(name, text.c_str()))
            return false;
        Con::printf("Executing %s.", name);
        if (CodeBlock* block = compileFileToRun(name, text))
            block->exec(0, name, nullptr, 0, nullptr, noCalls, nullptr, 0);
        return true;
    }
    Con::warnf(ConsoleLogEntry::ScriptReport, "Missing file: %s!", name);
    return false;
}

ConsoleFunction(setEchoFileLoads, void, 2, 2, "") {
    if (ResourceManager)
        ResourceManager->setFileNameEcho(dAtob(argv[1]));
}

ConsoleFunction(expandFilename, const char*, 2, 2, "") {
    char* out = Con::getReturnBuffer(1024);
    if (!Con::expandScriptFilename(out, 1024, argv[1]))
        out[0] = 0;
    return out;
}

namespace {

// Continues after the last match; a search that has ended (or was counted) starts again from the
// first match.
const char* findNext(const char* pattern, bool multi) {
    const char* expanded = expand(pattern);
    if (!expanded || !ResourceManager) {
        gSearch = {};
        return "";
    }
    const char* found = nullptr;
    return ResourceManager->findNextMatch(expanded, multi, gSearch, &found) ? returnText(found) : "";
}

const char* findFirst(const char* pattern, bool multi) {
    gSearch = {};
    return findNext(pattern, multi);
}

S32 countFiles(const char* pattern, bool multi) {
    gSearch = {};
    if (!ResourceManager)
        return 0;
    S32 count = 0;
    const char* found = nullptr;
    ResourceObject* match = nullptr;
    while ((match = multi ? ResourceManager->findMatchMultiExprs(pattern, &found, match)
                          : ResourceManager->findMatch(pattern, &found, match)))
        count++;
    return count;
}

} // namespace

ConsoleFunction(findFirstFile, const char*, 2, 2, "") {
    return findFirst(argv[1], false);
}
ConsoleFunction(findNextFile, const char*, 2, 2, "") {
    return findNext(argv[1], false);
}
ConsoleFunction(getFileCount, S32, 2, 2, "") {
    return countFiles(argv[1], false);
}
ConsoleFunction(findFirstFileMultiExpr, const char*, 2, 2, "") {
    return findFirst(argv[1], true);
}
ConsoleFunction(findNextFileMultiExpr, const char*, 2, 2, "") {
    return findNext(argv[1], true);
}
ConsoleFunction(getFileCountMultiExpr, S32, 2, 2, "") {
    return countFiles(argv[1], true);
}

ConsoleFunction(getFileCRC, S32, 2, 2, "") {
    const char* name = expand(argv[1]);
    U32 crc = 0;
    if (!name || !ResourceManager || !ResourceManager->getCrc(name, crc, 0xFFFFFFFF))
        return -1;
    return S32(crc);
}

ConsoleFunction(isFile, bool, 2, 2, "") {
    const char* name = expand(argv[1]);
    return name && ResourceManager && ResourceManager->find(name) != nullptr;
}

ConsoleFunction(isWriteableFileName, bool, 2, 2, "") {
    const char* name = expand(argv[1]);
    if (!name || !ResourceManager || !ResourceManager->isValidWriteFileName(name))
        return false;
    // An existing disc file is read-only; a new name may be created.
    return !Platform::isFile(name);
}

ConsoleFunction(fileExt, const char*, 2, 2, "") {
    const char* dot = std::strrchr(argv[1], '.');
    return dot ? dot : "";
}

ConsoleFunction(fileBase, const char*, 2, 2, "") {
    const char* slash = std::strrchr(argv[1], '/');
    const char* base = slash ? slash + 1 : argv[1];
    const char* dot = std::strrchr(base, '.');
    return returnText(base, dot ? size_t(dot - base) : std::strlen(base));
}

ConsoleFunction(fileName, const char*, 2, 2, "") {
    const char* slash = std::strrchr(argv[1], '/');
    return slash ? slash + 1 : argv[1];
}

ConsoleFunction(filePath, const char*, 2, 2, "") {
    const char* slash = std::strrchr(argv[1], '/');
    return slash ? returnText(argv[1], size_t(slash - argv[1])) : "";
}

ConsoleFunction(getDirectoryList, const char*, 2, 3, "") {
    return "";
}

ConsoleFunction(fileSize, S32, 2, 2, "") {
    const char* name = expand(argv[1]);
    return name ? Platform::getFileSize(name) : -1;
}

ConsoleFunction(getWorkingDirectory, const char*, 1, 1, "") {
    return Platform::getWorkingDirectory();
}

// The write-side functions work only inside the write directory.
ConsoleFunction(createPath, bool, 2, 2, "") {
    const char* name = expand(argv[1]);
    char host[1024];
    if (!name || !ResManager::resolveWritePath(name, host, sizeof(host)))
        return false;
    std::error_code error;
    std::filesystem::path path(host);
    std::filesystem::create_directories(std::string(name).back() == '/' ? path : path.parent_path(), error);
    return !error;
}

ConsoleFunction(fileDelete, bool, 2, 2, "") {
    const char* name = expand(argv[1]);
    char host[1024];
    if (!name || !ResManager::resolveWritePath(name, host, sizeof(host)))
        return false;
    std::error_code error;
    return std::filesystem::is_regular_file(host, error) && std::filesystem::remove(host, error);
}

ConsoleFunction(pathCopy, bool, 3, 4, "") {
    bool noOverwrite = argc > 3 ? dAtob(argv[3]) : true;
    char from[1024], to[1024];
    const char* name = expand(argv[1]);
    if (!name || !ResManager::resolveWritePath(name, from, sizeof(from)))
        return false;
    name = expand(argv[2]);
    if (!name || !ResManager::resolveWritePath(name, to, sizeof(to)))
        return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(from, error) || (noOverwrite && std::filesystem::exists(to, error)))
        return false;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

// Exported variables go only to a file inside the write directory; a name that cannot be
// expanded prints them instead.
ConsoleFunction(export, void, 2, 4, "") {
    const char* pattern = argv[1];
    bool append = argc > 3 && dAtob(argv[3]);
    char name[1024];
    if (argc < 3 || !Con::expandScriptFilename(name, sizeof(name), argv[2])) {
        gEvalState.mGlobals.exportVariables(pattern, nullptr, append);
        return;
    }
    char hostPath[1024];
    if (!ResourceManager || !ResourceManager->isValidWriteFileName(name) ||
        !ResManager::resolveWritePath(name, hostPath, sizeof(hostPath))) {
        Con::errorf("export: cannot write '%s' outside the write directory.", name);
        return;
    }
    std::error_code error;
    std::filesystem::path target(hostPath);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    gEvalState.mGlobals.exportVariables(pattern, hostPath, append);
}
