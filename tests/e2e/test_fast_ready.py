"""A target that sends its ready byte the moment the start command arrives, to a host whose
input flush is slow (a busy machine, a network line): the ready byte is never thrown away."""
import os
import unittest

from harness import UploadTest, records, run_quorvane

# A preload that makes every input flush wait 20 ms before it flushes.
SLOW_INPUT_FLUSH = os.environ.get("QUORVANE_SLOW_INPUT_FLUSH")


@unittest.skipUnless(SLOW_INPUT_FLUSH, "QUORVANE_SLOW_INPUT_FLUSH names no preload")
class FastReady(UploadTest):
    def test_a_ready_byte_that_comes_at_once_is_kept(self):
        recs = records(2, 8)
        sim = self.sim("--ready-delay", "0")
        env = dict(os.environ, LD_PRELOAD=SLOW_INPUT_FLUSH)
        # A sanitized quorvane wants its runtime first among the libraries.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0").lstrip(":")
        run = run_quorvane([self.image(recs), sim.device, 115200, 4], env=env)
        self.assertSucceeded(run)
        self.assertEqual(sim.records(), recs)


if __name__ == "__main__":
    unittest.main()
