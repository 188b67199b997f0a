/*
 * Copies console output to files, one per attached ConsoleLogger. The first call to initialize
 * registers a single static callback with the console, and that callback walks the shared list of
 * active loggers, writing each entry to those whose level admits it. attach opens the file and
 * joins the list; detach and the destructor close the file and leave it. A logger can be attached
 * without an open file, in which case it writes nothing.
 */
#include "console/logger/consoleLogger.h"

#include "console/consoleConstructor.h"
#include "core/res/resManager.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"

#include <algorithm>
#include <filesystem>

IMPLEMENT_CLASS_RECORD(ConsoleLogger);

// Holds plain pointers in order of attachment; a logger is listed exactly while its mAttached is
// true.
std::vector<ConsoleLogger*> ConsoleLogger::mActiveLoggers;
bool ConsoleLogger::smInitialized = false;

namespace {
const EnumTable::Enums gLevelEnums[] = {
    {ConsoleLogEntry::Normal, "normal"}, {ConsoleLogEntry::Warning, "warning"}, {ConsoleLogEntry::Error, "error"}};
EnumTable gLevelTable(3, gLevelEnums);
} // namespace

void ConsoleLogger::registerClass() {
    AbstractClassRep::registerClassRep(&ConsoleLogger::dynClassRep);
}

void ConsoleLogger::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Logging");
    addField("level", TypeEnum, FIELD_OFFSET(mLevel, ConsoleLogger), 1, &gLevelTable);
    endGroup("Logging");
}

void ConsoleLogger::initialize() {
    if (smInitialized)
        return;
    // Set once and not cleared here, so the callback is registered a single time however many
    // loggers exist; a second registration would write every line twice.
    smInitialized = true;
    Con::addConsumer(logCallback);
}

ConsoleLogger::~ConsoleLogger() {
    initialize();
    if (mAttached) {
        closeFile();
        // The callback dereferences every listed pointer, so a logger must leave the list before
        // its memory goes.
        auto at = std::find(mActiveLoggers.begin(), mActiveLoggers.end(), this);
        if (at != mActiveLoggers.end())
            mActiveLoggers.erase(at);
        mAttached = false;
    }
}

bool ConsoleLogger::processArguments(S32 argc, const char** argv) {
    if (argc == 0)
        return false;
    // Appending needs exactly two arguments; with the file name alone, opening the file empties
    // it.
    mAppend = argc == 2 ? dAtob(argv[1]) : false;
    mFileName = StringTable->insert(argv[0], false);
    initialize();
    if (!mAttached)
        attach();
    return true;
}

void ConsoleLogger::openFile() {
    // Files go only below the write directory; elsewhere the logger attaches but writes nothing.
    char host[1024];
    if (!mFileName || !ResManager::resolveWritePath(mFileName, host, sizeof(host)))
        return;
    std::error_code error;
    std::filesystem::path path(host);
    // With the error code overload a directory that cannot be made does not throw; fopen then
    // fails and mFile stays null.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    mFile = std::fopen(host, mAppend ? "ab" : "wb");
}

void ConsoleLogger::closeFile() {
    if (mFile)
        std::fclose(mFile);
    mFile = nullptr;
}

bool ConsoleLogger::attach() {
    if (!mFileName) {
        Con::errorf("ConsoleLogger failed to attach: no filename supplied.");
        return false;
    }
    initialize();
    if (mAttached)
        return false;
    // The result of opening is not checked: true means the logger is listed, not that its file is
    // open.
    openFile();
    mActiveLoggers.push_back(this);
    mAttached = true;
    return true;
}

bool ConsoleLogger::detach() {
    initialize();
    if (!mAttached)
        return false;
    closeFile();
    auto at = std::find(mActiveLoggers.begin(), mActiveLoggers.end(), this);
    if (at != mActiveLoggers.end())
        mActiveLoggers.erase(at);
    mAttached = false;
    return true;
}

void ConsoleLogger::logCallback(ConsoleLogEntry::Level level, const char* text) {
    for (ConsoleLogger* logger : mActiveLoggers) {
        // Entries with a level value below the logger's own are skipped.
        if (logger->mLevel > level || !logger->mFile)
            continue;
        std::fputs(text, logger->mFile);
        // The file is opened in binary mode, so these two bytes are written as they stand on every
        // platform.
        std::fputs("\r\n", logger->mFile);
        // Flushing after each entry keeps the lines already logged if the program ends abruptly.
        std::fflush(logger->mFile);
    }
}

ConsoleMethod(ConsoleLogger, attach, bool, 2, 2, "") {
    return object->attach();
}

ConsoleMethod(ConsoleLogger, detach, bool, 2, 2, "") {
    return object->detach();
}
