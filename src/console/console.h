// The front door of the script system: start-up, output, evaluation, calls into script,
// variables, native function registration and the call buffers.
#pragma once

#include <cstdarg>

#include "console/stringTableEntry.h"
#include "platform/types.h"

class SimObject;
class Namespace;
class AbstractClassRep;
struct EnumTable;

// One line of console output.
struct ConsoleLogEntry {
    enum Level { Normal = 0, Warning, Error, NUM_CLASS };
    enum Type { Plain = 0, AssertReport, ScriptReport, NUM_TYPE };
    Level mMessageLevel;
    Type mMessageType;
    const char* mText;
};

// Native callbacks, one per result kind. argv[0] is the function name; for a method argv[1] is
// the object id text and obj the object; for a global function obj is the running method's object.
typedef const char* (*StringCallback)(SimObject* obj, S32 argc, const char** argv);
typedef S32 (*IntCallback)(SimObject* obj, S32 argc, const char** argv);
typedef F32 (*FloatCallback)(SimObject* obj, S32 argc, const char** argv);
typedef void (*VoidCallback)(SimObject* obj, S32 argc, const char** argv);
typedef bool (*BoolCallback)(SimObject* obj, S32 argc, const char** argv);

namespace Con {

typedef void (*OutputConsumer)(ConsoleLogEntry::Level level, const char* text);

// Start-up and shutdown. The object model (Con::setObjectModel) should be installed first.
void init();
void shutdown();
bool isActive();
bool isMainThread();

// Output: formatted once into a 4,096-byte buffer and handed to every consumer.
void printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warnf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void errorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warnf(ConsoleLogEntry::Type type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void errorf(ConsoleLogEntry::Type type, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void _printf(ConsoleLogEntry::Level level, ConsoleLogEntry::Type type, const char* fmt, va_list args);
void addConsumer(OutputConsumer consumer);
void removeConsumer(OutputConsumer consumer);
// Texts that the system's own lines never show (passwords): where the code prints a script value
// of its own accord (the trace of calls and results), a value that is a secret reads "****".
// Text a script prints itself is left as it is. A text added twice must be removed twice.
void addSecret(const char* text);
void removeSecret(const char* text);
bool isSecret(const char* text);

// Log file and in-memory log. The in-memory log keeps the newest lines, at most LogLineCapacity
// of them and LogTextCapacity bytes of text (sixteen blocks of the chunker's default size); when
// it is full the oldest quarter of its lines goes.
enum { LogLineCapacity = 4096, LogTextCapacity = 16 * 16376 };
void setLogMode(S32 mode);
void getLockLog(ConsoleLogEntry*& entries, U32& count);
void unlockLog();
// Whether printed lines are kept in the in-memory log (off at start).
void setLogBufferEnabled(bool enabled);
void log(const char* line);
void cls();
// Where the log file goes; null (the default) means no file can be written.
void setLogFileName(const char* path);
// Removes colour and markup bytes (below 0x12 except 8, 9, 10, 13); other bytes stay.
void stripColorChars(char* text);

// Evaluation and calls from native code. Results stay valid until the next call into script.
const char* evaluate(const char* script, bool echo = false, const char* fileName = nullptr);
const char* evaluatef(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const char* execute(S32 argc, const char* argv[]);
const char* execute(SimObject* object, S32 argc, const char* argv[], bool thisCallOnly = false);
const char* executef(S32 argc, ...);
const char* executef(SimObject* object, S32 argc, ...);
bool isFunction(const char* name);
bool expandScriptFilename(char* buf, U32 size, const char* src);
U32 tabComplete(char* line, U32 cursor, U32 capacity, bool forward);

// Variables. Globals are stored with a leading '$', locals with '%'; a missing prefix is added.
void setVariable(const char* name, const char* value);
void setBoolVariable(const char* name, bool value);
void setIntVariable(const char* name, S32 value);
void setFloatVariable(const char* name, F32 value);
const char* getVariable(const char* name);
bool getBoolVariable(const char* name, bool def = false);
S32 getIntVariable(const char* name, S32 def = 0);
F32 getFloatVariable(const char* name, F32 def = 0.0f);
void setLocalVariable(const char* name, const char* value);
const char* getLocalVariable(const char* name);
bool addVariable(const char* name, S32 typeId, void* address);
bool removeVariable(const char* name);

// Console-type access to native storage (the object model supplies the types).
void setData(S32 typeId, void* address, S32 index, S32 argc, const char** argv, EnumTable* table = nullptr,
             U32 flag = 0);
const char* getData(S32 typeId, void* address, S32 index, EnumTable* table = nullptr, U32 flag = 0);

// Run-time registration of native functions and methods (nsName null = global namespace).
void addCommand(const char* nsName, const char* name, StringCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* nsName, const char* name, IntCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* nsName, const char* name, FloatCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* nsName, const char* name, VoidCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* nsName, const char* name, BoolCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* name, StringCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* name, IntCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* name, FloatCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* name, VoidCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void addCommand(const char* name, BoolCallback cb, const char* usage, S32 minArgs, S32 maxArgs);
void markCommandGroup(const char* nsName, const char* groupName, const char* usage = nullptr);
void beginCommandGroup(const char* nsName, const char* groupName, const char* usage);
void endCommandGroup(const char* nsName, const char* groupName);
void addOverload(const char* nsName, const char* name, const char* altUsage);

// Namespaces.
Namespace* lookupNamespace(const char* name);
bool linkNamespaces(const char* parentName, const char* childName);
bool unlinkNamespaces(const char* parentName, const char* childName);
bool classLinkNamespaces(Namespace* parent, Namespace* child);

// Call buffers on the string stack.
char* getReturnBuffer(U32 size);
// Formats into a fresh return buffer of size bytes (cut to fit) and returns it.
const char* formatReturnBuffer(U32 size, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
char* getArgBuffer(U32 size);
char* getIntArg(S32 value);
char* getFloatArg(F64 value);

// Registration of tagged string literals (the network string table); ids of the tag form.
typedef U32 (*AddTaggedStringFn)(const char* text);
void setAddTaggedString(AddTaggedStringFn fn);

// True while a script error unwinds every script frame (runaway recursion and the like).
bool isExecutionAborted();

// Module variables exported to scripts.
extern bool gWarnUndefinedScriptVariables;
extern const char* gCurrentFile;
extern const char* gCurrentRoot;

} // namespace Con

// Script string-literal escapes. collapseEscape rewrites in place and fails on a malformed
// escape; expandEscape needs up to 4 bytes per source byte plus one in dst.
bool collapseEscape(char* text);
void expandEscape(char* dst, const char* src);
