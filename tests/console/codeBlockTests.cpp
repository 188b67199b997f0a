// Compiled-script files: layout, line records, breakpoints, and refusal of damaged files.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/codeBlock.h"
#include "console/compiler.h"
#include "console/console.h"
#include "console/opcodes.h"
#include "scriptTestEnvironment.h"

using namespace Compiler;

namespace {

std::string compileText(const char* text, const char* name = "unit.cs") {
    ScriptTestEnvironment::instance();
    std::string bytes;
    CodeBlock* cb = new CodeBlock;
    EXPECT_TRUE(cb->compile(bytes, Con::intern(name), text));
    delete cb;
    return bytes;
}

U32 u32At(const std::string& b, size_t at) {
    return (U8)b[at] | ((U8)b[at + 1] << 8) | ((U8)b[at + 2] << 16) | ((U32)(U8)b[at + 3] << 24);
}

TEST(CompiledFile, EmptyScriptIsOneReturn) {
    std::string b = compileText("");
    // version, G=0, F=0, NG=0, NF=0, C=1, P=0, the word 11, I=0
    std::string expected;
    for (U32 v : {36u, 0u, 0u, 0u, 0u, 1u, 0u})
        for (int i = 0; i < 4; i++)
            expected += (char)((v >> (8 * i)) & 0xFF);
    expected += (char)RETURN;
    expected += std::string(4, '\0');
    EXPECT_EQ(expected, b);
}

TEST(CompiledFile, CodeWordsBelow255TakeOneByte) {
    // PUSH_INT_CONST 254 and PUSH_INT_CONST 255 inside an assignment.
    std::string small = compileText("$a = 254;");
    std::string large = compileText("$a = 255;");
    EXPECT_EQ(small.size() + 4, large.size());
    EXPECT_NE(std::string::npos, large.find(std::string("\xFF\xFF\x00\x00\x00", 5)));
}

TEST(CompiledFile, IdentifiersArePatchedAtLoad) {
    std::string b = compileText("function f(%unused) { return 1; }\n$v = \"x\";");
    CodeBlock* cb = new CodeBlock;
    ASSERT_TRUE(cb->read(Con::intern("unit.cs"), (const U8*)b.data(), (U32)b.size()));
    ASSERT_EQ((U32)DECLARE_FUNCTION, (U32)cb->code[0]);
    EXPECT_EQ(Con::intern("f"), (StringTableEntry)cb->code[1]);
    EXPECT_EQ(Con::intern("%unused"), (StringTableEntry)cb->code[7]); // parameter names survive
    delete cb;
}

TEST(CompiledFile, LoadedFileRunsLikeSource) {
    std::string b = compileText("function twice(%x) { return %x * 2; }\n$loaded = twice(21);", "load.cs");
    CodeBlock* cb = new CodeBlock;
    ASSERT_TRUE(cb->read(Con::intern("load.cs"), (const U8*)b.data(), (U32)b.size()));
    cb->exec(0, "load.cs", nullptr, 0, nullptr, false, nullptr, -1);
    EXPECT_STREQ("42", Con::getVariable("$loaded"));
}

TEST(CompiledFile, TruncatedFilesAreRefused) {
    std::string b = compileText("function g(%a, %b) { if (%a > %b) return %a; return %b @ \"x\"; }\n"
                                "for ($i = 0; $i < 3; $i++) $s = $s @ g($i, 1.5);\n"
                                "new TestObject(T) { f = 1; };");
    for (size_t len = 0; len < b.size(); len++) {
        CodeBlock* cb = new CodeBlock;
        EXPECT_FALSE(cb->read(Con::intern("trunc.cs"), (const U8*)b.data(), (U32)len)) << len;
        delete cb;
    }
}

// Every single-byte change is either refused or gives a file whose code stays inside its
// tables; it never crashes the loader (the fuzz target does the same at large).
TEST(CompiledFile, CorruptedBytesNeverCrashTheLoader) {
    std::string b = compileText("function g(%a) { return %a @ \"lit\" @ 2.5; }\n$r = g(1);\nswitch$ ($r) { case "
                                "\"1lit2.5\": $ok = 1; }");
    int refused = 0;
    for (size_t i = 0; i < b.size(); i++) {
        for (U8 v : {0x00, 0x01, 0x7F, 0xFF}) {
            std::string bad = b;
            bad[i] = (char)v;
            CodeBlock* cb = new CodeBlock;
            if (!cb->read(Con::intern("corrupt.cs"), (const U8*)bad.data(), (U32)bad.size()))
                refused++;
            delete cb;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(CompiledFile, ForgedJumpsAndOffsetsAreRefused) {
    std::string good = compileText("if ($x) $y = \"a\";");
    CodeBlock* cb = new CodeBlock;
    ASSERT_TRUE(cb->read(Con::intern("good.cs"), (const U8*)good.data(), (U32)good.size()));
    delete cb;

    // version 35 is not read
    std::string oldVersion = good;
    oldVersion[0] = 35;
    cb = new CodeBlock;
    EXPECT_FALSE(cb->read(Con::intern("old.cs"), (const U8*)oldVersion.data(), (U32)oldVersion.size()));
    delete cb;

    // A line position among an instruction's operands, where a breakpoint would overwrite one.
    std::string oneLine = compileText("$a = 1;");
    size_t at = 8 + u32At(oneLine, 4);
    at += 4 + u32At(oneLine, at);
    at += 4 + 8 * u32At(oneLine, at);
    at += 4 + 8 * u32At(oneLine, at);
    U32 words = u32At(oneLine, at);
    ASSERT_EQ(1u, u32At(oneLine, at + 4));
    at += 8;
    for (U32 i = 0; i < words; i++)
        at += (U8)oneLine[at] == 0xFF ? 5 : 1;
    ASSERT_EQ(0u, u32At(oneLine, at + 4)); // the pair (line 1, ip 0)
    cb = new CodeBlock;
    EXPECT_TRUE(cb->read(Con::intern("line.cs"), (const U8*)oneLine.data(), (U32)oneLine.size()));
    delete cb;
    oneLine[at + 4] = 1; // the operand of PUSH_INT_CONST
    cb = new CodeBlock;
    EXPECT_FALSE(cb->read(Con::intern("operand.cs"), (const U8*)oneLine.data(), (U32)oneLine.size()));
    delete cb;

    // A global string table that does not end its last literal.
    std::string open = good;
    U32 g = u32At(open, 4);
    ASSERT_GT(g, 0u);
    open[8 + g - 1] = 'z';
    cb = new CodeBlock;
    EXPECT_FALSE(cb->read(Con::intern("open.cs"), (const U8*)open.data(), (U32)open.size()));
    delete cb;
}

// The literal tables find the first entry a walk in insertion order would find.
TEST(CompilerTables, LookupsFindTheFirstMatchingEntry) {
    ScriptTestEnvironment::instance();
    resetTables();
    CompilerStringTable& strings = gGlobalStringTable;
    EXPECT_EQ(0u, strings.add("ABC"));
    EXPECT_EQ(4u, strings.add("abc"));        // case-sensitive: a new entry
    EXPECT_EQ(0u, strings.add("aBc", false)); // ignoring case: the first of the two
    EXPECT_EQ(4u, strings.add("abc"));
    EXPECT_EQ(8u, strings.add("abc", true, true)); // tags are kept apart, at least 7 bytes
    EXPECT_EQ(8u, strings.add("ABC", false, true));
    EXPECT_EQ(15u, strings.add("xyz", false));
    EXPECT_EQ(15u, strings.add("xyz"));
    EXPECT_EQ(19u, strings.totalLen);

    CompilerFloatTable& floats = gGlobalFloatTable;
    EXPECT_EQ(0u, floats.add(0.0));
    EXPECT_EQ(0u, floats.add(-0.0)); // equal values share an entry
    EXPECT_EQ(1u, floats.add(1.5));
    EXPECT_EQ(2u, floats.add(NAN)); // NaN equals nothing
    EXPECT_EQ(3u, floats.add(NAN));
    EXPECT_EQ(1u, floats.add(1.5));

    // Ident records: one chain per name, newest name first, uses in order.
    gIdentTable.add(Con::intern("tableFirst"), 10);
    gIdentTable.add(Con::intern("tableSecond"), 20);
    gIdentTable.add(Con::intern("tableFirst"), 30);
    gIdentTable.add(Con::intern("tableFirst"), 40);
    std::vector<std::vector<U32>> chains;
    for (CompilerIdentTable::Entry* walk = gIdentTable.list; walk; walk = walk->next) {
        chains.emplace_back();
        for (CompilerIdentTable::Entry* use = walk; use; use = use->nextIdent)
            chains.back().push_back(use->ip);
    }
    EXPECT_EQ((std::vector<std::vector<U32>>{{20}, {10, 30, 40}}), chains);
    resetTables();
    consoleAllocReset();
}

TEST(LineRecords, BreakListRuns) {
    struct Case {
        std::vector<U32> lines;
        std::vector<U32> expected;
    } cases[] = {
        {{3, 4, 5, 9}, {2, 3, 3, 1}},
        {{3, 3}, {2, 1, 4294967295u, 1}},
        {{1}, {0, 1}},
        // lines a loaded file may name, beyond the signed 32-bit range
        {{2147483647u, 2147483648u, 4294967295u}, {2147483646u, 2, 2147483646u, 1}},
    };
    for (const Case& c : cases) {
        CodeBlock cb;
        cb.codeSize = (U32)c.lines.size();
        cb.code = new CodeWord[cb.codeSize];
        cb.lineBreakPairCount = (U32)c.lines.size();
        cb.lineBreakPairs = new U32[c.lines.size() * 2];
        for (size_t i = 0; i < c.lines.size(); i++) {
            cb.code[i] = RETURN;
            cb.lineBreakPairs[i * 2] = c.lines[i];
            cb.lineBreakPairs[i * 2 + 1] = (U32)i;
        }
        cb.calcBreakList();
        EXPECT_EQ(c.expected, std::vector<U32>(cb.breakList, cb.breakList + cb.breakListSize));
    }
}

TEST(LineRecords, BreakpointsAndFileLines) {
    std::string b = compileText("$a = 1;\n\n$b = 2; $c = 3;\n", "lines.cs");
    CodeBlock* cb = new CodeBlock;
    ASSERT_TRUE(cb->read(Con::intern("lines.cs"), (const U8*)b.data(), (U32)b.size()));
    EXPECT_FALSE(cb->setBreakpoint(2)); // no code on line 2
    U32 firstOfLine3 = cb->lineBreakPairs[3];
    EXPECT_TRUE(cb->setBreakpoint(3));
    EXPECT_EQ((CodeWord)BREAKPOINT, cb->code[firstOfLine3]);
    cb->clearBreakpoint(3);
    EXPECT_NE((CodeWord)BREAKPOINT, cb->code[firstOfLine3]);
    EXPECT_EQ(3u, cb->findFirstBreakLine(2));
    EXPECT_STREQ("lines.cs (3)", cb->getFileLine(firstOfLine3));

    // A breakpoint left in place still runs the statement it covers.
    cb->setAllBreaks();
    cb->exec(0, "lines.cs", nullptr, 0, nullptr, false, nullptr, -1);
    EXPECT_STREQ("3", Con::getVariable("$c"));
}

TEST(CodeBlockList, SameNameReplacesTheListedBlock) {
    ScriptTestEnvironment::instance();
    std::string b = compileText("function keep() {}", "same.cs");
    CodeBlock* first = new CodeBlock;
    ASSERT_TRUE(first->read(Con::intern("same.cs"), (const U8*)b.data(), (U32)b.size()));
    CodeBlock* second = new CodeBlock;
    ASSERT_TRUE(second->read(Con::intern("same.cs"), (const U8*)b.data(), (U32)b.size()));
    EXPECT_EQ(second, CodeBlock::find(Con::intern("same.cs")));
    delete second;
    EXPECT_EQ(nullptr, CodeBlock::find(Con::intern("same.cs")));
    delete first; // already unlinked; deleting it must not disturb the list
}

} // namespace

namespace {

// Inputs the fuzz target once found harmful; each must now be refused.
TEST(CompiledFile, FuzzFindingsAreRefused) {
    ScriptTestEnvironment::instance();
    for (auto& entry : std::filesystem::directory_iterator(BRASK_TEST_DATA "/console/fuzz")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CodeBlock* cb = new CodeBlock;
        EXPECT_FALSE(cb->read(Con::intern("finding.cs"), (const U8*)bytes.data(), (U32)bytes.size())) << entry.path();
        delete cb;
    }
}

} // namespace

namespace {

// A statement whose emission outgrows its count, as a faulty counting function would.
struct OutgrowingStmt : StmtNode {
    U32 precompileStmt(U32) override { return 1; }
    U32 compileStmt(CodeStream& code, U32 ip, U32, U32) override {
        for (int i = 0; i < 64; i++)
            code[ip++] = RETURN;
        return ip;
    }
};

S32 parseOutgrowing() {
    statementList = new (consoleAlloc(sizeof(OutgrowingStmt))) OutgrowingStmt;
    return 0;
}
const char* noFile() {
    return nullptr;
}
S32 noLine() {
    return 0;
}
void noRestart(void*) {}
void noBuffer(const char*, const char*) {}

} // namespace

// Counting and emission that disagree refuse the code; the emission never writes past the code
// array sized by the count (the address sanitizer build would see it).
TEST(CompiledFile, EmissionLongerThanItsCountIsRefusedWithoutOverrun) {
    ScriptTestEnvironment::instance();
    addConsoleParser("outgrow", noFile, noLine, parseOutgrowing, noRestart, noBuffer);
    Transcript t;
    std::string bytes;
    CodeBlock* cb = new CodeBlock;
    EXPECT_FALSE(cb->compile(bytes, Con::intern("unit.outgrow"), ""));
    delete cb;
    EXPECT_STREQ("", (new CodeBlock)->compileExec(Con::intern("run.outgrow"), "", false));
    EXPECT_EQ("CodeBlock::compile - precompile size mismatch, a precompile/compile function pair is probably "
              "mismatched.\nprecompile size mismatch\n",
              t.text());
    EXPECT_EQ(nullptr, CodeBlock::find(Con::intern("run.outgrow")));

    CodeWord words[4] = {1, 2, 3, 4};
    CodeStream stream(words, 3);
    stream[2] = 9;
    EXPECT_FALSE(stream.overrun());
    stream[3] = 7;
    stream[1000] = 7;
    EXPECT_TRUE(stream.overrun());
    EXPECT_EQ(4u, words[3]);
    EXPECT_EQ(9u, words[2]);
}

// Damaged code that registers an object it never declared has no failure target to go to: the
// run ends there instead of starting over from the first instruction for ever.
TEST(CompiledFile, RegisteringWithoutADeclarationEndsTheRun) {
    ScriptTestEnvironment::instance();
    std::string bytes;
    for (U32 v : {36u, 0u, 0u, 0u, 0u, 5u, 0u})
        for (int i = 0; i < 4; i++)
            bytes += (char)((v >> (8 * i)) & 0xFF);
    // $ran is never set: REGISTER_OBJECT 1, then RETURN; the words in between pad the code.
    for (U8 w : {(U8)REGISTER_OBJECT, (U8)1, (U8)RETURN, (U8)RETURN, (U8)RETURN})
        bytes += (char)w;
    bytes += std::string(4, '\0');
    CodeBlock* cb = new CodeBlock;
    ASSERT_TRUE(cb->read(Con::intern("register.cs"), (const U8*)bytes.data(), (U32)bytes.size()));
    cb->incRefCount();
    cb->exec(0, "register.cs", nullptr, 0, nullptr, false, nullptr, -1);
    cb->decRefCount();
    SUCCEED() << "the run ended";
}

// A listing case of tests/data/console/listing: the block of name.cs loaded (with a reference
// held) and its expected listing, name.txt; null when either is missing or does not load.
static CodeBlock* loadListingCase(const char* name, std::string& expected) {
    ScriptTestEnvironment::instance();
    std::string path = std::string(BRASK_TEST_DATA "/console/listing/") + name;
    std::ifstream sourceFile(path + ".cs");
    std::string source((std::istreambuf_iterator<char>(sourceFile)), std::istreambuf_iterator<char>());
    std::ifstream listingFile(path + ".txt");
    expected.assign(std::istreambuf_iterator<char>(listingFile), std::istreambuf_iterator<char>());
    std::string file = std::string(name) + ".cs";
    std::string bytes = compileText(source.c_str(), file.c_str());
    CodeBlock* cb = new CodeBlock;
    if (source.empty() || expected.empty() ||
        !cb->read(Con::intern(file.c_str()), (const U8*)bytes.data(), (U32)bytes.size())) {
        delete cb;
        return nullptr;
    }
    cb->incRefCount();
    return cb;
}

// Loaded code runs some instruction sequences fused; listings, line records and breakpoints
// must still meet the instructions as compiled. The expected listing was made by the scriptc
// of a build without fusing: `scriptc tests/data/console/listing/loops.cs`.
TEST(FusedCode, ListingsAndBreakpointsMeetTheCompiledInstructions) {
    std::string expected;
    CodeBlock* cb = loadListingCase("loops", expected);
    ASSERT_NE(nullptr, cb);
    std::string listing;
    cb->dumpInstructions(listing);
    EXPECT_EQ(expected, listing);
    // The loop body's line begins with a fused sequence, so the breakpoints below cover one.
    U32 bodyIp = 0;
    for (U32 i = 0; i < cb->lineBreakPairCount; i++)
        if (cb->lineBreakPairs[i * 2] >> 8 == 4)
            bodyIp = cb->lineBreakPairs[i * 2 + 1];
    EXPECT_GE(cb->code[bodyIp], (CodeWord)FirstFused);
    EXPECT_EQ((U32)SELECT_VAR, sourceOpcode(cb->code[bodyIp]));
    // mix's arithmetic and loop tests on locals and constants, some of them at a line's start.
    const std::pair<U32, U32> mixFused[] = {
        {145, CONST_LOCAL_FLOAT_MUL},
        {151, FLOAT_SUB_LOCAL_STORE},
        {162, CONST_LOCAL_FLOAT_LT_BRANCH_ZERO},
        {170, LOCAL_LOCAL_FLOAT_MUL},
        {185, LOCAL_LOCAL_FLOAT_LT_BRANCH_ZERO},
        {194, CONST_LOCAL_FLOAT_SUB},
        {204, LOOP_ADD_LT},
        {212, CONST_LOCAL_FLOAT_LT_BRANCH_NONZERO},
        {220, CONST_LOCAL_UPDATE_SUB},
        {228, LOCAL_LOCAL_FLOAT_GT_BRANCH_ZERO},
        {245, LOCAL_LOCAL_FLOAT_GT_BRANCH_NONZERO},
    };
    for (auto [ip, op] : mixFused)
        EXPECT_EQ((CodeWord)op, cb->code[ip]) << "at " << ip;

    cb->exec(0, "loops.cs", nullptr, 0, nullptr, false, nullptr, -1);
    EXPECT_STREQ("10", Con::getVariable("$r"));
    EXPECT_STREQ("0x", Con::getVariable("$w"));
    // The function's listing after it ran (the top-level code has given its tables back).
    std::string function = expected.substr(0, expected.find("\n   73 ") + 1);
    listing.clear();
    cb->dumpInstructions(listing);
    EXPECT_EQ(function, listing.substr(0, function.size()));

    // Breakpoints on every line, the fused ones among them, stop nothing the code does; cleared,
    // they leave the code as it was.
    std::vector<CodeWord> words(cb->code, cb->code + cb->codeSize);
    EXPECT_STREQ("26 1.5", Con::evaluate("mix(2, 5);"));
    cb->setAllBreaks();
    EXPECT_EQ((CodeWord)BREAKPOINT, cb->code[bodyIp]);
    EXPECT_EQ((CodeWord)BREAKPOINT, cb->code[185]);
    EXPECT_EQ((CodeWord)BREAKPOINT, cb->code[220]);
    Con::evaluate("$r2 = acc(4);");
    EXPECT_STREQ("6", Con::getVariable("$r2"));
    EXPECT_STREQ("26 1.5", Con::evaluate("mix(2, 5);"));
    EXPECT_STREQ("10 -3.5", Con::evaluate("mix(-1, -3);"));
    cb->clearAllBreaks();
    EXPECT_EQ(words, std::vector<CodeWord>(cb->code, cb->code + cb->codeSize));
    Con::evaluate("$r3 = acc(6);");
    EXPECT_STREQ("15", Con::getVariable("$r3"));
    cb->decRefCount();
}

// A number formatted as a call's argument runs as one instruction with its push, a result
// formatted from a number or read from a local as one with the return; the listing (made by the
// scriptc of the build before that: `scriptc tests/data/console/listing/arguments.cs`) and
// breakpoints meet them as compiled, and texts such as "-0" pass unchanged.
TEST(FusedCode, NumbersPushedAsArgumentsMeetTheCompiledInstructions) {
    std::string expected;
    CodeBlock* cb = loadListingCase("arguments", expected);
    ASSERT_NE(nullptr, cb);
    std::string listing;
    cb->dumpInstructions(listing);
    EXPECT_EQ(expected, listing);
    for (U32 ip : {55u, 62u, 83u, 89u, 109u, 114u}) {
        EXPECT_EQ((CodeWord)FLOAT_PUSH_ARG, cb->code[ip]) << "at " << ip;
        EXPECT_EQ((U32)FLOAT_TO_STRING, sourceOpcode(cb->code[ip])) << "at " << ip;
    }
    EXPECT_EQ((CodeWord)FLOAT_RETURN, cb->code[37]);
    EXPECT_EQ((U32)FLOAT_TO_STRING, sourceOpcode(cb->code[37]));
    EXPECT_EQ((CodeWord)LOCAL_RETURN, cb->code[131]); // a line's first instruction
    EXPECT_EQ((U32)SELECT_VAR, sourceOpcode(cb->code[131]));

    cb->exec(0, "arguments.cs", nullptr, 0, nullptr, false, nullptr, -1);
    Con::evaluate("function sameAll() { return same(\"text\") @ \"|\" @ same(-7) @ \"|\" @ same(0.5) @ \"|\" @ "
                  "same() @ \"|\" @ (same(-7) % 5) @ \"|\" @ (same(\"12abc\") + 1); }");
    const char* const sameCalls = "sameAll();";
    const char* const sameResults = "text|-7|0.5||4|13";
    EXPECT_STREQ("2.5:6 7.75:-5 2.5:-0", Con::evaluate("pairs(1.5);"));
    EXPECT_STREQ("0:6 7.75:-5 2.5:-0", Con::evaluate("pairs(-1);"));
    EXPECT_STREQ(sameResults, Con::evaluate(sameCalls));
    std::vector<CodeWord> words(cb->code, cb->code + cb->codeSize);
    cb->setAllBreaks();
    EXPECT_EQ((CodeWord)BREAKPOINT, cb->code[131]);
    EXPECT_STREQ("2.5:6 7.75:-5 2.5:-0", Con::evaluate("pairs(1.5);"));
    EXPECT_STREQ(sameResults, Con::evaluate(sameCalls));
    cb->clearAllBreaks();
    EXPECT_EQ(words, std::vector<CodeWord>(cb->code, cb->code + cb->codeSize));
    cb->decRefCount();
}

namespace {
std::vector<std::string> gLoadErrors;
void keepLoadErrors(ConsoleLogEntry::Level level, const char* text) {
    if (level == ConsoleLogEntry::Error)
        gLoadErrors.push_back(text);
}
} // namespace

// Six million code words are 6 MB of file, within the size a compiled script may have, but each
// costs far more in memory: the load refuses them before it asks for the memory.
TEST(CompiledFile, CodeThatWouldNotFitInMemoryIsRefusedByItsCost) {
    const U32 words = 6000000;
    std::string b;
    auto u32 = [&](U32 v) {
        for (int i = 0; i < 4; i++)
            b += (char)((v >> (8 * i)) & 0xFF);
    };
    u32(CodeBlock::Version);
    for (int table = 0; table < 4; table++)
        u32(0); // no strings, no floats
    u32(words);
    u32(0); // no line pairs
    b += std::string(words - 1, (char)0);
    b += (char)RETURN;
    u32(0); // no identifiers
    gLoadErrors.clear();
    Con::addConsumer(keepLoadErrors);
    CodeBlock* cb = new CodeBlock;
    EXPECT_FALSE(cb->read(Con::intern("huge.cs"), (const U8*)b.data(), (U32)b.size()));
    delete cb;
    Con::removeConsumer(keepLoadErrors);
    EXPECT_EQ(gLoadErrors, (std::vector<std::string>{"huge.cs: not enough memory for 6000000 code words"}));
}
