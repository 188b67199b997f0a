/*
 * Support code for compiling console scripts: a pooled allocator, the string, float and identifier
 * tables that code generation fills, the mapping of types and operators to opcodes, and a registry
 * of parsers chosen by file extension. Table entries live in the node pool, so a table must be
 * built or written before consoleAllocReset frees the blocks, and resetTables must drop the old
 * lists before anything is added again. Name references go through the STEtoU32 pointer, which
 * selects between embedding the name's pointer and recording the site in gIdentTable. The state is
 * global and carries no locking.
 */
#include "console/compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <vector>

#include "console/console.h"
#include "console/textConvert.h"
#include "core/pendingNames.h"
#include "platform/loadScope.h"

namespace Compiler {

CompilerStringTable* gCurrentStringTable = &gGlobalStringTable;
CompilerStringTable gGlobalStringTable;
CompilerStringTable gFunctionStringTable;
CompilerFloatTable* gCurrentFloatTable = &gGlobalFloatTable;
CompilerFloatTable gGlobalFloatTable;
CompilerFloatTable gFunctionFloatTable;
CompilerIdentTable gIdentTable;
std::vector<U32> gHeldNameSites;
bool gSyntaxError = false;
CodeBlock* gCurBreakBlock = nullptr;
U32 gBreakLineIndex = 0;
// Decides how a name becomes a code word. evalSTEtoU32 is the starting choice; compileSTEtoU32 has
// the same signature and can be put in its place.
STEtoCodeFn STEtoU32 = evalSTEtoU32;
ConsoleParser* gCurrentParser = nullptr;

//------------------------------------------------------------------------------
// Stack reserve

bool isStackLow() {
    // The lowest address this thread's stack may reach while keeping the reserve: an eighth of
    // the stack, at least 64 KiB and at most 1 MiB, covers what runs below a refusal (the error
    // report) and the code generation, which recurses no deeper than the parse did.
    thread_local const char* limit = [] {
        const char* low = nullptr;
        pthread_attr_t attr;
        // Runs once per thread, on that thread's first call, because the limit is thread_local. If
        // either pthread query fails, low stays null and the thread is never reported as low.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &base, &size) == 0 && base) {
                // An 8 MiB stack gives 1 MiB, exactly the upper clamp; a 256 KiB stack gives 32
                // KiB, which is raised to 64 KiB.
                size_t reserve = size / 8;
                if (reserve < (64u << 10))
                    reserve = 64u << 10;
                if (reserve > (1u << 20))
                    reserve = 1u << 20;
                // pthread_attr_getstack reports the lowest address of the stack, and the stack
                // grows down towards it, so the reserve is added to the base.
                low = static_cast<const char*>(base) + reserve;
            }
            // pthread_getattr_np fills attr with resources of its own, so it is destroyed whenever
            // that call succeeded, even if the stack query then failed.
            pthread_attr_destroy(&attr);
        }
        return low;
    }();
    // The address of the current frame stands in for the stack pointer; once it is below the
    // limit, the thread is already using its reserve.
    return limit && static_cast<const char*>(__builtin_frame_address(0)) < limit;
}

//------------------------------------------------------------------------------
// Node pool: 16,376-byte blocks; a request larger than a block gets a block of its own.

namespace {
// A multiple of 8, so requests rounded up to 8 bytes can fill a block to its last byte.
enum { PoolBlockSize = 16376 };
// One calloc'd block. Bytes below used are handed out; the rest are still zero. The struct has no
// destructor, so data is released only by consoleAllocReset.
struct PoolBlock {
    char* data;
    U32 size;
    U32 used;
};
std::vector<PoolBlock>& pool() {
    static std::vector<PoolBlock> blocks;
    return blocks;
}
} // namespace

// The syntax tree of a compile lives in blocks of the host's memory, as it always has: the source
// size limit bounds it, and the densest source the compiler takes builds a tree larger than the
// console heaps could give beside a running game. Inside a load scope a block the host cannot give
// refuses the compile.
void* consoleAlloc(U32 size) {
    // For example, 13 becomes 16 and 16 stays 16. As used only grows by rounded sizes, each
    // returned pointer keeps the alignment of the block's start.
    size = (size + 7) & ~7u; // 8-byte alignment for doubles and pointers on the host
    std::vector<PoolBlock>& blocks = pool();
    const bool big = size > PoolBlockSize;
    // Only the last block is tried. Space left at the end of an earlier block is not used again
    // before the reset.
    if (big || blocks.empty() || blocks.back().used + size > blocks.back().size) {
        const U32 blockSize = big ? size : U32(PoolBlockSize);
        // Room in the list first, so the block is never held by nothing.
        if (blocks.size() == blocks.capacity())
            blocks.reserve(std::max<size_t>(16, blocks.capacity() * 2));
        // calloc gives zeroed memory, and since nothing is reused between resets, callers receive
        // zeroed bytes.
        char* data = static_cast<char*>(std::calloc(blockSize, 1));
        if (!data)
            throw Memory::OutOfMemory(blockSize);
        // Keep the current bump block last so later small requests continue in it.
        if (big) {
            // The big block is entered as full. With no other block it becomes the last one, and
            // the next nonempty small request fails the room test and opens a normal block.
            blocks.insert(blocks.empty() ? blocks.end() : blocks.end() - 1, PoolBlock{data, size, size});
            return data;
        }
        blocks.push_back(PoolBlock{data, blockSize, 0});
    }
    PoolBlock& b = blocks.back();
    void* ret = b.data + b.used;
    b.used += size;
    return ret;
}

// Frees everything consoleAlloc handed out at once and runs no destructors. All syntax nodes and
// table entries are dangling afterwards, so the tables must be reset before their next use.
void consoleAllocReset() {
    for (PoolBlock& b : pool())
        std::free(b.data);
    pool().clear();
    pool().shrink_to_fit();
}

//------------------------------------------------------------------------------

namespace {
// Lower case as the case-insensitive comparison of the texts sees it (ASCII letters only).
std::string foldCase(const char* str) {
    // Works on a copy; for example "Foo_A1" becomes "foo_a1", and bytes outside A to Z are kept as
    // they are.
    std::string out(str);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}
} // namespace

// Returns the byte offset of str in the final string block, adding it only if no match exists.
// Tagged and untagged strings have separate indexes, so the same text can be stored once for each.
// After "Foo" and then "foo" are added case-sensitively there are two entries, and a
// case-insensitive "FOO" finds the first.
U32 CompilerStringTable::add(const char* str, bool caseSens, bool tag) {
    std::string key = caseSens ? std::string(str) : foldCase(str);
    auto& lookup = caseSens ? exact[tag] : folded[tag];
    auto found = lookup.find(key);
    if (found != lookup.end())
        return found->second;
    Entry* e = (Entry*)consoleAlloc(sizeof(Entry));
    // Offsets are handed out in list order without gaps: "abc" at 0 takes 4 bytes with its
    // terminator, so the next string starts at 4. build and write rely on this.
    e->start = totalLen;
    e->len = (U32)std::strlen(str) + 1;
    // A tagged string takes at least 7 bytes, so "ab" takes 7 instead of 3. The zero fill below
    // covers the padding.
    if (tag && e->len < 7)
        e->len = 7;
    e->tag = tag;
    e->next = nullptr;
    totalLen += e->len;
    e->string = (char*)consoleAlloc(e->len);
    std::memset(e->string, 0, e->len);
    std::strcpy(e->string, str);
    if (last)
        last->next = e;
    else
        list = e;
    last = e;
    // The first entry of each key stays the one found.
    exact[tag].emplace(str, e->start);
    // Both indexes are filled whichever way the string was added, so later lookups of either kind
    // can find it. emplace leaves an existing key alone. In the case-insensitive path key is
    // already folded and can be moved.
    folded[tag].emplace(caseSens ? foldCase(str) : std::move(key), e->start);
    return e->start;
}

U32 CompilerStringTable::addIntString(U32 value) {
    // The value is printed as signed, so 4294967295 becomes "-1". buf can be reused at once
    // because add copies the text.
    std::snprintf(buf, sizeof(buf), "%d", (S32)value);
    return add(buf);
}

U32 CompilerStringTable::addFloatString(F64 value) {
    // %g keeps six significant digits, so 1234567 is stored as "1.23457e+06".
    std::snprintf(buf, sizeof(buf), "%g", value);
    return add(buf);
}

void CompilerStringTable::reset() {
    // Entries are only forgotten here, not freed; their memory belongs to the node pool.
    list = last = nullptr;
    totalLen = 0;
    // Emptied down to their buckets: nothing of a compile stays in the heaps after it.
    for (int tag = 0; tag < 2; tag++) {
        // Swapping with an empty temporary releases the bucket array too, which clear() may keep.
        std::unordered_map<std::string, U32>().swap(exact[tag]);
        std::unordered_map<std::string, U32>().swap(folded[tag]);
    }
}

// Returns a new[] array the caller must delete[]. An empty table still yields one zero byte, so
// the result is a valid C string.
char* CompilerStringTable::build() {
    char* ret = new char[totalLen ? totalLen : 1];
    std::memset(ret, 0, totalLen ? totalLen : 1);
    for (Entry* walk = list; walk; walk = walk->next)
        std::memcpy(ret + walk->start, walk->string, walk->len);
    return ret;
}

// Writes the total length, then the strings in list order. Since offsets were assigned in that
// same order, each string lands at its start offset, just as in build.
void CompilerStringTable::write(std::string& out) {
    writeU32(out, totalLen);
    for (Entry* walk = list; walk; walk = walk->next)
        out.append(walk->string, walk->len);
}

U32 CompilerFloatTable::add(F64 value) {
    // NaN equals nothing, so each one gets an entry of its own, as a walk of the list would.
    if (value == value) {
        auto found = index.find(value);
        if (found != index.end())
            return found->second;
        // Stores the position the new entry is about to take; count is only raised at the return.
        index.emplace(value, count);
    }
    Entry* e = (Entry*)consoleAlloc(sizeof(Entry));
    e->val = value;
    e->next = nullptr;
    if (last)
        last->next = e;
    else
        list = e;
    last = e;
    return count++;
}

void CompilerFloatTable::reset() {
    list = last = nullptr;
    count = 0;
    std::unordered_map<F64, U32>().swap(index);
}

// The caller owns the new[] array. Values sit at the indexes add returned, because the list keeps
// insertion order.
F64* CompilerFloatTable::build() {
    F64* ret = new F64[count ? count : 1];
    U32 i = 0;
    for (Entry* walk = list; walk; walk = walk->next)
        ret[i++] = walk->val;
    return ret;
}

void CompilerFloatTable::write(std::string& out) {
    writeU32(out, count);
    for (Entry* walk = list; walk; walk = walk->next) {
        U64 bits;
        // memcpy reads the bit pattern without breaking aliasing rules. The low word goes out
        // first: 1.0 is written as 0 and then 0x3FF00000.
        std::memcpy(&bits, &walk->val, 8);
        writeU32(out, (U32)bits);
        writeU32(out, (U32)(bits >> 32));
    }
}

void CompilerIdentTable::add(StringTableEntry ste, U32 ip) {
    // Names go to the global table even while a function's table is current, and match without
    // regard to case, so "Foo" and "foo" share an offset and a chain.
    U32 offset = gGlobalStringTable.add(ste, false);
    Entry* newEntry = (Entry*)consoleAlloc(sizeof(Entry));
    newEntry->offset = offset;
    newEntry->ip = ip;
    newEntry->nextIdent = nullptr;
    // lastIdent is kept up to date only on the chain's head, where it points at the tail so that
    // appending needs no walk.
    newEntry->lastIdent = newEntry;
    auto found = chains.find(offset);
    if (found != chains.end()) {
        // Joins the chain of that offset, after the records already there.
        Entry* head = found->second;
        head->lastIdent->nextIdent = newEntry;
        head->lastIdent = newEntry;
        newEntry->next = nullptr;
        return;
    }
    chains.emplace(offset, newEntry);
    // Only chain heads are linked through next, newest first; further uses of a name hang off
    // nextIdent.
    newEntry->next = list;
    list = newEntry;
}

void CompilerIdentTable::reset() {
    list = nullptr;
    std::unordered_map<U32, Entry*>().swap(chains);
}

// Writes the number of distinct offsets, then for each its offset, its use count and the ips in
// the order added. A name used at 10 and 25 gives offset, 2, 10, 25.
void CompilerIdentTable::write(std::string& out) {
    U32 count = 0;
    for (Entry* walk = list; walk; walk = walk->next)
        count++;
    writeU32(out, count);
    for (Entry* walk = list; walk; walk = walk->next) {
        U32 n = 0;
        for (Entry* el = walk; el; el = el->nextIdent)
            n++;
        writeU32(out, walk->offset);
        writeU32(out, n);
        for (Entry* el = walk; el; el = el->nextIdent)
            writeU32(out, el->ip);
    }
}

//------------------------------------------------------------------------------

CodeWord compileSTEtoU32(StringTableEntry ste, U32 ip) {
    // The emitted word is 0 with or without a name. A real name is found again through the ident
    // table's record of ip; a null name leaves no record.
    if (ste)
        gIdentTable.add(ste, ip);
    return 0;
}

CodeWord evalSTEtoU32(StringTableEntry ste, U32 ip) {
    // Sites whose name the current PendingNames holds are noted, so the words that embed such a
    // pointer can be located by ip.
    if (PendingNames* pending = PendingNames::current(); pending && pending->holds(ste))
        gHeldNameSites.push_back(ip);
    // The word is the pointer itself, so it has meaning only within this process.
    return (CodeWord)(uintptr_t)ste;
}

void precompileIdent(StringTableEntry name) {
    if (name)
        gGlobalStringTable.add(name);
}

void resetTables() {
    // The current pointers return to the global tables, so a compile that stopped inside a
    // function does not leave the function tables selected.
    setCurrentStringTable(&gGlobalStringTable);
    setCurrentFloatTable(&gGlobalFloatTable);
    gGlobalStringTable.reset();
    gFunctionStringTable.reset();
    gGlobalFloatTable.reset();
    gFunctionFloatTable.reset();
    gIdentTable.reset();
    std::vector<U32>().swap(gHeldNameSites);
}

F64 consoleStringToNumber(const char* str, StringTableEntry file, U32 line) {
    // Any nonzero number returns here. Text that gives zero is then checked for the words: "true"
    // is 1, "false" is a silent 0, and anything else, "0" included, is 0 with a warning if file is
    // given.
    F64 val = dAtof(str);
    if (val != 0)
        return val;
    if (!dStricmp(str, "true"))
        return 1.0;
    if (dStricmp(str, "false") && file)
        Con::warnf("%s (%d): string always evaluates to 0.", file, line);
    return 0;
}

// Picks the opcode that turns a src value into dst, where TypeReqNone as dst means dropping the
// value. Equal types, or a src of TypeReqNone, have no conversion and give INVALID_OPCODE, so
// callers need to handle those cases themselves.
U32 conversionOp(TypeReq src, TypeReq dst) {
    if (src == TypeReqString) {
        switch (dst) {
        case TypeReqUInt:
            return STRING_TO_INT;
        case TypeReqFloat:
            return STRING_TO_FLOAT;
        case TypeReqNone:
            return STRING_DISCARD;
        default:
            break;
        }
    } else if (src == TypeReqFloat) {
        switch (dst) {
        case TypeReqUInt:
            return FLOAT_TO_INT;
        case TypeReqString:
            return FLOAT_TO_STRING;
        case TypeReqNone:
            return FLOAT_DISCARD;
        default:
            break;
        }
    } else if (src == TypeReqUInt) {
        switch (dst) {
        case TypeReqFloat:
            return INT_TO_FLOAT;
        case TypeReqString:
            return INT_TO_STRING;
        case TypeReqNone:
            return INT_DISCARD;
        default:
            break;
        }
    }
    return INVALID_OPCODE;
}

// Sets the type the operation works in and its opcode. The four basic arithmetic operators work on
// floats; modulo, bitwise operators and shifts work on integers.
void getAssignOpTypeOp(S32 op, TypeReq& type, U32& operand) {
    switch (op) {
    case '+':
        type = TypeReqFloat;
        operand = FLOAT_ADD;
        break;
    case '-':
        type = TypeReqFloat;
        operand = FLOAT_SUB;
        break;
    case '*':
        type = TypeReqFloat;
        operand = FLOAT_MUL;
        break;
    case '/':
        type = TypeReqFloat;
        operand = FLOAT_DIV;
        break;
    case '%':
        type = TypeReqUInt;
        operand = INT_MOD;
        break;
    case '&':
        type = TypeReqUInt;
        operand = INT_AND;
        break;
    case '|':
        type = TypeReqUInt;
        operand = INT_OR;
        break;
    case '^':
        type = TypeReqUInt;
        operand = INT_XOR;
        break;
    case opSHL:
        type = TypeReqUInt;
        operand = INT_SHIFT_LEFT;
        break;
    case opSHR:
        type = TypeReqUInt;
        operand = INT_SHIFT_RIGHT;
        break;
    default:
        // An operator not listed above is treated as '+'.
        type = TypeReqFloat;
        operand = FLOAT_ADD;
        break;
    }
}

//------------------------------------------------------------------------------
// Parser registry

static ConsoleParser* gParserList = nullptr;
// Points at a node of gParserList and does not own it. It stays null until a parser is registered
// with def set.
static ConsoleParser* gDefaultParser = nullptr;

bool addConsoleParser(const char* ext, ConsoleParser::fnGetCurrentFile gcf, ConsoleParser::fnGetCurrentLine gcl,
                      ConsoleParser::fnParse p, ConsoleParser::fnRestart r, ConsoleParser::fnSetScanBuffer ssb,
                      bool def) {
    ConsoleParser* pl = new ConsoleParser;
    // The extension is copied, so the caller's string need not outlive the call. It is compared
    // without the dot, so it must be given as "cs" rather than ".cs".
    pl->ext = strdup(ext);
    pl->getCurrentFile = gcf;
    pl->getCurrentLine = gcl;
    pl->parse = p;
    pl->restart = r;
    pl->setScanBuffer = ssb;
    // The latest registration with def set wins.
    if (def)
        gDefaultParser = pl;
    // Inserted at the front, so a later parser for the same extension is found before an earlier
    // one.
    pl->next = gParserList;
    gParserList = pl;
    return true;
}

ConsoleParser* getParserForFile(const char* fileName) {
    if (!fileName)
        return gDefaultParser;
    // Only the text after the last dot counts: "a.gui.cs" gives "cs". With "my.dir/file" it is
    // "dir/file", which normally matches nothing and falls back to the default.
    const char* ptr = std::strrchr(fileName, '.');
    if (ptr) {
        ptr++;
        for (ConsoleParser* p = gParserList; p; p = p->next)
            if (!dStricmp(ptr, p->ext))
                return p;
    }
    // May be null when no default was registered.
    return gDefaultParser;
}

void freeConsoleParserList() {
    while (gParserList) {
        ConsoleParser* p = gParserList;
        gParserList = p->next;
        // ext came from strdup and goes back through free, while the node came from new and is
        // deleted.
        std::free(p->ext);
        delete p;
    }
    // The default was one of the nodes just deleted.
    gDefaultParser = nullptr;
}

const char* opcodeName(U32 op) {
    static const char* names[] = {"DECLARE_FUNCTION",
                                  "NEW_OBJECT",
                                  "REGISTER_OBJECT",
                                  "FINISH_OBJECT",
                                  "BRANCH_IF_FLOAT_ZERO",
                                  "BRANCH_IF_INT_ZERO",
                                  "BRANCH_IF_FLOAT_NONZERO",
                                  "BRANCH_IF_INT_NONZERO",
                                  "BRANCH_IF_INT_ZERO_KEEP",
                                  "BRANCH_IF_INT_NONZERO_KEEP",
                                  "BRANCH",
                                  "RETURN",
                                  "FLOAT_EQ",
                                  "FLOAT_GT",
                                  "FLOAT_GE",
                                  "FLOAT_LT",
                                  "FLOAT_LE",
                                  "FLOAT_NE",
                                  "INT_XOR",
                                  "INT_MOD",
                                  "INT_AND",
                                  "INT_OR",
                                  "INT_NOT",
                                  "FLOAT_NOT",
                                  "INT_COMPLEMENT",
                                  "INT_SHIFT_RIGHT",
                                  "INT_SHIFT_LEFT",
                                  "LOGICAL_AND",
                                  "LOGICAL_OR",
                                  "FLOAT_ADD",
                                  "FLOAT_SUB",
                                  "FLOAT_MUL",
                                  "FLOAT_DIV",
                                  "FLOAT_NEG",
                                  "SELECT_VAR",
                                  "SELECT_VAR_CREATE",
                                  "SELECT_VAR_BY_STRING",
                                  "SELECT_VAR_BY_STRING_CREATE",
                                  "LOAD_VAR_INT",
                                  "LOAD_VAR_FLOAT",
                                  "LOAD_VAR_STRING",
                                  "STORE_VAR_INT",
                                  "STORE_VAR_FLOAT",
                                  "STORE_VAR_STRING",
                                  "SELECT_OBJECT",
                                  "SELECT_NEW_OBJECT",
                                  "SELECT_FIELD",
                                  "SELECT_FIELD_INDEX",
                                  "LOAD_FIELD_INT",
                                  "LOAD_FIELD_FLOAT",
                                  "LOAD_FIELD_STRING",
                                  "STORE_FIELD_INT",
                                  "STORE_FIELD_FLOAT",
                                  "STORE_FIELD_STRING",
                                  "STRING_TO_INT",
                                  "STRING_TO_FLOAT",
                                  "STRING_DISCARD",
                                  "FLOAT_TO_INT",
                                  "FLOAT_TO_STRING",
                                  "FLOAT_DISCARD",
                                  "INT_TO_FLOAT",
                                  "INT_TO_STRING",
                                  "INT_DISCARD",
                                  "PUSH_INT_CONST",
                                  "PUSH_FLOAT_CONST",
                                  "TAGGED_STRING_CONST",
                                  "STRING_CONST",
                                  "IDENT_CONST",
                                  "CALL_UNRESOLVED",
                                  "CALL",
                                  "STR_APPEND",
                                  "STR_APPEND_CHAR",
                                  "STR_APPEND_UNDERSCORE",
                                  "STR_PUSH_SEPARATE",
                                  "STR_JOIN",
                                  "STR_DROP",
                                  "STR_EQUAL_NOCASE",
                                  "STR_PUSH_ARG",
                                  "STR_PUSH_FRAME",
                                  "BREAKPOINT"};
    // The table is indexed by opcode value, so its order must match the opcode numbering, and 80
    // must follow its length; the last valid index, 79, is BREAKPOINT.
    return op < 80 ? names[op] : "INVALID";
}

} // namespace Compiler
