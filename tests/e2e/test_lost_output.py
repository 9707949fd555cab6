"""quorvane's output read by a program that leaves after a few lines (quorvane ... | head -5):
the upload goes on to its end, its exit status is the upload's, and the device is put back."""
import subprocess
import unittest

from harness import QUORVANE, UploadTest, records


class LostOutput(UploadTest):
    def test_a_reader_that_leaves_after_the_banner_stops_nothing(self):
        recs = records(4, 64)
        sim = self.sim()
        watch = self.settings(sim.device)
        proc = subprocess.Popen([QUORVANE, self.image(recs), sim.device, "115200", "4"],
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        head = [proc.stdout.readline() for _ in range(5)]
        proc.stdout.close()  # the next line, "Serial device ...", finds no reader
        status = proc.wait(timeout=60)
        self.assertEqual(head[1].strip(), b"QUORVANE_ZELK v1.0")
        self.assertEqual(status, 0)
        self.assertEqual(sim.records(), recs)
        self.assertTrue(watch.unchanged(), "the device's settings were not restored")


if __name__ == "__main__":
    unittest.main()
