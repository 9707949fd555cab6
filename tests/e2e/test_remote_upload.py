"""Uploads through ser2net, the server users run, in front of quorvane-sim: rfc2217:// and
socket://, ser2net configured for speed and left at its defaults, the pty's settings while in
use and after, and the ways a network port fails: a killed server, a refused connection, an
unknown host, a port another client holds, a missing device, a malformed name."""
import socket
import termios
import time
import unittest

from harness import UploadTest, record, records, run_quorvane, upload_output, wait_until
from ser2net_server import Ser2net

# Records with 0xFF in the length field and in the payload, which telnet doubles on the wire.
RECORDS = records(12, 200) + [record(b"\xff" * 255), record(b"\xff\x00\xff\xff\x13\x11"), record(b"")]


def pty_speed(fd):
    return termios.tcgetattr(fd)[4]


class RemoteUploadTest(UploadTest):
    def ser2net(self, sim, config="quick"):
        server = Ser2net(sim.device, config)
        self.addCleanup(server.close)
        return server

    def url(self, server, scheme):
        return server.rfc2217_url if scheme == "rfc2217" else server.socket_url


class WholeUpload(RemoteUploadTest):
    """Exact console text and every record once, in order and intact; the pty at the upload's
    bit rate while in use over RFC 2217 and at ser2net's own after."""

    def check_upload(self, scheme, bitrate, config):
        sim = self.sim(bitrate=bitrate)
        watch = self.settings(sim.device)
        server = self.ser2net(sim, config)
        url = self.url(server, scheme)
        seen = []

        def look(line):
            if line.startswith("Transferring... 0%"):
                seen.append(pty_speed(watch.fd))
            return False

        # Two sync attempts. ser2net configured for speed forwards the reply byte by byte and the
        # reply is still one burst (burst_drain_test holds that), but on a busy machine the
        # simulated target, which paces its bytes at the bit rate, or ser2net can pause longer
        # than the quiet time between two of them; the reply then ends in the second attempt.
        run = run_quorvane([self.image(RECORDS), url, bitrate, 5], stop_when=look)
        self.assertSucceeded(run)
        self.assertEqual(sim.records(), RECORDS)
        self.assertEqual(run.output, upload_output(url, RECORDS))
        # ser2net opens the pty at 9600 (its configuration); RFC 2217 sets the upload's rate, raw
        # TCP sends no settings. ser2net puts the pty back as it found it when the client goes.
        speed = getattr(termios, "B%d" % bitrate) if scheme == "rfc2217" else termios.B9600
        self.assertEqual(seen, [speed], "the pty's speed during the upload")
        self.assertTrue(wait_until(watch.unchanged), "the pty's settings after")


def add_upload_cases():
    for scheme in ("rfc2217", "socket"):
        for bitrate in (115200, 9600):
            for config in ("quick", "default"):
                def case(self, scheme=scheme, bitrate=bitrate, config=config):
                    self.check_upload(scheme, bitrate, config)
                setattr(WholeUpload, "test_%s_%d_%s" % (scheme, bitrate, config), case)


add_upload_cases()


class Faults(RemoteUploadTest):
    # The worker ends on the connection's failure and the waits report it at once: the failure
    # block names the connection within a second of the kill, never the target's silence.
    def check_server_killed(self, scheme):
        sim = self.sim(bitrate=115200)
        server = self.ser2net(sim)
        killed = []

        def kill(line):
            if line.startswith("Transferring... 20%"):
                server.kill()
                killed.append(time.monotonic())
            return False

        run = run_quorvane([self.image(records(200, 250)), self.url(server, scheme), 115200], stop_when=kill)
        ended = time.monotonic()
        self.assertTrue(killed, run.output)
        self.assertEqual(run.status, 255, run.output)
        self.assertLess(ended - killed[0], 1.0)
        # The wait the upload was in reports it, whichever it was: the answer's or the record's.
        self.assertRegex(run.output, r"\*\*\* Failed \*\*\*\n(WaitForReads\(\): WIN32 WaitForSingleObject|"
                                     r"WaitForWrites\(\): WIN32 FlushFileBuffers)\(\) failed: "
                                     r"(Connection reset by peer|Broken pipe)\n\n\Z")

    def test_server_killed_mid_upload_rfc2217(self):
        self.check_server_killed("rfc2217")

    def test_server_killed_mid_upload_socket(self):
        self.check_server_killed("socket")

    def test_refused_connection(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        for scheme in ("rfc2217", "socket"):
            run = run_quorvane([self.image(RECORDS), "%s://127.0.0.1:%d" % (scheme, port), 115200, 5])
            self.assertFailedWith(run, "Open(): WIN32 CreateFile() failed: Connection refused")

    def test_unknown_host_and_malformed_name(self):
        for name, text in (("rfc2217://no-such-host.invalid:3001", "Device not found!"),
                           ("socket://no-such-host.invalid:3001", "Device not found!"),
                           ("rfc2217://bench-7:99999", "Device access error!"),
                           ("socket://[::1:3001", "Device access error!")):
            run = run_quorvane([self.image(RECORDS), name, 115200, 5])
            self.assertFailedWith(run, text)

    def test_port_held_by_another_client_is_busy(self):
        sim = self.sim()
        server = self.ser2net(sim)
        for scheme in ("rfc2217", "socket"):
            with self.subTest(scheme=scheme):
                port = server.rfc2217_port if scheme == "rfc2217" else server.socket_port
                holder = socket.create_connection(("127.0.0.1", port))
                try:
                    self.assertTrue(wait_until(server.holds_device), "ser2net did not open the device for a client")
                    run = run_quorvane([self.image(RECORDS), self.url(server, scheme), 115200, 5])
                    self.assertFailedWith(run, "Open(): WIN32 CreateFile() failed: Device or resource busy")
                finally:
                    holder.close()
                self.assertTrue(wait_until(lambda: not server.holds_device()))

    # ser2net whose device is missing (an adapter unplugged) says so, and the user sees its words.
    def test_missing_device_is_told_in_the_servers_words(self):
        server = Ser2net(self.scratch.name + "/ttyUSB9")
        self.addCleanup(server.close)
        for scheme in ("rfc2217", "socket"):
            with self.subTest(scheme=scheme):
                run = run_quorvane([self.image(RECORDS), self.url(server, scheme), 115200, 5])
                self.assertFailedWith(run, "Open(): WIN32 CreateFile() failed: Device open failure: "
                                           "Value or file not found")


if __name__ == "__main__":
    unittest.main()
