// The controller's costs: indexing a collection by scanning its text, replaying a game from SAN,
// and one computer move through the worker thread (thread start, shallow search, hand-over).
#include "sdk/dvd/dvd.h"
#include "zarod/game/CBrask.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A disc whose historical collection holds `copies` rounds of the test fixture's games.
struct Disc {
    fs::path root;
    explicit Disc(int copies) {
        root = fs::temp_directory_path() / ("brask-bench-" + std::to_string(getpid()));
        fs::create_directories(root / "Games");
        std::ifstream in(std::string(BRASK_TEST_DATA) + "/zarod/game/games.pgn", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::ofstream out(root / "Games" / "2000 History Games.pgn", std::ios::binary);
        for (int i = 0; i < copies; ++i)
            out << text.str() << "\n";
        out.close();
        DVDHostMount(root.c_str());
    }
    ~Disc() {
        DVDHostWaitIdle();
        fs::remove_all(root);
    }
};

void BM_ScanCollection(benchmark::State& state) {
    Disc disc(int(state.range(0)));
    size_t games = 0;
    for (auto _ : state) {
        CBrask brask;
        brask.LoadGames();
        games = brask.GetCollection(CBrask::PGN_History).m_Headers.size();
    }
    state.counters["games"] = double(games);
    state.SetItemsProcessed(S64(state.iterations()) * S64(games));
}
BENCHMARK(BM_ScanCollection)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ReplayGame(benchmark::State& state) {
    Disc disc(1);
    CBrask::ResetDefaults();
    CBrask::m_TimeMode = CBrask::TimeDepth;
    CBrask brask;
    brask.Init();
    for (auto _ : state)
        benchmark::DoNotOptimize(brask.LoadGame(CBrask::PGN_History, 0)); // 28 plies of SAN
    brask.Quit();
}
BENCHMARK(BM_ReplayGame)->Unit(benchmark::kMicrosecond);

void BM_WorkerMove(benchmark::State& state) {
    Disc disc(0);
    CBrask::ResetDefaults();
    CBrask::m_TimeMode = CBrask::TimeDepth;
    CBrask::m_nDepth = int(state.range(0));
    CBrask brask;
    brask.Init();
    for (auto _ : state) {
        brask.SetPly(1);
        brask.SetPly(0);
        while (!brask.GetMove()[0])
            std::this_thread::yield();
    }
    brask.Quit();
}
BENCHMARK(BM_WorkerMove)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
