"""The event stream's schema holds the records it describes to what EVENTS.md says: the example
there passes, and records that break a rule do not."""
import os
import unittest

import event_stream

EVENTS_MD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "EVENTS.md")

FAILED = {"type": "failed", "t_us": 5, "stage": "sync", "reason": "not_responding", "message": "Target is not responding.",
          "operation": None, "code": None, "system_text": None, "transmissions": 0, "answers": 0, "bytes_sent": 1,
          "line_us": 87, "final": True}


def errors(record):
    return [e.message for e in event_stream.validator().iter_errors(record)]


class EventSchema(unittest.TestCase):
    def test_the_documented_example_is_a_valid_stream(self):
        with open(EVENTS_MD) as page:
            example = page.read().split("## An example", 1)[1]
        lines = [line.strip() for line in example.splitlines() if line.strip().startswith("{")]
        records = event_stream.parse(("\n".join(lines) + "\n").encode())
        self.assertEqual(records[-1]["type"], "succeeded")

    def test_records_that_break_a_rule_are_refused(self):
        self.assertEqual(errors(FAILED), [])
        self.assertEqual(errors(dict(FAILED, slot="bench-7", added_later=1)), [])  # what a minor version adds
        self.assertEqual(errors({"type": "added_later", "t_us": 1}), [])
        broken = {
            "no final mark": {k: v for k, v in FAILED.items() if k != "final"},
            "unknown stage": dict(FAILED, stage="flashing"),
            "unknown reason": dict(FAILED, reason="bad luck"),
            "an operation without a port failure": dict(FAILED, operation="Read"),
            "a port failure without its operation": dict(FAILED, reason="port_operation"),
            "a time before the stream": dict(FAILED, t_us=-1),
            "a first transmission numbered 0": {"type": "record_sent", "t_us": 1, "index": 0, "offset": 0,
                                                "bytes": 5, "transmission": 0},
            "a version 2 stream": {"type": "version", "t_us": 0, "schema": "2.0", "program": "quorvane",
                                   "program_version": "1.0.0", "time": "2024-05-01T12:34:56.789Z"},
        }
        for name, record in broken.items():
            with self.subTest(name):
                self.assertNotEqual(errors(record), [])


if __name__ == "__main__":
    unittest.main()
