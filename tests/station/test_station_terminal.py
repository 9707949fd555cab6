"""The live view in a real terminal (tmux): a row per slot redrawn in place, bars moving, the
footer, fitted to the width after a resize, colour only where wanted, Ctrl+C ending in the
summary."""
import os
import re
import sys
import tempfile
import unittest

from station_harness import IMAGE, STATION, Terminal, command_line, eventually

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Sim, records  # noqa: E402



def slots(upload_ms):
    """Eight slots: four that flash, one never synced, one refused, one synced at its second try,
    and one that only a stop ends. Each device name differs, as the station wants."""
    return (["A%d=sim:ok,ms=%d" % (i, upload_ms + i) for i in range(1, 5)] +
            ["B1=sim:fail-sync,ms=2000", "B2=sim:refused", "B3=sim:flaky,ms=%d" % (upload_ms // 2), "B4=sim:hang"])


SLOTS = slots(6000)
NAMES = [s.split("=")[0] for s in SLOTS]
PERCENT = re.compile(r"uploading \[[#-]+\] +(\d+)%")


class LiveView(unittest.TestCase):
    def start(self, slots=SLOTS, env=None, columns=100, rows=30, options=("--retries", "1")):
        terminal = Terminal(command_line(list(options) + [IMAGE, 115200] + slots, env), columns, rows)
        self.addCleanup(terminal.close)
        return terminal

    def rows_of(self, screen, name):
        return [line for line in screen if line.startswith(name + " ")]

    def assert_one_row_per_slot(self, screen, columns):
        for name in NAMES:
            self.assertEqual(len(self.rows_of(screen, name)), 1, "\n".join(screen))
        for line in screen:
            self.assertLess(len(line), columns, line)

    def percent_of(self, screen, name):
        rows = self.rows_of(screen, name)
        found = PERCENT.search(rows[0]) if rows else None
        return int(found.group(1)) if found else None

    def test_rows_in_place_with_moving_bars_then_the_summary(self):
        terminal = self.start()
        first = eventually(lambda: (lambda s: s if (self.percent_of(s, "A1") or 0) >= 10 else None)(terminal.screen()))
        self.assertIsNotNone(first, "no bar moved")
        self.assert_one_row_per_slot(first, 100)
        self.assertRegex(first[len(SLOTS)], r"^8 slots: .*; \d+ s$")
        self.assertTrue(any("failed: Device not found!" in line for line in first), first)
        later = eventually(lambda: (lambda s: s if (self.percent_of(s, "A1") or 0) >= self.percent_of(first, "A1") + 10
                                    else None)(terminal.screen()))
        self.assertIsNotNone(later, "the bar did not move on")
        self.assert_one_row_per_slot(later, 100)
        self.assertEqual(later[:len(SLOTS) + 1][0].split()[0], "A1")  # drawn over, not below
        eventually(lambda: all("done" in self.rows_of(terminal.screen(), name)[0] for name in NAMES[:4] + ["B3"]))
        terminal.keys("C-c")  # B4 hangs until stopped
        self.assertEqual(terminal.exit_status(), 103)
        screen = terminal.screen()
        summary = screen[screen.index(next(line for line in screen if line.startswith("slot "))):]
        self.assertRegex(summary[0], r"^slot +identity +result +tries +seconds +line time +reason$")
        for name, result in [("A1", "done"), ("B1", "failed"), ("B2", "failed"), ("B3", "done"), ("B4", "stopped")]:
            self.assertTrue(any(re.match(r"%s +SIM-%s +%s " % (name, name, result), line) or
                                re.match(r"%s +sim:refused +%s " % (name, result), line) for line in summary), summary)
        self.assertTrue(any(line.startswith("8 boards: 5 done, 2 failed, 1 stopped; ") for line in summary), summary)

    def test_fits_the_width_after_a_resize(self):
        terminal = self.start(slots=slots(20000))
        self.assertIsNotNone(eventually(lambda: self.percent_of(terminal.screen(), "A1")))
        for columns, rows in [(60, 20), (44, 15), (120, 40)]:
            terminal.resize(columns, rows)
            screen = eventually(lambda: (lambda s: s if s and len(s) == len(SLOTS) + 1 and
                                         s[-1].startswith("8 slots") and max(map(len, s)) < columns and
                                         all(len(self.rows_of(s, n)) == 1 for n in NAMES) else None)(terminal.screen()))
            self.assertIsNotNone(screen, "after resizing to %dx%d:\n%s" % (columns, rows, "\n".join(terminal.screen())))
        terminal.keys("C-c")
        self.assertEqual(terminal.exit_status(), 103)

    def test_colour_unless_no_color_or_a_dumb_terminal(self):
        slots = ["A1=sim:ok,ms=100", "B1=sim:refused"]
        for env, coloured in [({}, True), ({"NO_COLOR": "1"}, False)]:
            terminal = self.start(slots=slots, env=env, options=())
            self.assertEqual(terminal.exit_status(), 1)
            screen = "\n".join(terminal.screen(escapes=True))
            self.assertEqual("\x1b[31m" in screen, coloured, repr(screen))
            self.assertEqual("\x1b[32m" in screen, coloured, repr(screen))
            self.assertIn("failed: Device not found!", screen)
        # A dumb terminal moves no cursor: whole lines, as in a pipe.
        terminal = self.start(slots=slots, env={"TERM": "dumb"}, options=())
        self.assertEqual(terminal.exit_status(), 1)
        screen = terminal.screen(escapes=True)
        self.assertIn("B1: failed: Device not found!", screen)
        self.assertNotIn("\x1b[31m", "\n".join(screen))

    def test_real_uploads_row_by_row_through_a_resize_to_the_summary(self):
        """Four uploads to simulated targets pacing their lines at 9600 bit/s (about 6 s each)."""
        scratch = tempfile.TemporaryDirectory(prefix="station-live-")
        self.addCleanup(scratch.cleanup)
        image = os.path.join(scratch.name, "image.txt")
        with open(image, "w") as f:
            f.write(b"".join(records(24, 248)).hex().upper() + "\n")
        sims = []
        for _ in range(4):
            sims.append(Sim(bitrate=9600))
            self.addCleanup(sims[-1].close)
        names = ["T%d" % i for i in range(1, 5)]
        terminal = Terminal(command_line([image, 9600] + ["%s=%s" % (n, s.device) for n, s in zip(names, sims)],
                                         program=STATION))
        self.addCleanup(terminal.close)

        def uploading_at(least):
            screen = terminal.screen()
            rows = [self.rows_of(screen, name) for name in names]
            found = [PERCENT.search(r[0]) if len(r) == 1 else None for r in rows]
            return screen if all(f and int(f.group(1)) >= least for f in found) else None

        first = eventually(lambda: uploading_at(10), 30)
        self.assertIsNotNone(first, "\n".join(terminal.screen()))
        self.assertRegex(first[4], r"^4 slots: ")
        terminal.resize(50, 20)
        later = eventually(lambda: (lambda s: s if s and max(map(len, s)) < 50 else None)(uploading_at(50)), 30)
        self.assertIsNotNone(later, "\n".join(terminal.screen()))
        self.assertEqual(terminal.exit_status(limit=60), 0)
        screen = terminal.screen()
        summary = screen[screen.index(next(line for line in screen if line.startswith("slot "))):]
        for name, sim in zip(names, sims):
            self.assertTrue(any(re.match(r"%s +%s +done +1 " % (name, sim.device), line) for line in summary), summary)
        self.assertTrue(summary[-1].startswith("4 boards: 4 done, 0 failed, 0 stopped; "), summary)


if __name__ == "__main__":
    unittest.main()
