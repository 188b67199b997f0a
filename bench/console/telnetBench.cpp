// Lines per second through the remote console on loopback: a logged-in full-access peer sends
// short script statements, the console reads them, posts them as console events, and the
// application's event pass evaluates them; the peer reads back the echo and prompt of each line.
#include "console/console.h"
#include "console/telnetConsole.h"
#include "platform/game/gameInterface.h"
#include "platform/netLoopback.h"
#include "telnet/loopbackPort.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// Evaluates console events at once, as the real application does one pass later.
class EvalGame : public GameInterface {
public:
    void processConsoleEvent(ConsoleEvent* event) override { Con::evaluate(event->data, false, nullptr); }
};

void TelnetConsoleLines(benchmark::State& state) {
    static EvalGame game;
    static bool started = [] {
        Con::init();
        NetLoopback::enable();
        TelnetConsole::create();
        return true;
    }();
    (void)started;
    const S32 batch = S32(state.range(0));
    S32 port = freeLoopbackPort();
    TelConsole->setTelnetParameters(port, "benchpw", "", false);

    int peer = connectLoopbackPeer(port);
    if (peer < 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    ::send(peer, "benchpw\n", 8, 0);
    while (!TelConsole->getClientList() || TelConsole->getClientList()->state != TelnetConsole::FullAccessConnected)
        TelConsole->process();

    std::string lines;
    for (S32 i = 0; i < batch; ++i)
        lines += "$benchCount = $benchCount + 1;\n";
    char reply[65536];
    for (auto _ : state) {
        Con::setIntVariable("$benchCount", 0);
        ::send(peer, lines.data(), lines.size(), 0);
        while (Con::getIntVariable("$benchCount") < batch) {
            TelConsole->process();
            game.processEvents();
        }
        // Each line comes back as its echo and the prompt; read until the peer's queue is empty.
        while (::recv(peer, reply, sizeof reply, MSG_DONTWAIT) > 0) {
        }
    }
    state.SetItemsProcessed(state.iterations() * batch);
    ::close(peer);
    TelConsole->setTelnetParameters(-1, "", "", false);
    TelConsole->process();
}
BENCHMARK(TelnetConsoleLines)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
