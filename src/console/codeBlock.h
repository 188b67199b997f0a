// One compiled script unit: the code of a file or an evaluated string, its literal tables and
// its line records.
//
// Compiled file (all numbers little-endian U32 unless noted):
//
//   | field                         | size                    |
//   |-------------------------------|-------------------------|
//   | version (36)                  | 4                       |
//   | global string table size G    | 4                       |
//   | global string table           | G bytes                 |
//   | function string table size F  | 4                       |
//   | function string table         | F bytes                 |
//   | global float count NG         | 4                       |
//   | global floats                 | NG x 8 (doubles)        |
//   | function float count NF       | 4                       |
//   | function floats               | NF x 8 (doubles)        |
//   | code size C                   | 4                       |
//   | line-break pair count P       | 4                       |
//   | code words                    | C x (1 byte if < 255,   |
//   |                               |   else 0xFF + 4 bytes)  |
//   | line-break pairs (line, ip)   | 2P x 4                  |
//   | identifier count I            | 4                       |
//   | I records: offset into the    | 8 + 4n each             |
//   |   global table, n, n code-word|                         |
//   |   indexes                     |                         |
//
// Identifier operands are 0 in the file and patched with the interned name at load time.
#pragma once

#include <string>
#include <vector>

#include "console/consoleInternal.h"
#include "console/opcodes.h"
#include "console/stringTableEntry.h"

class Namespace;
class SimObject;
namespace Con {
struct FieldCell;
}

namespace Compiler {
// Loaded code runs some instruction sequences as one. The sequence's first word gets one of these
// opcodes (above INVALID_OPCODE, so never found in a file) and the words after it stay as they
// were: a jump into the sequence, a breakpoint on its first word and a listing all meet the
// instructions as compiled. A sequence never spans the start of a source line, where a
// breakpoint could replace one of its later words.
enum FusedInstruction : U32 {
    FirstFused = INVALID_OPCODE + 1,
    LOCAL_SELECT = FirstFused, // SELECT_VAR of a local
    LOCAL_SELECT_CREATE,       // SELECT_VAR_CREATE of a local
    LOCAL_LOAD_INT,            // SELECT_VAR of a local, LOAD_VAR_INT
    LOCAL_LOAD_FLOAT,          // SELECT_VAR of a local, LOAD_VAR_FLOAT
    LOCAL_LOAD_STRING,         // SELECT_VAR of a local, LOAD_VAR_STRING
    LOCAL_LOAD_INT_CREATE,     // the same after SELECT_VAR_CREATE
    LOCAL_LOAD_FLOAT_CREATE,
    LOCAL_LOAD_STRING_CREATE,
    LOCAL_STORE_INT,           // SELECT_VAR_CREATE of a local, STORE_VAR_INT
    LOCAL_STORE_FLOAT,         // SELECT_VAR_CREATE of a local, STORE_VAR_FLOAT
    LOCAL_STORE_STRING,        // SELECT_VAR_CREATE of a local, STORE_VAR_STRING
    LOCAL_STORE_INT_DISCARD,   // SELECT_VAR_CREATE of a local, STORE_VAR_INT, INT_DISCARD
    LOCAL_STORE_FLOAT_DISCARD, // SELECT_VAR_CREATE of a local, STORE_VAR_FLOAT, FLOAT_DISCARD
    LOCAL_FLOAT_ADD,           // SELECT_VAR of a local, LOAD_VAR_FLOAT, FLOAT_ADD
    LOCAL_FLOAT_SUB,           // ... FLOAT_SUB
    LOCAL_FLOAT_MUL,           // ... FLOAT_MUL
    LOCAL_FLOAT_DIV,           // ... FLOAT_DIV
    LOCAL_FLOAT_ADD_CREATE,    // the same after SELECT_VAR_CREATE
    LOCAL_FLOAT_SUB_CREATE,
    LOCAL_FLOAT_MUL_CREATE,
    LOCAL_FLOAT_DIV_CREATE,
    STORE_INT_DISCARD,   // STORE_VAR_INT, INT_DISCARD
    STORE_FLOAT_DISCARD, // STORE_VAR_FLOAT, FLOAT_DISCARD
    // A float comparison and the branch on its result: FLOAT_EQ … FLOAT_NE, then
    // BRANCH_IF_INT_ZERO (first six) or BRANCH_IF_INT_NONZERO (last six).
    FLOAT_EQ_BRANCH_ZERO,
    FLOAT_GT_BRANCH_ZERO,
    FLOAT_GE_BRANCH_ZERO,
    FLOAT_LT_BRANCH_ZERO,
    FLOAT_LE_BRANCH_ZERO,
    FLOAT_NE_BRANCH_ZERO,
    FLOAT_EQ_BRANCH_NONZERO,
    FLOAT_GT_BRANCH_NONZERO,
    FLOAT_GE_BRANCH_NONZERO,
    FLOAT_LT_BRANCH_NONZERO,
    FLOAT_LE_BRANCH_NONZERO,
    FLOAT_NE_BRANCH_NONZERO,
    // SELECT_VAR of a local, LOAD_VAR_FLOAT, then a comparison and branch as above.
    LOCAL_FLOAT_EQ_BRANCH_ZERO,
    LOCAL_FLOAT_GT_BRANCH_ZERO,
    LOCAL_FLOAT_GE_BRANCH_ZERO,
    LOCAL_FLOAT_LT_BRANCH_ZERO,
    LOCAL_FLOAT_LE_BRANCH_ZERO,
    LOCAL_FLOAT_NE_BRANCH_ZERO,
    LOCAL_FLOAT_EQ_BRANCH_NONZERO,
    LOCAL_FLOAT_GT_BRANCH_NONZERO,
    LOCAL_FLOAT_GE_BRANCH_NONZERO,
    LOCAL_FLOAT_LT_BRANCH_NONZERO,
    LOCAL_FLOAT_LE_BRANCH_NONZERO,
    LOCAL_FLOAT_NE_BRANCH_NONZERO,
    // Objects named by a local and their fields: SELECT_VAR of a local, LOAD_VAR_STRING,
    // SELECT_OBJECT, then for the last four SELECT_FIELD and the field's instruction.
    LOCAL_OBJECT,
    LOCAL_OBJECT_LOAD_INT,    // ... SELECT_FIELD, LOAD_FIELD_INT
    LOCAL_OBJECT_LOAD_FLOAT,  // ... SELECT_FIELD, LOAD_FIELD_FLOAT
    LOCAL_OBJECT_LOAD_STRING, // ... SELECT_FIELD, LOAD_FIELD_STRING
    LOCAL_OBJECT_STORE,       // ... SELECT_FIELD, STR_DROP, STORE_FIELD_STRING
    // LOCAL_OBJECT_LOAD_INT and _FLOAT where the code after them replaces the object's text on
    // the string stack before anything can see it.
    LOCAL_OBJECT_LOAD_INT_TEXT_UNUSED,
    LOCAL_OBJECT_LOAD_FLOAT_TEXT_UNUSED,
    // Arithmetic on locals and float constants, and the updates and loop tests of counters.
    // PUSH_FLOAT_CONST, SELECT_VAR of a local, LOAD_VAR_FLOAT, FLOAT_ADD … FLOAT_DIV.
    CONST_LOCAL_FLOAT_ADD,
    CONST_LOCAL_FLOAT_SUB,
    CONST_LOCAL_FLOAT_MUL,
    CONST_LOCAL_FLOAT_DIV,
    // PUSH_FLOAT_CONST, SELECT_VAR_CREATE of a local, LOAD_VAR_FLOAT, FLOAT_ADD … FLOAT_DIV,
    // STORE_VAR_FLOAT, FLOAT_DISCARD: `%i++`, `%i -= 2`.
    CONST_LOCAL_UPDATE_ADD,
    CONST_LOCAL_UPDATE_SUB,
    CONST_LOCAL_UPDATE_MUL,
    CONST_LOCAL_UPDATE_DIV,
    // PUSH_FLOAT_CONST, SELECT_VAR of a local, LOAD_VAR_FLOAT, FLOAT_EQ … FLOAT_NE, then
    // BRANCH_IF_INT_ZERO (first six) or BRANCH_IF_INT_NONZERO (last six).
    CONST_LOCAL_FLOAT_EQ_BRANCH_ZERO,
    CONST_LOCAL_FLOAT_GT_BRANCH_ZERO,
    CONST_LOCAL_FLOAT_GE_BRANCH_ZERO,
    CONST_LOCAL_FLOAT_LT_BRANCH_ZERO,
    CONST_LOCAL_FLOAT_LE_BRANCH_ZERO,
    CONST_LOCAL_FLOAT_NE_BRANCH_ZERO,
    CONST_LOCAL_FLOAT_EQ_BRANCH_NONZERO,
    CONST_LOCAL_FLOAT_GT_BRANCH_NONZERO,
    CONST_LOCAL_FLOAT_GE_BRANCH_NONZERO,
    CONST_LOCAL_FLOAT_LT_BRANCH_NONZERO,
    CONST_LOCAL_FLOAT_LE_BRANCH_NONZERO,
    CONST_LOCAL_FLOAT_NE_BRANCH_NONZERO,
    // SELECT_VAR of a local, LOAD_VAR_FLOAT twice, then FLOAT_ADD … FLOAT_DIV.
    LOCAL_LOCAL_FLOAT_ADD,
    LOCAL_LOCAL_FLOAT_SUB,
    LOCAL_LOCAL_FLOAT_MUL,
    LOCAL_LOCAL_FLOAT_DIV,
    // SELECT_VAR of a local, LOAD_VAR_FLOAT twice, then a comparison and branch as above.
    LOCAL_LOCAL_FLOAT_EQ_BRANCH_ZERO,
    LOCAL_LOCAL_FLOAT_GT_BRANCH_ZERO,
    LOCAL_LOCAL_FLOAT_GE_BRANCH_ZERO,
    LOCAL_LOCAL_FLOAT_LT_BRANCH_ZERO,
    LOCAL_LOCAL_FLOAT_LE_BRANCH_ZERO,
    LOCAL_LOCAL_FLOAT_NE_BRANCH_ZERO,
    LOCAL_LOCAL_FLOAT_EQ_BRANCH_NONZERO,
    LOCAL_LOCAL_FLOAT_GT_BRANCH_NONZERO,
    LOCAL_LOCAL_FLOAT_GE_BRANCH_NONZERO,
    LOCAL_LOCAL_FLOAT_LT_BRANCH_NONZERO,
    LOCAL_LOCAL_FLOAT_LE_BRANCH_NONZERO,
    LOCAL_LOCAL_FLOAT_NE_BRANCH_NONZERO,
    // FLOAT_ADD … FLOAT_DIV, SELECT_VAR_CREATE of a local, STORE_VAR_FLOAT, FLOAT_DISCARD.
    FLOAT_ADD_LOCAL_STORE,
    FLOAT_SUB_LOCAL_STORE,
    FLOAT_MUL_LOCAL_STORE,
    FLOAT_DIV_LOCAL_STORE,
    // The end of a counted loop: CONST_LOCAL_UPDATE_ADD's or _SUB's sequence, then the same
    // local's CONST_LOCAL_FLOAT_EQ_BRANCH_NONZERO … NE sequence.
    LOOP_ADD_EQ,
    LOOP_ADD_GT,
    LOOP_ADD_GE,
    LOOP_ADD_LT,
    LOOP_ADD_LE,
    LOOP_ADD_NE,
    LOOP_SUB_EQ,
    LOOP_SUB_GT,
    LOOP_SUB_GE,
    LOOP_SUB_LT,
    LOOP_SUB_LE,
    LOOP_SUB_NE,
    // FLOAT_TO_STRING, STR_APPEND, then LOCAL_OBJECT_STORE's sequence: a number stored into a
    // field of the object a local names.
    FLOAT_LOCAL_OBJECT_STORE,
    FLOAT_PUSH_ARG, // FLOAT_TO_STRING, STR_PUSH_ARG
    FLOAT_RETURN,   // FLOAT_TO_STRING, RETURN
    LOCAL_RETURN,   // SELECT_VAR of a local, LOAD_VAR_STRING, RETURN
    FusedEnd,
};
static_assert(FusedEnd <= 256, "the interpreter dispatches on the opcode's low byte");

// The compiled opcode of a code word that may carry a fused opcode.
U32 sourceOpcode(CodeWord word);
} // namespace Compiler

class CodeBlock {
public:
    enum { Version = 36 };

    StringTableEntry name = nullptr;
    char* globalStrings = nullptr;
    char* functionStrings = nullptr;
    U32 globalStringsSize = 0;
    U32 functionStringsSize = 0;
    F64* globalFloats = nullptr;
    F64* functionFloats = nullptr;
    U32 globalFloatsCount = 0;
    U32 functionFloatsCount = 0;
    U32 codeSize = 0;
    CodeWord* code = nullptr;
    U32 refCount = 0;
    U32 lineBreakPairCount = 0;
    U32* lineBreakPairs = nullptr;
    U32 breakListSize = 0;
    U32* breakList = nullptr;
    CodeBlock* nextFile = nullptr;
    StringTableEntry modPath;

    static CodeBlock* smCodeBlockList;
    static CodeBlock* smCurrentCodeBlock;
    static U32 smBreakLineCount;

    CodeBlock();
    ~CodeBlock();

    void incRefCount() { refCount++; }
    // Inline: every script call takes and drops a reference to the block it runs.
    void decRefCount() {
        if (refCount > 1)
            refCount--;
        else
            dropLastRefCount();
    }

    static CodeBlock* find(StringTableEntry name);
    void addToCodeList();
    void removeFromCodeList();
    static StringTableEntry getCurrentCodeBlockName();
    static CodeBlock* getCurrentBlock() { return smCurrentCodeBlock; }
    static CodeBlock* getCodeBlockList() { return smCodeBlockList; }
    // True while script code runs (at any depth).
    static bool isExecuting();

    // Loads a compiled file held in memory (from its version word on). Every count, offset,
    // index and jump target is checked; a damaged file is refused (false, nothing listed).
    bool read(StringTableEntry fileName, const U8* data, U32 size);
    // Source longer than this is refused before it is parsed: what the compiler builds for a
    // text grows with it, and at this size even the densest text stays well inside the heaps.
    static constexpr size_t MaxSourceSize = 1u << 20;
    // True, with an error naming the file, when the source is longer than that.
    static bool sourceTooLong(const char* fileName, const char* script);
    // Compiles source into compiled-file bytes; false on a syntax error or too long a source.
    bool compile(std::string& out, StringTableEntry fileName, const char* script);
    // Compiles source and runs it at once; returns the result text ("" for too long a source).
    const char* compileExec(StringTableEntry fileName, const char* script, bool noCalls, S32 setFrame = -1);
    // The first half of compileExec: compiles the script into this block, ready to exec. False
    // when it does not compile; the block is then still the caller's to delete, as it is when a
    // load scope refuses one of its allocations.
    bool compileToRun(StringTableEntry fileName, const char* script);
    const char* exec(U32 ip, const char* functionName, Namespace* thisNamespace, U32 argc, const char** argv,
                     bool noCalls, StringTableEntry packageName, S32 setFrame = -1);

    void calcBreakList();
    bool setBreakpoint(U32 line);
    void clearBreakpoint(U32 line);
    void setAllBreaks();
    void clearAllBreaks();
    U32 findFirstBreakLine(U32 line);
    void findBreakLine(U32 ip, U32& line, U32& instruction);
    const char* getFileLine(U32 ip);
    // getFileLine of the script call that runs the innermost native now running; null when no
    // native called from script is running.
    static const char* getNativeCallerFileLine();
    void getFunctionArgs(char* buffer, U32 size, U32 ip);

    // A resolved call site of a plain function: the entry found and the namespace lookup state
    // it was found in, so that a later change (a package switch) resolves it again.
    struct CallSite {
        StringTableEntry nsName;
        void* entry;
        U32 sequence;
    };
    CallSite* newCallSite();
    // A method call site: the entry its method name found in the namespace of the object it
    // called last, and the namespace lookup state it was found in.
    struct MethodSite {
        Namespace* ns = nullptr;
        Namespace::Entry* entry = nullptr;
        U32 sequence = 0;
    };
    // By slotOf at a method call's name operand.
    std::vector<MethodSite> methodSites;
    // A field named in the code: the cell it found on the object it met last, which holds while
    // the counter generationAt points to still reads generation.
    struct FieldSite {
        SimObject* object = nullptr;
        Con::FieldCell* cell = nullptr;
        const U32* generationAt = nullptr;
        U32 generation = 0;
    };
    // By slotOf at SELECT_FIELD's name operand.
    std::vector<FieldSite> fieldSites;

    // Writes a readable listing of the code (the scriptc tool).
    void dumpInstructions(std::string& out);

    // Variable slots. Each name a variable instruction selects gets a slot: locals one per name
    // within a function (or within the top-level code), globals one per name within the block.
    // An execution keeps the variable entry found for each local slot, the block keeps those of
    // the globals; a slot is filled only with an entry found, and the global ones are emptied when
    // the global table loses an entry (a frame's table loses entries only once its executions
    // have ended), so a cached entry is always the one a lookup by name would find.
    enum : U32 { NoSlot = ~0u, GlobalSlot = 0x80000000u };
    // Per code word: the slot of a variable operand (GlobalSlot set for a global), NoSlot
    // elsewhere; at a function's name operand, the number of local slots of that function; at
    // a method call's name operand, its index in methodSites, at a field's, in fieldSites.
    U32* slotOf = nullptr;
    U32 topSlotCount = 0;
    // The most values the block's code can hold on either value stack at once: one for each
    // instruction that pushes a value (code runs each at most once between its statements, which
    // leave the stacks as they found them).
    U32 valueStackNeed = 0;
    std::vector<Dictionary::Entry*> globalSlots;
    U32 globalSlotsGeneration = 0;
    // Assigns the slots, makes every opcode from INVALID_OPCODE on INVALID_OPCODE itself (the
    // interpreter dispatches on the opcode's low byte) and fuses instruction sequences; run once
    // the code and its line records are installed, before breakpoints can be placed.
    void buildSlotMap();

private:
    std::vector<CallSite*> mCallSites;
    // The opcode that runs the instruction op at ip together with those after it, or op; the
    // instructions after ip are still as loaded.
    U32 fusedOpcode(U32 ip, U32 op, const std::vector<bool>& lineStart) const;
    // Whether the straight-line code from ip writes the string stack's top before anything
    // reads it.
    bool textReplacedAt(U32 ip, const std::vector<bool>& lineStart) const;
    void releaseTables();
    void dropLastRefCount();
};

// Nesting limit of script function calls; deeper calls raise a script error.
enum { MaxScriptCallDepth = 1000 };
