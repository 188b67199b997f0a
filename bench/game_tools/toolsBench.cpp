// The bad-word filter over 1 MB of chat-like text (words, spaces, digits, punctuation, accented
// letters, a listed word now and then), beside a plain byte scan of the same text that touches
// every byte once; a search of clean text; and the ban list's isBanned with 1,000 entries, for an id at the end of the
// list and for one that is not listed (a full walk either way).
#include <benchmark/benchmark.h>

#include "game/tools/badWordFilter.h"
#include "game/tools/banList.h"

#include <random>
#include <string>

namespace {

// With `listed` false the text holds no listed word, so a search reads it to the end.
std::string chatText(size_t size, bool listed = true) {
    static const char* const words[] = {"knight", "takes", "bishop", "castle", "queen",        "pawn", "e4",  "check",
                                        "mate",   "nice",  "move",   "gg",     "r\xE9sum\xE9", "d1ck", "shit"};
    std::mt19937 rng(7);
    std::string text;
    while (text.size() < size) {
        const size_t count = sizeof(words) / sizeof(words[0]) - (listed ? 0 : 2);
        text += words[rng() % count];
        text += "  .,!?"[rng() % 6];
    }
    text.resize(size);
    return text;
}

BadWordFilter& filter() {
    static BadWordFilter* f = [] {
        auto* made = new BadWordFilter;
        for (const char* w :
             {"shit", "fuck", "cock", "bitch", "cunt", "zqxvbk", "bastard", "dick", "whore", "goddamn", "asshole"})
            made->addBadWord(w);
        return made;
    }();
    return *f;
}

void BM_FilterString(benchmark::State& state) {
    const std::string text = chatText(1 << 20);
    std::string work;
    for (auto _ : state) {
        work = text;
        filter().filterString(work.data());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FilterString)->Unit(benchmark::kMillisecond);

void BM_ContainsBadWords(benchmark::State& state) {
    const std::string text = chatText(1 << 20, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(filter().containsBadWords(text.c_str()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ContainsBadWords)->Unit(benchmark::kMillisecond);

// The floor: copy the text as the filter's caller does, then look every byte up once.
void BM_PlainByteScan(benchmark::State& state) {
    const std::string text = chatText(1 << 20);
    std::string work;
    for (auto _ : state) {
        work = text;
        U32 letters = 0;
        for (char c : work)
            letters += BadWordFilter::remapTable[U8(c)] != '-';
        benchmark::DoNotOptimize(letters);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PlainByteScan)->Unit(benchmark::kMillisecond);

void BM_IsBanned(benchmark::State& state) {
    BanList list;
    for (S32 id = 0; id < 1000; ++id)
        list.addBan(id, "IP:10.0.0.1:28000", 0);
    const S32 asked = S32(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.isBanned(asked, ""));
    state.counters["entries"] = 1000;
}
BENCHMARK(BM_IsBanned)->Arg(999)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
