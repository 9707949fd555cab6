"""A device name longer than the port passes on is refused, never cut: a 300-character name
whose first 255 characters name the simulated target's pty reaches nothing."""
import os
import unittest

from harness import UploadTest, records, run_quorvane


def overlong_name_of(device):
    """300 characters; the first 255 are device with its last '/' repeated to make up the length."""
    folder, leaf = device.rsplit("/", 1)
    head = folder + "/" * (255 - len(device) + 1) + leaf
    return head + "0" * (300 - len(head))


class OverlongNames(UploadTest):
    def test_a_name_whose_cut_names_another_device_is_refused(self):
        log = os.path.join(self.scratch.name, "events.log")
        sim = self.sim("--event-log", log)
        name = overlong_name_of(sim.device)
        self.assertEqual(len(name), 300)
        self.assertTrue(os.path.samefile(name[:255], sim.device))
        run = run_quorvane([self.image(records(2, 8)), name, 115200, 4])
        self.assertFailedWith(run, "Device access error!")
        self.assertEqual(sim.records(), [])
        with open(log) as events:
            self.assertNotIn("host-seen", events.read(), "a byte reached the device")


if __name__ == "__main__":
    unittest.main()
