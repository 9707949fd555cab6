#!/usr/bin/env python3
"""Station benchmark: one quorvane-station flashing 64 simulated targets at once, each pacing its
line at 115200 bit/s on a pty of its own, with the same 64 KiB image as upload_bench.py, its live
view drawn on a pseudo-terminal of 100 x 30 and its event stream written to a file.

For every slot: the strict efficiency (upload_bench.py's, from the target's own event log); the
board's whole time (its try's "upload" record to its "succeeded", from the event stream) over
the time the protocol itself takes: the host's fixed waits (the settle time, the waits around
the start command and before the first record, read from app/upload_protocol.h) plus the line
time of every byte both ways (what the host sent, the sync reply, the ready byte, an
acknowledgement a record). The targets answer the start command at once (--ready-delay 0), so
that the figure is the host's alone.

For the station: its processor time per board against a quorvane process's per upload, 64 of
them at once on the same image (upload_bench.py's run, right after); and the processor time of
its showing thread (the main thread, which takes the slots' events and draws the live view) over
the run's wall time. Each run also says how busy the machine was.

    bench/station_bench.py [--build build/default] [--slots 64]
"""
import argparse
import fcntl
import json
import os
import pty
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upload_bench  # noqa: E402
from upload_bench import BITRATE, busy_seconds, line_figures, make_image, percentile, start_sim  # noqa: E402

SIM_ARGS = ["--ready-delay", "0"]


def protocol_waits_s():
    """The host's fixed waits in one upload, from the protocol's own header."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "upload_protocol.h")
    with open(header) as f:
        waits = dict(re.findall(r"const int (\w+)_MS = (\d+);", f.read()))
    return sum(int(waits[name]) for name in ("SETTLE", "BEFORE_START", "AFTER_START", "BEFORE_RECORDS")) / 1e3


def thread_cpu_s(pid, tid):
    """The processor time (user and system) one thread of a running process has used."""
    with open("/proc/%d/task/%d/stat" % (pid, tid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def drain(fd, stop):
    while not stop.is_set():
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


def run_station(build, image, devices, work):
    """Runs the station on a pty; returns its resource usage, the showing thread's processor
    time, the wall time, and the screen's last bytes."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    stop = threading.Event()
    reader = threading.Thread(target=drain, args=(master, stop), daemon=True)
    reader.start()
    events = os.path.join(work, "events.jsonl")
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    started = time.monotonic()
    station = subprocess.Popen([os.path.join(build, "station", "quorvane-station"), "--events", events, image,
                                str(BITRATE)] + ["S%02d=%s" % (i, d) for i, d in enumerate(devices, 1)],
                               stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL, env=env)
    os.close(slave)
    shown = 0.0
    while True:
        try:
            shown = thread_cpu_s(station.pid, station.pid)
        except (OSError, IndexError):
            pass
        pid, status, usage = os.wait4(station.pid, os.WNOHANG)
        if pid:
            break
        time.sleep(0.1)
    wall = time.monotonic() - started
    station.returncode = os.waitstatus_to_exitcode(status)
    stop.set()
    os.close(master)
    if station.returncode != 0:
        raise RuntimeError("the station ended with status %d" % station.returncode)
    return usage, shown, wall, events


def whole_times(events, waits_s, records):
    """Each slot's try from its upload record to its success, over the protocol's own time."""
    tries = {}
    with open(events) as f:
        for line in f:
            record = json.loads(line)
            if record["type"] == "upload":
                tries[record["slot"]] = [record["t_us"]]
            elif record["type"] == "succeeded":
                tries[record["slot"]] += [record["t_us"], record["line_us"]]
    answers_us = (len(b"dsc01") + 1 + records) * 10 * 1e6 / BITRATE
    return {slot: (end - begin) / (waits_s * 1e6 + sent_us + answers_us)
            for slot, (begin, end, sent_us) in tries.items()}


def table(rows):
    print("| %-36s | %8s | %8s | %8s | %8s |" % ("", "min", "median", "p95", "max"))
    print("|%s|%s|%s|%s|%s|" % ("-" * 38, "-" * 10, "-" * 10, "-" * 10, "-" * 10))
    for name, values, form in rows:
        cells = [form % v for v in (min(values), statistics.median(values), percentile(values, 95), max(values))]
        print("| %-36s | %8s | %8s | %8s | %8s |" % tuple([name] + cells))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build", "default"))
    parser.add_argument("--slots", type=int, default=64)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, "image.txt")
        make_image(image)
        sims, devices, logs = [], [], []
        for i in range(args.slots):
            logs.append(os.path.join(work, "sim-%d.log" % i))
            sim, device = start_sim(args.build, SIM_ARGS, logs[-1])
            sims.append(sim)
            devices.append(device)
        busy, start = busy_seconds(), time.monotonic()
        usage, shown, wall, events = run_station(args.build, image, devices, work)
        for sim in sims:
            sim.wait()
            sim.stdout.close()
        busy = (busy_seconds() - busy) / (time.monotonic() - start)
        figures = [line_figures(log) for log in logs]
        whole = whole_times(events, protocol_waits_s(), figures[0]["records"])
    station_cpu = usage.ru_utime + usage.ru_stime
    strict = [f["strict"] for f in figures]
    print("quorvane-station, %d slots at %d bit/s: %.1f s; machine busy %.2f cores in all" % (
        args.slots, BITRATE, wall, busy))
    table([("strict efficiency (goal >= 0.99)", strict, "%.4f"),
           ("whole time / protocol's own (<= 1.01)", list(whole.values()), "%.4f"),
           ("turnaround, ms", [t for f in figures for t in f["turnaround_ms"]], "%.3f"),
           ("ack late (target), ms", [t for f in figures for t in f["ack_late_ms"]], "%.3f")])
    print("strict efficiency >= 0.99 in every slot: %s; whole time within 1 %% for every board: %s" % (
        "met" if min(strict) >= 0.99 else "NOT met", "met" if max(whole.values()) <= 1.01 else "NOT met"))
    print("station processor time: %.3f s in all, %.4f s per board" % (station_cpu, station_cpu / args.slots))
    print("showing thread (live view, 100 x 30): %.3f s over %.1f s: %.3f %% of a core (goal < 1 %%)" % (
        shown, wall, 100 * shown / wall))
    print()
    results, busy, others = upload_bench.run(args.build, args.slots, SIM_ARGS)
    per_upload = statistics.median(r["cpu_s"] for r in results)
    print("%d quorvane processes at once: processor time per upload median %.4f s (machine busy %.2f cores, "
          "%.2f other programs); strict efficiency median %.4f" % (
              args.slots, per_upload, busy, others, statistics.median(r["strict"] for r in results)))
    print("station per board / quorvane per upload: %.2f (goal <= 1)" % (station_cpu / args.slots / per_upload))


if __name__ == "__main__":
    sys.exit(main())
