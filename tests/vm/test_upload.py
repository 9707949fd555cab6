"""The whole upload on the real drivers: quorvane in the guest uploads the sample image to
quorvane-sim through the 16550 and through the FTDI adapter, at 115200 and at 9600 bit/s. Around
each run vm_devstate holds the device, as another program would, and records its state: after the
run it must be exactly as before, and while the records go out low latency must be on."""
import os
import tempfile
import unittest

from rig import GuestTest, harness, sample_records, upload_output

RUNS = [("ttyS1", 115200), ("ttyS1", 9600), ("ttyUSB0", 115200), ("ttyUSB0", 9600)]


class UploadOnRealDrivers(GuestTest):
    def check_upload(self, device, bitrate):
        recs = sample_records()
        sim, other = self.sim(), self.host_end()
        serial, usb = (sim.device, other.path) if device == "ttyS1" else (other.path, sim.device)
        guest = self.boot("run upload vm_devstate /dev/{0} -- /bin/quorvane /sample-image.txt /dev/{0} {1} 4\n"
                          .format(device, bitrate), serial, usb)
        run = guest.result("upload", limit=90)
        self.assertEqual(run.status, 0, run.output)
        self.assertEqual(run.output, upload_output("/dev/" + device, recs))
        self.assertEqual(sim.records(), recs, "every record once and in order")
        # The last progress line comes after Close: low latency off again, the timer back at 16 ms.
        self.assertIn("during", run.states, run.output)
        during = dict(field.split("=") for field in run.states["during"].split())
        lines = sum(1 for _, text in run.lines if text.startswith("Transferring... "))
        # The guest samples as it reads each line and can fall behind a fast upload, sampling some
        # lines after Close: on from the first line, off at the last, never on again after.
        self.assert_on_then_off(during["low_latency"], "1", "0", lines, run.states["during"])
        if device == "ttyUSB0":
            self.assert_on_then_off(during["latency"], "1", "16", lines, run.states["during"])
        self.assertIn("before", run.states, run.output)
        self.assertEqual(run.states.get("after"), run.states["before"], "the device's state after the run")
        guest.wait_done()

    def assert_on_then_off(self, samples, on, off, lines, states):
        values = samples.split(",")
        self.assertEqual(len(values), lines, states)
        turned = values.index(off) if off in values else len(values)
        self.assertGreater(turned, 0, states)
        self.assertEqual(values, [on] * turned + [off] * (len(values) - turned), states)
        self.assertEqual(values[-1], off, states)


class AnswersPacedAtTheLineRate(GuestTest):
    """The target paces its line at 9600 bit/s, as a real UART does: the adapter hands its bytes
    over one USB packet each, the 16550 several at a time. The sync reply must still take one
    attempt (timeout 3), and every multi-byte answer must be taken whole before the next record
    goes out."""

    def check_answers(self, device):
        recs = sample_records()
        scratch = tempfile.TemporaryDirectory(prefix="quorvane-vm-")
        self.addCleanup(scratch.cleanup)
        events = os.path.join(scratch.name, "events.log")
        sim = self.sim("--bitrate", "9600", "--event-log", events, "--ignored-then-ack", "2:ABCDEFGH",
                       "--reject-burst", "3:3", "--ignored-then-ack", "4:KXKXKXKX")
        other = self.host_end()
        serial, usb = (sim.device, other.path) if device == "ttyS1" else (other.path, sim.device)
        guest = self.boot("run upload /bin/quorvane /sample-image.txt /dev/%s 9600 3\n" % device, serial, usb)
        run = guest.result("upload", limit=90)
        self.assertEqual(run.status, 0, run.output)
        self.assertEqual(run.output, upload_output("/dev/" + device, recs))
        self.assertEqual(sim.records(), recs[:3] + recs[2:], "record 3 twice, every other once, in order")
        with open(events) as log:
            self.assertEqual(harness.sends_out_of_turn(log.read()), [])
        guest.wait_done()

    def test_ttyS1(self):
        self.check_answers("ttyS1")

    def test_ttyUSB0(self):
        self.check_answers("ttyUSB0")


for _device, _bitrate in RUNS:
    setattr(UploadOnRealDrivers, "test_%s_at_%d" % (_device, _bitrate),
            lambda self, d=_device, b=_bitrate: self.check_upload(d, b))


if __name__ == "__main__":
    unittest.main()
