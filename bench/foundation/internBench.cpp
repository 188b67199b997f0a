// Interning names: the engine's string table beside std::unordered_set<std::string>.
#include "core/stringTable.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Script-like names; every name comes back three times, as lookups of known names dominate.
const std::vector<std::string>& names() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> v;
        // Four rounds over 4,096 names give 16,384 entries. Within a round all names differ: 10007
        // is prime and i stays below it, so i * 7919 % 10007 never repeats. For example, i = 1
        // gives "object7919", i = 2 "object5831" and i = 3 "Function_3743".
        for (int round = 0; round < 4; ++round)
            for (int i = 0; i < 4096; ++i)
                v.push_back((i % 3 ? "object" : "Function_") + std::to_string(i * 7919 % 10007));
        return v;
    }();
    return list;
}

void BM_StringTableInsert(benchmark::State& state) {
    const auto& list = names();
    for (auto _ : state) {
        // The table is created and destroyed inside the timed loop, so each iteration starts
        // empty: 4,096 first insertions, then 12,288 lookups. The set below is likewise built and
        // destroyed in each iteration.
        _StringTable::create();
        for (const std::string& n : list)
            benchmark::DoNotOptimize(StringTable->insert(n.c_str()));
        _StringTable::destroy();
    }
    state.SetItemsProcessed(state.iterations() * S64(list.size()));
}

void BM_UnorderedSetInsert(benchmark::State& state) {
    const auto& list = names();
    for (auto _ : state) {
        std::unordered_set<std::string> set;
        for (const std::string& n : list)
            benchmark::DoNotOptimize(&*set.insert(n).first);
    }
    state.SetItemsProcessed(state.iterations() * S64(list.size()));
}

} // namespace

BENCHMARK(BM_StringTableInsert);
BENCHMARK(BM_UnorderedSetInsert);

BENCHMARK_MAIN();
