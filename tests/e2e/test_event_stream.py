"""The JSON Lines event stream that QUORVANE_EVENTS names: the console text stays as it is, the
records agree with what the simulated target logged, a file that cannot be created stops the
run before any device is touched, and a wrong command line or an odd device name still gives a
valid stream with its one final record."""
import os
import subprocess
import unittest

import event_stream
import upload_model
from harness import BANNER, QUORVANE, USAGE, UploadTest, failure_block, records, run_quorvane, upload_output


def run_with_events_file(args, path):
    env = dict(os.environ, QUORVANE_EVENTS=path)
    proc = subprocess.run([QUORVANE] + [str(a) for a in args], stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=env, timeout=60)
    return proc.returncode, proc.stdout.decode()


class EventStream(UploadTest):
    def test_console_text_is_the_same_with_and_without_the_stream(self):
        recs = records(12, 40)
        outputs = []
        for events in (True, False):
            sim = self.sim("--reject", "3:1", "--ignored", "5:AK")
            run = run_quorvane([self.image(recs), sim.device, 115200, 4], events=events)
            self.assertSucceeded(run)
            outputs.append(run.output.replace(sim.device, "DEVICE"))
        self.assertEqual(outputs[0], outputs[1])

    def test_records_sent_and_answered_agree_with_the_targets_log(self):
        recs = records(8, 30)
        log = os.path.join(self.scratch.name, "events.log")
        sim = self.sim("--event-log", log, "--reject", "2:2", "--pause-ack", "4", "--double-ack", "6",
                       "--ignored-then-ack", "7:AB")
        run = run_quorvane([self.image(recs), sim.device, 115200, 4])
        self.assertSucceeded(run)
        events = run.events
        image = b"".join(recs)
        self.assertEqual(event_stream.sent_payloads(events, image), sim.records())
        with open(log) as text:
            target = upload_model.parse_events(text.read())
        # Each answer as the target logged it, a pause marking the answer it comes before.
        kinds = {"tx-ack": (1, 0, 0), "tx-reject": (0, 1, 0), "tx-double-ack": (2, 0, 0),
                 "tx-ignored-then-ack": (1, 0, 2)}
        logged, paused = [], 0
        for e in target:
            if e.name == "tx-pause":
                paused = 1
            elif e.name in kinds:
                logged.append(kinds[e.name] + (paused,))
                paused = 0
        answered = [(r["accepted"], r["rejected"], r["ignored"], r["paused"])
                    for r in events if r["type"] == "record_answered"]
        self.assertEqual(answered, logged)
        self.assertIn((1, 0, 0, 1), answered)
        last = run.final_event
        self.assertEqual((last["transmissions"], last["answers"]), (len(sim.records()), len(answered)))
        self.assertEqual(last["bytes_sent"], 1 + 2 + sum(len(r) for r in sim.records()))

    def test_stream_written_to_a_file(self):
        sim = self.sim()
        path = os.path.join(self.scratch.name, "run.jsonl")
        recs = records(3, 8)
        status, output = run_with_events_file([self.image(recs), sim.device, 115200, 4], path)
        self.assertEqual((status, output), (0, upload_output(sim.device, recs)))
        with open(path, "rb") as text:
            events = event_stream.parse(text.read())
        self.assertEqual(events[0]["schema"], "1.0")
        self.assertEqual([e["type"] for e in events if e["type"] not in ("record_sent", "record_answered", "progress")],
                         ["version", "stage", "image", "upload", "stage", "opened", "stage", "stage", "sync_attempt",
                          "synced", "stage", "ready", "stage", "succeeded"])

    def test_file_that_cannot_be_created_stops_before_the_device(self):
        sim = self.sim()
        watch = self.settings(sim.device)
        path = os.path.join(self.scratch.name, "missing-folder", "run.jsonl")
        status, output = run_with_events_file([self.image(records(2, 8)), sim.device, 115200, 4], path)
        self.assertEqual((status, output), (255, BANNER + failure_block("Events file cannot be created!")))
        self.assertTrue(watch.unchanged())
        self.assertEqual(sim.records(), [])

    def test_wrong_command_line_ends_the_stream_with_a_usage_failure(self):
        path = os.path.join(self.scratch.name, "run.jsonl")
        status, output = run_with_events_file(["image.txt", "/dev/null", "230400"], path)
        self.assertEqual((status, output), (255, BANNER + USAGE))
        with open(path, "rb") as text:
            events = event_stream.parse(text.read())
        self.assertEqual([(e["type"], e.get("stage"), e.get("reason")) for e in events],
                         [("version", None, None), ("failed", "arguments", "usage")])

    def test_device_name_of_any_bytes_stays_valid_utf8(self):
        sim = self.sim()
        odd = os.path.join(self.scratch.name.encode(), b"tty-\xff\x01\"\\-\xc3\xa9")
        os.symlink(sim.device.encode(), odd)
        recs = records(2, 8)
        stream = event_stream.StreamReader()
        env = dict(os.environ, QUORVANE_EVENTS=stream.path)
        try:
            proc = subprocess.Popen([QUORVANE.encode(), self.image(recs).encode(), odd, b"115200", b"4"],
                                    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env,
                                    pass_fds=(stream.write_fd,))
        finally:
            stream.parent_done()
        output, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 0, output)
        events = stream.records()
        opened = [e for e in events if e["type"] == "opened"]
        self.assertEqual(opened[0]["device"], odd.decode("utf-8", "replace"))
        self.assertEqual(sim.records(), recs)


if __name__ == "__main__":
    unittest.main()
