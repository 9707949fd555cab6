"""Continuous mode on the real USB drivers: quorvane-station runs in the guest with three slots, two
bound to a USB socket by position name and one to an adapter's identity, while the rig plugs and
unplugs FTDI adapters through QMP in random order, each behind its own quorvane-sim on the host. Each plug into a socket brings an
adapter with a serial number of its own; the identity slot's adapter always has the same one.

Every plug must be flashed exactly once (its target received every record once), in its own slot,
with its own serial number in the slot's record (the station's line for the board and its summary
row), and no other target touched: no mix-up over PLUGS plugs. The station sees each adapter
through one port watch for all three slots."""
import os
import random
import re
import threading
import time
import unittest

from rig import GuestTest, sample_records

PLUGS = 50
FIXED = "QVFIXED"
SLOTS = {"P2": ("2", None), "P3": ("3", None), "ID": ("4", FIXED)}  # slot: (USB port, fixed serial)
DONE = re.compile(r"^(P2|P3|ID): (done in [0-9.]+ s|failed: .*), serial (\S+)$")
SCRIPT = """echo -1 > /sys/module/usbcore/parameters/autosuspend
/bin/quorvane-station --continuous /sample-image.txt 115200 P2=usb-port://1-2 P3=usb-port://1-3 \\
  ID=usb://0403:6001:{fixed} 2>&1 | /bin/cat &
ask finish
kill -INT $(pidof quorvane-station)
wait
echo "@@RIG station ended"
""".format(fixed=FIXED)


class ContinuousModeOnRealDrivers(GuestTest):
    def test_every_plug_flashed_once_in_its_own_slot_with_its_own_serial_number(self):
        seed = int(os.environ.get("QUORVANE_STATION_SEED", time.time_ns() % 100000))
        print("seed %d (QUORVANE_STATION_SEED replays it)" % seed)
        draw = random.Random(seed)
        recs = sample_records()
        serial_end, boot_usb = self.host_end(), self.host_end()
        guest = self.boot(SCRIPT, serial_end.path, boot_usb.path)
        finished = threading.Event()  # the guest stops the station once the rig says so
        guest.on("finish", lambda: finished.wait(900))

        plugged = {slot: None for slot in SLOTS}  # slot: (device id, serial, target) while plugged
        flashed = {slot: False for slot in SLOTS}  # the board plugged in it has been reported
        targets = []                               # (slot, serial, target) of every plug
        plugs = 0
        seen = 0
        while plugs < PLUGS or any(plugged.values()):
            ready = [slot for slot in SLOTS if (plugged[slot] is None and plugs < PLUGS) or flashed[slot]]
            if ready:
                slot = draw.choice(ready)
                if plugged[slot] is None:
                    plugs += 1
                    port, fixed = SLOTS[slot]
                    serial = fixed or "QVP%03d" % plugs
                    target = self.sim()
                    ident = guest.plug_adapter(target.device, serial, port)
                    plugged[slot] = (ident, serial, target)
                    targets.append((slot, serial, target))
                else:
                    guest.unplug(plugged[slot][0])
                    plugged[slot] = None
                    flashed[slot] = False
                continue
            lines = guest.new_lines(seen, "a report with %s plugged" % sorted(s for s, p in plugged.items() if p),
                                    limit=60)
            seen += len(lines)
            for _, text in lines:
                match = DONE.match(text or "")
                if not match:
                    continue
                slot, outcome, serial = match.groups()
                self.assertTrue(outcome.startswith("done"), text)
                self.assertIsNotNone(plugged[slot], "a board reported in an empty slot: " + text)
                self.assertFalse(flashed[slot], "a board reported twice: " + text)
                self.assertEqual(serial, plugged[slot][1], "the slot's record names another board: " + text)
                flashed[slot] = True

        finished.set()
        guest.wait_line(r"^@@RIG station ended$", 30)
        for slot, serial, target in targets:
            self.assertEqual(target.records(), recs, "%s's board %s: every record once" % (slot, serial))
        console = guest.console(last=len(guest.lines)).split("\n")
        header = console.index(next(line for line in console if line.startswith("slot ")))
        totals = next(i for i in range(header, len(console)) if re.match(r"^\d+ boards: ", console[i]))
        rows = [row.split()[:3] for row in console[header + 1:totals]]
        self.assertEqual(sorted(rows), sorted([slot, serial, "done"] for slot, serial, _ in targets))
        self.assertRegex(console[totals], r"^%d boards: %d done, 0 failed, 0 stopped; " % (PLUGS, PLUGS))
        guest.wait_done(limit=30)


if __name__ == "__main__":
    unittest.main()
