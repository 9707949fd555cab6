"""A target that answers the sync and the start command and then stops reading its end of the
line: the upload's wait for its bytes to leave gives up within seconds, with status 255, a
failure that names the time-out, and the device as it was found."""
import errno
import fcntl
import os
import select
import struct
import threading
import tty
import unittest

from harness import DeviceSettings, UploadTest, failure_text, record, run_quorvane

TIOCGEXCL = 0x80045440
TIMED_OUT = "WaitForWrites(): WIN32 FlushFileBuffers() failed: " + os.strerror(errno.ETIMEDOUT)


class StallingTarget:
    """A pty master that answers 'x' with "dsc01" and "@#" with 'F', and then never reads."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        self.device = os.ttyname(self.slave)
        self.stalled = threading.Event()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.play, daemon=True)
        self.thread.start()

    def play(self):
        while not self.done.is_set():
            if not select.select([self.master], [], [], 0.1)[0]:
                continue
            try:
                got = os.read(self.master, 64)
            except OSError:
                return
            if b"x" in got:
                os.write(self.master, b"dsc01")
            if b"#" in got:
                os.write(self.master, b"F")
                self.stalled.set()
                return

    def close(self):
        self.done.set()
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


class StalledLine(UploadTest):
    def test_a_line_that_stops_taking_bytes_ends_the_upload_within_seconds(self):
        target = StallingTarget()
        self.addCleanup(target.close)
        watch = DeviceSettings(target.device)
        self.addCleanup(watch.close)
        image = self.image([record(bytes(i & 0xFF for i in range(65535)))])
        run = run_quorvane([image, target.device, 115200, 4], limit=60)
        self.assertTrue(target.stalled.is_set(), run.output)
        self.assertEqual(run.status, 255, run.output)
        self.assertEqual(failure_text(run.output), TIMED_OUT, run.output)
        # 4096 bytes in the ring take 0.43 s at 115200 bit/s; the wait allows 2 s more.
        self.assertLess(run.time_of("*** Failed ***") - run.time_of("Transferring... 0%"), 5.0, run.output)
        self.assertTrue(watch.unchanged(), "the device's settings were not restored")
        excl = struct.unpack("i", fcntl.ioctl(watch.fd, TIOCGEXCL, struct.pack("i", 0)))[0]
        self.assertEqual(excl, 0, "the device was left in exclusive mode")


if __name__ == "__main__":
    unittest.main()
