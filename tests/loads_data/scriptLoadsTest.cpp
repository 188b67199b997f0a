// Compiled scripts, and exec, compile and eval of files: compiled and read inside load scopes,
// names interned only once a file is accepted and counted in what it costs, run outside the scope.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "loadsFixture.h"

#include "console/codeBlock.h"
#include "console/console.h"
#include "console/consoleInternal.h"
#include "console/loadBoundary.h"
#include "console/opcodes.h"
#include "core/stringTable.h"
#include "platform/loadScope.h"
#include "sdk/dvd/dvd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// A script whose names only it holds, each 60 characters with a tag of fixed width, so the
// scripts of one test make the same requests: `names` globals set once, a function with an
// argument for every fourth of them, then `fill` statements that grow the code but name nothing new.
struct FreshScript {
    std::string text;
    std::vector<std::string> names; // as the string table would hold them, sigils included

    FreshScript(U32 tag, U32 count, U32 fill) {
        auto name = [&](const char* kind, U32 i) {
            char head[48];
            std::snprintf(head, sizeof(head), "fresh%08u_%s%05u_", tag, kind, i);
            return head + std::string(60 - std::strlen(head), 'n');
        };
        for (U32 i = 0; i < count; ++i) {
            const std::string global = "$" + name("global", i);
            text += global + " = " + std::to_string(i) + ";\n";
            names.push_back(global);
            if (i % 4 == 0) {
                const std::string function = name("fn", i), argument = "%" + name("arg", i);
                text += "function " + function + "(" + argument + ") { return " + argument + " + 1; }\n";
                names.push_back(function);
                names.push_back(argument);
            }
        }
        for (U32 i = 0; i < fill; ++i)
            text += (i % 16 == 15) ? "$freshFill = 1;\n" : "$freshFill = 1; ";
    }
    // How many of its names the string table holds.
    U32 interned() const {
        U32 n = 0;
        for (const std::string& name : names)
            n += StringTable->lookup(name.c_str()) != nullptr;
        return n;
    }
};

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
    // Compiles a file's text to run inside a load scope, as exec does for a mission; the block
    // (given back at once) was accepted.
    static bool compileToRun(StringTableEntry name, const std::string& text) {
        std::unique_ptr<CodeBlock> block;
        bool ok = false;
        Con::loadOrRefuse(name, [&] {
            block.reset(new CodeBlock);
            ok = block->compileToRun(name, text.c_str());
        });
        return ok;
    }
    // Compiles a file's text to compiled bytes inside one load scope and reads them inside another,
    // as exec does for a script; true when the block was accepted.
    static bool compileThenRead(StringTableEntry name, const std::string& text) {
        std::string bytes;
        bool ok = false;
        Con::loadOrRefuse(name, [&] {
            CodeBlock block;
            ok = block.compile(bytes, name, text.c_str());
        });
        return ok && readCompiled(bytes, name);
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

// Nor is the table built there at all: made inside the load, it would be kept or not as the load
// was refused after its callback or before it, and two refusals of one packet would end with
// different heaps. (Before, they ended 4,384 bytes of MEM1 apart: the table of every function.)
TEST_F(ScriptLoads, AScriptCallFromALoadLeavesTheLookUpTableAsItWas) {
    Con::evaluate("function lookUpProbeKept() { return 43; }", false, "scripts/probeKept.cs");
    // The call's own first costs, outside every load.
    Con::executef(1, "lookUpProbeKept");
    Namespace::trashCache();
    const Memory::HeapFigures before = Memory::heapFigures();
    std::string answer;
    EXPECT_TRUE(Memory::tryLoad([&] { answer = Con::executef(1, "lookUpProbeKept"); }));
    EXPECT_EQ(answer, "43");
    EXPECT_EQ(Memory::heapFigures(), before);
    // Outside a load the next call builds it as before.
    EXPECT_STREQ(Con::executef(1, "lookUpProbeKept"), "43");
    EXPECT_NE(Memory::heapFigures(), before);
}

TEST_F(ScriptLoads, FailureInjectionOverEvalOfTheStartScript) {
    sQuiet = true;
    const loadSweep::Result r =
        loadSweep::sweep([] { return std::string(Con::evaluate(kScript, false, "scripts/start.cs")) == "42"; }, [] {});
    sQuiet = false;
    report("eval of a script file (the start script)", r);
}

// Failure injection over both compiles from source with names no run has seen: whichever
// allocation fails, a refused compile interns none of its names and gives the heaps back to the
// byte, and one that still succeeds interns them all. (Before, the scanner interned each name as it
// met it, so every refusal after the first name kept what had been scanned.)
TEST_F(ScriptLoads, EveryRefusalOfACompileFromSourceOfNewNamesInternsNone) {
    const StringTableEntry name = StringTable->insert("scripts/fresh.cs");
    struct Path {
        const char* what;
        bool (*compile)(StringTableEntry, const std::string&);
    } const paths[] = {{"compiled to run", compileToRun}, {"compiled to bytes, then read", compileThenRead}};
    U32 tag = 0;
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        sQuiet = true;
        ASSERT_TRUE(path.compile(name, FreshScript(++tag, 24, 20).text));
        Memory::failScopedAllocation(0);
        const FreshScript clean(++tag, 24, 20);
        ASSERT_TRUE(path.compile(name, clean.text));
        const U64 allocations = Memory::scopedAllocations();
        EXPECT_EQ(clean.interned(), clean.names.size());
        U64 refused = 0;
        for (U64 k = 1; k <= allocations; ++k) {
            const FreshScript script(++tag, 24, 20);
            const Memory::HeapFigures before = Memory::heapFigures();
            Memory::failScopedAllocation(k);
            const bool accepted = path.compile(name, script.text);
            Memory::failScopedAllocation(0);
            if (accepted) {
                EXPECT_EQ(script.interned(), script.names.size()) << "run " << k;
                continue;
            }
            ++refused;
            EXPECT_EQ(script.interned(), 0u) << "run " << k << " of " << allocations;
            EXPECT_EQ(Memory::heapFigures(), before) << "run " << k << " of " << allocations;
            if (HasFailure())
                break;
        }
        sQuiet = false;
        EXPECT_GT(refused, 0u);
        std::printf("compile from source (%s) of new names: %llu allocations, %llu refused\n", path.what,
                    (unsigned long long)allocations, (unsigned long long)refused);
    }
}

namespace {

// What reading compiled bytes costs by the read's own check, and the code words they hold.
struct ReadCost {
    U64 bytes = 0;
    U32 codeWords = 0;
};

ReadCost readCostOf(const std::string& b) {
    size_t at = 4;
    auto u32 = [&] {
        U32 v;
        std::memcpy(&v, b.data() + at, 4);
        at += 4;
        return v;
    };
    const U32 g = u32();
    at += g;
    const U32 f = u32();
    at += f;
    const U32 ng = u32();
    at += size_t(ng) * 8;
    const U32 nf = u32();
    at += size_t(nf) * 8;
    const U32 c = u32(), p = u32();
    // Names cost at least their node beside their text.
    const U64 names = U64(std::count(b.begin(), b.begin() + 8 + g, '\0')) * 48;
    return {U64(c) * 24 + 2 * (U64(g) + f) + 16 * (U64(ng) + nf) + 16 * U64(p) + names, c};
}

} // namespace

// A compile from source whose code the read's cost check refuses interns none of its names, so a
// hundred such compiles in a row, each of names no other has, leave the heaps where the first left
// them. (Before, the scanner interned the names while compiling, ahead of the check: each refused
// compile kept its 114 names of 60 characters.)
TEST_F(ScriptLoads, AHundredCompilesTheCostCheckRefusesInternNoNameAndLeaveTheHeapsAtTheirBaseline) {
    SKIP_WITH_SYSTEM_MALLOC();
    const StringTableEntry name = StringTable->insert("scripts/costly.cs");
    const U32 names = 76, fill = 8000;
    std::string bytes;
    const FreshScript sample(30000000, names, fill);
    {
        CodeBlock block;
        ASSERT_TRUE(block.compile(bytes, name, sample.text.c_str()));
    }
    // The heaps squeezed to room for the compile (its code words, the bytes growing, its names and
    // tables) but not for what the read's check counts: the largest room at which the refusal is
    // the check's.
    const ReadCost cost = readCostOf(bytes);
    using heaptest::Squeeze;
    const std::string checked =
        "scripts/costly.cs: not enough memory for " + std::to_string(cost.codeWords) + " code words";
    U64 room = 0;
    for (U32 percent = 98; percent >= 60 && !room; percent -= 4) {
        Squeeze squeeze(cost.bytes * percent / 100);
        takeLog();
        EXPECT_FALSE(compileThenRead(name, FreshScript(20000000 + percent, names, fill).text));
        if (takeLog().find(checked) != std::string::npos)
            room = cost.bytes * percent / 100;
    }
    ASSERT_NE(room, 0u) << "no room fits the compile and not the read";
    Memory::HeapFigures before, after;
    {
        Squeeze squeeze(room);
        const FreshScript first(10000001, names, fill);
        takeLog();
        EXPECT_FALSE(compileThenRead(name, first.text));
        EXPECT_NE(takeLog().find(checked), std::string::npos) << "the compile fits; the read's check refuses";
        EXPECT_EQ(first.interned(), 0u);
        sQuiet = true;
        before = Memory::heapFigures();
        for (U32 round = 2; round <= 101; ++round) {
            const FreshScript script(10000000 + round, names, fill);
            EXPECT_FALSE(compileThenRead(name, script.text));
            EXPECT_EQ(script.interned(), 0u) << "round " << round;
        }
        after = Memory::heapFigures();
        sQuiet = false;
    }
    std::printf("100 compiles refused by the read's cost check: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu\n",
                (unsigned long long)before.mem1Free, (unsigned long long)after.mem1Free,
                (unsigned long long)before.mem2Free, (unsigned long long)after.mem2Free);
    EXPECT_EQ(after, before);
    const FreshScript accepted(10000102, names, fill);
    EXPECT_TRUE(compileThenRead(name, accepted.text));
    EXPECT_EQ(accepted.interned(), accepted.names.size());
}
