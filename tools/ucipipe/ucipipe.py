"""A UCI engine behind a pipe, shared by the match, self-play and mate-suite scripts."""
import subprocess


class EngineEnded(RuntimeError):
    """The engine's output ended before the awaited line; `lines` holds what came before."""

    def __init__(self, prefix, lines):
        super().__init__("engine ended without '%s'" % prefix)
        self.lines = lines


class Uci:
    def __init__(self, argv):
        if isinstance(argv, str):
            argv = [argv]
        self.p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, prefix):
        """The lines up to and including the first that starts with prefix, stripped."""
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise EngineEnded(prefix, lines)
            lines.append(line.strip())
            if line.startswith(prefix):
                return lines

    def close(self, timeout=10):
        """Asks the engine to quit (killing it if it does not) and returns its exit status."""
        try:
            self.send("quit")
            self.p.wait(timeout=timeout)
        except Exception:
            self.p.kill()
            self.p.wait()
        return self.p.returncode


def position(moves):
    return "position startpos moves " + " ".join(moves) if moves else "position startpos"


def legal_moves(ref, moves):
    """The legal moves after moves, as listed by a reference engine's "go perft 1"."""
    ref.send(position(moves))
    ref.send("go perft 1")
    return [l.split(":")[0] for l in ref.until("Nodes searched") if ":" in l and not l.startswith("Nodes")]
