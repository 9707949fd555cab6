"""Continuous mode's board presence with real uploads: quorvane-station flashing quorvane-sim on a
pty.

- A fixture slot whose boards answer the sync request: the slot's device is a symbolic link to the
  pty of the target in the fixture now. Each board is flashed exactly once; a flashed board that
  no longer answers counts as taken out; the next board, behind the link, is flashed in turn; the
  device held between boards is put back as found at the stop.
- A slot waiting for a USB board that never comes ends at once on a stop signal, with its summary."""
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.append(os.path.join(os.path.dirname(__file__), "..", "e2e"))
import harness  # noqa: E402
from station_harness import IMAGE, STATION  # noqa: E402


class Station:
    """quorvane-station with a pipe for its output, read line by line as it comes."""

    def __init__(self, args):
        self.proc = subprocess.Popen([STATION] + [str(a) for a in args], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.proc.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)
            self.changed.notify_all()

    def wait_line(self, start, count=1, limit=60):
        """Until count lines starting with start have come."""
        deadline = time.monotonic() + limit
        with self.changed:
            while sum(1 for line in self.lines if line is not None and line.startswith(start)) < count:
                left = deadline - time.monotonic()
                if left <= 0 or None in self.lines:
                    raise AssertionError("no %d× %r within %d s; the output:\n%s" % (count, start, limit, self.output()))
                self.changed.wait(left)

    def output(self):
        return "\n".join(line for line in self.lines if line is not None)

    def stop(self, sig=signal.SIGINT, limit=20):
        self.proc.send_signal(sig)
        status = self.proc.wait(timeout=limit)
        self.reader.join(timeout=5)
        self.proc.stdout.close()
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=5)
        self.proc.stdout.close()


class Presence(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="station-presence-")
        self.addCleanup(self.scratch.cleanup)

    def sim(self):
        sim = harness.Sim()
        self.addCleanup(sim.close)
        return sim

    def station(self, args):
        station = Station(args)
        self.addCleanup(station.close)
        return station

    def test_boards_that_answer_the_sync_request_each_flashed_once(self):
        recs = harness.image_file_records(IMAGE)
        link = os.path.join(self.scratch.name, "fixture")
        first = self.sim()
        os.symlink(first.device, link)
        logs = os.path.join(self.scratch.name, "logs")
        station = self.station(["--continuous", "--presence", "sync", "--log-dir", logs, IMAGE, 115200, "F1=" + link])
        station.wait_line("F1: done in ", limit=60)
        self.assertEqual(first.records(), recs)
        # The flashed target takes what comes next for a record and answers nothing more: after
        # three sync requests without a reply the board counts as taken out.
        station.wait_line("F1: waiting for a board", limit=30)
        self.assertEqual(first.records(), recs, "flashed once")

        second = self.sim()
        as_found = harness.DeviceSettings(second.device)
        self.addCleanup(as_found.close)
        os.unlink(link)
        os.symlink(second.device, link)  # the next board in the fixture
        first.close()  # its line hangs up: the slot opens the link again
        station.wait_line("F1: done in ", count=2, limit=60)
        self.assertEqual(second.records(), recs)

        status = station.stop()
        self.assertEqual(status, 0, station.output())
        out = station.output()
        self.assertEqual(out.count("F1: board arrived"), 2, out)
        self.assertRegex(out, r"\n2 boards: 2 done, 0 failed, 0 stopped; ")
        self.assertEqual(len(os.listdir(logs)), 2, "a log per board")
        self.assertTrue(as_found.unchanged(), "the device held between boards put back as found")

    def test_a_stop_ends_the_wait_for_a_usb_board_at_once(self):
        station = self.station(["--continuous", IMAGE, 115200, "U1=usb://0403:6001:QV-NEVER-PLUGGED"])
        proc = "/proc/%d" % station.proc.pid

        def watching():
            """The port watch has started: its uevent socket (Linux; the only socket the station
            opens), or, where the watch lists /dev now and then instead, its scanning thread beside
            the station's main, slot and dispatcher threads."""
            try:
                fds = os.path.join(proc, "fd")
                has_socket = any(os.readlink(os.path.join(fds, fd)).startswith("socket:") for fd in os.listdir(fds))
                return has_socket or len(os.listdir(os.path.join(proc, "task"))) >= 4
            except OSError:
                return False

        deadline = time.monotonic() + 20
        while not watching() and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(watching(), "the station never started watching the ports")
        begun = time.monotonic()
        status = station.stop(signal.SIGTERM)
        self.assertLess(time.monotonic() - begun, 2.0, "a stop ends the wait at once, not at a poll")
        self.assertEqual(status, 0, station.output())
        self.assertRegex(station.output(), r"slot +identity +result")


if __name__ == "__main__":
    unittest.main()
