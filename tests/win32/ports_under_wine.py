#!/usr/bin/env python3
"""quorvane-ports.exe under Wine, on whatever COM ports the Wine prefix has.

    ports_under_wine.py --prefix DIR --arch win32|win64 --wine LOADER QUORVANE_PORTS_EXE

Wine's SetupAPI knows no Ports-class device and no COM port interface; its ports are the ones
its mount manager wrote into HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM for the host's serial devices
(/dev/ttyS0 as COM1 and so on) when the prefix was made. Every one of them must be listed, by
name, with nothing else known; a pty linked into dosdevices later is in no list Wine keeps. No
USB ids are known, so a USB selection finds nothing and ends with status 1. Wine 8's cfgmgr32 has
no CM_Register_Notification: --watch must say that it cannot watch and end with status 2; a Wine
that has it must list the ports there as "present" and go on watching.
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_with_com_port import ensure_prefix_and_server, wine_environment  # noqa: E402

LIMIT_S = 120


def run(command, env):
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT_S)
    return done.returncode, done.stdout.decode(errors="replace").replace("\r\n", "\n"), done.stderr.decode(errors="replace")


def check_watch(args, env, in_registry):
    watcher = subprocess.Popen([args.wine, args.program, "--watch", "--script"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = watcher.communicate(timeout=20)
    except subprocess.TimeoutExpired:  # it watches: what it printed first are the ports there
        watcher.kill()
        out, err = watcher.communicate()
        present = [line.split("\t")[1][4:].upper() for line in out.decode(errors="replace").splitlines()
                   if line.startswith("present\t")]
        print("quorvane-ports --watch --script watched; it printed %r" % out)
        return [] if sorted(present) == sorted(n.upper() for n in in_registry) else ["--watch listed %s" % present]
    text = err.decode(errors="replace")
    print("quorvane-ports --watch (status %d): %s%s" % (watcher.returncode, out.decode(errors="replace"), text))
    if watcher.returncode != 2 or "cannot watch the serial ports" not in text:
        return ["--watch ended with status %d: %r" % (watcher.returncode, text)]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--arch", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    env = wine_environment(os.path.abspath(args.prefix), args.arch)
    ensure_prefix_and_server(args.wine, "wineserver", env)

    _, registry, _ = run([args.wine, "reg", "query", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"], env)
    in_registry = sorted(set(re.findall(r"REG_SZ\s+(COM\d+)", registry, re.IGNORECASE)))
    status, listing, errors = run([args.wine, args.program, "--script"], env)
    print("SERIALCOMM: %s\nquorvane-ports --script (status %d):\n%s%s" % (in_registry, status, listing, errors))

    failures = []
    if status != (0 if in_registry else 1):
        failures.append("status %d with %d ports in SERIALCOMM" % (status, len(in_registry)))
    names = []
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) != 13 or not re.fullmatch(r"\\\\\.\\COM\d+", fields[0]):
            failures.append("not a port line: %r" % line)
            continue
        names.append(fields[0][4:].upper())
    if sorted(names) != sorted(name.upper() for name in in_registry):
        failures.append("listed %s, SERIALCOMM holds %s" % (names, in_registry))

    status, selected, _ = run([args.wine, args.program, "--usb", "0403:6001"], env)
    if status != 1 or selected.strip():
        failures.append("--usb 0403:6001 ended with status %d and printed %r" % (status, selected))

    failures += check_watch(args, env, in_registry)
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
