"""Uploads and failed opens against the tests' own RFC 2217 server, for what ser2net cannot be
made to do: answers that never come, come late or differ from the request, every byte in a read
of its own, a close in the middle of a subnegotiation, refusals in words of its own; and what
Close puts back."""
import time
import unittest

import telnet_wire as tw
from harness import UploadTest, record, records, run_quorvane
from scripted_rfc2217_server import ScriptedServer

RECORDS = records(6, 120) + [record(b"\xff" * 40), record(b"\xff\xff\x00\xff")]


def rate(value):
    return tw.bitrate_value(value)


class ScriptedServerTest(UploadTest):
    def server(self, **behaviour):
        server = ScriptedServer(**behaviour)
        self.addCleanup(server.close)
        return server

    def upload_through(self, **behaviour):
        sim = self.sim(bitrate=115200)
        server = self.server(device=sim.device, **behaviour)
        run = run_quorvane([self.image(RECORDS), server.url, 115200])
        self.assertSucceeded(run)
        self.assertEqual(sim.records(), RECORDS)
        return server

    def test_settings_are_asked_set_and_put_back(self):
        server = self.upload_through()
        self.assertTrue(server.client_closed.wait(5))
        self.assertEqual(server.requests(tw.SET_BAUDRATE), [rate(0), rate(115200), rate(9600)])
        self.assertEqual(server.requests(tw.SET_DATASIZE), [b"\0", b"\x08"], "8 bits were in use: nothing to put back")

    def test_every_byte_in_a_read_of_its_own(self):
        self.upload_through(one_byte_sends=True)

    def test_late_answers_are_waited_for(self):
        self.upload_through(answer_delay=0.4)

    def test_no_answers_fail_open_within_its_bound(self):
        server = self.server(answers="none")
        started = time.monotonic()
        run = run_quorvane([self.image(RECORDS), server.url, 115200])
        self.assertLess(time.monotonic() - started, 4.0)
        self.assertFailedWith(run, "Open(): WIN32 GetCommState() failed: Connection timed out")

    def test_another_bit_rate_fails_open_and_puts_the_old_one_back(self):
        server = self.server(bitrate_answer=57600)
        run = run_quorvane([self.image(RECORDS), server.url, 115200])
        self.assertFailedWith(run, "Open(): WIN32 SetCommState() failed: Invalid argument")
        self.assertTrue(server.client_closed.wait(5))
        self.assertEqual(server.requests(tw.SET_BAUDRATE), [rate(0), rate(115200), rate(9600)])

    # A server that closes the connection before Open is done: Open says why, in the server's own
    # words where it gave some (without their control characters: no escape sequence of the
    # server's reaches the console), over both schemes.
    def test_a_close_before_open_is_done_says_why(self):
        cases = (("close", b"", "Connection refused"),
                 ("busy", b"", "Device or resource busy"),
                 ("text", b"Device open failure: Value or file not found\r\n",
                  "Device open failure: Value or file not found"),
                 ("text", b"\x1b[2J\x1b]0;owned\x07Device \xe9open failure\r\n", "[2J]0;ownedDevice ?open failure"),
                 ("text", b"half a line", "Connection reset by peer"),
                 ("cut-subnegotiation", b"", "Connection reset by peer"))
        for telnet in (True, False):
            for then, text, told in cases:
                with self.subTest(telnet=telnet, then=then, text=text):
                    server = self.server(opening_then=then, opening_text=text, telnet=telnet)
                    run = run_quorvane([self.image(RECORDS), server.url, 115200])
                    self.assertFailedWith(run, "Open(): WIN32 CreateFile() failed: " + told)


if __name__ == "__main__":
    unittest.main()
