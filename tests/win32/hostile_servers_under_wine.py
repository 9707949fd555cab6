#!/usr/bin/env python3
"""What a hostile or failing network server cannot do to quorvane.exe over Winsock, under Wine:
the cases of tests/e2e/test_hostile_servers.py and the refusals, run against the Windows build.

    hostile_servers_under_wine.py --prefix DIR --arch win32|win64 --wine LOADER --case CASE \
        QUORVANE_EXE QUORVANE_SIM

Cases: flood_in_open, flood_at_sync (a server flooding option requests while it reads nothing:
the connection fails within seconds); stop_in_look_up (a private resolver that answers in 4 s;
needs root), stop_in_connect (a full accept queue), stop_in_negotiation (a silent server),
stop_while_flooded (notifications without end): Ctrl+C ends each at once with "Terminated by
user!", nothing connected after it; refusals (a close before a byte, ser2net's busy text, a
server's own words, over both schemes); numeric_hosts (forms that read as another address are
refused, and never reach it).

Wine's system texts differ from Windows': a system's text is checked for its form, the
server's own words and quorvane's texts exactly. Exit status 0 when the case passed, 77 when it
cannot run here (skipped), 1 otherwise.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import telnet_wire as tw  # noqa: E402
from harness import SignalWhen, records  # noqa: E402
from run_with_com_port import add_wine_arguments, ensure_prefix_and_server, wine_environment  # noqa: E402
from scripted_rfc2217_server import ScriptedServer  # noqa: E402
from slow_resolver import DOMAIN, SlowResolver, private_resolver_unavailable  # noqa: E402
from test_hostile_servers import FullListener  # noqa: E402

RECORDS = records(20, 250)
SKIPPED = 77
# A stop ends a blocked stage far sooner than the stage would end (2 s and more); Wine takes its
# own while to tear a program down.
STOP_BOUND_S = 1.8
# A flood is cut off within seconds, where the program without the bound ran until its attempts
# were used up, its memory growing.
FLOOD_BOUND_S = 5.0


class Run:
    def __init__(self, status, lines, ended, signalled):
        self.status, self.lines, self.ended, self.signalled = status, lines, ended, signalled

    def failure(self):
        """The text of the failure block that ends the output, or None."""
        tail = [line for line in self.lines]
        while tail and tail[-1] == "":
            tail.pop()
        if len(tail) >= 2 and tail[-2] == "*** Failed ***":
            return tail[-1]
        return None


class Case:
    def __init__(self, args):
        self.args = args
        self.env = wine_environment(os.path.abspath(args.prefix), args.arch)
        ensure_prefix_and_server(args.wine, args.wineserver, self.env)
        self.scratch = tempfile.TemporaryDirectory(prefix="quorvane-hostile-")
        self.image = os.path.join(self.scratch.name, "image.txt")
        with open(self.image, "w") as out:
            out.write(b"".join(RECORDS).hex().upper() + "\n")
        self.failures = []
        self.cleanups = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)

    def run(self, name, stop_when=None, prefix=(), timeout_s=4):
        """Runs quorvane.exe on name; stop_when(process) -> True sends SIGINT (Ctrl+C to the
        program)."""
        command = list(prefix) + [self.args.wine, self.args.quorvane, self.image, name, "115200", str(timeout_s)]
        program = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        stop = SignalWhen(lambda: stop_when(stop.proc)) if stop_when is not None else None
        if stop is not None:
            stop(program)
        lines = []
        try:
            for raw in program.stdout:
                lines.append(raw.decode(errors="replace").rstrip("\r\n"))
            status = program.wait(timeout=120)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            program.stdout.close()
        run = Run(status, lines, time.monotonic(), stop.sent_at if stop is not None else None)
        print("$ quorvane.exe ... %s\n%s" % (name, "\n".join(lines)))
        return run

    def server(self, **behaviour):
        server = ScriptedServer(**behaviour)
        self.cleanups.append(server.close)
        return server

    def close(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        self.scratch.cleanup()

    # ---- the cases ----

    def flood(self, stage):
        sim = self.sim()
        server = self.server(device=sim, flood_after=0 if stage == "open" else 1)
        run = self.run(server.url)
        self.check(run.status == 255, "exit status %d, not 255" % run.status)
        failure = run.failure() or ""
        forms = ("Open(): WIN32 CreateFile() failed: ",) if stage == "open" else \
            ("WaitForReads(): WIN32 WaitForSingleObject() failed: ", "WaitForWrites(): WIN32 FlushFileBuffers() failed: ")
        self.check(any(failure.startswith(form) and len(failure) > len(form) for form in forms),
                   "the failure %r is not the connection's" % failure)
        self.check(server.flood_started.is_set() and run.ended - server.flood_start_time < FLOOD_BOUND_S,
                   "the flood was not cut off within %.0f s" % FLOOD_BOUND_S)

    def stopped(self, run, server=None):
        self.check(run.signalled is not None, "no Ctrl+C was sent")
        self.check(run.failure() == "Terminated by user!", "the failure is %r, not the stop" % run.failure())
        self.check(run.status == 255, "exit status %d, not 255" % run.status)
        if run.signalled is not None:
            self.check(run.ended - run.signalled < STOP_BOUND_S,
                       "the run ended %.2f s after Ctrl+C" % (run.ended - run.signalled))
        if server is not None:
            self.check(server.connections == 0, "a connection was made after the stop")

    def stop_in_look_up(self):
        unavailable = private_resolver_unavailable()
        if unavailable:
            print("skipped: " + unavailable)
            sys.exit(SKIPPED)
        resolver = SlowResolver(delay=4.0)
        self.cleanups.append(resolver.close)
        for which in ("check", "open"):
            server = self.server()
            reached = resolver.query_count if which == "check" else resolver.queries_after_an_answer
            run = self.run("rfc2217://board.%s:%d" % (DOMAIN, server.port), lambda run: reached(), resolver.prefix())
            self.stopped(run, server)

    def stop_in_connect(self):
        full = FullListener()
        self.cleanups.append(full.close)
        self.stopped(self.run("socket://127.0.0.1:%d" % full.port, lambda run: full.others_connecting()))

    def stop_in_negotiation(self):
        server = self.server(opening_then="silent")
        self.stopped(self.run(server.url, lambda run: server.negotiations))
        self.check(server.commands == [], "a command was sent after the stop")

    def stop_while_flooded(self):
        sim = self.sim()
        server = self.server(device=sim, flood_after=1,
                             flood_requests=tw.com_port(tw.SERVER + tw.NOTIFY_MODEMSTATE, b"\x30"))
        self.stopped(self.run(server.url, lambda run: server.flood_started.is_set(), timeout_s=30))

    def refusals(self):
        words = "Device open failure: Value or file not found"
        for telnet in (True, False):
            texts = {}
            for then, text in (("close", b""), ("busy", b""), ("text", words.encode() + b"\r\n")):
                server = self.server(opening_then=then, opening_text=text, telnet=telnet)
                failure = self.run(server.url).failure() or ""
                self.check(failure.startswith("Open(): WIN32 CreateFile() failed: "), "%s: %r" % (then, failure))
                texts[then] = failure
            self.check(texts["text"] == "Open(): WIN32 CreateFile() failed: " + words,
                       "the server's words are not the failure: %r" % texts["text"])
            self.check(len(set(texts.values())) == 3, "refusals not told apart: %r" % texts)

    def numeric_hosts(self):
        server = self.server(host="127.0.0.8", opening_then="close")
        for host in ("127.0.0.010", "0x7f.0.0.8", "0x7f000008", "127.8"):
            failure = self.run("socket://%s:%d" % (host, server.port)).failure()
            self.check(failure == "Device access error!", "%s: %r" % (host, failure))
        self.check(server.connections == 0, "a numeric form reached 127.0.0.8")

    def sim(self):
        """A simulated target on a pty for the server to pass data to; its device path."""
        sim = subprocess.Popen([self.args.sim, "--time-limit", "90", "--bitrate", "115200"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)

        def end():
            if sim.poll() is None:
                sim.terminate()
            sim.wait(timeout=10)
            sim.stdout.close()
        self.cleanups.append(end)
        first = sim.stdout.readline()
        if not first.startswith("device: "):
            sys.exit("quorvane-sim did not start: %r" % first)
        return first[len("device: "):].strip()


CASES = {
    "flood_in_open": lambda case: case.flood("open"),
    "flood_at_sync": lambda case: case.flood("sync"),
    "stop_in_look_up": Case.stop_in_look_up,
    "stop_in_connect": Case.stop_in_connect,
    "stop_in_negotiation": Case.stop_in_negotiation,
    "stop_while_flooded": Case.stop_while_flooded,
    "refusals": Case.refusals,
    "numeric_hosts": Case.numeric_hosts,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_wine_arguments(parser)
    parser.add_argument("--case", choices=sorted(CASES), required=True)
    parser.add_argument("quorvane")
    parser.add_argument("sim")
    args = parser.parse_args()
    case = Case(args)
    try:
        CASES[args.case](case)
    finally:
        case.close()
    for failure in case.failures:
        print("FAILED: " + failure)
    if not case.failures:
        print("passed")
    sys.exit(1 if case.failures else 0)


if __name__ == "__main__":
    main()
