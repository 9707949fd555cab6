#!/usr/bin/env python3
"""Hostile-server benchmark: what a flooding server costs quorvane, and how soon a stop ends each
stage of a network open.

Floods: the tests' own RFC 2217 server in front of quorvane-sim sends option requests without
end once the sync request arrives, and reads nothing more. For each kind of request: quorvane's
peak resident memory (the kernel's high-water mark, VmHWM, looked at every few milliseconds
while it runs: wait4's figure would count the forking Python's own), how long after the flood began
the run ended, and the failure it printed. --limit stops a run that has not ended (a build
without the bound on the answers' queue) after that many seconds, by SIGKILL.

Stops: SIGINT at each stage of an open (the host look-up of Check and of Open through a private
resolver that answers in 4 s, which needs root; the connect to a listener whose queue is full;
the option negotiation with a silent server; the questions and the settings left unanswered),
and the time from the signal to the end of the run.

    bench/hostile_server_bench.py [--build build/default] [--quorvane PATH] [--runs 5] [--limit 30]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import telnet_wire as tw  # noqa: E402
from harness import SignalWhen, Sim, records  # noqa: E402
from scripted_rfc2217_server import ScriptedServer  # noqa: E402
from slow_resolver import DOMAIN, SlowResolver, private_resolver_unavailable  # noqa: E402
from test_hostile_servers import ANSWERED_FLOODS, FullListener  # noqa: E402

RECORDS = records(40, 250)


def high_water_kib(pid):
    """The process's peak resident memory so far, in KiB; 0 once it has gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run(quorvane, args, limit, prefix=(), stop_when=None):
    """Runs quorvane to its end (killed after limit seconds); stop_when(process) -> True sends
    SIGINT: (status, output, peak RSS in KiB, when it ended, when the signal went, if one did)."""
    proc = subprocess.Popen(list(prefix) + [quorvane] + [str(a) for a in args], stdout=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, text=True)
    peak = [0]

    def sample():
        while proc.returncode is None:
            peak[0] = max(peak[0], high_water_kib(proc.pid))
            time.sleep(0.005)
    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    stop = SignalWhen(lambda: stop_when(stop.proc), limit=30) if stop_when is not None else None
    if stop is not None:
        stop(proc)
    killer = threading.Timer(limit, proc.kill)
    killer.start()
    output = proc.stdout.read()
    peak[0] = max(peak[0], high_water_kib(proc.pid))  # still there until it is waited for
    status = proc.wait()
    ended = time.monotonic()
    killer.cancel()
    sampler.join()
    proc.stdout.close()
    return status, output, peak[0], ended, stop.sent_at if stop is not None else None


def last_line(output):
    lines = [line for line in output.splitlines() if line.strip()]
    return lines[-1] if lines else "(nothing)"


def floods(quorvane, image, runs, limit):
    print("Floods of requests at sync, the server reading nothing (%d runs each):" % runs)
    print("| requests | peak RSS, KiB: min / median / max | flood to end of run, s: median / max | failure |")
    print("|---|---|---|---|")
    for name, requests in ANSWERED_FLOODS.items():
        peaks, times, texts = [], [], set()
        for _ in range(runs):
            sim = Sim(bitrate=115200)
            server = ScriptedServer(device=sim.device, flood_after=1, flood_requests=requests)
            try:
                _, output, peak, ended, _ = run(quorvane, [image, server.url, 115200, 4], limit)
                peaks.append(peak)
                if server.flood_started.is_set():
                    times.append(ended - server.flood_start_time)
                texts.add(last_line(output))
            finally:
                server.close()
                sim.close()
        print("| %s | %d / %d / %d | %.2f / %.2f | %s |" % (name, min(peaks), statistics.median(peaks), max(peaks),
                                                            statistics.median(times), max(times), "; ".join(sorted(texts))))


def stop_stages(quorvane, image, runs):
    print()
    print("SIGINT at each stage of an open, to the end of the run (%d runs each):" % runs)
    print("| stage | signal to end, ms: median / max | output |")
    print("|---|---|---|")
    unavailable = private_resolver_unavailable()

    def stage(name, make):
        lapses, texts = [], set()
        for _ in range(runs):
            url, condition, prefix, cleanup = make()
            try:
                _, output, _, ended, sent = run(quorvane, [image, url, 115200, 4], 60, prefix, condition)
                if sent is not None:
                    lapses.append((ended - sent) * 1000)
                texts.add(last_line(output))
            finally:
                cleanup()
        if lapses:
            print("| %s | %.0f / %.0f | %s |" % (name, statistics.median(lapses), max(lapses), "; ".join(sorted(texts))))

    # The signal goes once the server has heard the client's option requests (silent), or as many
    # bit rate requests as the stage needs: the question, then the setting.
    def scripted(requests=0, **behaviour):
        def make():
            server = ScriptedServer(**behaviour)
            condition = (lambda run: len(server.requests(tw.SET_BAUDRATE)) >= requests) if requests \
                else (lambda run: server.negotiations)
            return server.url, condition, (), server.close
        return make

    def looked_up(which):
        def make():
            resolver = SlowResolver(delay=4.0)
            server = ScriptedServer()
            reached = resolver.query_count if which == "check" else resolver.queries_after_an_answer

            def cleanup():
                server.close()
                resolver.close()
            return "rfc2217://board.%s:%d" % (DOMAIN, server.port), lambda run: reached(), resolver.prefix(), cleanup
        return make

    def full_queue():
        full = FullListener()
        return "rfc2217://127.0.0.1:%d" % full.port, lambda run: full.others_connecting(), (), full.close

    if unavailable:
        print("| look-ups | skipped: %s | |" % unavailable)
    else:
        stage("Check's look-up", looked_up("check"))
        stage("Open's look-up", looked_up("open"))
    stage("connect, full accept queue", full_queue)
    stage("option negotiation, silent server", scripted(opening_then="silent"))
    stage("questions unanswered", scripted(1, answers="none"))
    stage("settings unanswered", scripted(2, answers="questions-only"))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build/default")
    parser.add_argument("--quorvane", help="the quorvane to measure (default: the build's)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--limit", type=float, default=30.0)
    args = parser.parse_args()
    quorvane = os.path.abspath(args.quorvane or os.path.join(args.build, "quorvane"))
    os.environ.setdefault("QUORVANE_SIM", os.path.abspath(os.path.join(args.build, "tools", "quorvane-sim")))
    import harness
    harness.SIM = os.environ["QUORVANE_SIM"]
    with tempfile.TemporaryDirectory(prefix="quorvane-bench-") as scratch:
        image = os.path.join(scratch, "image.txt")
        with open(image, "w") as out:
            out.write(b"".join(RECORDS).hex().upper() + "\n")
        floods(quorvane, image, args.runs, args.limit)
        stop_stages(quorvane, image, args.runs)


if __name__ == "__main__":
    main()
