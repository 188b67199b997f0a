// Parse and compile throughput of one large script, written once in each of the two syntaxes.
// Both texts hold the same functions, so the figures compare the two front ends directly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "console/codeBlock.h"
#include "console/console.h"

namespace {

// One function of each text, numbered n; both versions build the same code.
std::string mainFunction(int n) {
    // The number goes into the function name, the object name and the first index of $result,
    // which keeps the functions apart: 7 gives Bench7::run, Obj7 and $result[7, %a].
    std::string id = std::to_string(n);
    return "// function " + id +
           "\n"
           "function Bench" +
           id +
           "::run(%this, %a, %b) {\n"
           "    %sum = 0;\n"
           "    for (%i = 0; %i < %a; %i++) {\n"
           "        if (%i % 3 == 0 && %b != 2)\n"
           "            %sum += %i * 2.5 - (%b << 1);\n"
           "        else\n"
           "            %sum -= 1;\n"
           "    }\n"
           "    while (%sum > 100) { %sum /= 2; }\n"
           "    switch (%a) {\n"
           "        case 1 or 2: %name = \"low\" SPC %a;\n"
           "        case 3: %name = %this.label @ \"mid\";\n"
           "        default: %name = \"high\" TAB %b;\n"
           "    }\n"
           "    %o = new ScriptObject(Obj" +
           id +
           ") { value = %sum; list[0] = %name; };\n"
           "    %o.count++;\n"
           "    $result[" +
           id +
           ", %a] = %o.describe(%sum, 'tag') $= \"x\" ? 1 : 0;\n"
           "    return %sum @ \"/\" @ %name;\n"
           "}\n";
}

// The same statements as mainFunction with words in place of braces and semicolons; in "end end"
// the first closes the if and the second the for. A change to one text must be made in the other
// too, or the two figures no longer measure the same work.
std::string secondFunction(int n) {
    std::string id = std::to_string(n);
    return "rem function " + id +
           "\n"
           "function Bench" +
           id +
           "::run(%this, %a, %b)\n"
           "    %sum = 0\n"
           "    for %i = 0, %i < %a, %i++ do\n"
           "        if %i % 3 == 0 && %b != 2 then\n"
           "            %sum += %i * 2.5 - (%b << 1)\n"
           "        else\n"
           "            %sum -= 1\n"
           "        end end\n"
           "    while %sum > 100 do %sum /= 2 end\n"
           "    switch %a\n"
           "        case 1 or 2: %name = \"low\" SPC %a\n"
           "        case 3: %name = %this.label @ \"mid\"\n"
           "        default: %name = \"high\" TAB %b\n"
           "    end\n"
           "    %o = new ScriptObject(Obj" +
           id +
           ") value = %sum list[0] = %name end\n"
           "    %o.count++\n"
           "    $result[" +
           id +
           ", %a] = %o.describe(%sum, 'tag') $= \"x\" ? 1 : 0\n"
           "    return %sum @ \"/\" @ %name\n"
           "end\n";
}

// Joins functions 0 to functions - 1 into one text, all in the chosen syntax.
std::string bigScript(bool second, int functions) {
    std::string text;
    for (int n = 0; n < functions; n++)
        text += second ? secondFunction(n) : mainFunction(n);
    return text;
}

// Passes on errors alone, and to the error output, so they do not mix with the benchmark report on
// standard output.
void printError(ConsoleLogEntry::Level level, const char* text) {
    if (level == ConsoleLogEntry::Error)
        std::fprintf(stderr, "%s\n", text);
}

// The library may call a benchmark function several times, and two of them share this console, so
// the flag lets the setup run only once. The consumer is added before init so that errors raised
// during init are printed as well.
void startConsole() {
    static bool started = false;
    if (!started) {
        Con::addConsumer(printError);
        Con::init();
        started = true;
    }
}

// The console, the script text and the interned name are prepared before the loop. Each timed pass
// covers creating a block, compiling the whole text and deleting the block.
void compileBench(benchmark::State& state, bool second) {
    startConsole();
    const std::string text = bigScript(second, int(state.range(0)));
    // Apart from the text itself, this name is the only thing compile receives that differs
    // between the two syntaxes, so keep the extensions as they are.
    StringTableEntry name = Con::intern(second ? "bench.bas" : "bench.cs");
    size_t codeBytes = 0;
    for (auto _ : state) {
        // A new string each pass, so its size afterwards is the output of one compile and not a
        // running total.
        std::string out;
        CodeBlock* block = new CodeBlock;
        // The error marks the run as failed, but the pass still goes on to delete the block.
        if (!block->compile(out, name, text.c_str()))
            state.SkipWithError("the benchmark script did not compile");
        delete block;
        codeBytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts source bytes, not generated code. The two texts differ in length for the
    // same functions, so bytes per second alone does not rank the front ends; compare the time per
    // pass as well.
    state.SetBytesProcessed(S64(state.iterations()) * S64(text.size()));
    state.counters["source_bytes"] = double(text.size());
    state.counters["code_bytes"] = double(codeBytes);
}

void BM_CompileMainSyntax(benchmark::State& state) {
    compileBench(state, false);
}
// The argument is the number of functions in the script. BM_CompileSecondSyntax must use the same
// number for the two times to be comparable.
BENCHMARK(BM_CompileMainSyntax)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_CompileSecondSyntax(benchmark::State& state) {
    compileBench(state, true);
}
BENCHMARK(BM_CompileSecondSyntax)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
