"""A firmware file that is a FIFO whose writer stalls, or has not come yet: every stop signal
ends the run within 1 s with "Terminated by user!", before the device is touched."""
import os
import signal
import threading
import time
import unittest

from harness import UploadTest, records, run_quorvane

SIGNALS = {"int": signal.SIGINT, "term": signal.SIGTERM, "hup": signal.SIGHUP, "quit": signal.SIGQUIT}


class FirmwareFifo(UploadTest):
    def fifo(self, text):
        """A FIFO holding text, with a writer that sends nothing more; None: no writer at all."""
        path = os.path.join(self.scratch.name, "image.fifo")
        os.mkfifo(path)
        if text is not None:
            writer = os.open(path, os.O_RDWR)  # opens without waiting for a reader
            self.addCleanup(os.close, writer)
            os.write(writer, text.encode())
        return path

    def check_stop(self, sig, text):
        sim = self.sim()
        path = self.fifo(text)
        sent = {}

        def after_the_banner(line):
            if line.strip() == "QUORVANE_ZELK v1.0":
                time.sleep(0.5)  # the decoding now waits on the FIFO
                sent["at"] = time.monotonic()
                return True
            return False

        run = run_quorvane([path, sim.device, 115200, 4], stop_when=after_the_banner,
                           stop_signal=SIGNALS[sig], limit=30)
        ended = time.monotonic()
        self.assertFailedWith(run, "Terminated by user!")
        self.assertLess(ended - sent["at"], 1.0)
        self.assertNotIn("Serial device", run.output)
        self.assertEqual((run.final_event["type"], run.final_event["stage"]), ("stopped", "image"))

    def test_a_whole_image_from_a_fifo_is_uploaded(self):
        recs = records(3, 16)
        sim = self.sim()
        path = self.fifo(None)

        def write_image():  # opening waits for quorvane, the reader
            with open(path, "w") as out:
                out.write(b"".join(recs).hex().upper())

        writer = threading.Thread(target=write_image, daemon=True)
        writer.start()
        run = run_quorvane([path, sim.device, 115200, 4])
        writer.join(timeout=5)
        self.assertSucceeded(run)
        self.assertEqual(sim.records(), recs)


for _sig in SIGNALS:
    setattr(FirmwareFifo, "test_%s_while_the_writer_stalls" % _sig,
            lambda self, sg=_sig: self.check_stop(sg, b"".join(records(3, 16)).hex()[:40]))
setattr(FirmwareFifo, "test_int_before_a_writer_comes", lambda self: self.check_stop("int", None))


if __name__ == "__main__":
    unittest.main()
