// The interpreter: runs the top-level code of a code block or one of its functions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "console/codeBlock.h"
#include "console/compiler.h"
#include "console/console.h"
#include "console/consoleHooks.h"
#include "console/consoleInternal.h"
#include "console/deferredScript.h"
#include "console/objectModel.h"
#include "console/stringStack.h"
#include "console/telnetDebugger.h"
#include "console/textConvert.h"
#include "core/unicode.h"
#include "platform/loadScope.h"

using namespace Compiler;

namespace {

// Value stacks shared by all nested executions. The index wraps at the size, so no code can
// reach memory outside them; an execution starts only where the most its code block can push
// (CodeBlock::valueStackNeed) fits above the values already held, so balanced code never wraps.
// Untouched pages of the stacks cost nothing.
enum { StackSize = 1 << 20 };
S64 intStack[StackSize];
F64 floatStack[StackSize];
// The top indexes between instructions that may run script; a running execution keeps its own
// in registers (UINT, FLT) and stores them here before anything that may nest another.
U32 intTop = 0;
U32 floatTop = 0;
inline S64& I(U32 i) {
    return intStack[i & (StackSize - 1)];
}
inline F64& F(U32 i) {
    return floatStack[i & (StackSize - 1)];
}

// The cached variable entries of the local slots of every execution in progress, innermost
// last. An execution that finds no room keeps its own.
enum { SlotStackSize = 65536 };
Dictionary::Entry* slotStack[SlotStackSize];
U32 slotTop = 0;

char curFieldArray[256];
// A variable's text onto the string stack. A number-valued variable is formatted there directly,
// as its own text would read, so the number it reads as goes along with it.
inline void loadVariableText(Dictionary::Entry* var) {
    if (!var)
        STR.setStringValue("");
    else if (var->mValueKind == Dictionary::Entry::ValueInt ||
             (var->mValueKind == Dictionary::Entry::ValueText && var->mTextIsNumber))
        STR.setIntValue(var->mIntValue);
    else if (var->mValueKind == Dictionary::Entry::ValueFloat)
        STR.setFloatValue((F64)var->mFloatValue);
    else
        STR.setStringValue(var->getStringValue());
}
// The script call of the innermost native callback now running, for messages of natives.
CodeBlock* nativeCallBlock = nullptr;
U32 nativeCallIp = 0;
U32 execDepth = 0;
// Set by a script error that must unwind every script frame (runaway recursion, overflowing
// buffers); cleared when the outermost execution has unwound.
bool abortExecution = false;

// "[package]Namespace::function" as trace lines name a call.
void appendTraceName(std::string& line, StringTableEntry packageName, const Namespace* ns, StringTableEntry fnName) {
    if (packageName) {
        line += "[";
        line += packageName;
        line += "]";
    }
    if (ns && ns->mNamespaceName) {
        line += ns->mNamespaceName;
        line += "::";
    }
    line += fnName ? fnName : "";
}

// The trace lines of a function's entry (with its bound arguments) and exit (with its result).
__attribute__((noinline, cold)) void traceEntering(StringTableEntry packageName, const Namespace* ns,
                                                   StringTableEntry fnName, U32 bound, const char** argv) {
    std::string line = "Entering ";
    appendTraceName(line, packageName, ns, fnName);
    line += "(";
    for (U32 i = 0; i < bound; i++) {
        if (i)
            line += ", ";
        line += Con::isSecret(argv[i + 1]) ? "****" : argv[i + 1];
    }
    line += ")";
    Con::printf("%s", line.c_str());
}
__attribute__((noinline, cold)) void traceLeaving(StringTableEntry packageName, const Namespace* ns,
                                                  StringTableEntry fnName) {
    std::string line = "Leaving ";
    appendTraceName(line, packageName, ns, fnName);
    line += "() - return ";
    line += Con::isSecret(STR.getStringValue()) ? "****" : STR.getStringValue();
    Con::printf("%s", line.c_str());
}

S64 floatToInt(F64 v) {
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0)
        return INT64_MAX;
    if (v <= -9223372036854775808.0)
        return INT64_MIN;
    return (S64)v;
}

U32 tagIdFor(const char* text);

// The local of a fused instruction whose slot is empty (ip at its name operand): looked up by
// name, created when asked, made the current variable and kept in its slot once found. Off the
// interpreter's hot path, so that it keeps its registers.
__attribute__((noinline, cold)) Dictionary::Entry* selectLocalByName(const CodeWord* code, const U32* slotOf,
                                                                     Dictionary::Entry** slots, U32 ip, bool create) {
    StringTableEntry name = (StringTableEntry)(uintptr_t)code[ip];
    if (create)
        gEvalState.setCurVarNameCreate(name);
    else
        gEvalState.setCurVarName(name);
    Dictionary::Entry* found = gEvalState.mCurrentVariable;
    if (found)
        slots[slotOf[ip]] = found;
    return found;
}

// The deleted objects that this execution made (born after `made`) give their memory back: no
// frame under the execution can hold them, and the interpreter holds none between instructions
// but the two it passes, which wait. A deleted object's memory thus goes at the next object made
// or call returned rather than at once: the call that deleted it may still be reading it.
__attribute__((noinline, cold)) void releaseMadeSince(Con::ObjectModel* model, U64 made, SimObject* keep,
                                                      SimObject* alsoKeep) {
    if (model)
        model->releaseMadeSince(made, keep, alsoKeep);
}

inline bool deletedSince(U64 made) {
    return Con::gLatestWaitingBirth.load(std::memory_order_relaxed) > made;
}

// Fills a field site from the model: the cell of field on object (not null), or null.
__attribute__((noinline)) Con::FieldCell* refillFieldSite(Con::ObjectModel* model, CodeBlock::FieldSite& site,
                                                          SimObject* object, StringTableEntry field) {
    const U32* generation = model->getFieldCellGeneration();
    if (!generation)
        return nullptr;
    Con::FieldCell* cell = model->findFieldCell(object, field);
    site = {object, cell, generation, *generation};
    return cell;
}

} // namespace

namespace Con {
static AddTaggedStringFn gAddTaggedString = nullptr;
void setAddTaggedString(AddTaggedStringFn fn) {
    gAddTaggedString = fn;
}
AddTaggedStringFn getAddTaggedString() {
    return gAddTaggedString;
}
} // namespace Con

namespace {
U32 tagIdFor(const char* text) {
    return Con::gAddTaggedString ? Con::gAddTaggedString(text) : 0;
}

void raiseScriptError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void raiseScriptError(const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    Con::errorf(ConsoleLogEntry::ScriptReport, "%s", buf);
    abortExecution = true;
}
__attribute__((noinline, cold)) void raiseStackOverflow(const char* fileLine, const char* functionName) {
    raiseScriptError("%s: Stack overflow: more than %d nested script calls reached %s.", fileLine,
                     (S32)MaxScriptCallDepth, functionName ? functionName : "");
}
__attribute__((noinline, cold)) void raiseValueStackFull(const char* fileLine, const char* functionName) {
    raiseScriptError("%s: Stack overflow: the values %s holds do not fit on the value stack.", fileLine,
                     functionName ? functionName : "the code");
}
// Whether `need` more values fit on both value stacks.
inline bool valueRoom(U32 need) {
    return (intTop & (StackSize - 1)) + need < StackSize && (floatTop & (StackSize - 1)) + need < StackSize;
}
} // namespace

bool Con::isExecutionAborted() {
    return abortExecution;
}

const char* CodeBlock::exec(U32 ip, const char* functionName, Namespace* thisNamespace, U32 argc, const char** argv,
                            bool noCalls, StringTableEntry packageName, S32 setFrame) {
    // Script that a load calls back into allocates as script always does: no load's failure
    // unwinds through the interpreter.
    Memory::ScopeSuspend scriptRunsOutsideLoads;
    Con::ObjectModel* model = Con::getObjectModel();
    incRefCount();
    // Begin above what a native call in progress still holds (its argument texts and buffers).
    StringStack::ExecMark entryMark = STR.beginExecution();
    U32 entryUINT = intTop;
    U32 entryFLT = floatTop;
    execDepth++;
    const U64 madeBefore = Con::gObjectsMade.load(std::memory_order_relaxed);

    F64* curFloatTable;
    char* curStringTable;
    StringTableEntry thisFunctionName = nullptr;
    bool pushedFrame = false;
    bool debuggerFrame = false;
    // Local slots: the entries found in this execution's frame. A frame's table loses entries
    // only when the frame is popped, after every execution that uses it has ended, so a slot
    // filled stays right. Without a frame no local is ever found and the slots stay empty.
    U32 slotBase = slotTop;
    Dictionary::Entry** slots = nullptr;
    std::unique_ptr<Dictionary::Entry*[]> ownSlots;
    auto reserveSlots = [&](U32 count) {
        // A function has a handful of locals: the first four are cleared in one go where the
        // stack has room past them, the rest one by one inline (the empty statement keeps the
        // loop from being turned into a library call).
        U32 top = slotTop;
        U32 i = 0;
        if (__builtin_expect(count + 4 <= SlotStackSize - top, 1)) {
            slots = slotStack + top;
            slotTop = top + count;
            slots[0] = slots[1] = slots[2] = slots[3] = nullptr;
            i = 4;
        } else {
            ownSlots.reset(new Dictionary::Entry*[count]);
            slots = ownSlots.get();
        }
        for (; i < count; i++) {
            asm("" : "+r"(i));
            slots[i] = nullptr;
        }
    };

    if (argv) {
        if (__builtin_expect(gEvalState.getStackDepth() >= MaxScriptCallDepth || !valueRoom(valueStackNeed), 0)) {
            if (gEvalState.getStackDepth() >= MaxScriptCallDepth)
                raiseStackOverflow(getFileLine(ip - 1), functionName);
            else
                raiseValueStackFull(getFileLine(ip - 1), functionName);
            curFloatTable = functionFloats;
            curStringTable = functionStrings;
            goto execAborted;
        }
        U32 fnArgc = (U32)code[ip + 5];
        thisFunctionName = (StringTableEntry)(uintptr_t)code[ip];
        U32 bound = argc ? argc - 1 : 0;
        if (bound > fnArgc)
            bound = fnArgc;
        if (__builtin_expect(gEvalState.mTrace, 0))
            traceEntering(packageName, thisNamespace, thisFunctionName, bound, argv);
        Dictionary* frame = gEvalState.pushFrame(thisFunctionName, thisNamespace);
        pushedFrame = true;
        reserveSlots(slotOf[ip]);
        // A script call's arguments come straight from the string stack, which knows the
        // numbers some of them read as: the parameter then needs no parsing.
        const bool numbered = argv == STR.mArgV;
        for (U32 i = 0; i < bound; i++) {
            StringTableEntry var = (StringTableEntry)(uintptr_t)code[ip + 6 + i];
            Dictionary::Entry* param = var[0] == '$' ? gEvalState.mGlobals.add(var) : frame->addParameter(var);
            gEvalState.mCurrentVariable = param;
            const StringStack::Kept& kept = STR.mArgKept[i + 1];
            if (numbered && kept.hasNumber)
                param->setStringValueNumber(argv[i + 1], kept.numberLen, kept.number);
            else
                param->setStringValue(argv[i + 1]);
            if (!(slotOf[ip + 6 + i] & GlobalSlot))
                slots[slotOf[ip + 6 + i]] = param;
        }
        ip = ip + fnArgc + 6;
        curFloatTable = functionFloats;
        curStringTable = functionStrings;
    } else {
        curFloatTable = globalFloats;
        curStringTable = globalStrings;
        if (__builtin_expect(!valueRoom(valueStackNeed), 0)) {
            raiseValueStackFull(getFileLine(ip), nullptr);
            goto execAborted;
        }
        if (setFrame < 0) {
            gEvalState.pushFrame(nullptr, nullptr);
            pushedFrame = true;
        } else if (!gEvalState.mFrames.empty()) {
            S32 index = (S32)gEvalState.mFrames.size() - 1 - setFrame;
            gEvalState.pushFrameRef(index < 0 ? 0 : index);
            pushedFrame = true;
        }
        reserveSlots(topSlotCount);
    }
    if (__builtin_expect(TelDebugger != nullptr, 0) && pushedFrame && setFrame < 0 && TelDebugger->isConnected()) {
        TelDebugger->pushStackFrame();
        debuggerFrame = true;
    }

    {
        CodeBlock* saveCodeBlock = smCurrentCodeBlock;
        smCurrentCodeBlock = this;
        if (name) {
            Con::gCurrentFile = name;
            Con::gCurrentRoot = modPath;
        }

        SimObject* curObject = nullptr;
        SimObject* currentNewObject = nullptr;
        StringTableEntry curField = nullptr;
        // The failure target of the last NEW_OBJECT; none yet in damaged code that registers
        // before declaring, which then ends instead of starting over.
        const U32 noFailJump = ~0u;
        U32 failJump = noFailJump;
        U32 callArgc;
        const char** callArgv;
        char errorBuffer[256];
        // Every instruction jumps straight to the next one's handler. Those that cannot run
        // script (nor print) skip the check for an execution being aborted.
        // Indexed by the low byte: loading a block turns every opcode from INVALID_OPCODE on into
        // INVALID_OPCODE, and the byte keeps any other word inside the table.
        static void* const handlers[INVALID_OPCODE] = {
            &&L_DECLARE_FUNCTION,
            &&L_NEW_OBJECT,
            &&L_REGISTER_OBJECT,
            &&L_FINISH_OBJECT,
            &&L_BRANCH_IF_FLOAT_ZERO,
            &&L_BRANCH_IF_INT_ZERO,
            &&L_BRANCH_IF_FLOAT_NONZERO,
            &&L_BRANCH_IF_INT_NONZERO,
            &&L_BRANCH_IF_INT_ZERO_KEEP,
            &&L_BRANCH_IF_INT_NONZERO_KEEP,
            &&L_BRANCH,
            &&L_RETURN,
            &&L_FLOAT_EQ,
            &&L_FLOAT_GT,
            &&L_FLOAT_GE,
            &&L_FLOAT_LT,
            &&L_FLOAT_LE,
            &&L_FLOAT_NE,
            &&L_INT_XOR,
            &&L_INT_MOD,
            &&L_INT_AND,
            &&L_INT_OR,
            &&L_INT_NOT,
            &&L_FLOAT_NOT,
            &&L_INT_COMPLEMENT,
            &&L_INT_SHIFT_RIGHT,
            &&L_INT_SHIFT_LEFT,
            &&L_LOGICAL_AND,
            &&L_LOGICAL_OR,
            &&L_FLOAT_ADD,
            &&L_FLOAT_SUB,
            &&L_FLOAT_MUL,
            &&L_FLOAT_DIV,
            &&L_FLOAT_NEG,
            &&L_SELECT_VAR,
            &&L_SELECT_VAR_CREATE,
            &&L_SELECT_VAR_BY_STRING,
            &&L_SELECT_VAR_BY_STRING_CREATE,
            &&L_LOAD_VAR_INT,
            &&L_LOAD_VAR_FLOAT,
            &&L_LOAD_VAR_STRING,
            &&L_STORE_VAR_INT,
            &&L_STORE_VAR_FLOAT,
            &&L_STORE_VAR_STRING,
            &&L_SELECT_OBJECT,
            &&L_SELECT_NEW_OBJECT,
            &&L_SELECT_FIELD,
            &&L_SELECT_FIELD_INDEX,
            &&L_LOAD_FIELD_INT,
            &&L_LOAD_FIELD_FLOAT,
            &&L_LOAD_FIELD_STRING,
            &&L_STORE_FIELD_INT,
            &&L_STORE_FIELD_FLOAT,
            &&L_STORE_FIELD_STRING,
            &&L_STRING_TO_INT,
            &&L_STRING_TO_FLOAT,
            &&L_STRING_DISCARD,
            &&L_FLOAT_TO_INT,
            &&L_FLOAT_TO_STRING,
            &&L_FLOAT_DISCARD,
            &&L_INT_TO_FLOAT,
            &&L_INT_TO_STRING,
            &&L_INT_DISCARD,
            &&L_PUSH_INT_CONST,
            &&L_PUSH_FLOAT_CONST,
            &&L_TAGGED_STRING_CONST,
            &&L_STRING_CONST,
            &&L_IDENT_CONST,
            &&L_CALL_UNRESOLVED,
            &&L_CALL,
            &&L_STR_APPEND,
            &&L_STR_APPEND_CHAR,
            &&L_STR_APPEND_UNDERSCORE,
            &&L_STR_PUSH_SEPARATE,
            &&L_STR_JOIN,
            &&L_STR_DROP,
            &&L_STR_EQUAL_NOCASE,
            &&L_STR_PUSH_ARG,
            &&L_STR_PUSH_FRAME,
            &&L_BREAKPOINT,
        };
        static void* const fusedHandlers[FusedEnd - FirstFused] = {
            &&L_LOCAL_SELECT,
            &&L_LOCAL_SELECT_CREATE,
            &&L_LOCAL_LOAD_INT,
            &&L_LOCAL_LOAD_FLOAT,
            &&L_LOCAL_LOAD_STRING,
            &&L_LOCAL_LOAD_INT_CREATE,
            &&L_LOCAL_LOAD_FLOAT_CREATE,
            &&L_LOCAL_LOAD_STRING_CREATE,
            &&L_LOCAL_STORE_INT,
            &&L_LOCAL_STORE_FLOAT,
            &&L_LOCAL_STORE_STRING,
            &&L_LOCAL_STORE_INT_DISCARD,
            &&L_LOCAL_STORE_FLOAT_DISCARD,
            &&L_LOCAL_FLOAT_ADD,
            &&L_LOCAL_FLOAT_SUB,
            &&L_LOCAL_FLOAT_MUL,
            &&L_LOCAL_FLOAT_DIV,
            &&L_LOCAL_FLOAT_ADD_CREATE,
            &&L_LOCAL_FLOAT_SUB_CREATE,
            &&L_LOCAL_FLOAT_MUL_CREATE,
            &&L_LOCAL_FLOAT_DIV_CREATE,
            &&L_STORE_INT_DISCARD,
            &&L_STORE_FLOAT_DISCARD,
            &&L_FLOAT_EQ_BRANCH_ZERO,
            &&L_FLOAT_GT_BRANCH_ZERO,
            &&L_FLOAT_GE_BRANCH_ZERO,
            &&L_FLOAT_LT_BRANCH_ZERO,
            &&L_FLOAT_LE_BRANCH_ZERO,
            &&L_FLOAT_NE_BRANCH_ZERO,
            &&L_FLOAT_EQ_BRANCH_NONZERO,
            &&L_FLOAT_GT_BRANCH_NONZERO,
            &&L_FLOAT_GE_BRANCH_NONZERO,
            &&L_FLOAT_LT_BRANCH_NONZERO,
            &&L_FLOAT_LE_BRANCH_NONZERO,
            &&L_FLOAT_NE_BRANCH_NONZERO,
            &&L_LOCAL_FLOAT_EQ_BRANCH_ZERO,
            &&L_LOCAL_FLOAT_GT_BRANCH_ZERO,
            &&L_LOCAL_FLOAT_GE_BRANCH_ZERO,
            &&L_LOCAL_FLOAT_LT_BRANCH_ZERO,
            &&L_LOCAL_FLOAT_LE_BRANCH_ZERO,
            &&L_LOCAL_FLOAT_NE_BRANCH_ZERO,
            &&L_LOCAL_FLOAT_EQ_BRANCH_NONZERO,
            &&L_LOCAL_FLOAT_GT_BRANCH_NONZERO,
            &&L_LOCAL_FLOAT_GE_BRANCH_NONZERO,
            &&L_LOCAL_FLOAT_LT_BRANCH_NONZERO,
            &&L_LOCAL_FLOAT_LE_BRANCH_NONZERO,
            &&L_LOCAL_FLOAT_NE_BRANCH_NONZERO,
            // Objects named by a local and their fields.
            &&L_LOCAL_OBJECT,
            &&L_LOCAL_OBJECT_LOAD_INT,
            &&L_LOCAL_OBJECT_LOAD_FLOAT,
            &&L_LOCAL_OBJECT_LOAD_STRING,
            &&L_LOCAL_OBJECT_STORE,
            &&L_LOCAL_OBJECT_LOAD_INT_TEXT_UNUSED,
            &&L_LOCAL_OBJECT_LOAD_FLOAT_TEXT_UNUSED,
            // Arithmetic on locals and constants, counters and loop ends.
            &&L_CONST_LOCAL_FLOAT_ADD,
            &&L_CONST_LOCAL_FLOAT_SUB,
            &&L_CONST_LOCAL_FLOAT_MUL,
            &&L_CONST_LOCAL_FLOAT_DIV,
            &&L_CONST_LOCAL_UPDATE_ADD,
            &&L_CONST_LOCAL_UPDATE_SUB,
            &&L_CONST_LOCAL_UPDATE_MUL,
            &&L_CONST_LOCAL_UPDATE_DIV,
            &&L_CONST_LOCAL_FLOAT_EQ_BRANCH_ZERO,
            &&L_CONST_LOCAL_FLOAT_GT_BRANCH_ZERO,
            &&L_CONST_LOCAL_FLOAT_GE_BRANCH_ZERO,
            &&L_CONST_LOCAL_FLOAT_LT_BRANCH_ZERO,
            &&L_CONST_LOCAL_FLOAT_LE_BRANCH_ZERO,
            &&L_CONST_LOCAL_FLOAT_NE_BRANCH_ZERO,
            &&L_CONST_LOCAL_FLOAT_EQ_BRANCH_NONZERO,
            &&L_CONST_LOCAL_FLOAT_GT_BRANCH_NONZERO,
            &&L_CONST_LOCAL_FLOAT_GE_BRANCH_NONZERO,
            &&L_CONST_LOCAL_FLOAT_LT_BRANCH_NONZERO,
            &&L_CONST_LOCAL_FLOAT_LE_BRANCH_NONZERO,
            &&L_CONST_LOCAL_FLOAT_NE_BRANCH_NONZERO,
            &&L_LOCAL_LOCAL_FLOAT_ADD,
            &&L_LOCAL_LOCAL_FLOAT_SUB,
            &&L_LOCAL_LOCAL_FLOAT_MUL,
            &&L_LOCAL_LOCAL_FLOAT_DIV,
            &&L_LOCAL_LOCAL_FLOAT_EQ_BRANCH_ZERO,
            &&L_LOCAL_LOCAL_FLOAT_GT_BRANCH_ZERO,
            &&L_LOCAL_LOCAL_FLOAT_GE_BRANCH_ZERO,
            &&L_LOCAL_LOCAL_FLOAT_LT_BRANCH_ZERO,
            &&L_LOCAL_LOCAL_FLOAT_LE_BRANCH_ZERO,
            &&L_LOCAL_LOCAL_FLOAT_NE_BRANCH_ZERO,
            &&L_LOCAL_LOCAL_FLOAT_EQ_BRANCH_NONZERO,
            &&L_LOCAL_LOCAL_FLOAT_GT_BRANCH_NONZERO,
            &&L_LOCAL_LOCAL_FLOAT_GE_BRANCH_NONZERO,
            &&L_LOCAL_LOCAL_FLOAT_LT_BRANCH_NONZERO,
            &&L_LOCAL_LOCAL_FLOAT_LE_BRANCH_NONZERO,
            &&L_LOCAL_LOCAL_FLOAT_NE_BRANCH_NONZERO,
            &&L_FLOAT_ADD_LOCAL_STORE,
            &&L_FLOAT_SUB_LOCAL_STORE,
            &&L_FLOAT_MUL_LOCAL_STORE,
            &&L_FLOAT_DIV_LOCAL_STORE,
            &&L_LOOP_ADD_EQ,
            &&L_LOOP_ADD_GT,
            &&L_LOOP_ADD_GE,
            &&L_LOOP_ADD_LT,
            &&L_LOOP_ADD_LE,
            &&L_LOOP_ADD_NE,
            &&L_LOOP_SUB_EQ,
            &&L_LOOP_SUB_GT,
            &&L_LOOP_SUB_GE,
            &&L_LOOP_SUB_LT,
            &&L_LOOP_SUB_LE,
            &&L_LOOP_SUB_NE,
            &&L_FLOAT_LOCAL_OBJECT_STORE,
            &&L_FLOAT_PUSH_ARG,
            &&L_FLOAT_RETURN,
            &&L_LOCAL_RETURN,
        };
        // Every handler by opcode byte; jumpTable sends the instructions that may run script
        // (creating, registering, fields, calls, the debugger) through the store of the stack tops.
        static void* handlerTable[256];
        static void* jumpTable[256];
        if (!jumpTable[0]) {
            for (U32 op = 0; op < 256; op++) {
                handlerTable[op] = op < INVALID_OPCODE                 ? handlers[op]
                                   : op >= FirstFused && op < FusedEnd ? fusedHandlers[op - FirstFused]
                                                                       : &&L_default;
                jumpTable[op] = handlerTable[op];
            }
            for (U32 op : {NEW_OBJECT, REGISTER_OBJECT, LOAD_FIELD_INT, LOAD_FIELD_FLOAT, LOAD_FIELD_STRING,
                           STORE_FIELD_INT, STORE_FIELD_FLOAT, STORE_FIELD_STRING, CALL_UNRESOLVED, CALL, BREAKPOINT})
                jumpTable[op] = &&storeTopsThenRun;
            // A field's getter or setter may run script.
            for (U32 op : {LOCAL_OBJECT_LOAD_INT, LOCAL_OBJECT_LOAD_FLOAT, LOCAL_OBJECT_LOAD_STRING, LOCAL_OBJECT_STORE,
                           LOCAL_OBJECT_LOAD_INT_TEXT_UNUSED, LOCAL_OBJECT_LOAD_FLOAT_TEXT_UNUSED,
                           FLOAT_LOCAL_OBJECT_STORE})
                jumpTable[op] = &&storeTopsThenRun;
        }
#define CASE(op) \
    case op:     \
    L_##op:
// Each dispatch asks for the code, the slot map and the constants in registers: in a loop of this
// size the compiler may otherwise keep them on the stack and reload them in every instruction.
#define NEXT_FAST                                                                                \
    do {                                                                                         \
        asm("" ::"r"(code), "r"(slotOf), "r"(curFloatTable));                                    \
        goto* jumpTable[(U8)code[ip++]];                                                         \
    } while (0)
// After a store through entry: a bound variable's type may have reported, so the check for an
// aborted execution comes first; otherwise the rest.
#define STORED_THEN(entry, ...)                                                                  \
    if (__builtin_expect((entry) && (entry)->mValueKind >= 0, 0))                                \
        continue;                                                                                \
    __VA_ARGS__
#define STORED(entry) STORED_THEN(entry, NEXT_FAST)
// The body (which ends by dispatching) with sel the local whose name operand is at ip: straight
// from the execution's slot when it holds one, else looked up by name (which may find none).
// Taken from its slot, the local does not become the current variable: only the instructions
// that read or store through it after their select need that, and they do it themselves.
#define WITH_LOCAL(create, ...)                                                                  \
    if (Dictionary::Entry* const hit = slots[slotOf[ip]]; __builtin_expect(hit != nullptr, 1)) { \
        Dictionary::Entry* const sel = hit;                                                      \
        __VA_ARGS__                                                                              \
    } else {                                                                                     \
        Dictionary::Entry* const sel = selectLocalByName(code, slotOf, slots, ip, create);       \
        /* The warning of an undefined variable reaches the console's consumers. */             \
        if (abortExecution)                                                                      \
            goto execAbortedInBody;                                                              \
        (void)sel;                                                                               \
        __VA_ARGS__                                                                              \
    }
// Instantiates handler for the six comparisons followed by each of the two branches, named
// prefix + comparison + branch.
#define EACH_COMPARE_BRANCH(handler, prefix)                                                     \
    handler(prefix##EQ_BRANCH_ZERO, ==, false)                                                   \
    handler(prefix##GT_BRANCH_ZERO, >, false)                                                    \
    handler(prefix##GE_BRANCH_ZERO, >=, false)                                                   \
    handler(prefix##LT_BRANCH_ZERO, <, false)                                                    \
    handler(prefix##LE_BRANCH_ZERO, <=, false)                                                   \
    handler(prefix##NE_BRANCH_ZERO, !=, false)                                                   \
    handler(prefix##EQ_BRANCH_NONZERO, ==, true)                                                 \
    handler(prefix##GT_BRANCH_NONZERO, >, true)                                                  \
    handler(prefix##GE_BRANCH_NONZERO, >=, true)                                                 \
    handler(prefix##LT_BRANCH_NONZERO, <, true)                                                  \
    handler(prefix##LE_BRANCH_NONZERO, <=, true)                                                 \
    handler(prefix##NE_BRANCH_NONZERO, !=, true)
// The same for the four float operations, named prefix + operation + suffix.
#define EACH_FLOAT_ARITH(handler, prefix, suffix)                                                \
    handler(prefix##ADD##suffix, +)                                                              \
    handler(prefix##SUB##suffix, -)                                                              \
    handler(prefix##MUL##suffix, *)                                                              \
    handler(prefix##DIV##suffix, /)
#define FLOAT_COMPARE_BRANCH(name, op, onTrue)                                                   \
    L_##name: {                                                                                  \
        bool result = F(FLT) op F(FLT - 1);                                                      \
        FLT -= 2;                                                                                \
        ip = result == onTrue ? (U32)code[ip + 1] : ip + 2;                                      \
        NEXT_FAST;                                                                               \
    }
        U32 UINT = intTop;
        U32 FLT = floatTop;
        // The empty text as a call's result, delivered the way the next instruction wants it;
        // returns how many instructions that consumed (0 or 1).
        auto pushEmptyResult = [&UINT, &FLT](U32 next) -> U32 {
            if (next == STRING_TO_INT) {
                I(++UINT) = 0;
                return 1;
            }
            if (next == STRING_TO_FLOAT) {
                F(++FLT) = 0;
                return 1;
            }
            if (next == STRING_DISCARD)
                return 1;
            STR.setStringValue("");
            return 0;
        };
        U32 instruction = 0;
        bool selectCreate = false;
        // The object a local names, as SELECT_OBJECT finds it from the local's text. A whole
        // number is looked up as an id without going through text; the text is still left on the
        // string stack when later code may see it (a function's result is what its last
        // expression left there).
        auto localObject = [model](Dictionary::Entry* local, bool keepText) __attribute__((always_inline)) -> SimObject* {
            // A whole-number text is its number's own digits: the same look-up.
            if (local &&
                (local->mValueKind == Dictionary::Entry::ValueInt ||
                 (local->mValueKind == Dictionary::Entry::ValueText && local->mTextIsNumber)) &&
                (S32)local->mIntValue >= 0) {
                if (keepText)
                    STR.setIntValue(local->mIntValue);
                return Con::gObjectLookups.findId(model, local->mIntValue);
            }
            const char* text = local ? local->getStringValue() : "";
            if (keepText) {
                STR.setStringValue(text);
                text = STR.getStringValue();
            }
            return Con::gObjectLookups.find(model, text);
        };
        // (The helpers below take the selected object and field as arguments: captured by
        // reference, the two would be kept in memory in every execution.)
        // The current string stored into the selected field, with its length and number.
        auto storeFieldFromStack = [model](SimObject* object, StringTableEntry field) __attribute__((always_inline)) {
            if (object)
                model->setDataFieldText(object, field, curFieldArray,
                                        {STR.getStringValue(), STR.mLen, STR.mHasNumber, STR.mNumber});
        };
        // The selected field read as an integer and as text onto the string stack.
        auto fieldInt = [model](SimObject* object, StringTableEntry field) __attribute__((always_inline)) -> U32 {
            Con::ObjectModel::FieldText value = model->getDataFieldText(object, field, curFieldArray);
            return value.hasNumber ? (U32)value.number : (U32)dAtoi(value.text);
        };
        auto loadFieldText = [model](SimObject* object, StringTableEntry field) __attribute__((always_inline)) {
            if (!object) {
                STR.setStringValue("");
                return;
            }
            Con::ObjectModel::FieldText value = model->getDataFieldText(object, field, curFieldArray);
            STR.setKnownText(value.text, value.length, value.length + 1, value.hasNumber, value.number);
        };
        // Kept in a register: the code array of a block never moves while the block runs.
        CodeWord* const code = this->code;
        const U32* const slotOf = this->slotOf;
        // The cell of the field named at nameIp (a SELECT_FIELD's operand) on curObject (not null),
        // from the field's site while that holds; null when the model hands out none.
        auto fieldCell = [this, model, slotOf](U32 nameIp, SimObject* curObject, StringTableEntry curField)
                             __attribute__((always_inline)) -> Con::FieldCell* {
            CodeBlock::FieldSite& site = fieldSites[slotOf[nameIp]];
            if (__builtin_expect(site.object == curObject && *site.generationAt == site.generation, 1))
                return site.cell;
            return refillFieldSite(model, site, curObject, curField);
        };

        for (;;) {
            // A script error in script that a native ran (a callback of an object being
            // registered, a field setter) unwinds this execution too, whichever instruction
            // called out.
            if (abortExecution)
                goto execAbortedInBody;
            goto* jumpTable[(U8)code[ip++]];
        dispatch:
            switch (instruction) {
            CASE(DECLARE_FUNCTION) {
                if (noCalls) {
                    ip = (U32)code[ip + 4];
                    break;
                }
                StringTableEntry fnName = (StringTableEntry)(uintptr_t)code[ip];
                StringTableEntry fnNamespace = (StringTableEntry)(uintptr_t)code[ip + 1];
                StringTableEntry fnPackage = (StringTableEntry)(uintptr_t)code[ip + 2];
                bool hasBody = code[ip + 3] != 0;
                Namespace::unlinkPackages();
                Namespace* ns = Namespace::find(fnNamespace, fnPackage);
                ns->addFunction(fnName, this, hasBody ? ip : 0);
                Namespace::relinkPackages();
                ip = (U32)code[ip + 4];
                break;
            }

            CASE(NEW_OBJECT) {
                if (noCalls) {
                    ip = (U32)code[ip + 2];
                    break;
                }
                if (__builtin_expect(deletedSince(madeBefore), 0))
                    releaseMadeSince(model, madeBefore, curObject, currentNewObject);
                StringTableEntry objParent = (StringTableEntry)(uintptr_t)code[ip];
                bool isDatablock = code[ip + 1] != 0;
                failJump = (U32)code[ip + 2];
                STR.getArgcArgv(nullptr, &callArgc, &callArgv);
                STR.holdArguments();
                const char* className = callArgc > 1 ? callArgv[1] : "";
                const char* objectName = callArgc > 2 ? callArgv[2] : "";
                currentNewObject = nullptr;

                if (isDatablock && model) {
                    if (SimObject* existing = model->findDatablock(objectName)) {
                        if (dStricmp(model->getClassName(existing), className)) {
                            Con::errorf("Cannot re-declare data block %s with a different class.", objectName);
                            ip = failJump;
                            break;
                        }
                        currentNewObject = existing;
                    }
                }
                if (!currentNewObject) {
                    Con::ObjectModel::CreateStatus status = Con::ObjectModel::NoSuchClass;
                    SimObject* obj = model ? model->createObject(className, isDatablock, status) : nullptr;
                    if (!obj || status != Con::ObjectModel::Created) {
                        const char* what = status == Con::ObjectModel::NotDatablock   ? "non-datablock"
                                           : status == Con::ObjectModel::NotSimObject ? "non-SimObject"
                                                                                      : "non-conobject";
                        Con::errorf("%s: Unable to instantiate %s class %s.", getFileLine(ip - 1), what, className);
                        ip = failJump;
                        break;
                    }
                    if (objParent && objParent[0]) {
                        if (SimObject* parent = model->findObject(objParent))
                            model->assignFieldsFrom(obj, parent);
                        else
                            Con::errorf("%s: Unable to find parent object %s for %s.", getFileLine(ip - 1), objParent,
                                        className);
                    }
                    if (objectName[0])
                        model->assignName(obj, objectName);
                    if (!model->processArguments(obj, callArgc > 3 ? callArgc - 3 : 0, callArgv + 3)) {
                        model->destroyObject(obj);
                        ip = failJump;
                        break;
                    }
                    if (!isDatablock)
                        model->setModFields(obj);
                    currentNewObject = obj;
                }
                ip += 3;
                break;
            }

            CASE(REGISTER_OBJECT) {
                bool placeAtRoot = code[ip++] != 0;
                SimObject* obj = currentNewObject;
                if (!obj || !model) {
                    if (failJump == noFailJump)
                        goto execFinished;
                    ip = failJump;
                    break;
                }
                // Script callbacks run by registration, preloading and grouping may delete the
                // object; the declaration then fails as a refused registration does.
                SimObject* alive = obj;
                model->watchObject(obj, &alive);
                auto deleted = [&alive, &currentNewObject] {
                    if (alive)
                        return false;
                    currentNewObject = nullptr;
                    return true;
                };
                if (!model->isRegistered(obj)) {
                    // Interned and class texts, read before registration can do anything to the object.
                    const char* objName = model->getName(obj);
                    const char* className = model->getClassName(obj);
                    if (!model->registerObject(obj)) {
                        // A failed registration leaves the object to the declaration, also when its
                        // own onAdd deleted it; only a refusal is reported.
                        if (!model->isDeleted(obj))
                            Con::warnf("%s: Register object failed for object %s of class %s.", getFileLine(ip - 2),
                                       objName ? objName : "", className);
                        if (alive)
                            model->unwatchObject(obj, &alive);
                        model->destroyObject(obj);
                        currentNewObject = nullptr;
                        ip = failJump;
                        break;
                    }
                    if (deleted()) {
                        ip = failJump;
                        break;
                    }
                }
                if (model->isDatablock(obj)) {
                    errorBuffer[0] = 0;
                    bool preloaded = model->preloadDatablock(obj, errorBuffer);
                    if (deleted()) {
                        ip = failJump;
                        break;
                    }
                    if (!preloaded) {
                        model->unwatchObject(obj, &alive);
                        errorBuffer[sizeof(errorBuffer) - 1] = 0;
                        const char* objName = model->getName(obj);
                        Con::errorf("%s: preload failed for %s: %s.", getFileLine(ip - 2), objName ? objName : "",
                                    errorBuffer);
                        model->deleteObject(obj);
                        currentNewObject = nullptr;
                        ip = failJump;
                        break;
                    }
                }
                if (!(placeAtRoot && model->hasGroup(obj))) {
                    SimObject* group = nullptr;
                    SimObject* set = nullptr;
                    if (placeAtRoot) {
                        group = model->findObject(Con::getVariable("instantGroup"));
                        if (group && !model->isGroup(group))
                            group = nullptr;
                    } else {
                        SimObject* enclosing = model->findObject((U32)I(UINT));
                        // A group deleted while its declaration runs (a sibling's onAdd) takes no
                        // more members: what is declared in it goes with it.
                        if (!enclosing || model->isDeleted(enclosing)) {
                            model->unwatchObject(obj, &alive);
                            const char* objName = model->getName(obj);
                            Con::errorf("%s: %s was declared in an object that has been deleted; it is deleted too.",
                                        getFileLine(ip - 2), objName && *objName ? objName : model->getClassName(obj));
                            model->deleteObject(obj);
                            currentNewObject = nullptr;
                            ip = failJump;
                            break;
                        }
                        if (model->isGroup(enclosing))
                            group = enclosing;
                        else if (model->isSet(enclosing))
                            set = enclosing;
                    }
                    if (!group)
                        group = model->getRootGroup();
                    if (group)
                        model->addToGroup(group, obj);
                    if (set && alive)
                        model->addToSet(set, obj);
                    if (deleted()) {
                        ip = failJump;
                        break;
                    }
                }
                model->unwatchObject(obj, &alive);
                // Registered, the object is named by its id from here on (its children find it so):
                // the pointer would only keep a deleted one from its release.
                currentNewObject = nullptr;
                U32 id = model->getId(obj);
                if (placeAtRoot)
                    I(UINT) = id;
                else
                    I(++UINT) = id;
                break;
            }

            CASE(FINISH_OBJECT)
                if (!code[ip++])
                    UINT--;
                break;

            CASE(BRANCH_IF_FLOAT_ZERO)
                if (F(FLT--) != 0) {
                    ip++;
                    NEXT_FAST;
                }
                ip = (U32)code[ip];
                NEXT_FAST;
            CASE(BRANCH_IF_INT_ZERO)
                if (I(UINT--)) {
                    ip++;
                    NEXT_FAST;
                }
                ip = (U32)code[ip];
                NEXT_FAST;
            CASE(BRANCH_IF_FLOAT_NONZERO)
                if (F(FLT--) == 0) {
                    ip++;
                    NEXT_FAST;
                }
                ip = (U32)code[ip];
                NEXT_FAST;
            CASE(BRANCH_IF_INT_NONZERO)
                if (!I(UINT--)) {
                    ip++;
                    NEXT_FAST;
                }
                ip = (U32)code[ip];
                NEXT_FAST;
            CASE(BRANCH_IF_INT_ZERO_KEEP)
                if (I(UINT)) {
                    UINT--;
                    ip++;
                    NEXT_FAST;
                }
                ip = (U32)code[ip];
                NEXT_FAST;
            CASE(BRANCH_IF_INT_NONZERO_KEEP)
                if (!I(UINT)) {
                    UINT--;
                    ip++;
                    NEXT_FAST;
                }
                ip = (U32)code[ip];
                NEXT_FAST;
            CASE(BRANCH)
                ip = (U32)code[ip];
                NEXT_FAST;

            CASE(RETURN)
                goto execFinished;

            CASE(FLOAT_EQ)
                I(UINT + 1) = F(FLT) == F(FLT - 1);
                UINT++;
                FLT -= 2;
                NEXT_FAST;
            CASE(FLOAT_GT)
                I(UINT + 1) = F(FLT) > F(FLT - 1);
                UINT++;
                FLT -= 2;
                NEXT_FAST;
            CASE(FLOAT_GE)
                I(UINT + 1) = F(FLT) >= F(FLT - 1);
                UINT++;
                FLT -= 2;
                NEXT_FAST;
            CASE(FLOAT_LT)
                I(UINT + 1) = F(FLT) < F(FLT - 1);
                UINT++;
                FLT -= 2;
                NEXT_FAST;
            CASE(FLOAT_LE)
                I(UINT + 1) = F(FLT) <= F(FLT - 1);
                UINT++;
                FLT -= 2;
                NEXT_FAST;
            CASE(FLOAT_NE)
                I(UINT + 1) = F(FLT) != F(FLT - 1);
                UINT++;
                FLT -= 2;
                NEXT_FAST;

            CASE(INT_XOR)
                I(UINT - 1) = I(UINT) ^ I(UINT - 1);
                UINT--;
                NEXT_FAST;
            CASE(INT_MOD) {
                S64 l = I(UINT), r = I(UINT - 1);
                I(UINT - 1) = (r == 0 || r == -1) ? 0 : l % r;
                UINT--;
                NEXT_FAST;
            }
            CASE(INT_AND)
                I(UINT - 1) = I(UINT) & I(UINT - 1);
                UINT--;
                NEXT_FAST;
            CASE(INT_OR)
                I(UINT - 1) = I(UINT) | I(UINT - 1);
                UINT--;
                NEXT_FAST;
            CASE(INT_NOT)
                I(UINT) = !I(UINT);
                NEXT_FAST;
            CASE(FLOAT_NOT)
                I(++UINT) = F(FLT--) == 0;
                NEXT_FAST;
            CASE(INT_COMPLEMENT)
                I(UINT) = ~I(UINT);
                NEXT_FAST;
            CASE(INT_SHIFT_RIGHT) {
                U32 count = (U32)I(UINT - 1);
                S64 l = I(UINT);
                I(UINT - 1) = count < 64 ? l >> count : (l < 0 ? -1 : 0);
                UINT--;
                NEXT_FAST;
            }
            CASE(INT_SHIFT_LEFT) {
                U32 count = (U32)I(UINT - 1);
                I(UINT - 1) = count < 64 ? (S64)((U64)I(UINT) << count) : 0;
                UINT--;
                NEXT_FAST;
            }
            CASE(LOGICAL_AND)
                I(UINT - 1) = I(UINT) && I(UINT - 1);
                UINT--;
                NEXT_FAST;
            CASE(LOGICAL_OR)
                I(UINT - 1) = I(UINT) || I(UINT - 1);
                UINT--;
                NEXT_FAST;

            CASE(FLOAT_ADD)
                F(FLT - 1) = F(FLT) + F(FLT - 1);
                FLT--;
                NEXT_FAST;
            CASE(FLOAT_SUB)
                F(FLT - 1) = F(FLT) - F(FLT - 1);
                FLT--;
                NEXT_FAST;
            CASE(FLOAT_MUL)
                F(FLT - 1) = F(FLT) * F(FLT - 1);
                FLT--;
                NEXT_FAST;
            CASE(FLOAT_DIV)
                F(FLT - 1) = F(FLT) / F(FLT - 1);
                FLT--;
                NEXT_FAST;
            CASE(FLOAT_NEG)
                F(FLT) = -F(FLT);
                NEXT_FAST;

            CASE(SELECT_VAR)
                selectCreate = false;
                goto selectVariable;
            CASE(SELECT_VAR_CREATE)
                selectCreate = true;
            selectVariable : {
                StringTableEntry var = (StringTableEntry)(uintptr_t)code[ip];
                U32 slot = slotOf[ip];
                ip++;
                Dictionary::Entry** cell = nullptr;
                if (slot == NoSlot) {
                } else if (slot & GlobalSlot) {
                    U32 generation = gEvalState.mGlobals.mTable->mGeneration;
                    if (globalSlotsGeneration != generation) {
                        std::fill(globalSlots.begin(), globalSlots.end(), nullptr);
                        globalSlotsGeneration = generation;
                    }
                    cell = &globalSlots[slot & ~GlobalSlot];
                } else {
                    cell = &slots[slot];
                }
                if (cell && *cell) {
                    gEvalState.mCurrentVariable = *cell;
                    NEXT_FAST;
                }
                if (selectCreate)
                    gEvalState.setCurVarNameCreate(var);
                else
                    gEvalState.setCurVarName(var);
                if (cell)
                    *cell = gEvalState.mCurrentVariable;
                break;
            }
            CASE(SELECT_VAR_BY_STRING)
                gEvalState.setCurVarName(STR.getSTValue());
                break;
            CASE(SELECT_VAR_BY_STRING_CREATE)
                gEvalState.setCurVarNameCreate(STR.getSTValue());
                break;
            // Reading a variable runs no script, not even a bound one (its type only formats).
            CASE(LOAD_VAR_INT)
                I(++UINT) = gEvalState.getIntVariable();
                NEXT_FAST;
            CASE(LOAD_VAR_FLOAT)
                F(++FLT) = gEvalState.getFloatVariable();
                NEXT_FAST;
            CASE(LOAD_VAR_STRING)
                loadVariableText(gEvalState.mCurrentVariable);
                NEXT_FAST;
            // Storing into a bound variable hands the text to its type, which may report: those
            // stores take the check for an aborted execution.
            CASE(STORE_VAR_INT)
                gEvalState.setIntVariable((S32)I(UINT));
                STORED(gEvalState.mCurrentVariable);
            CASE(STORE_VAR_FLOAT)
                gEvalState.setFloatVariable(F(FLT));
                STORED(gEvalState.mCurrentVariable);
            CASE(STORE_VAR_STRING)
                gEvalState.setStringVariable(STR.getStringValue());
                STORED(gEvalState.mCurrentVariable);

            CASE(SELECT_OBJECT)
                curObject = Con::gObjectLookups.find(model, STR.getStringValue());
                break;
            CASE(SELECT_NEW_OBJECT)
                curObject = currentNewObject;
                NEXT_FAST;
            CASE(SELECT_FIELD)
                curField = (StringTableEntry)(uintptr_t)code[ip++];
                curFieldArray[0] = 0;
                NEXT_FAST;
            CASE(SELECT_FIELD_INDEX) {
                // A longer index is cut at the buffer, between whole characters.
                utf8CopyCut(curFieldArray, sizeof(curFieldArray), STR.getStringValue());
                break;
            }
            CASE(LOAD_FIELD_INT)
                I(++UINT) = curObject ? fieldInt(curObject, curField) : 0;
                break;
            CASE(LOAD_FIELD_FLOAT)
                if (curObject) {
                    F(++FLT) = model->getDataFieldNumber(curObject, curField, curFieldArray);
                } else {
                    F(++FLT) = 0;
                }
                break;
            CASE(LOAD_FIELD_STRING)
                loadFieldText(curObject, curField);
                break;
            CASE(STORE_FIELD_INT)
                STR.setIntValue((U32)I(UINT));
                storeFieldFromStack(curObject, curField);
                break;
            CASE(STORE_FIELD_FLOAT)
                STR.setFloatValue(F(FLT));
                storeFieldFromStack(curObject, curField);
                break;
            CASE(STORE_FIELD_STRING)
                storeFieldFromStack(curObject, curField);
                break;

            CASE(STRING_TO_INT)
                I(++UINT) = (U32)STR.getIntValue();
                NEXT_FAST;
            CASE(STRING_TO_FLOAT)
                F(++FLT) = STR.getFloatValue();
                NEXT_FAST;
            CASE(STRING_DISCARD)
                NEXT_FAST;
            CASE(FLOAT_TO_INT)
                I(++UINT) = floatToInt(F(FLT--));
                NEXT_FAST;
            CASE(FLOAT_TO_STRING)
                STR.setFloatValue(F(FLT--));
                NEXT_FAST;
            CASE(FLOAT_DISCARD)
                FLT--;
                NEXT_FAST;
            CASE(INT_TO_FLOAT)
                F(++FLT) = (F64)I(UINT--);
                NEXT_FAST;
            CASE(INT_TO_STRING)
                STR.setIntValue((U32)I(UINT--));
                NEXT_FAST;
            CASE(INT_DISCARD)
                UINT--;
                NEXT_FAST;

            CASE(PUSH_INT_CONST)
                I(++UINT) = (U32)code[ip++];
                NEXT_FAST;
            CASE(PUSH_FLOAT_CONST)
                F(++FLT) = curFloatTable[code[ip++]];
                NEXT_FAST;
            CASE(TAGGED_STRING_CONST) {
                code[ip - 1] = STRING_CONST;
                char* str = curStringTable + code[ip];
                if ((U8)str[0] != 1) {
                    U32 id = tagIdFor(str);
                    char digits[16];
                    std::snprintf(digits, sizeof(digits), "%u", id);
                    if (std::strlen(digits) > 5) {
                        raiseScriptError("%s: Tag id %s does not fit its literal.", getFileLine(ip - 1), digits);
                        goto execAbortedInBody;
                    }
                    std::strcpy(str + 1, digits);
                    str[0] = 1;
                }
                STR.setStringValue(str);
                ip++;
                break;
            }
            CASE(STRING_CONST)
                STR.setStringValue(curStringTable + code[ip++]);
                NEXT_FAST;
            CASE(IDENT_CONST)
                STR.setStringValue((StringTableEntry)(uintptr_t)code[ip++]);
                NEXT_FAST;

            CASE(CALL_UNRESOLVED) {
                StringTableEntry fnName = (StringTableEntry)(uintptr_t)code[ip];
                StringTableEntry fnNamespace = (StringTableEntry)(uintptr_t)code[ip + 1];
                Namespace* ns = fnNamespace ? Namespace::find(fnNamespace) : Namespace::global();
                Namespace::Entry* entry = ns->lookup(fnName);
                if (!entry) {
                    Con::warnf("%s: Unable to find function %s%s%s", getFileLine(ip - 1),
                               fnNamespace ? fnNamespace : "", fnNamespace ? "::" : "", fnName);
                    STR.getArgcArgv(fnName, &callArgc, &callArgv);
                    STR.setStringValue("");
                    ip += 3;
                    break;
                }
                CallSite* site = newCallSite();
                site->nsName = fnNamespace;
                site->entry = entry;
                site->sequence = Namespace::getCacheSequence();
                code[ip + 1] = (CodeWord)(uintptr_t)site;
                code[ip - 1] = CALL;
                instruction = CALL;
                goto dispatch;
            }

            CASE(CALL) {
                StringTableEntry fnName = (StringTableEntry)(uintptr_t)code[ip];
                U32 callType = (U32)code[ip + 2];
                U32 callIp = ip - 1;
                if (!gEvalState.mFrames.empty()) {
                    gEvalState.mFrames.back()->mFrameCode = this;
                    gEvalState.mFrames.back()->mFrameIp = callIp;
                }
                STR.getArgcArgv(fnName, &callArgc, &callArgv);

                Namespace::Entry* entry = nullptr;
                Namespace* ns = nullptr;
                SimObject* saveObject = gEvalState.mCurrentObject;
                if (callType == FuncCallExprNode::FunctionCall) {
                    CallSite* site = (CallSite*)(uintptr_t)code[ip + 1];
                    if (site->sequence != Namespace::getCacheSequence()) {
                        Namespace* siteNs = site->nsName ? Namespace::find(site->nsName) : Namespace::global();
                        site->entry = siteNs->lookup(fnName);
                        site->sequence = Namespace::getCacheSequence();
                    }
                    entry = (Namespace::Entry*)site->entry;
                } else if (callType == FuncCallExprNode::MethodCall) {
                    // An object pushed as a whole number is found by id without reading its text.
                    const StringStack::Kept& objectArg = STR.mArgKept[1];
                    SimObject* obj = callArgc <= 1                              ? nullptr
                                     : objectArg.hasNumber && objectArg.number >= 0
                                         ? Con::gObjectLookups.findId(model, (U32)objectArg.number)
                                         : Con::gObjectLookups.find(model, callArgv[1]);
                    if (!obj) {
                        Con::warnf("%s: Unable to find object: '%s' attempting to call function '%s'",
                                   getFileLine(callIp), callArgc > 1 ? callArgv[1] : "", fnName);
                        STR.setStringValue("");
                        ip += 3;
                        break;
                    }
                    gEvalState.mCurrentObject = obj;
                    ns = model->getNamespace(obj);
                    // The site remembers what its name found in the namespace it met last.
                    U32 siteIndex = slotOf[ip];
                    if (siteIndex < methodSites.size()) {
                        MethodSite& site = methodSites[siteIndex];
                        U32 sequence = Namespace::getCacheSequence();
                        if (site.ns != ns || site.sequence != sequence) {
                            site.entry = ns ? ns->lookup(fnName) : nullptr;
                            site.ns = ns;
                            site.sequence = sequence;
                        }
                        entry = site.entry;
                    } else {
                        entry = ns ? ns->lookup(fnName) : nullptr;
                    }
                } else {
                    ns = thisNamespace ? thisNamespace->mParentNs : nullptr;
                    entry = ns ? ns->lookup(fnName) : nullptr;
                }
                ip += 3;

                if (!entry || noCalls) {
                    if (!noCalls) {
                        Con::warnf("%s: Unknown command %s.", getFileLine(callIp), fnName);
                        if (callType == FuncCallExprNode::MethodCall) {
                            SimObject* obj = gEvalState.mCurrentObject;
                            const char* objName = model->getName(obj);
                            Con::warnf("  Object %s(%d) %s", objName ? objName : "", model->getId(obj),
                                       Namespace::getNamespaceList(ns));
                        }
                    }
                    STR.setStringValue("");
                    gEvalState.mCurrentObject = saveObject;
                    break;
                }

                if (entry->mKind == Namespace::Entry::KindScript) {
                    const char* ret = "";
                    if (entry->mCodeOffset)
                        ret = entry->mCodeBlock->exec(entry->mCodeOffset, fnName, entry->mOwnerNs, callArgc, callArgv,
                                                      false, entry->mPackageName);
                    // A result left in place with its number keeps both (and its length), and
                    // goes straight to the number stacks when that is where it is wanted.
                    if (ret != STR.getStringValue() || !STR.mHasNumber) {
                        STR.setStringValue(ret);
                    } else if (code[ip] == STRING_TO_FLOAT) {
                        ip++;
                        F(++FLT) = STR.getFloatValue();
                    } else if (code[ip] == STRING_TO_INT) {
                        ip++;
                        I(++UINT) = (U32)STR.getIntValue();
                    }
                } else if ((entry->mMinArgCount && (S32)callArgc < entry->mMinArgCount) ||
                           (entry->mMaxArgCount && (S32)callArgc > entry->mMaxArgCount)) {
                    const char* nsName = entry->mOwnerNs ? entry->mOwnerNs->mNamespaceName : nullptr;
                    Con::warnf(ConsoleLogEntry::ScriptReport, "%s: %s::%s - wrong number of arguments.",
                               getFileLine(callIp), nsName ? nsName : "", fnName);
                    Con::warnf(ConsoleLogEntry::ScriptReport, "%s: usage: %s", getFileLine(callIp),
                               entry->mUsageText ? entry->mUsageText : "");
                    STR.setStringValue("");
                } else {
                    // The native holds its return area and argument texts while it runs: script
                    // it runs in turn begins above them, and above the argument buffers it takes,
                    // which are given back when it returns.
                    U32 saveFloor = STR.mFloor;
                    U32 saveOffset = STR.mFunctionOffset;
                    U32 held = STR.mStart + StringStack::ReturnAreaSize;
                    if (callArgc > 1) {
                        const char* lastArg = callArgv[callArgc - 1];
                        U32 end = (U32)(lastArg - STR.mBuffer) + (U32)std::strlen(lastArg) + 1;
                        if (end > held)
                            held = end;
                    }
                    if (held > STR.mFloor)
                        STR.mFloor = held;
                    STR.mFunctionOffset = 0;
                    // The vector too: calls made by script the native runs reuse the stack's own.
                    const char* nativeArgv[StringStack::MaxArgs + 1];
                    std::memcpy(nativeArgv, callArgv, callArgc * sizeof(*callArgv));
                    callArgv = nativeArgv;
                    // A native method works on its object after the script it runs may have
                    // deleted it: the hold keeps the memory until it returns.
                    SimObject* thisObject = gEvalState.mCurrentObject;
                    SimObject* heldObject = callType == FuncCallExprNode::MethodCall ? thisObject : nullptr;
                    if (heldObject)
                        model->holdObject(heldObject);
                    U32 next = (U32)code[ip];
                    Con::takeRefusedCall();
                    CodeBlock* saveCallBlock = nativeCallBlock;
                    U32 saveCallIp = nativeCallIp;
                    nativeCallBlock = this;
                    nativeCallIp = callIp;

                    const char* textResult = nullptr;
                    S32 intResult = 0;
                    F32 floatResult = 0;
                    STR.nativeCalled();
                    switch (entry->mKind) {
                    case Namespace::Entry::KindString:
                        textResult = entry->cb.mStringCallbackFunc(thisObject, callArgc, callArgv);
                        break;
                    case Namespace::Entry::KindInt:
                        intResult = entry->cb.mIntCallbackFunc(thisObject, callArgc, callArgv);
                        break;
                    case Namespace::Entry::KindBool:
                        intResult = S32(entry->cb.mBoolCallbackFunc(thisObject, callArgc, callArgv));
                        break;
                    case Namespace::Entry::KindFloat:
                        floatResult = entry->cb.mFloatCallbackFunc(thisObject, callArgc, callArgv);
                        break;
                    case Namespace::Entry::KindVoid:
                        entry->cb.mVoidCallbackFunc(thisObject, callArgc, callArgv);
                        break;
                    default:
                        break;
                    }
                    if (heldObject)
                        model->releaseObject(heldObject);
                    bool refused = Con::takeRefusedCall();
                    STR.mFloor = saveFloor;
                    STR.mFunctionOffset = saveOffset;
                    nativeCallBlock = saveCallBlock;
                    nativeCallIp = saveCallIp;
                    // Script deferred while the native read (the loading beat) runs here, as if
                    // this script called it next; the native's text goes on the stack after it.
                    std::string keptResult;
                    if (Con::deferredScriptPending()) [[unlikely]] {
                        if (textResult) {
                            keptResult = textResult;
                            textResult = keptResult.c_str();
                        }
                        Con::runDeferredScript();
                    }

                    switch (entry->mKind) {
                    case Namespace::Entry::KindString:
                        if (textResult && textResult == STR.getStringValue())
                            STR.setLen((U32)std::strlen(textResult));
                        else
                            STR.setStringValue(textResult ? textResult : "");
                        break;
                    case Namespace::Entry::KindInt:
                    case Namespace::Entry::KindBool:
                        if (refused) {
                            ip += pushEmptyResult(next);
                        } else if (next == STRING_TO_INT) {
                            ip++;
                            I(++UINT) = intResult;
                        } else if (next == STRING_TO_FLOAT) {
                            ip++;
                            F(++FLT) = intResult;
                        } else if (next == STRING_DISCARD) {
                            ip++;
                        } else {
                            STR.setIntValue((U32)intResult);
                        }
                        break;
                    case Namespace::Entry::KindFloat:
                        if (refused) {
                            ip += pushEmptyResult(next);
                        } else if (next == STRING_TO_INT) {
                            ip++;
                            I(++UINT) = floatToInt(floatResult);
                        } else if (next == STRING_TO_FLOAT) {
                            ip++;
                            F(++FLT) = floatResult;
                        } else if (next == STRING_DISCARD) {
                            ip++;
                        } else {
                            STR.setFloatValue(floatResult);
                        }
                        break;
                    case Namespace::Entry::KindVoid:
                        if (next != STRING_DISCARD)
                            Con::warnf("%s: Call to %s in %s uses result of void function call.", getFileLine(callIp),
                                       fnName, functionName ? functionName : "<top level>");
                        STR.setStringValue("");
                        break;
                    default:
                        break;
                    }
                    // Its result is taken over: what only it could reach goes.
                    STR.nativeReturned();
                }
                gEvalState.mCurrentObject = saveObject;
                if (__builtin_expect(deletedSince(madeBefore), 0))
                    releaseMadeSince(model, madeBefore, curObject, currentNewObject);
                break;
            }

            CASE(STR_APPEND)
                STR.advance();
                NEXT_FAST;
            CASE(STR_APPEND_CHAR)
                STR.advanceChar((char)code[ip++]);
                NEXT_FAST;
            CASE(STR_APPEND_UNDERSCORE)
                STR.advanceChar('_');
                NEXT_FAST;
            CASE(STR_PUSH_SEPARATE)
                STR.push();
                NEXT_FAST;
            CASE(STR_JOIN)
                STR.rewind();
                NEXT_FAST;
            CASE(STR_DROP)
                STR.rewindTerminate();
                NEXT_FAST;
            CASE(STR_EQUAL_NOCASE)
                I(++UINT) = STR.compare();
                NEXT_FAST;
            CASE(STR_PUSH_ARG)
                STR.push();
                NEXT_FAST;
            CASE(STR_PUSH_FRAME)
                STR.pushFrame();
                NEXT_FAST;

            CASE(BREAKPOINT) {
                if (!gEvalState.mFrames.empty()) {
                    gEvalState.mFrames.back()->mFrameCode = this;
                    gEvalState.mFrames.back()->mFrameIp = ip - 1;
                }
                U32 line, replaced;
                findBreakLine(ip - 1, line, replaced);
                if (!line || replaced == BREAKPOINT)
                    goto execFinished;
                if (TelDebugger)
                    TelDebugger->executionStopped(this, line);
                // The replaced opcode may be a fused one; the tops are stored already.
                goto* handlerTable[(U8)replaced];
            }

            default:
            L_default:
                goto execFinished;
            }
            continue;

            // Fused instructions (see codeBlock.h): ip is at the first word's operand, if any.
            // The local's instruction, then the words after it (how many), then the next.
#define LOCAL_FUSED(name, create, keep, words, ...)                                              \
    L_##name: {                                                                                  \
        WITH_LOCAL(create, if (keep) gEvalState.mCurrentVariable = sel;                   \
                   __VA_ARGS__; ip += words; NEXT_FAST;)                                         \
    }
#define LOCAL_STORE(name, words, ...)                                                            \
    L_##name: {                                                                                  \
        WITH_LOCAL(true, __VA_ARGS__; ip += words; STORED(sel);)                           \
    }
            LOCAL_FUSED(LOCAL_SELECT, false, true, 1, )
            LOCAL_FUSED(LOCAL_SELECT_CREATE, true, true, 1, )
            LOCAL_FUSED(LOCAL_LOAD_INT, false, false, 2, I(++UINT) = sel ? (S32)sel->getIntValue() : 0)
            LOCAL_FUSED(LOCAL_LOAD_FLOAT, false, false, 2, F(++FLT) = sel ? sel->getFloatValue() : 0)
            LOCAL_FUSED(LOCAL_LOAD_STRING, false, false, 2, loadVariableText(sel))
            LOCAL_FUSED(LOCAL_LOAD_INT_CREATE, true, true, 2, I(++UINT) = sel ? (S32)sel->getIntValue() : 0)
            LOCAL_FUSED(LOCAL_LOAD_FLOAT_CREATE, true, true, 2, F(++FLT) = sel ? sel->getFloatValue() : 0)
            LOCAL_FUSED(LOCAL_LOAD_STRING_CREATE, true, true, 2, loadVariableText(sel))
            LOCAL_STORE(LOCAL_STORE_INT, 2, if (sel) sel->setIntValue((U32)(S32)I(UINT)))
            LOCAL_STORE(LOCAL_STORE_FLOAT, 2, if (sel) sel->setFloatValue((F32)F(FLT)))
            LOCAL_STORE(LOCAL_STORE_STRING, 2, if (sel) sel->setStringValue(STR.getStringValue()))
            LOCAL_STORE(LOCAL_STORE_INT_DISCARD, 3, if (sel) sel->setIntValue((U32)(S32)I(UINT--)); else UINT--)
            LOCAL_STORE(LOCAL_STORE_FLOAT_DISCARD, 3, if (sel) sel->setFloatValue((F32)F(FLT--)); else FLT--)
            // The local is the left operand, above the right one on the stack.
            LOCAL_FUSED(LOCAL_FLOAT_ADD, false, false, 3, F(FLT) = (sel ? sel->getFloatValue() : 0) + F(FLT))
            LOCAL_FUSED(LOCAL_FLOAT_SUB, false, false, 3, F(FLT) = (sel ? sel->getFloatValue() : 0) - F(FLT))
            LOCAL_FUSED(LOCAL_FLOAT_MUL, false, false, 3, F(FLT) = (sel ? sel->getFloatValue() : 0) * F(FLT))
            LOCAL_FUSED(LOCAL_FLOAT_DIV, false, false, 3, F(FLT) = (sel ? sel->getFloatValue() : 0) / F(FLT))
            LOCAL_FUSED(LOCAL_FLOAT_ADD_CREATE, true, true, 3, F(FLT) = (sel ? sel->getFloatValue() : 0) + F(FLT))
            LOCAL_FUSED(LOCAL_FLOAT_SUB_CREATE, true, true, 3, F(FLT) = (sel ? sel->getFloatValue() : 0) - F(FLT))
            LOCAL_FUSED(LOCAL_FLOAT_MUL_CREATE, true, true, 3, F(FLT) = (sel ? sel->getFloatValue() : 0) * F(FLT))
            LOCAL_FUSED(LOCAL_FLOAT_DIV_CREATE, true, true, 3, F(FLT) = (sel ? sel->getFloatValue() : 0) / F(FLT))
        L_STORE_INT_DISCARD:
            gEvalState.setIntVariable((S32)I(UINT--));
            ip++;
            STORED(gEvalState.mCurrentVariable);
        L_STORE_FLOAT_DISCARD:
            gEvalState.setFloatVariable(F(FLT--));
            ip++;
            STORED(gEvalState.mCurrentVariable);
            EACH_COMPARE_BRANCH(FLOAT_COMPARE_BRANCH, FLOAT_)
            // The local is the left operand; the branch's target follows its opcode.
#define LOCAL_COMPARE_BRANCH(name, op, onTrue)                                                   \
    L_##name: {                                                                                  \
        WITH_LOCAL(false, {                                                                \
            bool result = (sel ? sel->getFloatValue() : 0) op F(FLT);                            \
            FLT--;                                                                               \
            ip = result == onTrue ? (U32)code[ip + 4] : ip + 5;                                  \
            NEXT_FAST;                                                                           \
        })                                                                                       \
    }
            EACH_COMPARE_BRANCH(LOCAL_COMPARE_BRANCH, LOCAL_FLOAT_)

            // Arithmetic on locals and float constants, counter updates and loop tests (see
            // codeBlock.h). A constant is read from its operand after the local is selected, a
            // local operand is read before the next one is selected, as the instructions do.
#define LOCAL_FLOAT(entry) ((entry) ? (F64)(entry)->getFloatValue() : 0.0)
#define CONST_LOCAL_FLOAT(name, op)                                                              \
    L_##name: {                                                                                  \
        ip += 2;                                                                                 \
        WITH_LOCAL(false, F(++FLT) = LOCAL_FLOAT(sel) op curFloatTable[code[ip - 2]];      \
                   ip += 3; NEXT_FAST;)                                                          \
    }
#define CONST_LOCAL_UPDATE(name, op)                                                             \
    L_##name: {                                                                                  \
        ip += 2;                                                                                 \
        WITH_LOCAL(true, if (sel) sel->setFloatValue((F32)(LOCAL_FLOAT(sel) op curFloatTable[code[ip - 2]])); \
                   ip += 5; STORED(sel);)                                                        \
    }
#define CONST_LOCAL_COMPARE_BRANCH(name, op, onTrue)                                             \
    L_##name: {                                                                                  \
        ip += 2;                                                                                 \
        WITH_LOCAL(false, {                                                                \
            bool result = LOCAL_FLOAT(sel) op curFloatTable[code[ip - 2]];                       \
            ip = result == onTrue ? (U32)code[ip + 4] : ip + 5;                                  \
            NEXT_FAST;                                                                           \
        })                                                                                       \
    }
// Both locals from their slots when both are filled; otherwise one at a time, the right one
// first, each through WITH_LOCAL.
#define LOCAL_LOCAL(name, ...)                                                                   \
    L_##name: {                                                                                  \
        F64 rightFloat;                                                                          \
        Dictionary::Entry* const right = slots[slotOf[ip]];                                      \
        Dictionary::Entry* const left = slots[slotOf[ip + 3]];                                   \
        if (__builtin_expect(right && left, 1)) {                                                \
            rightFloat = right->getFloatValue();                                                 \
            ip += 3;                                                                             \
            Dictionary::Entry* const sel = left;                                                 \
            __VA_ARGS__                                                                          \
        }                                                                                        \
        WITH_LOCAL(false, rightFloat = LOCAL_FLOAT(sel); goto name##Left;)                       \
    name##Left:                                                                                  \
        ip += 3;                                                                                 \
        WITH_LOCAL(false, __VA_ARGS__)                                                           \
    }
#define LOCAL_LOCAL_FLOAT(name, op) LOCAL_LOCAL(name, F(++FLT) = LOCAL_FLOAT(sel) op rightFloat; ip += 3; NEXT_FAST;)
#define LOCAL_LOCAL_COMPARE_BRANCH(name, op, onTrue)                                             \
    LOCAL_LOCAL(name, {                                                                          \
        bool result = LOCAL_FLOAT(sel) op rightFloat;                                            \
        ip = result == onTrue ? (U32)code[ip + 4] : ip + 5;                                      \
        NEXT_FAST;                                                                               \
    })
#define FLOAT_LOCAL_STORE(name, op)                                                              \
    L_##name: {                                                                                  \
        F(FLT - 1) = F(FLT) op F(FLT - 1);                                                       \
        FLT--;                                                                                   \
        ip++;                                                                                    \
        WITH_LOCAL(true, if (sel) sel->setFloatValue((F32)F(FLT)); FLT--; ip += 3; STORED(sel);) \
    }
            EACH_FLOAT_ARITH(CONST_LOCAL_FLOAT, CONST_LOCAL_FLOAT_, )
            EACH_FLOAT_ARITH(CONST_LOCAL_UPDATE, CONST_LOCAL_UPDATE_, )
            EACH_COMPARE_BRANCH(CONST_LOCAL_COMPARE_BRANCH, CONST_LOCAL_FLOAT_)
            EACH_FLOAT_ARITH(LOCAL_LOCAL_FLOAT, LOCAL_LOCAL_FLOAT_, )
            EACH_COMPARE_BRANCH(LOCAL_LOCAL_COMPARE_BRANCH, LOCAL_LOCAL_FLOAT_)
            EACH_FLOAT_ARITH(FLOAT_LOCAL_STORE, FLOAT_, _LOCAL_STORE)
            // The test selects the local the update has just selected creating, so its slot holds
            // the same entry; without one (no frame) or for a store that may report, the test runs
            // as its own instruction.
#define LOOP_STEP(name, arith, compare)                                                          \
    L_##name: {                                                                                  \
        ip += 2;                                                                                 \
        WITH_LOCAL(true, {                                                                       \
            if (!sel) {                                                                          \
                ip += 5;                                                                         \
                NEXT_FAST;                                                                       \
            }                                                                                    \
            sel->setFloatValue((F32)((F64)sel->getFloatValue() arith curFloatTable[code[ip - 2]])); \
            ip += 5;                                                                             \
            STORED_THEN(sel, {                                                                   \
                bool result = (F64)sel->getFloatValue() compare curFloatTable[code[ip + 1]];     \
                ip = result ? (U32)code[ip + 7] : ip + 8;                                        \
                NEXT_FAST;                                                                       \
            })                                                                                   \
        })                                                                                       \
    }
#define LOOP_STEPS(name, compare) LOOP_STEP(LOOP_ADD_##name, +, compare) LOOP_STEP(LOOP_SUB_##name, -, compare)
            LOOP_STEPS(EQ, ==)
            LOOP_STEPS(GT, >)
            LOOP_STEPS(GE, >=)
            LOOP_STEPS(LT, <)
            LOOP_STEPS(LE, <=)
            LOOP_STEPS(NE, !=)

            // Objects named by a local and their fields (ip at the local's name). The object's
            // text is not left behind where the field's instruction replaces or drops it.
        // These leave the local the current variable, as their first instructions did.
        L_LOCAL_OBJECT:
            WITH_LOCAL(false, gEvalState.mCurrentVariable = sel; curObject = localObject(sel, true); ip += 3;
                       continue;)
// The local's object and the field named at ip + 4 become the selected ones.
#define SELECT_LOCAL_OBJECT_FIELD(keepText)                                                      \
    gEvalState.mCurrentVariable = sel;                                                           \
    curObject = localObject(sel, keepText);                                                      \
    curField = (StringTableEntry)(uintptr_t)code[ip + 4];                                        \
    curFieldArray[0] = 0;
#define LOCAL_OBJECT_LOAD(name, keepText, push, read)                                            \
    L_##name:                                                                                    \
    WITH_LOCAL(false, SELECT_LOCAL_OBJECT_FIELD(keepText) push = curObject ? read : 0; ip += 6;  \
               continue;)
            // A field reached through its cell reads as the model would read it.
#define FIELD_INT                                                                                \
    [fieldInt, curObject, curField](Con::FieldCell* cell) -> U32 {                               \
        return !cell ? fieldInt(curObject, curField)                                             \
               : cell->textIsWhole ? (U32)cell->whole                                            \
                                   : (U32)dAtoi(cell->value);                                    \
    }(fieldCell(ip + 4, curObject, curField))
#define FIELD_FLOAT                                                                              \
    [model, curObject, curField](Con::FieldCell* cell) -> F32 {                                  \
        return cell ? cell->readNumber() : model->getDataFieldNumber(curObject, curField, curFieldArray); \
    }(fieldCell(ip + 4, curObject, curField))
            LOCAL_OBJECT_LOAD(LOCAL_OBJECT_LOAD_INT, true, I(++UINT), FIELD_INT)
            LOCAL_OBJECT_LOAD(LOCAL_OBJECT_LOAD_FLOAT, true, F(++FLT), FIELD_FLOAT)
            LOCAL_OBJECT_LOAD(LOCAL_OBJECT_LOAD_INT_TEXT_UNUSED, false, I(++UINT), FIELD_INT)
            LOCAL_OBJECT_LOAD(LOCAL_OBJECT_LOAD_FLOAT_TEXT_UNUSED, false, F(++FLT), FIELD_FLOAT)
#undef FIELD_INT
#undef FIELD_FLOAT
        L_LOCAL_OBJECT_LOAD_STRING:
            WITH_LOCAL(false, {
                SELECT_LOCAL_OBJECT_FIELD(false)
                Con::FieldCell* cell = curObject ? fieldCell(ip + 4, curObject, curField) : nullptr;
                if (cell)
                    STR.setKnownText(cell->value, cell->length, cell->capacity, cell->textIsWhole, cell->whole);
                else
                    loadFieldText(curObject, curField);
                ip += 6;
                continue;
            })
            // The current string into the selected field named at ip + 4: in place when its cell
            // has room, else through the model, after which the site asks again (the store may
            // have entered the field).
#define STORE_LOCAL_OBJECT_FIELD                                                                 \
    if (curObject) {                                                                             \
        Con::FieldCell* cell = fieldCell(ip + 4, curObject, curField);                           \
        if (!cell || !STR.mLen ||                                                                \
            !cell->storeInPlace(STR.getStringValue(), STR.mLen, STR.mHasNumber, STR.mNumber,       \
                                STR.mBufferSize - STR.mStart)) {                                 \
            storeFieldFromStack(curObject, curField);                                            \
            fieldSites[slotOf[ip + 4]].object = nullptr;                                         \
        }                                                                                        \
    }
        L_LOCAL_OBJECT_STORE:
            WITH_LOCAL(false, {
                SELECT_LOCAL_OBJECT_FIELD(false)
                STR.rewindTerminate();
                STORE_LOCAL_OBJECT_FIELD
                ip += 7;
                continue;
            })
            // The number is formatted where the field's text is wanted (the joins around the
            // object's text, which is not written, come to nothing), and stored with that text.
        L_FLOAT_LOCAL_OBJECT_STORE:
            STR.setFloatValue(F(FLT--));
            ip += 2;
            WITH_LOCAL(false, {
                SELECT_LOCAL_OBJECT_FIELD(false)
                STORE_LOCAL_OBJECT_FIELD
                ip += 7;
                continue;
            })
#undef STORE_LOCAL_OBJECT_FIELD

            // A number formatted as a call's argument.
        L_FLOAT_PUSH_ARG:
            STR.pushNumber(F(FLT--));
            ip++;
            NEXT_FAST;
            // A result formatted from a number, or a local's text, and the return.
        L_FLOAT_RETURN:
            STR.setFloatValue(F(FLT--));
            goto execFinished;
        L_LOCAL_RETURN:
            WITH_LOCAL(false, loadVariableText(sel); goto execFinished;)

        storeTopsThenRun:
            intTop = UINT;
            floatTop = FLT;
            goto* handlerTable[(U8)code[ip - 1]];

        }

    execAbortedInBody:
#undef CASE
#undef NEXT_FAST
#undef STORED
#undef STORED_THEN
#undef LOOP_STEP
#undef LOOP_STEPS
#undef FLOAT_COMPARE_BRANCH
#undef LOCAL_FUSED
#undef LOCAL_COMPARE_BRANCH
#undef LOCAL_STORE
#undef LOCAL_OBJECT_LOAD
#undef SELECT_LOCAL_OBJECT_FIELD
#undef WITH_LOCAL
#undef EACH_COMPARE_BRANCH
#undef EACH_FLOAT_ARITH
#undef LOCAL_LOCAL
#undef LOCAL_FLOAT
#undef CONST_LOCAL_FLOAT
#undef CONST_LOCAL_UPDATE
#undef CONST_LOCAL_COMPARE_BRANCH
#undef LOCAL_LOCAL_FLOAT
#undef LOCAL_LOCAL_COMPARE_BRANCH
#undef FLOAT_LOCAL_STORE
        smCurrentCodeBlock = saveCodeBlock;
        goto execAbortedRestored;

    execFinished:
        intTop = UINT;
        floatTop = FLT;
        smCurrentCodeBlock = saveCodeBlock;
        if (saveCodeBlock && saveCodeBlock->name) {
            Con::gCurrentFile = saveCodeBlock->name;
            Con::gCurrentRoot = saveCodeBlock->modPath;
        }
        goto execDone;
    }

execAborted:
execAbortedRestored:
    STR.abortExecution(entryMark);
    intTop = entryUINT;
    floatTop = entryFLT;
    if (smCurrentCodeBlock && smCurrentCodeBlock->name) {
        Con::gCurrentFile = smCurrentCodeBlock->name;
        Con::gCurrentRoot = smCurrentCodeBlock->modPath;
    }

execDone:
    slotTop = slotBase;
    if (debuggerFrame && TelDebugger)
        TelDebugger->popStackFrame();
    if (pushedFrame)
        gEvalState.popFrame();
    if (argv) {
        if (__builtin_expect(gEvalState.mTrace, 0) && !abortExecution)
            traceLeaving(packageName, thisNamespace, thisFunctionName);
    } else {
        releaseTables();
    }

    const char* result = STR.endExecution(entryMark);
    execDepth--;
    if (execDepth == 0) {
        abortExecution = false;
        // Nothing can point into a retired buffer unless a native still holds argument buffers.
        if (STR.getFrameCount() == 0 && STR.mFunctionOffset == 0)
            STR.releaseRetired();
    }
    decRefCount();
    return result;
}

const char* CodeBlock::getNativeCallerFileLine() {
    return nativeCallBlock ? nativeCallBlock->getFileLine(nativeCallIp) : nullptr;
}

bool CodeBlock::isExecuting() {
    return execDepth != 0;
}
