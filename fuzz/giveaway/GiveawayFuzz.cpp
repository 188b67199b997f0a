// Position text and move text from outside: the first line is loaded as FEN, every further line
// is tried as a move; the engine's answers must stay within its bounds.
#include "zarod/giveaway/BraskGiveaway.h"
#include "zarod/giveaway/GiveawayClock.h"

#include <memory>
#include <string>

namespace {
class NoPauseClock final : public GiveawayClock {
public:
    U32 now() override { return GiveawayClock::host()->now(); }
    void sleep(U32) override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NoPauseClock clock;
    static BraskGiveaway* engine = [] {
        auto* e = new BraskGiveaway;
        e->setClock(&clock);
        e->Init(16);
        return e;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t end = text.find('\n');
    std::string fen = text.substr(0, end);
    engine->NewGame();
    engine->SetPosition(fen.c_str());
    char out[100];
    engine->GetFEN(out, sizeof out);
    engine->isAhogado();
    int lines = 0;
    while (end != std::string::npos && lines++ < 64) {
        size_t next = text.find('\n', end + 1);
        std::string move = text.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
        engine->isMovimientoLegal(move.c_str());
        engine->EnterMove(move.c_str());
        end = next;
    }
    engine->SetDepth(3, 1);
    engine->m_targetTime = 20; // some positions hold long capture chains: keep every input short
    engine->m_maxTime = 20;
    engine->Analyse(0);
    return 0;
}
