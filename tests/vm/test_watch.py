"""Ports coming and going, on the real drivers: vm_watch_ports runs the library's watch in the guest
while the rig plugs and unplugs FTDI adapters through QMP, CYCLES plugs and as many unplugs, up to
SLOTS adapters at a time, the next one always picked at random among the slots whose last change
the guest has reported. Every plug must be reported as one arrival of that adapter and every unplug
as one departure, none missed, none doubled. The times from QMP's answer to the guest's report
(the emulated enumeration among them), and in the guest from the watch's descriptor waking with
the kernel's event to the arrival's report, are printed as median and p99."""
import os
import random
import re
import statistics
import time
import unittest

from rig import GuestTest

CYCLES = 200
SLOTS = 3  # the xHCI controller's USB 2 ports beside the adapter the guest boots with
EVENT = re.compile(r"^@@RIG watch ([+-]) (\S+) (\S+)(?: (\S+) (\d+))?$")
SCRIPT = """echo -1 > /sys/module/usbcore/parameters/autosuspend
run watch /bin/vm_watch_ports %d
""" % (2 * CYCLES)


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


class WatchOnRealDrivers(GuestTest):
    def test_every_plug_and_unplug_reported_once(self):
        seed = int(os.environ.get("QUORVANE_WATCH_SEED", time.time_ns() % 100000))
        print("seed %d (QUORVANE_WATCH_SEED replays it)" % seed)
        draw = random.Random(seed)
        serial_end, boot_usb = self.host_end(), self.host_end()
        ends = [self.host_end() for _ in range(SLOTS)]
        guest = self.boot(SCRIPT, serial_end.path, boot_usb.path)
        guest.wait_line(r"^@@RIG watch ready$", 30)

        serials = ["QVW%d" % slot for slot in range(SLOTS)]
        plugged = [None] * SLOTS          # each slot's device id while plugged
        waiting = {}                      # serial: (the change awaited, when QMP answered)
        history = {serial: [] for serial in serials}
        latencies = {"+": [], "-": []}
        guest_us = []                     # each arrival's time from the watch waking to its report
        plugs = unplugs = 0
        seen = 0                          # console lines read so far

        def act(slot):
            nonlocal plugs, unplugs
            if plugged[slot] is None:
                plugged[slot] = guest.plug_adapter(ends[slot].path, serials[slot])
                plugs += 1
                waiting[serials[slot]] = ("+", time.monotonic())
            else:
                guest.qmp.execute("device_del", id=plugged[slot])
                waiting[serials[slot]] = ("-", time.monotonic())
                unplugs += 1

        while plugs < CYCLES or any(plugged) or waiting:
            ready = [slot for slot in range(SLOTS) if serials[slot] not in waiting
                     and (plugs < CYCLES or plugged[slot] is not None)]
            if ready:
                act(draw.choice(ready))
                continue
            lines = guest.new_lines(seen, waiting, limit=30)
            seen += len(lines)
            for when, text in lines:
                match = EVENT.match(text or "")
                if not match:
                    continue
                change, node, serial = match.group(1), match.group(2), match.group(3)
                history[serial].append(change)
                self.assertIn(serial, waiting, "a change nobody made: %s" % text)
                awaited, since = waiting.pop(serial)
                self.assertEqual(change, awaited, "%s: %s after %s" % (serial, text, history[serial]))
                latencies[change].append(when - since)
                if change == "+":
                    guest_us.append(int(match.group(5)))
                else:
                    slot = serials.index(serial)
                    guest.qmp.wait_deleted(plugged[slot])  # its USB port free again
                    plugged[slot] = None

        run = guest.result("watch", limit=30)
        self.assertEqual(run.status, 0, run.output)
        end = guest.wait_line(r"^@@RIG watch end ", 5)[1].string
        self.assertEqual(end, "@@RIG watch end arrivals=%d departures=%d" % (CYCLES, CYCLES))
        for serial, changes in history.items():
            self.assertEqual(changes, ["+", "-"] * (len(changes) // 2), serial)
        self.assertEqual(sum(len(c) for c in history.values()), 2 * CYCLES)
        for change, name in (("+", "arrival"), ("-", "departure")):
            values = latencies[change]
            print("QMP answer to the %s's report: median %.0f ms, p99 %.0f ms (%d)"
                  % (name, 1000 * statistics.median(values), 1000 * percentile(values, 0.99), len(values)))
        print("in the guest, the kernel's event delivered to the arrival's report: median %.1f ms, p99 %.1f ms"
              % (statistics.median(guest_us) / 1000, percentile(guest_us, 0.99) / 1000))
        guest.wait_done(limit=30)


if __name__ == "__main__":
    unittest.main()
