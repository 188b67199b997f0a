// Giveaway engine speed: move generation (perft), copy-make, evaluation and fixed-depth search.
// The search runs without the engine's pacing pause, so the figures are the engine's own.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayClock.h"
#include "zarod/giveaway/GiveawayPerft.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Time still comes from the host clock; just the waiting is dropped, so a sleep request returns at
// once and adds nothing to the measured time.
class NoPauseClock final : public GiveawayClock {
public:
    U32 now() override { return GiveawayClock::host()->now(); }
    void sleep(U32) override {}
};

const char* const kMiddlegame = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";

// Makes a fresh engine for each benchmark. The clock is static because the engine is given its
// address and outlives this call.
std::unique_ptr<BraskGiveaway> engine(const char* fen) {
    auto e = std::make_unique<BraskGiveaway>();
    static NoPauseClock clock;
    e->setClock(&clock);
    e->Init(1024);
    e->NewGame();
    // A null fen leaves the position NewGame set up.
    if (fen)
        e->SetPosition(fen);
    return e;
}

void BM_PerftStart(benchmark::State& state) {
    auto e = engine(nullptr);
    U64 nodes = 0;
    for (auto _ : state) {
        giveawayPerft(*e, int(state.range(0)), &nodes);
        benchmark::DoNotOptimize(nodes);
    }
    // The count is multiplied by the iterations, so nodes must hold one run's total, not a running
    // sum.
    state.counters["nodes/s"] =
        benchmark::Counter(double(nodes) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PerftStart)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_MakeAndEvaluate(benchmark::State& state) {
    auto e = engine("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    e->InitMoveList();
    sNODE* root = &e->m_nodes[0];
    // Begin and end meet at the base of the move stack, so the list starts empty.
    root->listBegin = root->listEnd = e->m_moveStack;
    int count = e->GetCaptures(root);
    // Captures are compulsory in giveaway, so quiet moves are generated only when there are none.
    // Here e2xa6 is one capture, so the loop times captures alone.
    if (count == 0)
        count = e->GetMoves(root, ~U64(0));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // Each child is made from the same root, so nothing is undone between moves.
            sNODE* c = e->DoMove(root, root->listBegin[i]);
            benchmark::DoNotOptimize(e->EvaluatePosition(c));
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_MakeAndEvaluate);

void BM_SearchMiddlegame(benchmark::State& state) {
    auto e = engine(kMiddlegame);
    U64 nodes = 0;
    for (auto _ : state) {
        // Without this, later iterations would find the earlier search's results and visit fewer
        // nodes. The clearing is part of the timed work.
        e->ClearHashtables();
        e->SetDepth(int(state.range(0)), 1);
        e->Analyse(0);
        nodes += e->m_nodeCount;
    }
    // Here nodes is already summed over the iterations, unlike in the perft.
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchMiddlegame)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_SearchStart(benchmark::State& state) {
    auto e = engine(nullptr);
    U64 nodes = 0;
    for (auto _ : state) {
        e->ClearHashtables();
        e->SetDepth(int(state.range(0)), 1);
        e->Analyse(0);
        nodes += e->m_nodeCount;
    }
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchStart)->Arg(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
