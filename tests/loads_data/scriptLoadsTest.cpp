// Compiled scripts, and exec, compile and eval of files: compiled and read inside load scopes,
// names interned only once a file is accepted and counted in what it costs, run outside the scope.
#include "../support/loadSweep.h"
#include "loadsFixture.h"

#include "console/codeBlock.h"
#include "console/console.h"
#include "console/loadBoundary.h"
#include "console/opcodes.h"
#include "core/stringTable.h"
#include "platform/loadScope.h"
#include "sdk/dvd/dvd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A compiled file with no function and no number: its global strings, its code words (each below
// 0xFF) and its names, each an offset into the strings and the code words it patches.
std::string compiledBytes(const std::string& strings, const std::vector<U8>& code,
                          const std::vector<std::pair<U32, std::vector<U32>>>& names) {
    std::string b;
    auto u32 = [&](U32 v) { b.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); };
    u32(CodeBlock::Version);
    u32(U32(strings.size()));
    b += strings;
    for (int table = 0; table < 3; ++table)
        u32(0); // function strings, global numbers, function numbers
    u32(U32(code.size()));
    u32(0); // line pairs
    b.append(code.begin(), code.end());
    u32(U32(names.size()));
    for (const auto& [offset, sites] : names) {
        u32(offset);
        u32(U32(sites.size()));
        for (U32 ip : sites)
            u32(ip);
    }
    return b;
}

// A file naming `count` names never seen before whose code is damaged: a name patches the first
// code word, which is an instruction's start.
std::string damagedWithNewNames(const std::string& prefix, U32 count) {
    std::string strings;
    std::vector<std::pair<U32, std::vector<U32>>> names;
    for (U32 i = 0; i < count; ++i) {
        names.push_back({U32(strings.size()), {}});
        strings += prefix + std::to_string(i);
        strings.push_back(0);
    }
    names[0].second.push_back(0);
    return compiledBytes(strings, {U8(Compiler::RETURN)}, names);
}

const char* const kScript = "function dataLoadsTwice(%a) { return %a * 2; }\n"
                            "$dataLoads::value = dataLoadsTwice(21);\n"
                            "return $dataLoads::value;\n";

class ScriptLoads : public LoadsFixture {
protected:
    // Reads a compiled file inside a load scope, as exec does; true when the block was accepted.
    static bool readCompiled(const std::string& bytes, const char* name) {
        std::unique_ptr<CodeBlock> block;
        bool ok = false;
        Con::loadOrRefuse(name, [&] {
            block.reset(new CodeBlock);
            ok = block->read(StringTable->insert(name), reinterpret_cast<const U8*>(bytes.data()), U32(bytes.size()));
        });
        return ok;
    }
};

} // namespace

TEST_F(ScriptLoads, ARefusedCompiledScriptLeavesNoNameAndHundredRefusalsLeaveTheHeapsAtBaseline) {
    // Before, every name was interned as it was read and stayed when the code was refused: the
    // first lookup below found "dataLoadsRefused0_0", and each refused file kept its names.
    StringTable->insert("scripts/damaged.cs");
    ASSERT_FALSE(readCompiled(damagedWithNewNames("dataLoadsWarmup_", 2000), "scripts/damaged.cs"));
    sQuiet = true;
    const Memory::HeapFigures before = Memory::heapFigures();
    for (int round = 0; round < 100; ++round) {
        const std::string prefix = "dataLoadsRefused" + std::to_string(round) + "_";
        const std::string bytes = damagedWithNewNames(prefix, 2000);
        EXPECT_FALSE(readCompiled(bytes, "scripts/damaged.cs"));
        EXPECT_EQ(StringTable->lookup((prefix + "0").c_str()), nullptr) << "round " << round;
        EXPECT_EQ(StringTable->lookup((prefix + "1999").c_str()), nullptr) << "round " << round;
    }
    const Memory::HeapFigures after = Memory::heapFigures();
    sQuiet = false;
    std::printf("100 refused compiled scripts of 2000 new names: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu, "
                "host live %llu -> %llu\n",
                (unsigned long long)before.mem1Free, (unsigned long long)after.mem1Free,
                (unsigned long long)before.mem2Free, (unsigned long long)after.mem2Free,
                (unsigned long long)before.hostLive, (unsigned long long)after.hostLive);
    EXPECT_EQ(after, before);
}

TEST_F(ScriptLoads, NamesCountInACompiledScriptsCostAndOneTheHeapsCannotHoldIsRefusedByName) {
    // 65,536 names, each a suffix of one 64 KiB text: 2 GiB of names from a file of under 1 MB.
    // Before, the names were interned as they were read, outside the cost, and the game halted.
    const U32 length = 1u << 16;
    std::string strings(length, 'n');
    strings.push_back(0);
    std::vector<std::pair<U32, std::vector<U32>>> names;
    for (U32 i = 0; i < length; ++i)
        names.push_back({i, {}});
    const std::string bytes = compiledBytes(strings, {U8(Compiler::RETURN)}, names);
    takeLog();
    EXPECT_FALSE(readCompiled(bytes, "scripts/names.cs"));
    EXPECT_NE(takeLog().find("scripts/names.cs: not enough memory for 1 code words and 65536 names"),
              std::string::npos);
    EXPECT_EQ(StringTable->lookup(strings.c_str() + length - 3), nullptr);
}

TEST_F(ScriptLoads, FailureInjectionOverACompiledScriptsRead) {
    std::string bytes;
    {
        CodeBlock compiler;
        ASSERT_TRUE(compiler.compile(bytes, StringTable->insert("scripts/small.cs"), kScript));
    }
    sQuiet = true;
    const loadSweep::Result r = loadSweep::sweep([&] { return readCompiled(bytes, "scripts/small.cs"); }, [] {});
    sQuiet = false;
    report("compiled script (read)", r);
}

TEST_F(ScriptLoads, FailureInjectionOverExecOfAScriptFile) {
    writeFile("scripts/small.cs", kScript);
    remount();
    ResManager::destroy();
    ResManager::create();
    ResourceManager->searchPath("/");
    sQuiet = true;
    const loadSweep::Result r = loadSweep::sweep(
        [] {
            // As long as the value the script sets, so the variable's text takes the same block.
            Con::setVariable("$dataLoads::value", "00");
            const bool ran = dAtob(Con::executef(2, "exec", "scripts/small.cs"));
            return ran && std::string(Con::getVariable("$dataLoads::value")) == "42";
        },
        [] {});
    sQuiet = false;
    report("exec of a script file (compile, read, run)", r);
}

// A load that calls script (a packet's event calling its callback) makes the functions' look-up
// table, when a definition has made it stale, as the script's own: not counted in the load and
// never refused with it. (Before, the table was the load's first allocation: refused, and when a
// later one was refused, kept in a cache the refusal could not give back.)
TEST_F(ScriptLoads, AScriptCallFromALoadBuildsTheLookUpTableOutsideTheLoad) {
    Con::evaluate("function lookUpProbe() { return 42; }", false, "scripts/probe.cs");
    std::string answer;
    Memory::failScopedAllocation(1);
    const bool held = Memory::tryLoad([&] { answer = Con::executef(1, "lookUpProbe"); });
    const U64 made = Memory::scopedAllocations();
    Memory::failScopedAllocation(0);
    EXPECT_TRUE(held);
    EXPECT_EQ(answer, "42");
    EXPECT_EQ(made, 0u);
}

TEST_F(ScriptLoads, FailureInjectionOverEvalOfTheStartScript) {
    sQuiet = true;
    const loadSweep::Result r =
        loadSweep::sweep([] { return std::string(Con::evaluate(kScript, false, "scripts/start.cs")) == "42"; }, [] {});
    sQuiet = false;
    report("eval of a script file (the start script)", r);
}
