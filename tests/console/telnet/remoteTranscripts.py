#!/usr/bin/env python3
"""Loopback transcripts of the remote console and the script debugger.

Usage: remoteTranscripts.py BRASK DATA_DIR SCENARIO

Copies a fixture disc with free loopback ports filled in, runs brask on it with --log and a frame
cap, and plays the scenario as telnet and debugger peers over 127.0.0.1. Every wait is bounded;
the scenario ends the program with quit() and brask must exit by itself (without a socket layer,
with the power button).
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

WAIT = 20.0          # seconds any one expected reply may take
FRAME_CAP = 3000000  # brask stops by itself even if the client never sends quit()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Brask:
    def __init__(self, brask, fixture, loopback, frames=FRAME_CAP):
        self.port = free_port()
        self.dbg_port = free_port()
        self.dir = tempfile.mkdtemp(prefix="brask-remote-")
        disc = os.path.join(self.dir, "disc")
        shutil.copytree(fixture, disc)
        for name in os.listdir(disc):
            path = os.path.join(disc, name)
            with open(path) as f:
                text = f.read()
            text = text.replace("@PORT@", str(self.port)).replace("@DBGPORT@", str(self.dbg_port))
            with open(path, "w") as f:
                f.write(text)
        args = [brask, "--disc", disc, "--log", "--frames", str(frames)]
        if loopback:
            args.append("--net-loopback")
        self.lines = []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.proc.stderr:
            with self.cond:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def wait_line(self, text):
        end = time.monotonic() + WAIT
        with self.cond:
            while True:
                if any(l is not None and text in l for l in self.lines):
                    return
                check(None not in self.lines, "brask ended before printing %r" % text)
                left = end - time.monotonic()
                check(left > 0, "brask did not print %r" % text)
                self.cond.wait(left)

    def log(self):
        with self.cond:
            return [l for l in self.lines if l is not None]

    def finish(self):
        try:
            code = self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("brask did not stop")
        self.reader.join(WAIT)
        return code

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Peer:
    def __init__(self, port, name):
        self.name = name
        self.buf = b""
        end = time.monotonic() + WAIT
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
                break
            except OSError:
                check(time.monotonic() < end, "%s: cannot connect" % name)
                time.sleep(0.05)
        self.sock.settimeout(WAIT)

    def send(self, data):
        self.sock.sendall(data)

    def expect(self, data):
        """Waits until `data` arrives and returns everything received before it."""
        while data not in self.buf:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                raise Failure("%s: waited for %r, got %r" % (self.name, data, self.buf))
            check(chunk, "%s: closed while waiting for %r (got %r)" % (self.name, data, self.buf))
            self.buf += chunk
        at = self.buf.index(data)
        before = self.buf[:at]
        self.buf = self.buf[at + len(data):]
        return before

    def pending(self):
        """What has arrived so far, without waiting."""
        self.sock.setblocking(False)
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                self.buf += chunk
        except BlockingIOError:
            pass
        finally:
            self.sock.settimeout(WAIT)
        data, self.buf = self.buf, b""
        return data

    def expect_closed(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                raise Failure("%s: not closed" % self.name)
            except ConnectionResetError:
                return
            if not chunk:
                return
            self.buf += chunk

    def close(self):
        self.sock.close()


def login(port, name, password, answer):
    peer = Peer(port, name)
    peer.send(password)
    peer.expect(answer)
    return peer


def finish(b):
    """Waits for brask to end by itself with status 0; returns its log."""
    code = b.finish()
    check(code == 0, "exit status %d" % code)
    return "\n".join(b.log())


def expect_refused(port, name, lines):
    """A peer that sends `lines` is let go without having been told anything."""
    peer = Peer(port, name)
    peer.send(lines)
    peer.expect_closed()
    check(peer.buf == b"", "%s: a refused peer was told %r" % (name, peer.buf))


def console_out(text):
    """A console line as the remote console forwards it."""
    return text.encode() + b"\x00\r\n"


def scenario_console(brask, data):
    b = Brask(brask, os.path.join(data, "telnetDisc"), True)
    try:
        b.wait_line("ready")
        log = "\n".join(b.log())
        check("Entering startTelnet(****, ****)" in log, "trace line keeps the passwords:\n" + log)
        check("fullpw" not in log and "readpw" not in log, "a password was printed:\n" + log)

        stranger = Peer(b.port, "stranger")
        full = Peer(b.port, "full")
        full.send(b"fullpw\n")
        check(full.expect(b"\r\n") == b"", "full login answer")
        reader = login(b.port, "reader", b"readpw\r\n", b"\r\nConnected.\r\n")

        # A line typed in pieces, with a backspace; its output reaches both logged-in peers.
        full.send(b'echo("hel')
        full.send(b'lo" @ "worldX\x08");\n')
        # Without remote echo, the typed bytes of the chunk that ends the line come back with it.
        full.expect(b'lo" @ "worldX\x08 \x08");\r\n')
        full.expect(console_out("helloworld"))
        reader.expect(console_out("helloworld"))
        check(stranger.pending() == b"", "a peer that has not logged in heard something")

        # Backspaces at the start do nothing; a line keeps 511 characters and drops the rest.
        line = b'echo("' + b"a" * (511 - len(b'echo("");')) + b'");'
        check(len(line) == 511, "fixture line length")
        full.send(b"\x08\x08" + line + b'echo("dropped");\n')
        full.expect(console_out("a" * (511 - len(b'echo("");'))))

        # Read-only lines are not run.
        reader.send(b'echo("from reader");\n')
        reader.expect(b"\r\n")
        full.send(b'echo("marker");\n')
        before = full.expect(console_out("marker"))
        check(b"from reader" not in before, "a read-only line ran")
        check(b"dropped" not in before, "characters after the 511th were kept")

        # Three wrong passwords (a prefix, the password and more, an empty line): closed, silent.
        expect_refused(b.port, "wrong", b"full\nfullpwx\n\n")

        # A second full-access peer, and a peer that goes away in the middle of a line.
        second = login(b.port, "second", b"fullpw\n", b"\r\n")
        quitter = login(b.port, "quitter", b"fullpw\n", b"\r\n")
        quitter.send(b'echo("half')
        quitter.close()
        second.send(b'echo("both" @ "peers");\n')
        full.expect(console_out("bothpeers"))
        second.expect(console_out("bothpeers"))
        reader.expect(console_out("bothpeers"))

        # A new password applies on the same port; the old one no longer opens.
        full.send(b'telnetSetParameters(%d, "newpw", "");\n' % b.port)
        full.send(b'echo("changed");\n')
        full.expect(console_out("changed"))
        expect_refused(b.port, "old", b"fullpw\nfullpw\nreadpw\n")
        new = login(b.port, "new", b"newpw\n", b"\r\n")
        new.send(b'echo("new" @ "login");\n')
        new.expect(console_out("newlogin"))
        check(stranger.pending() == b"", "a peer that has not logged in heard something")

        # Another port with remote echo: typed bytes come back at the end of every chunk, and
        # the peers already logged in stay.
        full.send(b'telnetSetParameters(%d, "newpw", "", true);\necho("moved");\n' % b.dbg_port)
        full.expect(console_out("moved"))
        full.send(b'echo("ec')
        full.expect(b'echo("ec')
        full.send(b'hoX\x08");\n')
        full.expect(b'hoX\x08 \x08");\r\n')
        full.expect(console_out("echo"))
        login(b.dbg_port, "echoed", b"newpw\n", b"\r\n")

        full.send(b"quit();\n")
        log = finish(b)
        for secret in ("fullpw", "readpw", "newpw"):
            check(secret not in log, "%s was printed" % secret)
        check("Telnet connection from 127.0.0.1" in log, "connection line missing")
    finally:
        b.close()


def scenario_no_socket_layer(brask, data):
    # Without a socket layer no peer can send quit(): the program runs (its frame cap far off)
    # until the power button (SIGTERM) is pressed, once the ports were found closed while it ran.
    # So nothing here depends on how long a frame takes.
    b = Brask(brask, os.path.join(data, "noSocketDisc"), False)
    try:
        b.wait_line("ready")
        b.wait_line("app: main loop")
        for port in (b.port, b.dbg_port):
            with socket.socket() as s:
                s.settimeout(WAIT)
                check(s.connect_ex(("127.0.0.1", port)) != 0, "something listens on %d" % port)
        check(b.proc.poll() is None, "brask ended before its ports were checked")
        b.proc.send_signal(signal.SIGTERM)
        code = b.finish()
        check(code == 64, "exit status %d after the power button" % code)
        log = "\n".join(b.log())
        check("telnetSetParameters: there is no socket layer" in log, "telnet did not refuse:\n" + log)
        check("dbgSetParameters: there is no socket layer" in log, "debugger did not refuse:\n" + log)
    finally:
        b.close()


def scenario_debugger(brask, data):
    b = Brask(brask, os.path.join(data, "debuggerDisc"), True)
    try:
        # A prefix of the password is refused without a word.
        expect_refused(b.dbg_port, "prefix", b"dbg\n")

        d = login(b.dbg_port, "debugger", b"dbgpw\n", b"PASS Connected.\r\n")
        second = Peer(b.dbg_port, "second")
        second.expect_closed()

        # Breakpoints on files that are not loaded yet: placed (moved, refused) when they load.
        d.send(b"BRKSET lib.cs 2 false 0 true\n"
               b"BRKSET lib.cs 40 false 0 true\n"
               b"BRKSET run.cs 8 false 0 true\n"
               b"CONTINUE\n")
        d.expect(b"LOAD lib.cs\r\n")
        d.expect(b"BRKCLR lib.cs 40\r\n")
        d.expect(b"BRKMOV lib.cs 2 3\r\n")
        d.expect(b"LOAD run.cs\r\n")
        d.expect(b"BREAK run.cs 8 <none>")
        d.expect(b"\r\n")

        d.send(b"BRKSET run.cs 99 false 0 true\n")
        d.expect(b"BRKCLR run.cs 99\r\n")
        d.send(b"BRKSET run.cs 4 false 3 $hits != 1\n")
        d.send(b"FILELIST\n")
        d.expect(b"FILELISTOUT run.cs lib.cs")
        d.send(b"BREAKLIST lib.cs\nBREAKLIST nope.cs\n")
        d.expect(b"BREAKLISTOUT lib.cs ")
        d.expect(b"DBGERR No such file!\r\n")

        # Step into twice(), into addOne(), over a line, out to the caller, over a call.
        d.send(b"STEPIN\n")
        d.expect(b"RUNNING\r\n")
        d.expect(b"BREAK lib.cs 9 twice run.cs 8 <none>")
        d.send(b"STEPIN\n")
        d.expect(b"BREAK lib.cs 3 addOne lib.cs 9 twice run.cs 8 <none>")
        d.send(b"STEPOVER\n")
        d.expect(b"BREAK lib.cs 4 addOne lib.cs 9 twice")
        d.send(b"EVAL inner 0 %r * 10\nEVAL caller 1 %v\nEVAL far 99 %r\nEVAL neg -5 %v + %r\n")
        d.expect(b"EVALOUT inner 60\r\n")
        d.expect(b"EVALOUT caller 5\r\n")
        d.expect(b'EVALOUT far ""\r\n')
        d.expect(b"EVALOUT neg 11\r\n")
        d.send(b"STEPOUT\n")
        d.expect(b"BREAK lib.cs 10 twice run.cs 8 <none>")
        d.send(b"BRKCLR lib.cs 3\nSTEPOVER\n")
        d.expect(b"BREAK lib.cs 11 twice run.cs 8 <none>")

        # Pass count 3 with a condition: only the third true hit stops.
        d.send(b"CONTINUE\n")
        d.expect(b"RUNNING\r\n")
        d.expect(b"COUT result 7\r\n")
        d.expect(b"BREAK run.cs 4 loop")
        d.send(b"EVAL h 0 $hits\n")
        d.expect(b"EVALOUT h 3\r\n")

        # Malformed lines leave the service running.
        d.send(b"\x00\xff\xfe binary\nNOPE\nBRKSET x\nFILEL")
        d.expect(b"DBGERR Invalid command!\r\n")
        d.expect(b"DBGERR Invalid command!\r\n")
        d.expect(b"DBGERR Invalid command!\r\n")
        d.send(b"IST\nBRKVARSET a 1 b\nBRKVARCLR a\n")
        d.expect(b"FILELISTOUT ")
        d.expect(b"addVariableBreakpoint\r\nremoveVariableBreakpoint\r\n")
        d.send(b"CEVAL " + b"x" * 600 + b"\n")
        d.expect(b"DBGERR CEVAL text longer than 511 characters!\r\n")
        # Setting the same place again replaces it: now a one-shot that stops on the next hit.
        d.send(b"BRKSET run.cs 4 true 0 true\nCONTINUE\n")
        d.expect(b"BREAK run.cs 4 loop")
        d.send(b"EVAL h2 0 $hits\n")
        d.expect(b"EVALOUT h2 4\r\n")
        d.send(b"CONTINUE\n")
        before = d.expect(b"COUT hits 6\r\n")
        check(b"BREAK" not in before, "a one-shot breakpoint stopped twice")
        d.send(b'CEVAL echo("ceval " @ "ran");\n')
        d.expect(b"COUT ceval ran\r\n")

        # A line longer than the buffer ends the connection; a new client gets in afterwards.
        d.send(b"A" * 3000)
        d.expect_closed()
        again = login(b.dbg_port, "again", b"dbgpw\n", b"PASS Connected.\r\n")
        again.send(b"CEVAL quit();\n")
        log = finish(b)
        check("dbgpw" not in log, "the password was printed")
        check("Debugger connection from 127.0.0.1" in log, "connection line missing")
    finally:
        b.close()


def main():
    brask, data, name = sys.argv[1:4]
    scenarios = {
        "console": scenario_console,
        "noSocketLayer": scenario_no_socket_layer,
        "debugger": scenario_debugger,
    }
    try:
        scenarios[name](brask, data)
    except Failure as e:
        print("FAILED: %s" % e)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
