"""quorvane-station off a terminal: whole lines, one per change of a slot's state, no escape
codes, then the summary and the exit status; the logs per board; the statuses of a run that
cannot start."""
import os
import re
import subprocess
import tempfile
import unittest

from station_harness import IMAGE, SIMULATED, run_piped

SLOT_LINE = re.compile(r"^([A-Z][0-9]): (opening(, try [12] of 2)?|syncing|uploading (0|25|50|75|100)%|"
                       r"done in [0-9.]+ s, serial SIM-\1|stopped(, serial SIM-\1)?|"
                       r"failed: (Target is not responding\.|CRC error\.\.\. file damaged\.|Device not found!)"
                       r"( \(try [12] of 2\))?(, serial SIM-\1)?)$")
SLOTS = ["A1=sim:ok,ms=400", "A2=sim:ok,ms=300", "A3=sim:flaky,ms=300", "B1=sim:fail-sync,ms=200",
         "B2=sim:fail-at,at=40,ms=300", "B3=sim:refused", "C1=sim:ok,ms=500", "C2=sim:flaky,fails=2,ms=200"]


def plain_part(output):
    """The lines before the summary."""
    return output[:output.index("\nslot ")].rstrip("\n").split("\n")


class Piped(unittest.TestCase):
    def test_whole_lines_per_change_then_the_summary_and_the_failed_count(self):
        status, out, err = run_piped(["--retries", "1", IMAGE, 115200] + SLOTS)
        self.assertEqual(status, 4, out + err)  # B1, B2, B3 and C2 (two failing tries, one retry)
        self.assertNotIn("\x1b", out)
        lines = plain_part(out)
        for line in lines:
            self.assertRegex(line, SLOT_LINE)
        last = {}
        for line in lines:
            last[line.split(":")[0]] = line
        self.assertEqual(sorted(last), sorted(s.split("=")[0] for s in SLOTS))
        for name in ["A1", "A2", "A3", "C1"]:
            self.assertIn(": done in", last[name])
        self.assertIn("CRC error", last["B2"])
        summary = out[out.index("\nslot "):].strip("\n").split("\n")
        self.assertEqual([row.split()[0] for row in summary[1:9]], [s.split("=")[0] for s in SLOTS])
        self.assertRegex(summary[4], r"^B1 +SIM-B1 +failed +2 +[0-9.]+ +- +Target is not responding\.$")
        self.assertRegex(summary[6], r"^B3 +sim:refused +failed +1 ")  # a refused device is not tried again
        self.assertRegex(summary[-1], r"^8 boards: 4 done, 4 failed, 0 stopped; [0-9.]+ s$")

    def test_a_stop_signal_ends_every_slot_and_prints_the_summary(self):
        proc = subprocess.Popen([SIMULATED, IMAGE, "115200", "A1=sim:hang", "A2=sim:ok,ms=100", "A3=sim:fail-sync,ms=99999"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True, bufsize=1)
        seen = []
        for line in proc.stdout:
            seen.append(line)
            if line.startswith("A2: done"):
                proc.send_signal(2)
                break
        rest = proc.stdout.read()
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=20), 103)
        out = "".join(seen) + rest
        self.assertIn("A1: stopped, serial SIM-A1\n", out)
        self.assertIn("A3: stopped, serial SIM-A3\n", out)
        self.assertRegex(out, r"\nA1 +SIM-A1 +stopped +1 ")
        self.assertRegex(out, r"\n3 boards: 1 done, 0 failed, 2 stopped; ")

    def test_continuous_mode_flashes_each_board_and_a_stop_while_all_wait_counts_the_failed(self):
        proc = subprocess.Popen([SIMULATED, "--continuous", IMAGE, "115200", "A1=sim:ok,ms=200,boards=3",
                                 "A2=sim:flaky,ms=200,boards=2"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True, bufsize=1)
        seen, ended = [], {"A1": 0, "A2": 0}
        for line in proc.stdout:
            seen.append(line)
            slot = line.split(":")[0]
            if ": done in" in line or ": failed:" in line:
                ended[slot] += 1
            if line.endswith("waiting for a board\n") and ended == {"A1": 3, "A2": 2}:
                proc.send_signal(2)
                break
        rest = proc.stdout.read()
        proc.stdout.close()
        self.assertEqual(proc.wait(timeout=20), 1, "".join(seen) + rest)  # nothing under way: the failed boards
        out = "".join(seen) + rest
        self.assertIn("A1: board arrived\n", out)
        self.assertIn("A2: failed: Target is not responding., serial SIM-A2-1\n", out)
        summary = out[out.index("\nslot "):].strip("\n").split("\n")
        rows = [row.split()[:3] for row in summary[1:-1]]
        self.assertEqual(sorted(rows), [["A1", "SIM-A1-1", "done"], ["A1", "SIM-A1-2", "done"], ["A1", "SIM-A1-3", "done"],
                                        ["A2", "SIM-A2-1", "failed"], ["A2", "SIM-A2-2", "done"]])
        self.assertRegex(summary[-1], r"^5 boards: 4 done, 1 failed, 0 stopped; [0-9.]+ s; [0-9.]+ boards an hour$")

    def test_a_log_per_board_with_quorvanes_text(self):
        with tempfile.TemporaryDirectory(prefix="station-logs-") as folder:
            status, out, err = run_piped(["--retries", "1", "--log-dir", os.path.join(folder, "logs"), IMAGE, 9600,
                                          "A1=sim:ok,ms=200", "A3=sim:flaky,ms=200", "B3=sim:refused"])
            self.assertEqual(status, 1, out + err)
            logs = sorted(os.listdir(os.path.join(folder, "logs")))
            self.assertEqual([name.split("-")[0] for name in logs], ["A1", "A3", "B3"])
            texts = []
            for name in logs:
                with open(os.path.join(folder, "logs", name)) as f:
                    texts.append(f.read())
        self.assertIn("QUORVANE_ZELK v1.0", texts[0])
        self.assertIn("Serial device sim:ok,ms=200 opened...\nSyncing with the device...\nTransferring... 0% done.\n",
                      texts[0])
        self.assertIn("Transferring... 100% done.\nTarget updated successfully.\n", texts[0])
        self.assertIn("] board done after 1 try, ", texts[0])
        self.assertEqual(texts[1].count("QUORVANE_ZELK v1.0"), 2)  # a banner each try, as quorvane's run
        self.assertIn("\n*** Failed ***\nTarget is not responding.\n\n", texts[1])
        self.assertIn("] device: simulated board, USB serial SIM-A3\n", texts[1])
        self.assertIn("\n*** Failed ***\nDevice not found!\n\n", texts[2])
        self.assertIn("] board failed after 1 try, ", texts[2])

    def test_statuses_of_a_run_that_cannot_start(self):
        with tempfile.TemporaryDirectory(prefix="station-") as folder:
            bad_image = os.path.join(folder, "bad.txt")
            with open(bad_image, "w") as f:
                f.write("0005AABB")  # a record cut short
            blocker = os.path.join(folder, "file")
            open(blocker, "w").close()
            station_file = os.path.join(folder, "station.txt")
            with open(station_file, "w") as f:
                f.write("firmware = %s\nbitrate = 115200\n[A1]\ndevice = sim:ok\nspeed = 3\n" % IMAGE)
            cases = [
                ([], 101, "give FIRMWARE, BITRATE and at least one DEVICE"),
                ([IMAGE, "230400", "sim:ok"], 101, "not a bit rate"),
                (["--station-file", station_file], 101, station_file + ":5: unknown setting: speed"),
                ([os.path.join(folder, "none.txt"), "115200", "sim:ok"], 102, "none.txt: Firmware file not found!"),
                ([bad_image, "115200", "sim:ok"], 102, "bad.txt: "),
                (["--log-dir", os.path.join(blocker, "logs"), IMAGE, "115200", "sim:ok"], 104, "the log folder cannot be made"),
                (["--events", os.path.join(folder, "no", "ev.jsonl"), IMAGE, "115200", "sim:ok"], 104,
                 "the events file cannot be made"),
            ]
            for args, expected, says in cases:
                status, out, err = run_piped(args)
                self.assertEqual(status, expected, (args, out, err))
                self.assertIn(says, err)
                self.assertEqual(out, "")
        status, out, err = run_piped(["--help"])
        self.assertEqual((status, err), (0, ""))
        self.assertIn("usage: quorvane-station", out)
        self.assertIn("101 a wrong command line", out)


if __name__ == "__main__":
    unittest.main()
