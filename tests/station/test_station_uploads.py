"""quorvane-station flashing real uploads: simulated targets on ptys (quorvane-sim, or a target
the test plays), and through ser2net. What it prints, its summary, its logs and its event stream
are checked against what each target's own log says happened."""
import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BANNER, UploadTest, failure_block, records, wait_until  # noqa: E402
from scripted_rfc2217_server import ScriptedServer  # noqa: E402
from ser2net_server import Ser2net  # noqa: E402

import station_stream  # noqa: E402
from pty_target import PtyTarget  # noqa: E402
from station_harness import STATION  # noqa: E402

# From the stop signal to the station's end: far below the 2 s the port gives a negotiation that
# gets no answer, the wait a stop would otherwise sit out.
STOP_BOUND_S = 1.5
STAMP = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (.*)$")
ANSWERS = ("tx-ack", "tx-double-ack", "tx-reject", "tx-ignored", "tx-ignored-then-ack")


def quorvane_text(device, recs, sent, ending):
    """What quorvane prints for a try that sent the first `sent` records (each accepted once, but
    the last when the try failed) and then ended with `ending`: its failure text, or None for a
    success."""
    total = sum(len(r) for r in recs)
    text = BANNER + "Serial device %s opened...\nSyncing with the device...\n" % device
    previous, acked = None, 0
    for r in recs[:sent]:
        if acked * 100 // total != previous:
            previous = acked * 100 // total
            text += "Transferring... %d%% done.\n" % previous
        acked += len(r)
    if ending is None:
        return text + "Transferring... 100% done.\nTarget updated successfully.\n"
    return text + failure_block(ending)


def split_log(path):
    """A board's log: the station's stamped lines, and quorvane's text between them, joined."""
    stamped, text = [], ""
    with open(path) as f:
        for line in f:
            found = STAMP.match(line.rstrip("\n"))
            if found:
                stamped.append(found.group(1))
            else:
                text += line
    return stamped, text


def summary_rows(out):
    """The summary's rows by slot, each split into its columns, and its totals line."""
    lines = out[out.index("\nslot "):].strip("\n").split("\n")
    rows = {}
    for line in lines[1:-1]:
        fields = re.split(r"  +", line.strip(), maxsplit=6)
        rows[fields[0]] = fields
    return rows, lines[-1]


class StationUploads(UploadTest):
    def setUp(self):
        super().setUp()
        self.dir = self.scratch.name
        self.logs = os.path.join(self.dir, "logs")
        self.events = os.path.join(self.dir, "events.jsonl")

    def sim(self, *options, bitrate=None):
        """quorvane-sim with an event log of its own, as sim.event_log."""
        event_log = os.path.join(self.dir, "sim-%d.log" % len(os.listdir(self.dir)))
        open(event_log, "w").close()
        sim = super().sim("--event-log", event_log, *options, bitrate=bitrate)
        sim.event_log = event_log
        return sim

    def station(self, args, limit=120):
        done = subprocess.run([STATION, "--log-dir", self.logs, "--events", self.events] + [str(a) for a in args],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=limit)
        return done.returncode, done.stdout, done.stderr

    def log_of(self, slot):
        names = [n for n in os.listdir(self.logs) if n.startswith(slot + "-")]
        self.assertEqual(len(names), 1, names)
        return split_log(os.path.join(self.logs, names[0]))

    def sim_events(self, sim):
        with open(sim.event_log) as f:
            return [line.split() for line in f if line.strip()]

    def test_eight_targets_at_once_each_told_as_its_own_log_tells_it(self):
        recs = records(12, 198)  # 200 bytes on the wire each
        image = self.image(recs)
        # name: quorvane-sim's options, the result, records sent, quorvane's failure text (None:
        # success; "port": the port's own message, read from the final record)
        targets = {
            "A1": ([], "done", 12, None),
            "A2": (["--reject", "2:1", "--reject", "5:2"], "done", 12, None),
            "A3": (["--reject-burst", "3:2"], "done", 12, None),
            "A4": (["--pause-ack", "2", "--pause-ms", "300"], "done", 12, None),
            "B1": (["--silent-sync"], "failed", 0, "Target is not responding."),
            "B2": (["--hangup-at", "3"], "failed", 3, "port"),
            "B3": (["--reject-burst", "4:4"], "failed", 4, "CRC error... file damaged."),
            "B4": (["--ignored-then-ack", "2:AK", "--sync-delay", "300"], "done", 12, None),
        }
        sims = {name: self.sim(*options) for name, (options, _, _, _) in targets.items()}
        watches = {name: self.settings(sim.device) for name, sim in sims.items() if name != "B2"}
        status, out, err = self.station(["--timeout", "2", image, 115200] +
                                        ["%s=%s" % (name, sim.device) for name, sim in sims.items()])
        self.assertEqual(status, 3, out + err)
        self.assertEqual(err, "")

        # The plain output: whole lines, each one slot's.
        plain = out[:out.index("\nslot ")].rstrip("\n").split("\n")
        for line in plain:
            self.assertRegex(line, r"^[AB][1-4]: (opening|syncing|uploading (0|25|50|75)%|done in [0-9.]+ s|"
                                   r"failed: [^\n]+)$")

        stream = station_stream.read(self.events)
        rows, totals = summary_rows(out)
        self.assertEqual(totals.split(";")[0], "8 boards: 5 done, 3 failed, 0 stopped")
        for name, (options, result, sent, ending) in targets.items():
            sim = sims[name]
            with self.subTest(slot=name):
                tries = station_stream.tries(stream, name)
                final = tries[-1][-1]
                self.assertEqual(len(tries), 1)
                self.assertEqual(rows[name][:4], [name, sim.device, result, "1"])
                self.assertEqual(final["type"], "succeeded" if result == "done" else "failed")
                # What the target saw: every transmission the stream reports, and every answer.
                seen = self.sim_events(sim)
                complete = len([e for e in seen if e[1] == "record-complete"])
                # A hang-up as the last record drains may fail the drain: that record then went
                # out whole without a record_sent.
                reported = len([r for r in tries[0] if r["type"] == "record_sent"])
                self.assertIn(reported, (complete - 1, complete) if name == "B2" else (complete,))
                self.assertEqual(len([r for r in tries[0] if r["type"] == "record_answered"]),
                                 len([e for e in seen if e[1] in ANSWERS]))
                if result == "done":
                    self.assertEqual(sorted(set(sim.records())), sorted(set(recs)))
                    self.assertEqual(len(rows[name]), 6)  # no reason
                else:
                    message = final["message"] if ending == "port" else ending
                    self.assertEqual(final["message"], message)
                    self.assertEqual(rows[name][6], message)
                # The board's log: quorvane's own text, between the station's stamped lines.
                stamped, text = self.log_of(name)
                self.assertEqual(text, quorvane_text(sim.device, recs, sent, None if result == "done" else message))
                self.assertRegex(stamped[-1], r"^board %s after 1 try, [0-9.]+ s" % result)
                if name in watches:
                    self.assertTrue(watches[name].unchanged(), "the settings of %s changed" % name)
        self.assertIn("hangup", [e[1] for e in self.sim_events(sims["B2"])])
        self.assertEqual([e for e in self.sim_events(sims["B1"]) if e[1].startswith("tx-sync")], [])

    def test_a_target_that_misses_its_first_sync_is_flashed_by_the_next_try(self):
        target = PtyTarget(missed_syncs=1)
        self.addCleanup(target.close)
        recs = records(6, 98)
        status, out, err = self.station(["--retries", "2", "--timeout", "2", self.image(recs), 115200,
                                         "T=" + target.device])
        self.assertEqual(status, 0, out + err)
        self.assertEqual(target.records, recs)
        self.assertIn("T: failed: Target is not responding. (try 1 of 3)\nT: opening, try 2 of 3\n", out)
        rows, _ = summary_rows(out)
        self.assertEqual(rows["T"][2:4], ["done", "2"])
        tries = station_stream.tries(station_stream.read(self.events), "T")
        self.assertEqual([(t[-1]["type"], t[-1].get("reason")) for t in tries],
                         [("failed", "not_responding"), ("succeeded", None)])
        stamped, text = self.log_of("T")
        self.assertEqual(text, quorvane_text(target.device, recs, 0, "Target is not responding.") +
                         quorvane_text(target.device, recs, 6, None))
        self.assertRegex(stamped[1], r"^try 1 of 3 failed at sync after ")
        self.assertRegex(stamped[-1], r"^board done after 2 tries, ")

    def test_a_stop_in_the_middle_puts_every_device_back_and_prints_the_summary(self):
        recs = records(40, 248)  # 10 s at 9600 bit/s
        image = self.image(recs)
        sims = {"S%d" % i: self.sim(bitrate=9600) for i in range(1, 5)}
        watches = {name: self.settings(sim.device) for name, sim in sims.items()}
        proc = subprocess.Popen([STATION, "--log-dir", self.logs, "--events", self.events, image, "9600"] +
                                ["%s=%s" % (name, sim.device) for name, sim in sims.items()],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, bufsize=1)
        uploading = set()
        seen = []
        for line in proc.stdout:
            seen.append(line)
            if line.endswith("uploading 25%\n"):
                uploading.add(line.split(":")[0])
            if uploading == set(sims):
                proc.send_signal(signal.SIGINT)
                break
        out = "".join(seen) + proc.stdout.read()
        err = proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        self.assertEqual(proc.wait(timeout=30), 103, out + err)
        rows, totals = summary_rows(out)
        self.assertEqual(totals.split(";")[0], "4 boards: 0 done, 0 failed, 4 stopped")
        stream = station_stream.read(self.events)
        for name in sims:
            with self.subTest(slot=name):
                self.assertIn("%s: stopped\n" % name, out)
                self.assertEqual(rows[name][2], "stopped")
                final = station_stream.tries(stream, name)[-1][-1]
                self.assertEqual((final["type"], final["stage"]), ("stopped", "transfer"))
                self.assertTrue(watches[name].unchanged(), "the settings of %s changed" % name)
                self.assertTrue(self.log_of(name)[1].endswith(failure_block("Terminated by user!")))

    def test_a_stop_ends_a_slot_blocked_in_a_network_negotiation_at_once(self):
        server = ScriptedServer(opening_then="silent")  # reads the client's offers, answers nothing
        self.addCleanup(server.close)
        recs = records(4, 98)
        proc = subprocess.Popen([STATION, "--log-dir", self.logs, "--events", self.events, self.image(recs), "115200",
                                 "N=" + server.url], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: proc.poll() is not None or proc.kill())
        self.assertTrue(wait_until(lambda: server.negotiations or proc.poll() is not None, 30))
        self.assertIsNone(proc.poll(), "the station ended before it negotiated")
        proc.send_signal(signal.SIGINT)
        sent_at = time.monotonic()
        out, err = proc.communicate(timeout=30)
        ended = time.monotonic()
        self.assertEqual(proc.returncode, 103, out + err)
        self.assertLess(ended - sent_at, STOP_BOUND_S, "the stop waited for the negotiation's time limit")
        self.assertIn("N: stopped\n", out)
        rows, totals = summary_rows(out)
        self.assertEqual(rows["N"][1:4], [server.url, "stopped", "1"])
        self.assertEqual(totals.split(";")[0], "1 board: 0 done, 0 failed, 1 stopped")
        final = station_stream.tries(station_stream.read(self.events), "N")[-1][-1]
        self.assertEqual((final["type"], final["stage"]), ("stopped", "open"))
        self.assertEqual(server.commands, [], "a setting was sent after the stop")
        self.assertTrue(server.client_closed.wait(5), "the connection was left open")

    def test_four_slots_through_ser2net_by_rfc2217(self):
        recs = records(10, 198)
        image = self.image(recs)
        sims, servers = {}, {}
        for i in range(1, 5):
            name = "R%d" % i
            sims[name] = self.sim()
            servers[name] = Ser2net(sims[name].device, "quick", 115200)
            self.addCleanup(servers[name].close)
        watches = {name: self.settings(sim.device) for name, sim in sims.items()}
        status, out, err = self.station([image, 115200] + ["%s=%s" % (n, s.rfc2217_url) for n, s in servers.items()])
        self.assertEqual(status, 0, out + err)
        rows, totals = summary_rows(out)
        self.assertEqual(totals.split(";")[0], "4 boards: 4 done, 0 failed, 0 stopped")
        stream = station_stream.read(self.events)
        for name, sim in sims.items():
            with self.subTest(slot=name):
                self.assertEqual(rows[name][1:4], [servers[name].rfc2217_url, "done", "1"])
                self.assertEqual(sim.records(), recs)
                opened = [r for r in station_stream.of_slot(stream, name) if r["type"] == "opened"]
                self.assertEqual([(r["device"], r["port"]) for r in opened], [(servers[name].rfc2217_url, None)])
                # ser2net puts the pty back as it found it once the station has gone.
                deadline = time.monotonic() + 10
                while not watches[name].unchanged() and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(watches[name].unchanged())


if __name__ == "__main__":
    unittest.main()
