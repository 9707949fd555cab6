"""What a hostile or failing network server cannot do to quorvane: a flood of option requests
while it reads nothing fails the connection within seconds, in Open and later, and a stop signal
still ends the run at once; a stop at each stage of opening a network port ends it at once, with
nothing connected or set after it and what was set put back; a numeric host reaches the address
written or none."""
import os
import re
import signal
import socket
import time
import unittest

import telnet_wire as tw
from harness import SignalWhen, UploadTest, records, run_quorvane, wait_until
from scripted_rfc2217_server import ScriptedServer
from slow_resolver import DOMAIN, SlowResolver, private_resolver_unavailable

RECORDS = records(40, 250)
RECORD_ON_WIRE = 252

# Requests that each need an answer, sent without end by a server that reads nothing.
ANSWERED_FLOODS = {
    "do_99": tw.negotiation(tw.DO, 99),
    "will_wont_binary": tw.negotiation(tw.WILL, tw.BINARY) + tw.negotiation(tw.WONT, tw.BINARY),
}
# Notifications, which need none: the client keeps up, and only a stop ends the run early.
UNANSWERED_FLOOD = tw.com_port(tw.SERVER + tw.NOTIFY_MODEMSTATE, b"\x30")

# When the flood starts, as the data bytes the server has had from the client by then: in Open
# (after the opening), at the sync request, and after three records.
FLOOD_STAGES = {"open": 0, "sync": 1, "record": 1 + 2 + 3 * RECORD_ON_WIRE}

FULL_QUEUE_FAILURE = re.compile(r"(Open\(\): WIN32 CreateFile|WaitForReads\(\): WIN32 WaitForSingleObject|"
                                r"WaitForWrites\(\): WIN32 FlushFileBuffers)\(\) failed: No buffer space available")

# A stop ends a blocked stage far sooner than the stage itself would end (2 s and more).
STOP_BOUND_S = 1.5


def connection_requests(port):
    """The socket inodes of the connections to the loopback port that wait for the server's answer
    (SYN_SENT)."""
    want = ":%04X" % port
    with open("/proc/net/tcp") as table:
        next(table)
        return {int(fields[9]) for fields in (line.split() for line in table)
                if fields[2].endswith(want) and fields[3] == "02"}


class FullListener:
    """A listener that never accepts, its queue filled: a new connection's request is dropped, so
    its connect does not end."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(0)
        self.port = self.sock.getsockname()[1]
        self.queued = []
        while True:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", self.port))
            self.queued.append(s)
            if not wait_until(lambda: not connection_requests(self.port), 0.2):
                break  # this one waits: the queue is full

    def others_connecting(self):
        """True while a connection request other than the listener's own waits for an answer:
        found by its socket, whichever process holds it (Wine's server holds a Windows
        program's)."""
        own = {os.fstat(s.fileno()).st_ino for s in self.queued}
        return bool(connection_requests(self.port) - own)

    def close(self):
        for s in self.queued:
            s.close()
        self.sock.close()


class HostileServerTest(UploadTest):
    def server(self, **behaviour):
        server = ScriptedServer(**behaviour)
        self.addCleanup(server.close)
        return server


class Floods(HostileServerTest):
    def check_answered_flood(self, stage, requests):
        sim = self.sim(bitrate=115200)
        server = self.server(device=sim.device, flood_after=FLOOD_STAGES[stage], flood_requests=requests)
        run = run_quorvane([self.image(RECORDS), server.url, 115200, 4])
        ended = time.monotonic()
        self.assertTrue(server.flood_started.is_set(), run.output)
        self.assertEqual(run.status, 255, run.output)
        self.assertRegex(run.output, r"\*\*\* Failed \*\*\*\n%s\n\n\Z" % FULL_QUEUE_FAILURE.pattern)
        if stage == "open":
            self.assertNotIn("opened...", run.output)
        self.assertLess(ended - server.flood_start_time, 5.0, "the flood was not cut off within seconds")

    def check_stop_during_flood(self, stage, sig):
        sim = self.sim(bitrate=115200)
        server = self.server(device=sim.device, flood_after=FLOOD_STAGES[stage], flood_requests=UNANSWERED_FLOOD)
        stop = SignalWhen(server.flood_started.is_set, sig)
        run = run_quorvane([self.image(RECORDS), server.url, 115200, 30], watch=stop)
        ended = time.monotonic()
        self.assertIsNotNone(stop.sent_at, run.output)
        self.assertFailedWith(run, "Terminated by user!")
        self.assertLess(ended - stop.sent_at, STOP_BOUND_S)
        expected = RECORDS[:3] if stage == "record" else []
        self.assertTrue(wait_until(lambda: sim.records() == expected, 2.0), "the target got more or less")


def add_flood_cases():
    for stage in FLOOD_STAGES:
        for name, requests in ANSWERED_FLOODS.items():
            setattr(Floods, "test_%s_in_%s_fails_the_connection" % (name, stage),
                    lambda self, st=stage, rq=requests: self.check_answered_flood(st, rq))
        for sig in (signal.SIGINT, signal.SIGTERM):
            setattr(Floods, "test_%s_during_a_flood_in_%s" % (sig.name.lower(), stage),
                    lambda self, st=stage, sg=sig: self.check_stop_during_flood(st, sg))


add_flood_cases()


class StopWhileOpening(HostileServerTest):
    """A stop at each stage of opening a network port: the run ends at once with "Terminated by
    user!", nothing is connected or set after the stop, and what was set is put back."""

    def check_stop(self, url, condition, prefix=()):
        """condition(run) -> True once the stage is reached; run is the process."""
        stop = SignalWhen(lambda: condition(stop.proc))
        run = run_quorvane([self.image(RECORDS), url, 115200, 4], prefix=prefix, watch=stop)
        ended = time.monotonic()
        self.assertIsNotNone(stop.sent_at, run.output)
        self.assertFailedWith(run, "Terminated by user!")
        self.assertNotIn("opened...", run.output)
        self.assertLess(ended - stop.sent_at, STOP_BOUND_S)
        return run

    def resolver(self):
        unavailable = private_resolver_unavailable()
        if unavailable:
            self.skipTest(unavailable)
        resolver = SlowResolver(delay=4.0)
        self.addCleanup(resolver.close)
        return resolver

    def check_look_up(self, telnet, which):
        resolver = self.resolver()
        server = self.server(telnet=telnet)
        url = "%s://board.%s:%d" % ("rfc2217" if telnet else "socket", DOMAIN, server.port)
        # Check looks the host up first, then Open again: the second look-up's queries come after
        # the first's answer.
        reached = resolver.query_count if which == "check" else resolver.queries_after_an_answer
        self.check_stop(url, lambda run: reached(), prefix=resolver.prefix())
        self.assertEqual(server.connections, 0, "a connection was made after the stop")
        if which == "check":
            self.assertFalse(resolver.queries_after_an_answer(), "Open looked the host up after the stop")

    def test_in_checks_look_up(self):
        for telnet in (True, False):
            with self.subTest(telnet=telnet):
                self.check_look_up(telnet, "check")

    def test_in_opens_look_up(self):
        for telnet in (True, False):
            with self.subTest(telnet=telnet):
                self.check_look_up(telnet, "open")

    def test_in_the_connect(self):
        full = FullListener()
        self.addCleanup(full.close)
        for scheme in ("rfc2217", "socket"):
            with self.subTest(scheme=scheme):
                self.check_stop("%s://127.0.0.1:%d" % (scheme, full.port), lambda run: full.others_connecting())

    def test_in_the_option_negotiation(self):
        server = self.server(opening_then="silent")
        self.check_stop(server.url, lambda run: server.negotiations)
        self.assertEqual(server.commands, [], "a command was sent after the stop")

    def test_while_asking_for_the_settings_in_use(self):
        server = self.server(answers="none")
        self.check_stop(server.url, lambda run: server.requests(tw.SET_BAUDRATE))
        self.assertTrue(server.client_closed.wait(5))
        self.assertEqual(server.requests(tw.SET_BAUDRATE), [tw.bitrate_value(0)], "a setting was sent after the stop")
        self.assertEqual(server.requests(tw.SET_CONTROL), [b"\0"], "DTR, RTS or a flow mode was sent after the stop")

    def test_while_the_settings_are_taken(self):
        server = self.server(answers="questions-only")
        self.check_stop(server.url, lambda run: len(server.requests(tw.SET_BAUDRATE)) >= 2)
        self.assertTrue(server.client_closed.wait(5))
        self.assertEqual(server.requests(tw.SET_BAUDRATE),
                         [tw.bitrate_value(0), tw.bitrate_value(115200), tw.bitrate_value(9600)],
                         "the bit rate found is put back")


class NumericHosts(HostileServerTest):
    # A server on 127.0.0.8: forms the resolver reads as 127.0.0.8 (octal, hexadecimal,
    # shorthand) are refused as malformed and never reach it; the plain form does.
    def test_only_the_plain_form_reaches_the_address(self):
        server = self.server(host="127.0.0.8", opening_then="close")
        for host in ("127.0.0.010", "0177.0.0.8", "0x7f.0.0.8", "0x7f.8", "0x7f000008", "127.8", "2130706440"):
            for scheme in ("rfc2217", "socket"):
                with self.subTest(host=host, scheme=scheme):
                    run = run_quorvane([self.image(RECORDS), "%s://%s:%d" % (scheme, host, server.port), 115200])
                    self.assertFailedWith(run, "Device access error!")
        self.assertEqual(server.connections, 0)
        run = run_quorvane([self.image(RECORDS), "socket://127.0.0.8:%d" % server.port, 115200])
        self.assertFailedWith(run, "Open(): WIN32 CreateFile() failed: Connection refused")
        self.assertEqual(server.connections, 1)


if __name__ == "__main__":
    unittest.main()
