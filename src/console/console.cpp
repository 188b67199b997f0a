/*
 * Gives native code its way into the script engine: printing, running and calling script, reading
 * variables and registering commands. init comes before script is run, since it records the main
 * thread and links the built-in commands; a model has to be set before init for the variables
 * bound there. Printed text goes through _printf to the consumers, then line by line to the log
 * file and the in-memory log, under one lock. Calls by name look up a namespace entry and execute
 * it. Without an object model, the object calls give an empty string or do nothing.
 */
#include "console/console.h"
#include "console/consoleHooks.h"
#include "console/deferredScript.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/cmdScan.h"
#include "console/codeBlock.h"
#include "console/compiler.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "console/loadBoundary.h"
#include "console/objectModel.h"
#include "platform/platformTime.h"
#include "console/stringStack.h"
#include "console/textConvert.h"
#include "platform/loadScope.h"
#include "platform/platformAssert.h"

void conLinkConsoleFunctions();
void conLinkStringFunctions();

namespace Con {

bool gWarnUndefinedScriptVariables = false;
// Bound by init to a script variable by address, so script sees whatever pointer is stored here at
// the time it reads the variable.
const char* gCurrentFile = nullptr;
const char* gCurrentRoot = nullptr;

namespace {

bool active = false;
std::thread::id gMainThreadID;
// False until init has run. The thread checks in execute and runDeferredScript let a call through
// while it is false, as there is no main thread to compare with yet.
bool gMainThreadSet = false;
std::vector<OutputConsumer> gConsumers;
std::vector<std::string> gSecrets;
// Any thread may print; a line is handed out whole, and the consumers and secrets change under
// the same lock. Made on first use: lines may be printed before main.
std::recursive_mutex& outputLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The in-memory log: the newest lines, kept in storage that exists from program start, so that
// printing never allocates (the memory report prints while an allocation has failed) and a long
// session cannot fill memory with old lines. Texts lie one after another in a byte ring; entries
// lie in a window of an array twice the line capacity, moved back to its start only when it
// reaches the end, so the entries handed to a reader are always one contiguous array. When a
// line finds no room, the oldest quarter of the lines goes at once: the count then changes,
// which is what a reader watching the log for new lines goes by.
class LogStore {
public:
    // The array starts at the oldest kept line. The pointer holds only until the next append,
    // which may drop lines or move the window.
    ConsoleLogEntry* entries() { return mEntries + mStart; }
    U32 count() const { return mCount; }

    // mHead may keep its old value: placeFor does not read it while the count is 0 and starts
    // again at offset 0.
    void clear() {
        mStart = 0;
        mCount = 0;
    }

    void append(ConsoleLogEntry::Level level, ConsoleLogEntry::Type type, const char* line) {
        U32 length = (U32)std::strlen(line);
        if (length > MaxLineLength)
            length = MaxLineLength;
        // The terminator is counted, so a line of 10 characters takes 11 bytes of the ring.
        const U32 need = length + 1;
        U32 at = 0;
        // Ends even for the longest line: at least one line goes on each turn, and an empty store
        // takes any line at offset 0, which the assertion on the text capacity guarantees.
        while (!placeFor(need, at))
            dropOldest(mCount / 4 > 0 ? mCount / 4 : 1);
        // Dropping more lines here leaves the place already found valid, since it only frees text.
        // Afterwards the count is below the capacity, which the move below relies on.
        if (mCount == Con::LogLineCapacity)
            dropOldest(mCount / 4);
        // The window has reached the end of the array. With fewer lines than the capacity kept, a
        // slot is free behind them once they are back at the start. Only the entries move; their
        // text pointers stay right because the texts stay where they are.
        if (mStart + mCount == 2 * Con::LogLineCapacity) {
            std::memmove(mEntries, mEntries + mStart, mCount * sizeof(ConsoleLogEntry));
            mStart = 0;
        }
        char* text = mText + at;
        std::memcpy(text, line, length);
        text[length] = 0;
        mEntries[mStart + mCount++] = ConsoleLogEntry{level, type, text};
        // The next text goes behind this one. After a wrap this is a small offset again, below
        // that of the oldest text.
        mHead = at + need;
    }

private:
    // Longest line kept; the printing buffer is no longer.
    enum { MaxLineLength = 4095 };
    static_assert(Con::LogTextCapacity > MaxLineLength + 1, "a whole line must fit");

    // Texts are found by their distance from the start of the ring, which is what tells whether it
    // has wrapped.
    U32 offsetOf(U32 index) const { return (U32)(mEntries[mStart + index].mText - mText); }

    // Where `need` bytes fit without touching a kept text.
    bool placeFor(U32 need, U32& at) const {
        if (mCount == 0) {
            at = 0;
            return true;
        }
        // The kept texts run from the oldest one to mHead. If the newest lies below the oldest,
        // the texts have wrapped and the free bytes are those from mHead up to the oldest.
        const U32 oldest = offsetOf(0);
        const bool wrapped = offsetOf(mCount - 1) < oldest;
        if (!wrapped) {
            // Not wrapped: the room behind the newest text is tried first, then the room before
            // the oldest. A text is never split over the end. With 5 bytes left at the end and the
            // oldest at offset 40, a need of 20 goes to offset 0 and the 5 bytes stay unused.
            if (mHead + need <= (U32)Con::LogTextCapacity) {
                at = mHead;
                return true;
            }
            if (need <= oldest) {
                at = 0;
                return true;
            }
            return false;
        }
        // Ending exactly at the oldest text is allowed, as the byte at that offset is not written.
        if (mHead + need <= oldest) {
            at = mHead;
            return true;
        }
        return false;
    }

    // Only the window moves. The texts of dropped lines stay in the ring until new ones overwrite
    // them.
    void dropOldest(U32 lines) {
        if (lines > mCount)
            lines = mCount;
        mStart += lines;
        mCount -= lines;
        if (mCount == 0)
            mStart = 0;
    }

    char mText[Con::LogTextCapacity] = {};
    ConsoleLogEntry mEntries[2 * Con::LogLineCapacity] = {};
    U32 mStart = 0;
    U32 mCount = 0;
    U32 mHead = 0;
};

constinit LogStore consoleLog;
// While set, the in-memory log neither takes new lines nor is cleared, so entries handed to a
// reader stay valid. It is a flag and not a count: one unlock ends it however many readers took
// it.
bool consoleLogLocked = false;
bool logBufferEnabled = false;
// The low two bits choose how the file is handled: 1 opens it for appending and closes it for
// every line, 2 keeps it open. Bit 4 asks once for the lines already in memory to be written
// first.
S32 consoleLogMode = 0;
// Set when a header has to be written ahead of the next line that reaches the file.
bool newLogFile = false;
std::FILE* consoleLogFile = nullptr;
std::string logFileName; // empty: the log file cannot be written
S32 printLevel = 10;

std::FILE* openLog(const char* mode) {
    return logFileName.empty() ? nullptr : std::fopen(logFileName.c_str(), mode);
}

} // namespace

ObjectModel* gObjectModel = nullptr;
std::atomic<U64> gObjectsMade{0};
std::atomic<U64> gLatestWaitingBirth{0};

void setObjectModel(ObjectModel* model) {
    // Only the pointer is kept, so the model has to outlive its use here.
    gObjectModel = model;
}

void init() {
    active = true;
    newLogFile = true;
    gWarnUndefinedScriptVariables = false;
    // The thread that calls init becomes the main thread for all later checks.
    gMainThreadID = std::this_thread::get_id();
    gMainThreadSet = true;
    // The namespaces have to exist before the built-in commands are added to them by the calls
    // that follow.
    Namespace::init();
    conLinkConsoleFunctions();
    conLinkStringFunctions();
    ConsoleConstructor::setup();
    // The cs grammar is registered as the default one; bas is not.
    Compiler::addConsoleParser("cs", CMDGetCurrentFile, CMDGetCurrentLine, CMDparse, CMDrestart, CMDSetScanBuffer,
                               true);
    Compiler::addConsoleParser("bas", BASGetCurrentFile, BASGetCurrentLine, BASparse, BASrestart, BASSetScanBuffer,
                               false);
    setVariable("Con::prompt", "% ");

    // Assertions report through the console log once it runs.
    PlatformAssert::Hooks hooks;
    hooks.isConsoleActive = isActive;
    hooks.log = [](bool warning, const char* text) {
        if (warning)
            warnf(ConsoleLogEntry::AssertReport, "%s", text);
        else
            errorf(ConsoleLogEntry::AssertReport, "%s", text);
    };
    hooks.disableAsserts = [] { return getBoolVariable("$FP::DisableAsserts", false); };
    PlatformAssert::setHooks(hooks);
    // This test is made once. A model set after init leaves these variables unbound, though the
    // other functions use it from then on.
    if (gObjectModel) {
        addVariable("Con::printLevel", gObjectModel->findTypeId("TypeS32"), &printLevel);
        addVariable("Con::warnUndefinedVariables", gObjectModel->findTypeId("TypeBool"),
                    &gWarnUndefinedScriptVariables);
        addVariable("Con::File", gObjectModel->findTypeId("TypeString"), &gCurrentFile);
        addVariable("Con::Root", gObjectModel->findTypeId("TypeString"), &gCurrentRoot);
    }
}

void shutdown() {
    active = false;
    // The hooks come off first, so that an assertion raised during the rest of the shutdown no
    // longer goes to the console.
    PlatformAssert::setHooks(PlatformAssert::Hooks());
    if (consoleLogFile) {
        std::fclose(consoleLogFile);
        consoleLogFile = nullptr;
    }
    Namespace::shutdown();
    Compiler::freeConsoleParserList();
}

bool isActive() {
    return active;
}

bool isMainThread() {
    // False on every thread, including the later main one, until init has run.
    return gMainThreadSet && std::this_thread::get_id() == gMainThreadID;
}

//------------------------------------------------------------------------------
// Output

void addConsumer(OutputConsumer consumer) {
    std::lock_guard<std::recursive_mutex> lock(outputLock());
    // Duplicates are kept: a consumer added twice gets each text twice, and removeConsumer takes
    // away one of the two.
    gConsumers.push_back(consumer);
}

bool hasConsumer(OutputConsumer consumer) {
    std::lock_guard<std::recursive_mutex> lock(outputLock());
    for (OutputConsumer c : gConsumers)
        if (c == consumer)
            return true;
    return false;
}

void removeConsumer(OutputConsumer consumer) {
    std::lock_guard<std::recursive_mutex> lock(outputLock());
    for (auto it = gConsumers.begin(); it != gConsumers.end(); ++it) {
        if (*it == consumer) {
            gConsumers.erase(it);
            return;
        }
    }
}

void stripColorChars(char* text) {
    // Works in place: dst never gets ahead of src, so no unread character is overwritten. Control
    // codes below 18 go, except 8, 9, 10 and 13 (backspace, tab, line feed and carriage return),
    // so that layout survives.
    char* dst = text;
    for (char* src = text; *src; src++) {
        unsigned char c = (unsigned char)*src;
        if (c < 18 && c != 8 && c != 9 && c != 10 && c != 13)
            continue;
        *dst++ = *src;
    }
    *dst = 0;
}

void setLogFileName(const char* path) {
    // Takes effect at the next opening; a file held open in mode 2 goes on being written.
    logFileName = path ? path : "";
}

void log(const char* line) {
    if (!consoleLogMode)
        return;
    // In this mode the file is open only for the length of this call, and the matching close is at
    // the end.
    if ((consoleLogMode & 3) == 1)
        consoleLogFile = openLog("ab");
    if (consoleLogFile) {
        if (newLogFile) {
            // The platform's clock, which a headless run advances with its frames: two runs of
            // one disc write the same log.
            Platform::LocalTime t;
            Platform::getLocalTime(t);
            char header[128];
            std::snprintf(header, sizeof(header), "//-------------------------- %d/%d/%d -- %02d:%02d:%02d -----\r\n",
                          t.month + 1, t.monthday, int(t.year), t.hour, t.min, t.sec);
            std::fputs(header, consoleLogFile);
            newLogFile = false;
        }
        // Mode 5, for example, becomes 1 here, so the older lines are written once. The line being
        // printed is not among them, because _printf calls this before it appends the line.
        if (consoleLogMode & 4) {
            consoleLogMode &= ~4;
            consoleLogLocked = true;
            for (U32 i = 0; i < consoleLog.count(); i++) {
                const ConsoleLogEntry& e = consoleLog.entries()[i];
                std::fputs(e.mText, consoleLogFile);
                std::fputs("\r\n", consoleLogFile);
            }
            consoleLogLocked = false;
        }
        std::fputs(line, consoleLogFile);
        std::fputs("\r\n", consoleLogFile);
        // In mode 2 the file stays open, so without the flush the last lines could still sit in
        // the buffer when the program ends abruptly.
        std::fflush(consoleLogFile);
    }
    if ((consoleLogMode & 3) == 1 && consoleLogFile) {
        std::fclose(consoleLogFile);
        consoleLogFile = nullptr;
    }
}

void setLogMode(S32 mode) {
    // Only the low two bits are compared. Going from 2 to 6 therefore changes nothing; bit 4
    // counts only together with a change of the file mode.
    if ((mode & 3) == (consoleLogMode & 3))
        return;
    // A header is due when logging goes from off to on, not on a change between two modes that
    // both write.
    if (mode && !consoleLogMode)
        newLogFile = true;
    // Leaving mode 2 closes its file, and entering it starts the file empty. Mode 1 needs neither,
    // as log opens the file itself.
    if ((consoleLogMode & 3) == 2) {
        if (consoleLogFile)
            std::fclose(consoleLogFile);
        consoleLogFile = nullptr;
    } else if ((mode & 3) == 2) {
        consoleLogFile = openLog("wb");
    }
    consoleLogMode = mode;
}

void getLockLog(ConsoleLogEntry*& entries, U32& count) {
    // From here until unlockLog, printed lines still reach the consumers and the file but are not
    // kept in memory. The caller has to unlock, or the in-memory log stops growing.
    consoleLogLocked = true;
    entries = consoleLog.entries();
    count = consoleLog.count();
}

void unlockLog() {
    consoleLogLocked = false;
}

void setLogBufferEnabled(bool enabled) {
    logBufferEnabled = enabled;
}

void cls() {
    if (consoleLogLocked)
        return;
    consoleLog.clear();
}

void addSecret(const char* text) {
    std::lock_guard<std::recursive_mutex> lock(outputLock());
    // Null and empty texts are refused. A text added twice is held twice and needs two removals
    // before isSecret turns false.
    if (text && *text)
        gSecrets.push_back(text);
}

void removeSecret(const char* text) {
    std::lock_guard<std::recursive_mutex> lock(outputLock());
    for (auto it = gSecrets.begin(); text && it != gSecrets.end(); ++it) {
        if (*it == text) {
            gSecrets.erase(it);
            return;
        }
    }
}

bool isSecret(const char* text) {
    if (!text || !*text)
        return false;
    std::lock_guard<std::recursive_mutex> lock(outputLock());
    // Matches the whole text with case; a text that merely contains a secret is not one.
    for (const std::string& secret : gSecrets)
        if (secret == text)
            return true;
    return false;
}

void _printf(ConsoleLogEntry::Level level, ConsoleLogEntry::Type type, const char* fmt, va_list args) {
    std::lock_guard<std::recursive_mutex> lock(outputLock());
    char buffer[4096];
    U32 offset = 0;
    // With tracing on, output is indented by three spaces for each script frame: 2 frames give 6.
    // The frames belong to the script running on the main thread, so other threads must not look
    // at them.
    if (gEvalState.mTrace && isMainThread() && !gEvalState.mFrames.empty()) {
        U32 indent = 3 * (U32)gEvalState.mFrames.size();
        // Leaves at least one byte for vsnprintf, which then still writes its terminator. Longer
        // output is cut to fit the buffer.
        if (indent > sizeof(buffer) - 1)
            indent = sizeof(buffer) - 1;
        std::memset(buffer, ' ', indent);
        offset = indent;
    }
    std::vsnprintf(buffer + offset, sizeof(buffer) - offset, fmt, args);
    // Nothing here allocates: the memory report prints through this while an allocation has
    // failed. The consumers are called from a copy, since one may remove itself or another.
    enum { ConsumersAtOnce = 32 };
    OutputConsumer consumers[ConsumersAtOnce];
    // The size is read again for each batch, since a consumer may change the list while it runs;
    // the recursive lock lets it do so, or print, from the same thread.
    for (size_t first = 0; first < gConsumers.size(); first += ConsumersAtOnce) {
        size_t count = gConsumers.size() - first;
        if (count > ConsumersAtOnce)
            count = ConsumersAtOnce;
        std::copy_n(gConsumers.begin() + (std::ptrdiff_t)first, count, consumers);
        for (size_t i = 0; i < count; i++)
            consumers[i](level, buffer);
    }
    // Only now is the buffer altered: the consumers have already been given the text in one piece
    // with its tabs and line breaks.
    if (logBufferEnabled || consoleLogMode) {
        for (char* p = buffer; *p; p++)
            if (*p == '\t')
                *p = '^';
        // Splits the text at line breaks by writing terminators into the buffer. The part after
        // the last break counts as a line too, so "a\n" gives "a" and an empty line.
        char* line = buffer;
        for (;;) {
            char* nl = std::strchr(line, '\n');
            if (nl)
                *nl = 0;
            // The file comes before the in-memory log. In the other order, a pending request to
            // write the older lines would put this line into the file twice.
            log(line);
            if (logBufferEnabled && !consoleLogLocked)
                consoleLog.append(level, type, line);
            if (!nl)
                break;
            line = nl + 1;
        }
    }
}

#define CON_PRINT(level, type)                                                                                         \
    va_list args;                                                                                                      \
    va_start(args, fmt);                                                                                               \
    _printf(level, type, fmt, args);                                                                                   \
    va_end(args)

void printf(const char* fmt, ...) {
    CON_PRINT(ConsoleLogEntry::Normal, ConsoleLogEntry::Plain);
}
void warnf(const char* fmt, ...) {
    CON_PRINT(ConsoleLogEntry::Warning, ConsoleLogEntry::Plain);
}
void errorf(const char* fmt, ...) {
    CON_PRINT(ConsoleLogEntry::Error, ConsoleLogEntry::Plain);
}
void warnf(ConsoleLogEntry::Type type, const char* fmt, ...) {
    CON_PRINT(ConsoleLogEntry::Warning, type);
}
void errorf(ConsoleLogEntry::Type type, const char* fmt, ...) {
    CON_PRINT(ConsoleLogEntry::Error, type);
}
#undef CON_PRINT

//------------------------------------------------------------------------------
// Evaluation and calls

const char* evaluate(const char* script, bool echo, const char* fileName) {
    if (echo)
        printf("%s%s", getVariable("$Con::Prompt"), script);
    if (!fileName) {
        // Text without a file name is compiled and run in one step, with no load scope around it.
        CodeBlock* block = new CodeBlock;
        return block->compileExec(nullptr, script, false, 0);
    }
    // A file's text is compiled inside a load scope and run outside it.
    StringTableEntry name = intern(fileName);
    // Owns the block only while it is being compiled. After a failed or refused compile ok stays
    // false, the block is freed here and the result is empty; otherwise release gives up the block
    // before it runs.
    std::unique_ptr<CodeBlock> block;
    bool ok = false;
    loadOrRefuse(name, [&] {
        block.reset(new CodeBlock);
        ok = block->compileToRun(name, script);
    });
    return ok ? block.release()->exec(0, name, nullptr, 0, nullptr, false, nullptr, -1) : "";
}

namespace {

// The kinds of deferred script (a handful at most) and how often each was asked for.
struct DeferredScript {
    void (*run)() = nullptr;
    U32 count = 0;
};
// Guards the slots. The pending flag is atomic as well, so that deferredScriptPending can be
// polled without taking the lock.
std::mutex gDeferredLock;
DeferredScript gDeferred[8];
std::atomic<bool> gDeferredPending{false};
// Keeps a deferred script that gets back to runDeferredScript from starting a second pass inside
// the first.
bool gRunningDeferred = false;

} // namespace

void deferScript(void (*run)()) {
    std::lock_guard lock(gDeferredLock);
    // Slots are filled from the front and never emptied, so a function asked for before is met
    // ahead of the first free slot. The array needs a slot for every distinct function.
    for (DeferredScript& d : gDeferred)
        if (d.run == run || !d.run) {
            d.run = run;
            ++d.count;
            gDeferredPending.store(true, std::memory_order_release);
            return;
        }
}

bool deferredScriptPending() {
    return gDeferredPending.load(std::memory_order_acquire);
}

void runDeferredScript() {
    // Requests stay pending when this returns early, and a later call picks them up. Before init
    // has named a main thread, any thread may run them.
    if (!deferredScriptPending() || gRunningDeferred || (gMainThreadSet && !isMainThread()) || Memory::loadUnderWay())
        return;
    // The scripts run from a copy, without the lock, so they can defer more work themselves. Such
    // work sets the flag again and waits for the next call.
    DeferredScript due[std::size(gDeferred)];
    {
        std::lock_guard lock(gDeferredLock);
        for (size_t i = 0; i < std::size(gDeferred); ++i) {
            due[i] = gDeferred[i];
            // The function stays in its slot and only its count is cleared, which keeps the slot
            // order fixed.
            gDeferred[i].count = 0;
        }
        gDeferredPending.store(false, std::memory_order_release);
    }
    gRunningDeferred = true;
    // Runs go by slot, not by the order of the requests: A, B, A runs as A, A, B. A slot never
    // used has a count of 0, so its null pointer is not called.
    for (const DeferredScript& d : due)
        for (U32 k = 0; k < d.count; ++k)
            d.run();
    gRunningDeferred = false;
}

const char* evaluatef(const char* fmt, ...) {
    // Script text that comes out longer than 4095 characters is cut before it is evaluated.
    char buffer[4096];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof(buffer), fmt, args);
    va_end(args);
    return evaluate(buffer);
}

namespace {

// Argument buffers (Con::getArgBuffer, getIntArg) taken by native code outside any script stay
// held until that code calls into script: a main loop calling natives with them would grow the
// buffer without end. A call made outside script gives them back once it returns; inside script,
// the native call in progress gives them back when it returns.
void releaseArgBuffers() {
    if (!CodeBlock::isExecuting())
        STR.clearFunctionOffset();
}

const char* runEntry(Namespace::Entry* entry, S32 argc, const char* argv[]) {
    const char* ret = entry->execute(argc, argv, &gEvalState);
    releaseArgBuffers();
    return ret;
}

} // namespace

const char* execute(S32 argc, const char* argv[]) {
    if (argc < 1)
        return "";
    // Script state belongs to the main thread, so a call from another one is handed over to the
    // model. Before init, or without a model, it runs on the calling thread.
    if (!isMainThread() && gMainThreadSet && gObjectModel)
        return gObjectModel->executeOnMainThread(argc, argv, false);
    Namespace::Entry* entry = Namespace::global()->lookup(intern(argv[0]));
    if (!entry) {
        warnf(ConsoleLogEntry::ScriptReport, "%s: Unknown command.", argv[0]);
        releaseArgBuffers();
        return "";
    }
    return runEntry(entry, argc, argv);
}

// argv[0] is the method's name and argv[1] a free slot, which is overwritten with the object's id;
// the method's own arguments start at argv[2]. Hence an argc below 2 is refused.
const char* execute(SimObject* object, S32 argc, const char* argv[], bool) {
    // Shared by all calls: a nested call on another object overwrites the id text that argv[1] of
    // the outer call points to.
    static char idBuffer[16];
    if (argc < 2 || !object || !gObjectModel)
        return "";
    Namespace* ns = gObjectModel->getNamespace(object);
    if (!ns) {
        warnf(ConsoleLogEntry::ScriptReport, "Con::execute - %d has no namespace: %s", gObjectModel->getId(object),
              argv[0]);
        return "";
    }
    std::snprintf(idBuffer, sizeof(idBuffer), "%d", gObjectModel->getId(object));
    argv[1] = idBuffer;
    Namespace::Entry* entry = ns->lookup(intern(argv[0]));
    // A missing method gives an empty result without a warning, unlike an unknown command above,
    // so callers can invoke optional callbacks.
    if (!entry) {
        releaseArgBuffers();
        return "";
    }
    // A deletion by the script it runs leaves the object's memory to the end of the pass; the
    // hold keeps it across a release asked for meanwhile (see SimObject::Hold).
    SimObject* save = gEvalState.mCurrentObject;
    gEvalState.mCurrentObject = object;
    gObjectModel->holdObject(object);
    const char* ret = runEntry(entry, argc, argv);
    gObjectModel->releaseObject(object);
    gEvalState.mCurrentObject = save;
    return ret;
}

enum { MaxExecuteArgs = 130 };

const char* executef(S32 argc, ...) {
    const char* argv[MaxExecuteArgs];
    if (argc > MaxExecuteArgs)
        argc = MaxExecuteArgs;
    va_list args;
    va_start(args, argc);
    for (S32 i = 0; i < argc; i++)
        argv[i] = va_arg(args, const char*);
    va_end(args);
    return execute(argc, argv);
}

const char* executef(SimObject* object, S32 argc, ...) {
    // One slot more than the limit, for the id that the method call needs.
    const char* argv[MaxExecuteArgs + 1];
    if (argc > MaxExecuteArgs)
        argc = MaxExecuteArgs;
    va_list args;
    va_start(args, argc);
    // The arguments land one place further on, and the name is then copied to the front. With argc
    // 2, "onHit" and "5" become "onHit", "onHit", "5" with a count of 3, and execute replaces the
    // middle one with the id.
    for (S32 i = 0; i < argc; i++)
        argv[i + 1] = va_arg(args, const char*);
    va_end(args);
    argv[0] = argv[1];
    return execute(object, argc + 1, argv, false);
}

bool isFunction(const char* name) {
    // A name that is not in the table yields null here, and lookup is then not called.
    StringTableEntry ste = internLookup(name);
    return ste && Namespace::global()->lookup(ste);
}

// Resolves "~/" against the first directory of the running script and "./" against the directory
// that script is in. With "common/ui/main.cs" running, "~/data/x.cs" becomes "common/data/x.cs"
// and "./x.cs" becomes "common/ui/x.cs". Any other name, or a call with no script running, copies
// src unchanged. On failure buf is made empty if it has any room, and the result is false. src
// must not overlap buf.
bool expandScriptFilename(char* buf, U32 size, const char* src) {
    const char* running = CodeBlock::getCurrentCodeBlockName();
    auto copyPlain = [&]() {
        if (std::strlen(src) + 1 > size) {
            errorf("Buffer overflow attempting to expand filename: %s", src);
            if (size)
                buf[0] = 0;
            return false;
        }
        std::strcpy(buf, src);
        return true;
    };
    bool modRelative = src[0] == '~' && src[1] == '/';
    bool dirRelative = src[0] == '.' && src[1] == '/';
    if (!running || !(modRelative || dirRelative))
        return copyPlain();
    const char* slash = modRelative ? std::strchr(running, '/') : std::strrchr(running, '/');
    if (!slash) {
        errorf("Illegal CodeBlock path detected (no mod directory): %s", running);
        if (size)
            buf[0] = 0;
        return false;
    }
    size_t prefix = (size_t)(slash - running);
    // The first character of src is dropped and a terminator added, so the two lengths add up to
    // the bytes needed. A prefix of 6 and "~/data/x.cs" with 11 take 17: 16 characters and the
    // terminator.
    if (prefix + std::strlen(src) > size) {
        errorf("Buffer overflow attempting to expand filename: %s", src);
        if (size)
            buf[0] = 0;
        return false;
    }
    std::memcpy(buf, running, prefix);
    // Copying starts at the slash of src, since the prefix was taken without its own.
    std::strcpy(buf + prefix, src + 1);
    return true;
}

namespace {
// The line as the last completion left it. Finding the same line again means that the key was
// pressed once more, and the search moves on from the current word.
char tabBuffer[4096];
U32 completionBaseStart = 0;
U32 completionBaseLen = 0;
// The object is remembered by name and not by pointer, because it may be deleted between two key
// presses.
std::string tabObjectName;
bool tabHasObject = false;
} // namespace

// Completes the word before the cursor and returns the new cursor. The typed start of the word is
// remembered over repeated presses, so each press steps to another match for what the user typed
// and not for the last match. The cursor has to lie within the buffer.
U32 tabComplete(char* line, U32 cursor, U32 capacity, bool forward) {
    if (!line[0])
        return cursor;
    // Lines are kept to the size of tabBuffer, so that a completed line is stored whole and
    // compares equal at the next press.
    if (capacity > 4096)
        capacity = 4096;
    if (std::strcmp(line, tabBuffer)) {
        std::snprintf(tabBuffer, sizeof(tabBuffer), "%s", line);
        // The word starts after the last space, dot or opening bracket. For "echo foo.ge" with the
        // cursor at 11, it starts at 9 with length 2, and the dot before it makes "foo" the
        // object.
        U32 start = cursor;
        while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '.' && line[start - 1] != '(')
            start--;
        completionBaseStart = start;
        completionBaseLen = cursor - start;
        tabHasObject = false;
        if (start > 0 && line[start - 1] == '.') {
            U32 objEnd = start - 1;
            U32 objStart = objEnd;
            while (objStart > 0 && line[objStart - 1] != ' ' && line[objStart - 1] != '(')
                objStart--;
            if (objStart == objEnd)
                return cursor;
            tabObjectName.assign(line + objStart, objEnd - objStart);
            if (!gObjectModel || !gObjectModel->findObject(tabObjectName.c_str()))
                return cursor;
            tabHasObject = true;
        }
    }
    // Text behind the cursor is cut off, so the word ends at the cursor for the search.
    line[cursor] = 0;
    const char* word = line + completionBaseStart;
    const char* found = nullptr;
    if (tabHasObject) {
        // Resolved again each time: the object may have been deleted since.
        SimObject* obj = gObjectModel ? gObjectModel->findObject(tabObjectName.c_str()) : nullptr;
        Namespace* ns = obj ? gObjectModel->getNamespace(obj) : nullptr;
        found = ns ? ns->tabComplete(word, completionBaseLen, forward) : nullptr;
    } else if (word[0] == '$') {
        found = gEvalState.mGlobals.tabComplete(word, completionBaseLen, forward);
    } else {
        found = Namespace::global()->tabComplete(word, completionBaseLen, forward);
    }
    if (found) {
        // Leaves a byte for the terminator: a capacity of 16 with the word at 9 gives room for 6
        // characters, and the terminator goes to 15. A longer match is cut.
        U32 room = capacity > completionBaseStart + 1 ? capacity - completionBaseStart - 1 : 0;
        U32 len = (U32)std::strlen(found);
        if (len > room)
            len = room;
        std::memmove(line + completionBaseStart, found, len);
        line[completionBaseStart + len] = 0;
        cursor = completionBaseStart + len;
    }
    std::snprintf(tabBuffer, sizeof(tabBuffer), "%s", line);
    return cursor;
}

//------------------------------------------------------------------------------
// Variables

namespace {
// Lets callers name a variable with or without its prefix: "x" and "$x" give the same interned
// name when the prefix is '$'.
StringTableEntry prefixedName(const char* name, char prefix) {
    if (name[0] == prefix)
        return intern(name);
    std::string full(1, prefix);
    full += name;
    return intern(full.c_str());
}
} // namespace

void setVariable(const char* name, const char* value) {
    gEvalState.mGlobals.setVariable(prefixedName(name, '$'), value);
}

void setBoolVariable(const char* name, bool value) {
    setVariable(name, value ? "1" : "0");
}

void setIntVariable(const char* name, S32 value) {
    char buf[32];
    formatScriptInt(buf, value);
    setVariable(name, buf);
}

void setFloatVariable(const char* name, F32 value) {
    char buf[32];
    // The value is widened to F64 for the formatter, so the text is made from the F32's exact
    // value.
    formatScriptFloat(buf, (F64)value);
    setVariable(name, buf);
}

// Reads a global, or a field path such as "player.mount.name" when the name has a dot, no leading
// '$' and is not that of a global function. A path gives an empty string when there is no model or
// a step finds nothing.
const char* getVariable(const char* name) {
    if (name[0] != '$' && std::strchr(name, '.')) {
        StringTableEntry ste = internLookup(name);
        bool isFn = ste && Namespace::global()->lookup(ste);
        if (!isFn) {
            if (!gObjectModel)
                return "";
            std::string path(name);
            size_t dot = path.find('.');
            SimObject* obj = gObjectModel->findObject(path.substr(0, dot).c_str());
            const char* value = "";
            // Each turn reads one field. If more follow, its value is taken as the name or id of
            // the next object: "player.mount.name" reads mount from player, finds the object it
            // names and reads name from that.
            while (obj && dot != std::string::npos) {
                size_t nextDot = path.find('.', dot + 1);
                // When no dot follows, npos as the length takes the rest of the path.
                std::string field = path.substr(dot + 1, nextDot == std::string::npos ? nextDot : nextDot - dot - 1);
                value = gObjectModel->getDataField(obj, intern(field.c_str()), nullptr);
                if (!value)
                    return "";
                if (nextDot == std::string::npos)
                    return value;
                obj = gObjectModel->findObject(value);
                dot = nextDot;
            }
            return "";
        }
    }
    return gEvalState.mGlobals.getVariable(prefixedName(name, '$'));
}

bool getBoolVariable(const char* name, bool def) {
    const char* v = getVariable(name);
    // An empty value counts as not set and gives the default, while "0" is a value and is
    // converted. The integer and float readers follow the same rule.
    return *v ? dAtob(v) : def;
}

S32 getIntVariable(const char* name, S32 def) {
    const char* v = getVariable(name);
    return *v ? dAtoi(v) : def;
}

F32 getFloatVariable(const char* name, F32 def) {
    const char* v = getVariable(name);
    return *v ? dAtof(v) : def;
}

void setLocalVariable(const char* name, const char* value) {
    // Works on the innermost script frame. Outside any script the value is dropped, and
    // getLocalVariable gives an empty string.
    if (!gEvalState.mFrames.empty())
        gEvalState.mFrames.back()->setVariable(prefixedName(name, '%'), value);
}

const char* getLocalVariable(const char* name) {
    if (gEvalState.mFrames.empty())
        return "";
    return gEvalState.mFrames.back()->getVariable(prefixedName(name, '%'));
}

bool addVariable(const char* name, S32 typeId, void* address) {
    // The name is passed on as given, without the prefix that setVariable would add. The address
    // is read and written later, so what it points to has to stay alive while the variable is
    // bound.
    gEvalState.mGlobals.addVariable(name, typeId, address);
    return true;
}

bool removeVariable(const char* name) {
    std::string full(1, '$');
    full += name[0] == '$' ? name + 1 : name;
    // A name that was never interned cannot belong to a variable, so a null here already means
    // that there is nothing to remove.
    StringTableEntry ste = internLookup(full.c_str());
    return ste && gEvalState.mGlobals.removeVariable(ste);
}

void setData(S32 typeId, void* address, S32 index, S32 argc, const char** argv, EnumTable* table, U32 flag) {
    if (gObjectModel)
        gObjectModel->setTypeData(typeId, address, index, argc, argv, table, flag);
}

const char* getData(S32 typeId, void* address, S32 index, EnumTable* table, U32 flag) {
    const char* ret = gObjectModel ? gObjectModel->getTypeData(typeId, address, index, table, flag) : nullptr;
    // A null from the model becomes an empty string, so callers need no check of their own.
    return ret ? ret : "";
}

//------------------------------------------------------------------------------
// Registration

static Namespace* namespaceFor(const char* nsName) {
    // A null namespace name stands for the global namespace.
    return nsName ? Namespace::find(intern(nsName)) : Namespace::global();
}

// Makes two overloads for one callback type, with and without a namespace name. The compiler picks
// the set by the type of the callback passed, so a new kind of callback needs only another line
// below.
#define CON_ADD_COMMAND(CallbackType)                                                                                  \
    void addCommand(const char* nsName, const char* name, CallbackType cb, const char* usage, S32 minArgs,             \
                    S32 maxArgs) {                                                                                     \
        namespaceFor(nsName)->addCommand(intern(name), cb, usage, minArgs, maxArgs);                                   \
    }                                                                                                                  \
    void addCommand(const char* name, CallbackType cb, const char* usage, S32 minArgs, S32 maxArgs) {                  \
        Namespace::global()->addCommand(intern(name), cb, usage, minArgs, maxArgs);                                    \
    }
CON_ADD_COMMAND(StringCallback)
CON_ADD_COMMAND(IntCallback)
CON_ADD_COMMAND(FloatCallback)
CON_ADD_COMMAND(VoidCallback)
CON_ADD_COMMAND(BoolCallback)
#undef CON_ADD_COMMAND

void markCommandGroup(const char* nsName, const char* groupName, const char* usage) {
    namespaceFor(nsName)->markGroup(groupName, usage);
}

void beginCommandGroup(const char* nsName, const char* groupName, const char* usage) {
    namespaceFor(nsName)->markGroup(groupName, usage);
}

void endCommandGroup(const char* nsName, const char* groupName) {
    // A null usage marks the end of the group that beginCommandGroup opened.
    namespaceFor(nsName)->markGroup(groupName, nullptr);
}

void addOverload(const char* nsName, const char* name, const char* altUsage) {
    namespaceFor(nsName)->addOverload(name, altUsage);
}

Namespace* lookupNamespace(const char* name) {
    return name ? Namespace::find(intern(name)) : Namespace::global();
}

bool linkNamespaces(const char* parentName, const char* childName) {
    Namespace* parent = lookupNamespace(parentName);
    Namespace* child = lookupNamespace(childName);
    // The link is made on the child, towards the parent. The result is false if either namespace
    // is missing.
    return parent && child && child->classLinkTo(parent);
}

bool unlinkNamespaces(const char* parentName, const char* childName) {
    Namespace* parent = lookupNamespace(parentName);
    Namespace* child = lookupNamespace(childName);
    return parent && child && child->unlinkClass(parent);
}

bool classLinkNamespaces(Namespace* parent, Namespace* child) {
    return parent && child && child->classLinkTo(parent);
}

//------------------------------------------------------------------------------
// Call buffers

char* getReturnBuffer(U32 size) {
    return STR.getReturnBuffer(size);
}

const char* formatReturnBuffer(U32 size, const char* fmt, ...) {
    char* buffer = STR.getReturnBuffer(size);
    va_list args;
    va_start(args, fmt);
    // Output longer than size is cut and still terminated, provided size is at least 1.
    std::vsnprintf(buffer, size, fmt, args);
    va_end(args);
    return buffer;
}

char* tryGetReturnBuffer(U32 size) {
    return STR.tryGetReturnBuffer(size);
}

char* getArgBuffer(U32 size) {
    return STR.getArgBuffer(size);
}

char* getIntArg(S32 value) {
    // The longest S32, "-2147483648", takes 12 bytes with its terminator, so 32 leaves room to
    // spare.
    char* ret = STR.getArgBuffer(32);
    formatScriptInt(ret, value);
    return ret;
}

char* getFloatArg(F64 value) {
    char* ret = STR.getArgBuffer(32);
    formatScriptFloat(ret, value);
    return ret;
}

} // namespace Con
