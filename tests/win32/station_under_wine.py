#!/usr/bin/env python3
"""quorvane-station.exe under Wine flashing four simulated targets at once, in once mode.

    station_under_wine.py --prefix DIR --arch win32|win64 --wine LOADER STATION_EXE QUORVANE_SIM IMAGE

Builds nothing. Each target's pty is mapped as a free COM port of the prefix; the station must
end with status 0, its summary saying four boards done, every target having received every
record of the image once, in order; its event stream (a file on Wine's Z: drive) valid against
the schema, slot by slot, with plain line feeds; and a log per board with quorvane's text.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "station"))
from run_with_com_port import add_wine_arguments, claim_com_number, ensure_prefix_and_server, wine_environment  # noqa: E402
from upload_under_wine import image_records, read_device_line  # noqa: E402
import station_stream  # noqa: E402

SLOTS = 4
SIM_TIME_LIMIT_S = 120
STATION_TIME_LIMIT_S = 150


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class MappedTarget:
    """quorvane-sim on a pty of its own, linked as a free COM port of the prefix."""

    def __init__(self, sim, prefix, work, index):
        self.record_log = os.path.join(work, "records-%d.log" % index)
        self.proc = subprocess.Popen([sim, "--record-log", self.record_log, "--time-limit", str(SIM_TIME_LIMIT_S)],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.lock = None
        self.link = None
        device = read_device_line(self.proc)
        number, self.lock = claim_com_number(prefix)
        self.link = os.path.join(prefix, "dosdevices", "com%d" % number)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(device, self.link)
        self.name = "\\\\.\\COM%d" % number

    def received(self):
        with open(self.record_log) as f:
            return f.read().split()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait()
        self.proc.stdout.close()
        if self.link and os.path.lexists(self.link):
            os.unlink(self.link)
        if self.lock:
            self.lock.release()


def check(status, output, targets, image, events, logs):
    failures = []
    if status != 0:
        failures.append("exit status %d, not 0" % status)
    if not re.search(r"^4 boards: 4 done, 0 failed, 0 stopped; ", output, re.M):
        failures.append("the summary does not say four boards done")
    for line in output[:output.find("\nslot ")].strip("\n").split("\n"):
        if not re.match(r"^S[1-4]: (opening|syncing|uploading (0|25|50|75)%|done in [0-9.]+ s)$", line):
            failures.append("not a slot's whole line: %r" % line)
    expected = image_records(image)
    for i, target in enumerate(targets, 1):
        if target.received() != expected:
            failures.append("S%d's target received %d records, the image has %d" % (
                i, len(target.received()), len(expected)))
    try:
        with open(events, "rb") as f:
            if b"\r" in f.read():
                failures.append("the event stream has carriage returns")
        records = station_stream.read(events)
        for i in range(1, SLOTS + 1):
            tries = station_stream.tries(records, "S%d" % i)
            if [t[-1]["type"] for t in tries] != ["succeeded"]:
                failures.append("S%d's tries end %r" % (i, [t[-1]["type"] for t in tries]))
    except (OSError, AssertionError) as e:
        failures.append("event stream: %s" % e)
    names = sorted(os.listdir(logs)) if os.path.isdir(logs) else []
    if [n.split("-")[0] for n in names] != ["S%d" % i for i in range(1, SLOTS + 1)]:
        failures.append("the logs are %r" % names)
    for name in names:
        with open(os.path.join(logs, name), newline="") as f:
            text = f.read().replace("\r\n", "\n")
        if "Transferring... 100% done.\nTarget updated successfully.\n" not in text:
            failures.append("%s has no success in quorvane's text" % name)
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_wine_arguments(parser)
    parser.add_argument("station")
    parser.add_argument("sim")
    parser.add_argument("image")
    args = parser.parse_args()

    env = wine_environment(os.path.abspath(args.prefix), args.arch)
    ensure_prefix_and_server(args.wine, args.wineserver, env)
    work = tempfile.mkdtemp(prefix="quorvane-station-wine-")
    events = os.path.join(work, "events.jsonl")
    logs = os.path.join(work, "logs")
    targets = []
    try:
        for i in range(SLOTS):
            targets.append(MappedTarget(args.sim, env["WINEPREFIX"], work, i))
        command = [args.wine, args.station, "--events", windows_path(events), "--log-dir", windows_path(logs),
                   args.image, "115200"] + ["S%d=%s" % (i, t.name) for i, t in enumerate(targets, 1)]
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=STATION_TIME_LIMIT_S)
        output = done.stdout.decode(errors="replace").replace("\r\n", "\n")
        print(output + done.stderr.decode(errors="replace"))
        for target in targets:
            target.proc.wait(timeout=30)  # each target ends once the station has closed its device
        failures = check(done.returncode, output, targets, args.image, events, logs)
    finally:
        for target in targets:
            target.close()
    for failure in failures:
        print("FAILED: " + failure)
    if not failures:
        print("passed")
        shutil.rmtree(work)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
