/*
 * Builds a runnable block of code words from script source or from compiled bytes, and answers the
 * debugger's questions about lines in it. Source is parsed, counted in one pass over the
 * statements and emitted by a second into an array of that size; bytes are checked in full before
 * the block takes them over. Both paths then number variables and fuse opcodes, save opcodes for
 * breakpoints, intern names and join the list of named blocks, in that order. The compiler's
 * tables and flags are globals, so one compile must end before the next begins.
 */
#include "console/codeBlock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "console/compiler.h"
#include "console/console.h"
#include "console/consoleInternal.h"
#include "console/telnetDebugger.h"
#include "core/pendingNames.h"
#include "platform/loadTripwire.h"
#include "platform/platformMemory.h"

using namespace Compiler;

// Head of a list linked through nextFile, newest block first. It holds named blocks and does not
// own them.
CodeBlock* CodeBlock::smCodeBlockList = nullptr;
CodeBlock* CodeBlock::smCurrentCodeBlock = nullptr;
// Set to 0 before the counting pass and read after it as the number of (line, ip) pairs to make
// room for.
U32 CodeBlock::smBreakLineCount = 0;

CodeBlock::CodeBlock() : modPath(Con::emptyName()) {}

CodeBlock::~CodeBlock() {
    // Must come before the arrays are freed: leaving the list also puts the saved opcodes back,
    // which reads lineBreakPairs and writes code. An unnamed block never joined the list.
    if (name)
        removeFromCodeList();
    releaseTables();
    delete[] functionStrings;
    delete[] functionFloats;
    delete[] code;
    delete[] slotOf;
    delete[] lineBreakPairs;
    delete[] breakList;
    for (CallSite* site : mCallSites)
        delete site;
}

CodeBlock::CallSite* CodeBlock::newCallSite() {
    // The size given covers the new site and a pointer vector that doubles as it grows. With 7
    // sites held and 8-byte pointers the second part is 2 * 8 * 8 = 128 bytes.
    Memory::EngineOwned own("a code block's call sites, one for each call in the code it already holds",
                            sizeof(CallSite) + 2 * sizeof(CallSite*) * (mCallSites.size() + 1));
    // Sites are allocated one by one and held by pointer, so an address handed out stays good when
    // the vector moves. The block owns them until its destructor.
    mCallSites.push_back(new CallSite());
    return mCallSites.back();
}

// Frees the global tables only; the destructor and read() free the function tables themselves.
// Pointers and counts are cleared so that a second call, such as the destructor's, finds nothing
// left to free.
void CodeBlock::releaseTables() {
    delete[] globalStrings;
    delete[] globalFloats;
    globalStrings = nullptr;
    globalFloats = nullptr;
    globalStringsSize = 0;
    globalFloatsCount = 0;
}

// A count that is already 0 is left alone, so a block nobody has referenced is not deleted here.
// When the count goes from 1 to 0 the block is gone on return, and the caller must not touch it
// again.
void CodeBlock::dropLastRefCount() {
    if (refCount && --refCount == 0)
        delete this;
}

// Compares pointers, not text: fileName has to be the same string table entry the block was named
// with. An equal text held elsewhere finds nothing.
CodeBlock* CodeBlock::find(StringTableEntry fileName) {
    for (CodeBlock* walk = smCodeBlockList; walk; walk = walk->nextFile)
        if (walk->name == fileName)
            return walk;
    return nullptr;
}

void CodeBlock::addToCodeList() {
    // Walks the links themselves rather than the blocks, so the head needs no special case. An
    // older block of the same name is unlinked but not deleted; whoever holds it still does, and
    // find() now gives the new one.
    for (CodeBlock** walk = &smCodeBlockList; *walk; walk = &(*walk)->nextFile) {
        if ((*walk)->name == name) {
            *walk = (*walk)->nextFile;
            break;
        }
    }
    nextFile = smCodeBlockList;
    smCodeBlockList = this;
}

void CodeBlock::removeFromCodeList() {
    // A block that was displaced by a newer one of the same name is no longer on the list. The
    // loop then finds nothing, and the breakpoint and debugger cleanup below still runs.
    for (CodeBlock** walk = &smCodeBlockList; *walk; walk = &(*walk)->nextFile) {
        if (*walk == this) {
            *walk = nextFile;
            break;
        }
    }
    clearAllBreaks();
    // The debugger may hold pointers to this block, which are about to go stale when the
    // destructor is the caller.
    if (TelDebugger)
        TelDebugger->clearCodeBlockPointers(this);
}

StringTableEntry CodeBlock::getCurrentCodeBlockName() {
    return smCurrentCodeBlock ? smCurrentCodeBlock->name : nullptr;
}

// The root a file's path starts with is one of the load's names (core/pendingNames.h).
static void setNameAndModPath(CodeBlock* cb, StringTableEntry fileName) {
    cb->name = fileName;
    if (fileName) {
        // The root is the text before the first slash: "base/ui/main.cs" gives "base". Without a
        // slash modPath keeps its value. The name is a held one, so callers must pass modPath
        // through resolve() after interning.
        if (const char* slash = std::strchr(fileName, '/')) {
            std::string root(fileName, slash - fileName);
            cb->modPath = PendingNames::name(root.c_str());
        }
    }
}

//------------------------------------------------------------------------------
// Loading compiled files

namespace {

// What one interned name costs beside its text: the table's node and its share of the buckets.
constexpr U64 kInternedNameCost = 48;

// A cursor over the file's bytes that checks bounds. pos moves only after a check has passed, so
// it never exceeds size and size - pos cannot wrap. Comparing that difference with the wanted
// count avoids a sum that could overflow. A failed call moves nothing.
struct Reader {
    const U8* data;
    U32 size;
    U32 pos = 0;

    bool u32(U32& v) {
        if (size - pos < 4)
            return false;
        // Little-endian whatever the host: the bytes 01 02 00 00 give 513. The top byte is cast
        // first because a U8 is promoted to int, and a shift by 24 could reach the sign bit.
        v = data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16) | ((U32)data[pos + 3] << 24);
        pos += 4;
        return true;
    }
    bool bytes(void* dst, U32 n) {
        if (n == 0)
            return true; // dst may be null for an empty table
        if (size - pos < n)
            return false;
        if (n)
            std::memcpy(dst, data + pos, n);
        pos += n;
        return true;
    }
    U32 remaining() const { return size - pos; }
};

} // namespace

// Reads, in this order, the version, global and function strings, global and function floats, the
// two counts, the code words, the line pairs and the name patches. Everything goes into local
// vectors first, so a false return leaves the block's members as they were.
bool CodeBlock::read(StringTableEntry fileName, const U8* data, U32 size) {
    Reader r{data, size};
    U32 version;
    if (!r.u32(version) || version != Version)
        return false;

    U32 g, f, ng, nf, c, p;
    // Each count is held against the bytes left before a vector is sized by it, so a short file
    // cannot ask for a huge allocation. It also means the read that follows has its bytes, which
    // is why its result is not looked at.
    if (!r.u32(g) || g > r.remaining())
        return false;
    std::vector<char> gs(g);
    r.bytes(gs.data(), g);
    if (!r.u32(f) || f > r.remaining())
        return false;
    std::vector<char> fs(f);
    r.bytes(fs.data(), f);
    // Every literal must end inside its table.
    if ((g && gs[g - 1]) || (f && fs[f - 1]))
        return false;
    // Dividing the remainder avoids wrapping the product: a count of 0x20000001 times 8 would come
    // to 8 in 32 bits and pass. The floats are copied byte for byte, so the file holds them in the
    // host's own layout.
    if (!r.u32(ng) || ng > r.remaining() / 8)
        return false;
    std::vector<F64> gf(ng);
    r.bytes(gf.data(), ng * 8);
    if (!r.u32(nf) || nf > r.remaining() / 8)
        return false;
    std::vector<F64> ff(nf);
    r.bytes(ff.data(), nf * 8);
    // c cannot be 0, as even an empty script has its final RETURN, and each word takes at least
    // one byte of the file. p is not checked against the file until the words have been read.
    if (!r.u32(c) || !r.u32(p) || c == 0 || c > r.remaining())
        return false;
    // A code word takes one byte of the file but far more in memory: its word while it is read and
    // once installed, its region and its slot; tables and line pairs are held twice as well.
    const U64 cost =
        U64(c) * (2 * sizeof(CodeWord) + 2 * sizeof(U32)) + 2 * (U64(g) + f) + 16 * (U64(ng) + nf) + 16 * U64(p);
    // The factor 16 stands for two copies of an 8-byte float, or of a pair of 4-byte words. The
    // sum is made in 64 bits, since p can still be any 32-bit value here.
    if (!Memory::fits(cost)) {
        Con::errorf("%s: not enough memory for %u code words", fileName ? fileName : "<input>", c);
        return false;
    }
    std::vector<CodeWord> words(c);
    for (U32 i = 0; i < c; i++) {
        U8 b;
        if (!r.bytes(&b, 1))
            return false;
        // Words below 0xFF take one byte; 0xFF announces four more. So 254 is FE, 255 is FF FF 00
        // 00 00 and 300 is FF 2C 01 00 00.
        if (b == 0xFF) {
            U32 v;
            if (!r.u32(v))
                return false;
            words[i] = v;
        } else {
            words[i] = b;
        }
    }
    // Checked before p is doubled, so p * 2 cannot wrap and the reads below cannot run short.
    if (p > r.remaining() / 8)
        return false;
    std::vector<U32> pairs(p * 2);
    for (U32 i = 0; i < p * 2; i++)
        r.u32(pairs[i]);
    // Each pair is (line, ip). The ips must lie in the code and must not decrease, because
    // findBreakLine searches them by halves. For i = 1 this compares index 3 with index 1, the ip
    // of the pair before.
    for (U32 i = 0; i < p; i++)
        if (pairs[i * 2 + 1] >= c || (i && pairs[i * 2 + 1] < pairs[i * 2 - 1]))
            return false;

    U32 identCount;
    if (!r.u32(identCount))
        return false;
    // Names are interned only once the code is accepted (the string table never lets one go):
    // until then each patched word holds its name's offset in the global strings, or kNoName, and
    // then the name as the load's pending names hold it.
    constexpr U32 kNoName = ~0u;
    // Tells a word that is a name from one that is a number. Both look alike in words, so every
    // use of an operand below asks here first. A word may be patched only once.
    std::vector<bool> patched(c, false);
    std::vector<U32> nameOffsets;
    for (U32 i = 0; i < identCount; i++) {
        U32 offset, n;
        if (!r.u32(offset) || !r.u32(n) || n > r.remaining() / 4)
            return false;
        // An offset outside the global strings stands for the empty name. That differs from an
        // absent namespace, which is an unpatched word 0.
        if (offset >= g)
            offset = kNoName;
        else
            nameOffsets.push_back(offset);
        for (U32 j = 0; j < n; j++) {
            U32 ip;
            r.u32(ip);
            if (ip >= c || patched[ip])
                return false;
            words[ip] = (CodeWord)offset;
            patched[ip] = true;
        }
    }
    // What the names cost in the string table: each different text once, its node and bucket.
    std::sort(nameOffsets.begin(), nameOffsets.end());
    nameOffsets.erase(std::unique(nameOffsets.begin(), nameOffsets.end()), nameOffsets.end());
    U64 nameCost = 0;
    {
        U32 nul = 0; // the end of the string holding the offsets met so far
        for (U32 offset : nameOffsets) {
            // The offsets are sorted, so one search serves all names that share an ending. In the
            // table foo, NUL, bar, NUL the offsets 0, 1 and 4 search at 0 (end 3), reuse 3 for 1,
            // and search again at 4 (end 7). Offset 0 needs its own test because nul starts at 0.
            if (nul < offset || offset == 0) {
                const void* at = std::memchr(gs.data() + offset, 0, g - offset);
                nul = at ? U32(static_cast<const char*>(at) - gs.data()) : g;
            }
            // The text and its terminator, rounded up to whole pointers: with 8-byte pointers a
            // length of 3 takes 8 bytes and a length of 8 takes 16.
            nameCost += kInternedNameCost + (U64(nul - offset) + sizeof(void*)) / sizeof(void*) * sizeof(void*);
        }
    }
    if (!Memory::fits(cost + nameCost)) {
        Con::errorf("%s: not enough memory for %u code words and %u names", fileName ? fileName : "<input>", c,
                    U32(nameOffsets.size()));
        return false;
    }

    // Walk the instructions: operands in range, jumps onto instruction starts, names patched
    // exactly where the code expects them.
    // Each instruction start is tagged with its region (0: top-level code, k: the body of the
    // k-th function); a jump must stay inside the region it is in, so it never runs one table's
    // offsets against the other table.
    std::vector<bool> isStart(c, false);
    std::vector<U32> region(c, ~0u);
    std::vector<std::pair<U32, U32>> targets; // (target, region of the jump)
    // Also the region number of the function being walked: the count goes up at the declaration,
    // whose own words belong to region 0, and the body that follows takes the new number.
    U32 functionCount = 0;
    std::vector<bool> identSlot(c, false);
    U32 functionEnd = 0;
    U32 ip = 0;
    while (ip < c) {
        isStart[ip] = true;
        bool inFunction = ip < functionEnd;
        region[ip] = inFunction ? functionCount : 0;
        // Literal operands are offsets into the function's tables inside a body and into the
        // global ones outside, so the range checks must use the sizes of the same side.
        U32 stringsSize = inFunction ? f : g;
        U32 floatCount = inFunction ? nf : ng;
        U32 op = patched[ip] ? INVALID_OPCODE : (U32)words[ip];
        if (patched[ip])
            return false;
        U32 n = op < INVALID_OPCODE ? operandCount(op) : 0;
        if (op == DECLARE_FUNCTION) {
            // The header is the opcode and six words: name, namespace, package, body flag, end and
            // argument count, with the argument names after them. Bodies cannot nest, since one
            // functionEnd is all the walk keeps.
            if (ip + 7 > c || inFunction)
                return false;
            U32 argc = patched[ip + 6] ? ~0u : (U32)words[ip + 6];
            if (argc > c - ip - 7)
                return false;
            n = 6 + argc;
            // A patched word becomes ~0u, which the range check refuses. The end must lie beyond
            // the header: a declaration at 10 with two arguments has n = 8 and fills words 10 to
            // 18, so its end is 19 or more.
            U32 end = patched[ip + 5] ? ~0u : (U32)words[ip + 5];
            if (end <= ip + n || end >= c || !patched[ip + 1])
                return false;
            // namespace and package may be absent, and are then the word 0
            if ((!patched[ip + 2] && words[ip + 2]) || (!patched[ip + 3] && words[ip + 3]))
                return false;
            identSlot[ip + 1] = identSlot[ip + 2] = identSlot[ip + 3] = true;
            for (U32 i = 0; i < argc; i++) {
                if (!patched[ip + 7 + i])
                    return false;
                identSlot[ip + 7 + i] = true;
            }
            functionEnd = end;
            functionCount++;
            // The end is treated as a jump from top-level code. It must therefore start an
            // instruction of region 0, which also refuses a body whose last instruction reaches
            // across its end.
            targets.push_back({end, 0});
        }
        // From here on the operands up to ip + n are known to lie in the code, and the cases below
        // index them without asking again.
        if (ip + n >= c)
            return false;
        switch (op) {
        case NEW_OBJECT:
        case CALL_UNRESOLVED:
        case CALL:
            if (!patched[ip + 1])
                return false;
            identSlot[ip + 1] = true;
            if (op != NEW_OBJECT) {
                // the namespace may be absent, and is then the word 0
                if (!patched[ip + 2] && words[ip + 2] != 0)
                    return false;
                identSlot[ip + 2] = true;
            }
            // The third operand is where execution goes when the object cannot be made, so it is
            // checked like a branch target.
            if (op == NEW_OBJECT)
                targets.push_back({patched[ip + 3] ? ~0u : (U32)words[ip + 3], region[ip]});
            if (patched[ip + 3] || (op == NEW_OBJECT && patched[ip + 2]))
                return false;
            // a resolved call site never comes from a file
            if (op == CALL && words[ip + 3] == 0)
                return false;
            break;
        case SELECT_VAR:
        case SELECT_VAR_CREATE:
        case SELECT_FIELD:
        case IDENT_CONST:
            if (!patched[ip + 1])
                return false;
            identSlot[ip + 1] = true;
            break;
        case TAGGED_STRING_CONST:
            // rewritten in place into the tag form: needs 7 bytes
            if (patched[ip + 1] || words[ip + 1] + 7 > stringsSize)
                return false;
            break;
        case STRING_CONST:
            // The offset alone is enough to check: the table is known to end in a zero byte, so
            // any string starting inside it also ends inside it.
            if (patched[ip + 1] || words[ip + 1] >= stringsSize)
                return false;
            break;
        case PUSH_FLOAT_CONST:
            if (patched[ip + 1] || words[ip + 1] >= floatCount)
                return false;
            break;
        // Breakpoints are put in by the debugger after the opcode they replace has been saved. One
        // that came with the file would have no opcode to go back to.
        case BREAKPOINT:
            return false;
        default:
            if (isBranch(op))
                targets.push_back({patched[ip + 1] ? ~0u : (U32)words[ip + 1], region[ip]});
            for (U32 i = 1; i <= n; i++)
                if (patched[ip + i] && !identSlot[ip + i])
                    return false;
            break;
        }
        ip += 1 + n;
    }
    // A patched word will hold a pointer once installed. One that no case claimed as a name slot
    // would be run as a number.
    for (U32 i = 0; i < c; i++)
        if (patched[i] && !identSlot[i])
            return false;
    // Done after the walk because a forward jump's target has not been seen when the jump is met.
    for (auto [t, from] : targets)
        if (t >= c || !isStart[t] || region[t] != from)
            return false;
    // Execution can never run past the end: the last instruction ends the block.
    if (!isStart[c - 1] || words[c - 1] != RETURN)
        return false;
    // A breakpoint replaces the opcode at a line's position, which must therefore start an
    // instruction, not lie among an instruction's operands.
    for (U32 i = 0; i < p; i++)
        if (!isStart[pairs[i * 2 + 1]])
            return false;

    // Accepted: install. The copies are owned until every one is made, so a load refused for
    // memory gives them back; the names are interned last of all that the load allocates.
    PendingNames names;
    // Gives null for an empty table rather than an array of no elements.
    auto copyOf = [](const auto& from, size_t count) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(from[0])>>;
        std::unique_ptr<T[]> copy(count ? new T[count] : nullptr);
        if (count)
            std::memcpy(copy.get(), from.data(), count * sizeof(T));
        return copy;
    };
    std::unique_ptr<char[]> newGlobalStrings = copyOf(gs, g);
    std::unique_ptr<char[]> newFunctionStrings = copyOf(fs, f);
    std::unique_ptr<F64[]> newGlobalFloats = copyOf(gf, ng);
    std::unique_ptr<F64[]> newFunctionFloats = copyOf(ff, nf);
    std::unique_ptr<U32[]> newPairs = copyOf(pairs, size_t(p) * 2);
    std::unique_ptr<CodeWord[]> newCode(new CodeWord[c]);
    for (U32 i = 0; i < c; i++) {
        if (!patched[i]) {
            newCode[i] = words[i];
            continue;
        }
        const U32 offset = (U32)words[i];
        // Name words now hold pointers to held names, in place of offsets. They become string
        // table entries only after interning below.
        newCode[i] =
            (CodeWord)(uintptr_t)(offset == kNoName ? Con::emptyName() : PendingNames::name(gs.data() + offset));
    }

    releaseTables();
    delete[] functionStrings;
    delete[] functionFloats;
    delete[] code;
    delete[] lineBreakPairs;
    setNameAndModPath(this, fileName);
    globalStringsSize = g;
    functionStringsSize = f;
    globalStrings = newGlobalStrings.release();
    functionStrings = newFunctionStrings.release();
    globalFloatsCount = ng;
    functionFloatsCount = nf;
    globalFloats = newGlobalFloats.release();
    functionFloats = newFunctionFloats.release();
    codeSize = c;
    code = newCode.release();
    lineBreakPairCount = p;
    lineBreakPairs = newPairs.release();
    // Before breakpoints can replace opcodes. Held names are as good as entries to the slots:
    // different texts stay different names.
    buildSlotMap();
    // Has to follow buildSlotMap: it saves the opcode at each line start, and that must be the
    // fused one, or clearing a breakpoint would put back a different instruction.
    if (p)
        calcBreakList();
    // After this every held name has its string table entry, and each pointer to a held name must
    // be exchanged. Breakpoints may already be in the code, but they replace opcodes, and the
    // patched words are operands.
    names.intern();
    for (U32 i = 0; i < c; i++)
        if (patched[i])
            code[i] = (CodeWord)(uintptr_t)names.resolve((StringTableEntry)(uintptr_t)code[i]);
    modPath = names.resolve(modPath);
    // Visible to the debugger's list only once whole.
    if (name)
        addToCodeList();
    return true;
}

namespace {
// Whether the instruction may leave one more value on the integer or float stack.
bool pushesValue(U32 op) {
    // Comparisons are listed although they use up floats, because their result goes to the integer
    // stack. buildSlotMap adds these up without taking off what is popped, so the sum is an upper
    // estimate for a straight run through the code.
    switch (op) {
    case PUSH_INT_CONST:
    case PUSH_FLOAT_CONST:
    case LOAD_VAR_INT:
    case LOAD_VAR_FLOAT:
    case LOAD_FIELD_INT:
    case LOAD_FIELD_FLOAT:
    case STRING_TO_INT:
    case STRING_TO_FLOAT:
    case FLOAT_TO_INT:
    case INT_TO_FLOAT:
    case STR_EQUAL_NOCASE:
    case FLOAT_EQ:
    case FLOAT_GT:
    case FLOAT_GE:
    case FLOAT_LT:
    case FLOAT_LE:
    case FLOAT_NE:
    case FLOAT_NOT:
    case NEW_OBJECT:
    case REGISTER_OBJECT:
    case CALL:
    case CALL_UNRESOLVED:
        return true;
    default:
        return false;
    }
}
} // namespace

void CodeBlock::buildSlotMap() {
    // Allocated before the old map is freed, so that a failed allocation leaves the block with the
    // map it had.
    U32* fresh = new U32[codeSize];
    delete[] slotOf;
    slotOf = fresh;
    std::fill(slotOf, slotOf + codeSize, (U32)NoSlot);
    globalSlots.clear();
    methodSites.clear();
    fieldSites.clear();
    // Keyed by pointer, so equal names must be the same pointer, as held names are. The top-level
    // names last for the whole block, while the function's map is emptied at each declaration.
    std::unordered_map<StringTableEntry, U32> globals, top, function;
    std::unordered_map<StringTableEntry, U32>* locals = &top;
    // emplace leaves a known name's number alone and gives a new one the map's size. In a function
    // with arguments %a and %b whose body uses %a and then %c, the slots are 0, 1, 0 and 2, and
    // the frame needs 3.
    auto slotFor = [&](StringTableEntry var) -> U32 {
        if (var[0] == '$')
            return globals.emplace(var, (U32)globals.size()).first->second | GlobalSlot;
        return locals->emplace(var, (U32)locals->size()).first->second;
    };
    // Line starts limit the fusing: a sequence may begin at one but not reach across one, or a
    // breakpoint on the second line would be passed over.
    std::vector<bool> lineStart(codeSize, false);
    for (U32 i = 0; i < lineBreakPairCount; i++)
        if (lineBreakPairs[i * 2 + 1] < codeSize)
            lineStart[lineBreakPairs[i * 2 + 1]] = true;
    U32 functionEnd = 0;
    U32 functionIp = 0;
    valueStackNeed = 0;
    for (U32 ip = 0; ip < codeSize;) {
        // Past the body: the number of slots the function needs is stored at the declaration's
        // name word, which has no slot of its own. A function reaching the end of the code is
        // handled after the loop.
        if (locals == &function && ip >= functionEnd) {
            slotOf[functionIp] = (U32)function.size();
            locals = &top;
        }
        U32 op = (U32)code[ip];
        // Such a word counts as an instruction of one word, the same way read() stepped over it,
        // so both walks stay on the same instruction starts.
        if (op >= INVALID_OPCODE)
            code[ip] = op = INVALID_OPCODE;
        U32 n = op < INVALID_OPCODE ? operandCount(op) : 0;
        if (op == DECLARE_FUNCTION) {
            U32 argc = (U32)code[ip + 6];
            n = 6 + argc;
            functionEnd = (U32)code[ip + 5];
            functionIp = ip + 1;
            function.clear();
            locals = &function;
            // The arguments are numbered before anything in the body, so distinct argument names
            // get the slots 0, 1, 2 in the order they are declared.
            for (U32 i = 0; i < argc; i++)
                slotOf[ip + 7 + i] = slotFor((StringTableEntry)(uintptr_t)code[ip + 7 + i]);
        } else if (op == SELECT_VAR || op == SELECT_VAR_CREATE) {
            slotOf[ip + 1] = slotFor((StringTableEntry)(uintptr_t)code[ip + 1]);
        } else if (op == CALL && code[ip + 3] == FuncCallExprNode::MethodCall) {
            // Here the map holds an index into methodSites instead of a variable slot, one entry
            // for each method call in the code. Field selections below do the same with
            // fieldSites.
            slotOf[ip + 1] = (U32)methodSites.size();
            methodSites.emplace_back();
        } else if (op == SELECT_FIELD) {
            slotOf[ip + 1] = (U32)fieldSites.size();
            fieldSites.emplace_back();
        }
        valueStackNeed += pushesValue(op);
        // Only this opcode word changes. The operands and the instructions a fused opcode covers
        // stay as they are, so a jump into the middle of a sequence still finds a whole
        // instruction. The slot of this instruction must be set before the call, and later words
        // must not be fused yet, as fusedOpcode relies on both.
        code[ip] = fusedOpcode(ip, op, lineStart);
        ip += 1 + n;
    }
    if (locals == &function)
        slotOf[functionIp] = (U32)function.size();
    topSlotCount = (U32)top.size();
    // One null pointer for each global name, indexed by the slot number without its GlobalSlot
    // bit.
    globalSlots.assign(globals.size(), nullptr);
}

// Undoes fusedOpcode for the word it replaced: the answer is the first source instruction of the
// sequence, whose operand count then steps a walk correctly. It leans on the order of the opcodes
// in their enum, so a new fused opcode needs its place here too.
U32 Compiler::sourceOpcode(CodeWord word) {
    if (word < FirstFused || word >= FusedEnd)
        return (U32)word;
    if ((word >= CONST_LOCAL_FLOAT_ADD && word <= CONST_LOCAL_FLOAT_NE_BRANCH_NONZERO) ||
        (word >= LOOP_ADD_EQ && word <= LOOP_SUB_NE))
        return PUSH_FLOAT_CONST;
    if (word >= LOCAL_LOCAL_FLOAT_ADD && word <= LOCAL_LOCAL_FLOAT_NE_BRANCH_NONZERO)
        return SELECT_VAR;
    // The four arithmetic forms are in the same order as FLOAT_ADD to FLOAT_DIV, so the distance
    // carries over.
    if (word >= FLOAT_ADD_LOCAL_STORE && word <= FLOAT_DIV_LOCAL_STORE)
        return FLOAT_ADD + (U32)(word - FLOAT_ADD_LOCAL_STORE);
    if (word == FLOAT_LOCAL_OBJECT_STORE || word == FLOAT_PUSH_ARG || word == FLOAT_RETURN)
        return FLOAT_TO_STRING;
    if (word == LOCAL_RETURN)
        return SELECT_VAR;
    switch (word) {
    case LOCAL_SELECT:
    case LOCAL_LOAD_INT:
    case LOCAL_LOAD_FLOAT:
    case LOCAL_LOAD_STRING:
    case LOCAL_FLOAT_ADD:
    case LOCAL_FLOAT_SUB:
    case LOCAL_FLOAT_MUL:
    case LOCAL_FLOAT_DIV:
        return SELECT_VAR;
    case LOCAL_SELECT_CREATE:
    case LOCAL_LOAD_INT_CREATE:
    case LOCAL_LOAD_FLOAT_CREATE:
    case LOCAL_LOAD_STRING_CREATE:
    case LOCAL_STORE_INT:
    case LOCAL_STORE_FLOAT:
    case LOCAL_STORE_STRING:
    case LOCAL_STORE_INT_DISCARD:
    case LOCAL_STORE_FLOAT_DISCARD:
    case LOCAL_FLOAT_ADD_CREATE:
    case LOCAL_FLOAT_SUB_CREATE:
    case LOCAL_FLOAT_MUL_CREATE:
    case LOCAL_FLOAT_DIV_CREATE:
        return SELECT_VAR_CREATE;
    case STORE_INT_DISCARD:
        return STORE_VAR_INT;
    case STORE_FLOAT_DISCARD:
        return STORE_VAR_FLOAT;
    case LOCAL_OBJECT:
    case LOCAL_OBJECT_LOAD_INT:
    case LOCAL_OBJECT_LOAD_FLOAT:
    case LOCAL_OBJECT_LOAD_STRING:
    case LOCAL_OBJECT_STORE:
    case LOCAL_OBJECT_LOAD_INT_TEXT_UNUSED:
    case LOCAL_OBJECT_LOAD_FLOAT_TEXT_UNUSED:
        return SELECT_VAR;
    default:
        // What is left are the compare-and-branch forms. The upper ones start by selecting a
        // local; the lower ones start with the comparison, six that branch on zero and then six on
        // nonzero. An offset of 8 gives 8 % 6 = 2, the third comparison.
        if (word >= LOCAL_FLOAT_EQ_BRANCH_ZERO)
            return SELECT_VAR;
        return FLOAT_EQ + (U32)(word - FLOAT_EQ_BRANCH_ZERO) % 6;
    }
}

bool CodeBlock::textReplacedAt(U32 ip, const std::vector<bool>& lineStart) const {
    // A few instructions of straight number work within the line, then one that writes the top.
    for (U32 count = 0; count < 8 && ip < codeSize && !lineStart[ip] && code[ip] < INVALID_OPCODE; count++) {
        U32 op = (U32)code[ip];
        // True means the text on top of the string stack is overwritten before anything reads it,
        // so a field load need not produce it. After a load, PUSH_FLOAT_CONST, FLOAT_MUL,
        // FLOAT_TO_STRING gives true. An instruction not listed here gives false, as do a line
        // start and the end of the count, which only costs the shortcut.
        switch (op) {
        case FLOAT_TO_STRING:
        case INT_TO_STRING:
        case STRING_CONST:
        case IDENT_CONST:
            return true;
        case PUSH_INT_CONST:
        case PUSH_FLOAT_CONST:
        case SELECT_VAR:
        case LOAD_VAR_INT:
        case LOAD_VAR_FLOAT:
        case FLOAT_ADD:
        case FLOAT_SUB:
        case FLOAT_MUL:
        case FLOAT_DIV:
        case FLOAT_NEG:
        case FLOAT_EQ:
        case FLOAT_GT:
        case FLOAT_GE:
        case FLOAT_LT:
        case FLOAT_LE:
        case FLOAT_NE:
        case INT_XOR:
        case INT_MOD:
        case INT_AND:
        case INT_OR:
        case INT_NOT:
        case FLOAT_NOT:
        case INT_COMPLEMENT:
        case INT_SHIFT_RIGHT:
        case INT_SHIFT_LEFT:
        case FLOAT_TO_INT:
        case INT_TO_FLOAT:
            ip += 1 + operandCount(op);
            break;
        default:
            return false;
        }
    }
    return false;
}

U32 CodeBlock::fusedOpcode(U32 ip, U32 op, const std::vector<bool>& lineStart) const {
    // The opcode of the instruction at at (not fused yet), when it may end a sequence.
    auto joinable = [&](U32 at) -> U32 {
        // INVALID_OPCODE matches none of the patterns, so the end of the code and the start of
        // another line both stop a sequence. The instruction at ip itself is not asked, and may
        // start a line.
        return at < codeSize && !lineStart[at] && code[at] < INVALID_OPCODE ? (U32)code[at] : (U32)INVALID_OPCODE;
    };
    // A local (not a global) selected at at by select (SELECT_VAR or SELECT_VAR_CREATE); the
    // slots of later words are not assigned yet, so the name tells.
    auto localAt = [&](U32 at, U32 select) {
        return joinable(at) == select && ((StringTableEntry)(uintptr_t)code[at + 1])[0] != '$';
    };
    // The comparison and branch at at: the offset of the fused opcode from its FLOAT_EQ_BRANCH_ZERO
    // form, or -1.
    auto compareBranch = [&](U32 at) -> S32 {
        U32 compare = joinable(at);
        if (compare < FLOAT_EQ || compare > FLOAT_NE)
            return -1;
        U32 branch = joinable(at + 1);
        if (branch == BRANCH_IF_INT_ZERO)
            return (S32)(compare - FLOAT_EQ);
        if (branch == BRANCH_IF_INT_NONZERO)
            return (S32)(compare - FLOAT_EQ) + 6;
        return -1;
    };
    // The tests below go from longer sequences to shorter ones where both could match, because the
    // first match wins. Offsets count words, operands included: a select or a constant takes two,
    // a load or an arithmetic instruction one. Without a match the opcode is returned unchanged.
    auto isFloatArith = [](U32 o) { return o >= FLOAT_ADD && o <= FLOAT_DIV; };
    if (op == PUSH_FLOAT_CONST && joinable(ip + 4) == LOAD_VAR_FLOAT) {
        U32 arith = joinable(ip + 5);
        // A local updated by a constant, its value then dropped: constant at 0, select at 2, load
        // at 4, arithmetic at 5, store at 6, discard at 7. Word 4 was looked at first, but it
        // counts only once the select at 2 shows that an instruction starts there.
        if (localAt(ip + 2, SELECT_VAR_CREATE) && isFloatArith(arith) && joinable(ip + 6) == STORE_VAR_FLOAT &&
            joinable(ip + 7) == FLOAT_DISCARD) {
            // The loop's test of the same local right after its update.
            S32 test = joinable(ip + 8) == PUSH_FLOAT_CONST && localAt(ip + 10, SELECT_VAR) &&
                               code[ip + 11] == code[ip + 3] && joinable(ip + 12) == LOAD_VAR_FLOAT
                           ? compareBranch(ip + 13)
                           : -1;
            // A test of 6 or more is a branch on nonzero. FLOAT_SUB with the third comparison has
            // test = 8 and gives LOOP_SUB_EQ + 2. Multiplication, division and branches on zero
            // take the shorter update form below.
            if ((arith == FLOAT_ADD || arith == FLOAT_SUB) && test >= 6)
                return (arith == FLOAT_ADD ? LOOP_ADD_EQ : LOOP_SUB_EQ) + (U32)(test - 6);
            return CONST_LOCAL_UPDATE_ADD + (arith - FLOAT_ADD);
        }
        if (localAt(ip + 2, SELECT_VAR)) {
            if (isFloatArith(arith))
                return CONST_LOCAL_FLOAT_ADD + (arith - FLOAT_ADD);
            S32 compare = compareBranch(ip + 5);
            if (compare >= 0)
                return CONST_LOCAL_FLOAT_EQ_BRANCH_ZERO + (U32)compare;
        }
    }
    // This instruction's slot is already assigned, so its GlobalSlot bit is asked; for the second
    // local, further on, only the name can tell.
    if (op == SELECT_VAR && !(slotOf[ip + 1] & GlobalSlot) && joinable(ip + 2) == LOAD_VAR_FLOAT &&
        localAt(ip + 3, SELECT_VAR) && joinable(ip + 5) == LOAD_VAR_FLOAT) {
        U32 arith = joinable(ip + 6);
        if (isFloatArith(arith))
            return LOCAL_LOCAL_FLOAT_ADD + (arith - FLOAT_ADD);
        S32 compare = compareBranch(ip + 6);
        if (compare >= 0)
            return LOCAL_LOCAL_FLOAT_EQ_BRANCH_ZERO + (U32)compare;
    }
    if (op == FLOAT_TO_STRING && joinable(ip + 1) == STR_APPEND && localAt(ip + 2, SELECT_VAR) &&
        joinable(ip + 4) == LOAD_VAR_STRING && joinable(ip + 5) == SELECT_OBJECT && joinable(ip + 6) == SELECT_FIELD &&
        joinable(ip + 8) == STR_DROP && joinable(ip + 9) == STORE_FIELD_STRING)
        return FLOAT_LOCAL_OBJECT_STORE;
    if (op == FLOAT_TO_STRING && joinable(ip + 1) == STR_PUSH_ARG)
        return FLOAT_PUSH_ARG;
    if (op == FLOAT_TO_STRING && joinable(ip + 1) == RETURN)
        return FLOAT_RETURN;
    if (isFloatArith(op) && localAt(ip + 1, SELECT_VAR_CREATE) && joinable(ip + 3) == STORE_VAR_FLOAT &&
        joinable(ip + 4) == FLOAT_DISCARD)
        return FLOAT_ADD_LOCAL_STORE + (op - FLOAT_ADD);
    if ((op == SELECT_VAR || op == SELECT_VAR_CREATE) && !(slotOf[ip + 1] & GlobalSlot)) {
        bool create = op == SELECT_VAR_CREATE;
        U32 next = joinable(ip + 2);
        U32 after = joinable(ip + 3);
        if (!create && next == LOAD_VAR_FLOAT && after >= FLOAT_EQ && after <= FLOAT_NE) {
            U32 branch = joinable(ip + 4);
            if (branch == BRANCH_IF_INT_ZERO)
                return LOCAL_FLOAT_EQ_BRANCH_ZERO + (after - FLOAT_EQ);
            if (branch == BRANCH_IF_INT_NONZERO)
                return LOCAL_FLOAT_EQ_BRANCH_NONZERO + (after - FLOAT_EQ);
        }
        if (!create && next == LOAD_VAR_STRING && after == SELECT_OBJECT) {
            if (joinable(ip + 4) == SELECT_FIELD) {
                U32 field = joinable(ip + 6);
                // The field load is word 6, so the look-ahead starts at 7. It must be asked before
                // the general form below, which would match the same words and produce the text.
                if ((field == LOAD_FIELD_INT || field == LOAD_FIELD_FLOAT) && textReplacedAt(ip + 7, lineStart))
                    return field == LOAD_FIELD_INT ? LOCAL_OBJECT_LOAD_INT_TEXT_UNUSED
                                                   : LOCAL_OBJECT_LOAD_FLOAT_TEXT_UNUSED;
                if (field >= LOAD_FIELD_INT && field <= LOAD_FIELD_STRING)
                    return LOCAL_OBJECT_LOAD_INT + (field - LOAD_FIELD_INT);
                if (field == STR_DROP && joinable(ip + 7) == STORE_FIELD_STRING)
                    return LOCAL_OBJECT_STORE;
            }
            return LOCAL_OBJECT;
        }
        if (!create && next == LOAD_VAR_STRING && after == RETURN)
            return LOCAL_RETURN;
        // Comes before the plain load, which would also match and leave the arithmetic to an
        // instruction of its own.
        if (next == LOAD_VAR_FLOAT && after >= FLOAT_ADD && after <= FLOAT_DIV)
            return (create ? LOCAL_FLOAT_ADD_CREATE : LOCAL_FLOAT_ADD) + (after - FLOAT_ADD);
        if (next >= LOAD_VAR_INT && next <= LOAD_VAR_STRING)
            return (create ? LOCAL_LOAD_INT_CREATE : LOCAL_LOAD_INT) + (next - LOAD_VAR_INT);
        // The forms that drop the value come before the plain stores, which match the same store
        // without its discard.
        if (create && next == STORE_VAR_INT && after == INT_DISCARD)
            return LOCAL_STORE_INT_DISCARD;
        if (create && next == STORE_VAR_FLOAT && after == FLOAT_DISCARD)
            return LOCAL_STORE_FLOAT_DISCARD;
        if (create && next >= STORE_VAR_INT && next <= STORE_VAR_STRING)
            return LOCAL_STORE_INT + (next - STORE_VAR_INT);
        return create ? LOCAL_SELECT_CREATE : LOCAL_SELECT;
    }
    if (op == STORE_VAR_INT && joinable(ip + 1) == INT_DISCARD)
        return STORE_INT_DISCARD;
    if (op == STORE_VAR_FLOAT && joinable(ip + 1) == FLOAT_DISCARD)
        return STORE_FLOAT_DISCARD;
    if (op >= FLOAT_EQ && op <= FLOAT_NE) {
        U32 next = joinable(ip + 1);
        if (next == BRANCH_IF_INT_ZERO)
            return FLOAT_EQ_BRANCH_ZERO + (op - FLOAT_EQ);
        if (next == BRANCH_IF_INT_NONZERO)
            return FLOAT_EQ_BRANCH_NONZERO + (op - FLOAT_EQ);
    }
    return op;
}

//------------------------------------------------------------------------------
// Compiling

namespace {

U32 precompileList(StmtNode* list) {
    // The counting pass also fills the literal tables and counts the line pairs, so the tables are
    // written or built only after it. The result leaves out the final RETURN, which callers add as
    // one more word.
    U32 size = 0;
    for (StmtNode* walk = list; walk; walk = walk->getNext())
        size += walk->precompileStmt(0);
    return size;
}

// Emits the statements into code, which holds size words: the last one is left for the final
// RETURN. False when the emission did not end exactly there (counting and emission disagree);
// nothing is ever written past the array.
bool compileList(StmtNode* list, CodeWord* code, U32 size) {
    CodeStream stream(code, size - 1);
    U32 ip = 0;
    for (StmtNode* walk = list; walk; walk = walk->getNext())
        ip = walk->compileStmt(stream, ip, 0, 0);
    // An empty list is fine: with size 1 nothing is emitted, ip stays 0 and the block is a single
    // RETURN.
    if (stream.overrun() || ip != size - 1)
        return false;
    code[ip] = RETURN;
    return true;
}

} // namespace

bool CodeBlock::sourceTooLong(const char* fileName, const char* script) {
    // A script of exactly MaxSourceSize bytes still passes.
    const size_t length = std::strlen(script);
    if (length <= CodeBlock::MaxSourceSize)
        return false;
    Con::errorf(ConsoleLogEntry::ScriptReport, "%s: the script is %zu bytes long, more than the %zu that are compiled",
                fileName && fileName[0] ? fileName : "<input>", length, CodeBlock::MaxSourceSize);
    return true;
}

namespace {

// Puts the compiler's shared state back however a compile ends, also when a load scope refuses
// one of its allocations.
struct CompileState {
    CompileState() = default;
    CompileState(const CompileState&) = delete;
    CompileState& operator=(const CompileState&) = delete;
    // Both compiles declare their PendingNames ahead of this object, and locals go in reverse
    // order, so the compiler's state is cleared while the held names still exist.
    ~CompileState() {
        resetTables();
        consoleAllocReset();
        gCurrentParser = nullptr;
        setBreakCodeBlock(nullptr);
    }
};

// False means only that the file name has no parser. A syntax error does not show in the result;
// compile() reads gSyntaxError for that.
bool runParser(const char* fileName, const char* script) {
    ConsoleParser* parser = getParserForFile(fileName);
    if (!parser) {
        Con::errorf("CodeBlock::compile - no parser available for '%s'!", fileName ? fileName : "");
        return false;
    }
    gCurrentParser = parser;
    parser->setScanBuffer(script, fileName);
    parser->restart(nullptr);
    parser->parse();
    return true;
}

} // namespace

// Writes the parts in the order read() takes them. Once the counting pass is done, out already
// holds the version and tables, so after a false return its contents must not be used.
bool CodeBlock::compile(std::string& out, StringTableEntry fileName, const char* script) {
    if (CodeBlock::sourceTooLong(fileName, script))
        return false;
    gSyntaxError = false;
    consoleAllocReset();
    // The names go into the compiled bytes as texts: none is interned.
    PendingNames names;
    CompileState state;
    statementList = nullptr;
    // Selects how a name becomes a code word. compileToRun sets the other function, and nothing
    // sets it back, so each compile has to choose before it parses.
    STEtoU32 = compileSTEtoU32;
    if (!runParser(fileName, script) || gSyntaxError) {
        consoleAllocReset();
        gCurrentParser = nullptr;
        return false;
    }
    gCurrentParser = nullptr;

    writeU32(out, Version);
    resetTables();
    smBreakLineCount = 0;
    setBreakCodeBlock(this);
    codeSize = precompileList(statementList) + 1;
    lineBreakPairCount = smBreakLineCount;
    // Freed and set to null before the new arrays are made, so a refused allocation leaves nothing
    // for the destructor to free twice.
    delete[] code;
    code = nullptr;
    delete[] lineBreakPairs;
    lineBreakPairs = nullptr;
    code = new CodeWord[codeSize];
    lineBreakPairs = lineBreakPairCount ? new U32[lineBreakPairCount * 2] : nullptr;

    gGlobalStringTable.write(out);
    gFunctionStringTable.write(out);
    gGlobalFloatTable.write(out);
    gFunctionFloatTable.write(out);

    gBreakLineIndex = 0;
    if (!compileList(statementList, code, codeSize)) {
        Con::errorf("CodeBlock::compile - precompile size mismatch, a precompile/compile function pair is "
                    "probably mismatched.");
        consoleAllocReset();
        setBreakCodeBlock(nullptr);
        return false;
    }

    writeU32(out, codeSize);
    writeU32(out, lineBreakPairCount);
    for (U32 i = 0; i < codeSize; i++) {
        U32 w = (U32)code[i];
        // 0xFF itself must take the long form, since read() treats that byte as the mark for four
        // more.
        if (w < 0xFF) {
            out.push_back((char)w);
        } else {
            out.push_back((char)0xFF);
            writeU32(out, w);
        }
    }
    for (U32 i = 0; i < lineBreakPairCount * 2; i++)
        writeU32(out, lineBreakPairs[i]);
    // Last, because read() needs the strings and the size of the code to check where names go.
    gIdentTable.write(out);
    consoleAllocReset();
    setBreakCodeBlock(nullptr);
    return true;
}

// Like compile(), but the tables and code stay in this block and name words hold pointers. The
// table pointers are set without freeing what they held, so call it on a fresh block. After a
// false return the block may be partly filled and is only good for deleting.
bool CodeBlock::compileToRun(StringTableEntry fileName, const char* script) {
    if (CodeBlock::sourceTooLong(fileName, script))
        return false;
    STEtoU32 = evalSTEtoU32;
    consoleAllocReset();
    // The names are interned only once the code is whole, last of all that the compile allocates.
    PendingNames names;
    CompileState state;
    setNameAndModPath(this, fileName);
    statementList = nullptr;
    bool parsed = runParser(fileName, script);
    gCurrentParser = nullptr;
    // No statement list is a failure here, while compile() goes on from an empty list to a single
    // RETURN.
    if (!parsed || !statementList)
        return false;

    resetTables();
    smBreakLineCount = 0;
    setBreakCodeBlock(this);
    codeSize = precompileList(statementList) + 1;
    lineBreakPairCount = smBreakLineCount;

    // The arrays are the block's from here on and are freed with delete[].
    globalStrings = gGlobalStringTable.build();
    globalStringsSize = gGlobalStringTable.totalLen;
    functionStrings = gFunctionStringTable.build();
    functionStringsSize = gFunctionStringTable.totalLen;
    globalFloats = gGlobalFloatTable.build();
    globalFloatsCount = gGlobalFloatTable.count;
    functionFloats = gFunctionFloatTable.build();
    functionFloatsCount = gFunctionFloatTable.count;

    code = new CodeWord[codeSize];
    lineBreakPairs = lineBreakPairCount ? new U32[lineBreakPairCount * 2] : nullptr;
    gBreakLineIndex = 0;
    bool emitted = compileList(statementList, code, codeSize);
    consoleAllocReset();
    setBreakCodeBlock(nullptr);
    if (!emitted) {
        Con::warnf("precompile size mismatch");
        return false;
    }
    buildSlotMap();
    // A block without a name keeps plain line numbers in its pairs, with no opcodes packed in;
    // findBreakLine tells the two cases apart by breakList.
    if (lineBreakPairCount && name)
        calcBreakList();
    names.intern();
    // These are the positions of the words that hold names. They must all be exchanged, as a held
    // name does not outlive this call's PendingNames.
    for (U32 ip : gHeldNameSites)
        code[ip] = (CodeWord)(uintptr_t)names.resolve((StringTableEntry)(uintptr_t)code[ip]);
    modPath = names.resolve(modPath);
    // In the debugger's list of files only once it is whole.
    if (name)
        addToCodeList();
    return true;
}

// The block must come from new: a failed compile deletes it here and returns an empty string. The
// caller should not use the block after the call.
const char* CodeBlock::compileExec(StringTableEntry fileName, const char* script, bool noCalls, S32 setFrame) {
    if (!compileToRun(fileName, script)) {
        delete this;
        return "";
    }
    return exec(0, fileName, nullptr, 0, nullptr, noCalls, nullptr, setFrame);
}

//------------------------------------------------------------------------------
// Lines and breakpoints

void CodeBlock::calcBreakList() {
    std::vector<U32> list;
    // Wide enough for any line a loaded file names.
    S64 line = -1;
    U32 seqCount = 0;
    for (U32 i = 0; i < lineBreakPairCount; i++) {
        U32 lineNumber = lineBreakPairs[i * 2];
        if ((S64)lineNumber == line + 1 && seqCount) {
            seqCount++;
        } else {
            if (seqCount)
                list.push_back(seqCount);
            list.push_back(line < 0 ? lineNumber - 1 : U32(lineNumber - line - 1));
            seqCount = 1;
        }
        line = lineNumber;
    }
    if (seqCount)
        list.push_back(seqCount);
    U32* fresh = list.empty() ? nullptr : new U32[list.size()];
    if (fresh)
        std::memcpy(fresh, list.data(), list.size() * 4);
    delete[] breakList;
    breakList = fresh;
    breakListSize = (U32)list.size();
    for (U32 i = 0; i < lineBreakPairCount; i++) {
        U32* p = lineBreakPairs + i * 2;
        p[0] = (p[0] << 8) | ((U32)code[p[1]] & 0xFF);
    }
    // Only now, as setBreakpoint compares the packed line and needs the opcode to be saved.
    if (TelDebugger)
        TelDebugger->addAllBreakpoints(this);
}

// Only the first pair of a line gets the breakpoint, even if the line has several. False means
// that no code starts on that line. clearBreakpoint picks the same pair, so the two undo each
// other.
bool CodeBlock::setBreakpoint(U32 lineNumber) {
    for (U32 i = 0; i < lineBreakPairCount; i++) {
        U32* p = lineBreakPairs + i * 2;
        if ((p[0] >> 8) == lineNumber) {
            code[p[1]] = BREAKPOINT;
            return true;
        }
    }
    return false;
}

void CodeBlock::clearBreakpoint(U32 lineNumber) {
    for (U32 i = 0; i < lineBreakPairCount; i++) {
        U32* p = lineBreakPairs + i * 2;
        if ((p[0] >> 8) == lineNumber) {
            // The saved byte goes back whether or not a breakpoint was set, which does no harm to
            // a line without one.
            code[p[1]] = p[0] & 0xFF;
            return;
        }
    }
}

// Needs calcBreakList to have run: the overwritten opcodes can be got back only from the pairs.
void CodeBlock::setAllBreaks() {
    for (U32 i = 0; i < lineBreakPairCount; i++)
        code[lineBreakPairs[i * 2 + 1]] = BREAKPOINT;
}

void CodeBlock::clearAllBreaks() {
    if (!breakList)
        return; // the pairs hold no saved opcodes yet
    for (U32 i = 0; i < lineBreakPairCount; i++) {
        U32* p = lineBreakPairs + i * 2;
        code[p[1]] = p[0] & 0xFF;
    }
}

U32 CodeBlock::findFirstBreakLine(U32 lineNumber) {
    for (U32 i = 0; i < lineBreakPairCount; i++) {
        U32 line = lineBreakPairs[i * 2] >> 8;
        if (line >= lineNumber)
            return line;
    }
    return 0;
}

void CodeBlock::findBreakLine(U32 ip, U32& line, U32& instruction) {
    line = 0;
    instruction = INVALID_OPCODE;
    if (!lineBreakPairCount)
        return;
    U32 first = lineBreakPairs[1];
    U32 last = lineBreakPairs[(lineBreakPairCount - 1) * 2 + 1];
    if (ip < first || ip > last)
        return;
    // Finds the last pair whose ip is not beyond the one asked for. With pairs at 0, 10 and 25 and
    // ip 12, mid 1 moves lo to 1, mid 2 moves hi to 1, and pair 1 is the answer. mid rounds up
    // because lo = mid would otherwise stand still once hi is lo + 1.
    U32 lo = 0, hi = lineBreakPairCount - 1;
    while (lo < hi) {
        U32 mid = (lo + hi + 1) / 2;
        if (lineBreakPairs[mid * 2 + 1] <= ip)
            lo = mid;
        else
            hi = mid - 1;
    }
    U32 word = lineBreakPairs[lo * 2];
    // With a break list the pairs are packed, and the saved opcode is given even while a
    // breakpoint stands in the code. Without one the pair is the plain line and the code itself is
    // asked.
    if (breakList) {
        line = word >> 8;
        instruction = word & 0xFF;
    } else {
        line = word;
        instruction = (U32)code[lineBreakPairs[lo * 2 + 1]];
    }
}

const char* CodeBlock::getFileLine(U32 ip) {
    // Shared by all calls: the text lasts until the next one, and longer names are cut to fit.
    static char buffer[256];
    U32 line, inst;
    findBreakLine(ip, line, inst);
    std::snprintf(buffer, sizeof(buffer), "%s (%d)", name ? name : "<input>", line);
    return buffer;
}

void CodeBlock::getFunctionArgs(char* buffer, U32 size, U32 ip) {
    // ip is the declaration's name word, one past the opcode. For an opcode at 40 it is 41, the
    // count is at 46 and the arguments start at 47.
    U32 argc = (U32)code[ip + 5];
    std::string out;
    for (U32 i = 0; i < argc; i++) {
        StringTableEntry var = (StringTableEntry)(uintptr_t)code[ip + 6 + i];
        if (i)
            out += ", ";
        out += "var ";
        // Drops the sign in front of the name, so %a and %b give "var a, var b".
        out += var && var[0] ? var + 1 : "JUNK";
    }
    std::snprintf(buffer, size, "%s", out.c_str());
}

//------------------------------------------------------------------------------
// Listing

void CodeBlock::dumpInstructions(std::string& out) {
    char line[512];
    U32 functionEnd = 0;
    for (U32 ip = 0; ip < codeSize;) {
        // Fused opcodes are listed as the source instruction they replaced, and the covered ones
        // follow as their own entries. Stepping by the source operand count keeps the listing on
        // instruction starts.
        U32 op = sourceOpcode(code[ip]);
        bool inFunction = ip < functionEnd;
        // The same choice of tables as in read(): an offset inside a body means something else in
        // the global strings.
        const char* strings = inFunction ? functionStrings : globalStrings;
        F64* floats = inFunction ? functionFloats : globalFloats;
        U32 srcLine, inst;
        findBreakLine(ip, srcLine, inst);
        std::snprintf(line, sizeof(line), "%5u  %-28s", ip, opcodeName(op));
        out += line;
        U32 n = op < INVALID_OPCODE ? operandCount(op) : 0;
        auto ident = [&](U32 at) {
            // An absent namespace or package is the word 0, a null pointer here.
            StringTableEntry s = (StringTableEntry)(uintptr_t)code[at];
            return s ? s : "<none>";
        };
        switch (op) {
        case DECLARE_FUNCTION: {
            n = 6 + (U32)code[ip + 6];
            functionEnd = (U32)code[ip + 5];
            std::snprintf(line, sizeof(line), " %s ns=%s pkg=%s body=%u end=%u argc=%u", ident(ip + 1), ident(ip + 2),
                          ident(ip + 3), (U32)code[ip + 4], (U32)code[ip + 5], (U32)code[ip + 6]);
            out += line;
            for (U32 i = 0; i < (U32)code[ip + 6]; i++) {
                out += " ";
                out += ident(ip + 7 + i);
            }
            break;
        }
        case NEW_OBJECT:
            std::snprintf(line, sizeof(line), " parent=%s datablock=%u fail=%u", ident(ip + 1), (U32)code[ip + 2],
                          (U32)code[ip + 3]);
            out += line;
            break;
        case CALL_UNRESOLVED:
        case CALL:
            std::snprintf(line, sizeof(line), " %s ns=%s type=%u", ident(ip + 1),
                          op == CALL_UNRESOLVED ? ident(ip + 2) : "-", (U32)code[ip + 3]);
            out += line;
            break;
        case SELECT_VAR:
        case SELECT_VAR_CREATE:
        case SELECT_FIELD:
        case IDENT_CONST:
            out += " ";
            out += ident(ip + 1);
            break;
        case STRING_CONST:
        case TAGGED_STRING_CONST:
            if (strings) {
                char esc[1024];
                const char* s = strings + code[ip + 1];
                // Keeps the escaped text within esc: 249 characters at four bytes each, with the
                // terminator, come to 997 of 1024. Longer strings are listed without their text.
                if (std::strlen(s) < 250) {
                    expandEscape(esc, s);
                    out += " \"";
                    out += esc;
                    out += "\"";
                }
            }
            break;
        case PUSH_FLOAT_CONST:
            if (floats) {
                std::snprintf(line, sizeof(line), " %g", floats[code[ip + 1]]);
                out += line;
            }
            break;
        default:
            for (U32 i = 1; i <= n; i++) {
                std::snprintf(line, sizeof(line), " %u", (U32)code[ip + i]);
                out += line;
            }
            break;
        }
        if (srcLine)
            out += "    ; line " + std::to_string(srcLine);
        out += "\n";
        ip += 1 + n;
    }
}
