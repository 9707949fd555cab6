"""The servers the network ports are tested against, checked with a few lines of Python as a
client: ser2net in front of quorvane-sim behaves as the port expects (answers, silence on DTR
and RTS, the busy text, the data path both ways), and the scripted server does what its tests
ask of it."""
import socket
import time
import unittest

import telnet_wire as tw
from harness import Sim
from ser2net_server import Ser2net
from scripted_rfc2217_server import ScriptedServer


class Client:
    """The smallest RFC 2217 client: connects, sends, and collects what comes back."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.parser = tw.Parser()
        self.data = bytearray()
        self.commands = []
        self.reads = []
        self.closed = False

    def send(self, data):
        self.sock.sendall(data)

    def read_until(self, done, limit=3.0):
        deadline = time.monotonic() + limit
        while not done() and not self.closed and time.monotonic() < deadline:
            self.sock.settimeout(max(0.001, deadline - time.monotonic()))
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                break
            if not chunk:
                self.closed = True
                break
            self.reads.append(chunk)
            data, commands = self.parser.feed(chunk)
            self.data += data
            self.commands += commands
        return done()

    def answers(self, code):
        return [c[2][1:] for c in self.commands if c[0] == "SB" and c[2][:1] == bytes([tw.SERVER + code])]

    def close(self):
        self.sock.close()


class RemoteServerTest(unittest.TestCase):
    def start(self, server):
        self.addCleanup(server.close)
        return server

    def client(self, port):
        client = Client(port)
        self.addCleanup(client.close)
        return client

    def negotiate(self, client):
        client.send(tw.negotiation(tw.WILL, tw.COM_PORT) + tw.negotiation(tw.WILL, tw.BINARY)
                    + tw.negotiation(tw.DO, tw.BINARY))
        self.assertTrue(client.read_until(lambda: ("DO", tw.COM_PORT) in client.commands), client.commands)


class Ser2netAsThePortExpects(RemoteServerTest):
    def test_answers_settings_but_not_dtr_or_rts_and_carries_the_data(self):
        for config in ("quick", "default"):
            with self.subTest(config=config):
                sim = self.start(Sim())
                server = self.start(Ser2net(sim.device, config))
                client = self.client(server.rfc2217_port)
                self.negotiate(client)
                client.send(tw.com_port(tw.SET_BAUDRATE, tw.bitrate_value(0)) + tw.com_port(tw.SET_DATASIZE, b"\0"))
                self.assertTrue(client.read_until(lambda: client.answers(tw.SET_DATASIZE)))
                client.send(tw.com_port(tw.SET_CONTROL, b"\x08") + tw.com_port(tw.SET_CONTROL, b"\x0b")
                            + tw.com_port(tw.SET_BAUDRATE, tw.bitrate_value(115200)))
                self.assertTrue(client.read_until(lambda: len(client.answers(tw.SET_BAUDRATE)) == 2))
                self.assertEqual(client.answers(tw.SET_BAUDRATE), [tw.bitrate_value(9600), tw.bitrate_value(115200)])
                self.assertEqual(client.answers(tw.SET_DATASIZE), [b"\x08"])
                client.send(b"x")
                self.assertTrue(client.read_until(lambda: b"dsc01" in client.data), client.data)
                self.assertEqual(client.answers(tw.SET_CONTROL), [], "DTR and RTS on a pty are not answered")

    # The port waits for the answers to its questions before it sets anything, because of this.
    def test_answers_a_question_sent_with_a_change_with_the_changed_value(self):
        sim = self.start(Sim())
        server = self.start(Ser2net(sim.device))
        client = self.client(server.rfc2217_port)
        self.negotiate(client)
        client.send(tw.com_port(tw.SET_BAUDRATE, tw.bitrate_value(0))
                    + tw.com_port(tw.SET_BAUDRATE, tw.bitrate_value(115200)))
        self.assertTrue(client.read_until(lambda: len(client.answers(tw.SET_BAUDRATE)) == 2))
        self.assertEqual(client.answers(tw.SET_BAUDRATE), [tw.bitrate_value(115200)] * 2)

    def test_a_second_client_is_told_the_port_is_busy_and_cut_off(self):
        sim = self.start(Sim())
        server = self.start(Ser2net(sim.device))
        first = self.client(server.rfc2217_port)
        self.negotiate(first)
        second = self.client(server.rfc2217_port)
        self.assertTrue(second.read_until(lambda: False) is False and second.closed)
        self.assertEqual(bytes(second.data), b"Port already in use\r\n")
        self.assertIn(("DO", tw.COM_PORT), second.commands)

    def test_raw_tcp_carries_bytes_only(self):
        sim = self.start(Sim())
        server = self.start(Ser2net(sim.device))
        client = self.client(server.socket_port)
        client.send(b"x")
        self.assertTrue(client.read_until(lambda: b"dsc01" in client.data), client.data)
        self.assertEqual(client.commands, [])


class ScriptedServerDoesWhatItIsTold(RemoteServerTest):
    def test_answers_another_bit_rate_late_and_byte_by_byte(self):
        server = self.start(ScriptedServer(bitrate_answer=57600, answer_delay=0.2, one_byte_sends=True))
        client = self.client(server.port)
        self.negotiate(client)
        asked = time.monotonic()
        client.send(tw.com_port(tw.SET_BAUDRATE, tw.bitrate_value(0xFFFF)))
        self.assertTrue(client.read_until(lambda: client.answers(tw.SET_BAUDRATE)))
        self.assertGreaterEqual(time.monotonic() - asked, 0.2)
        self.assertEqual(client.answers(tw.SET_BAUDRATE), [tw.bitrate_value(57600)])
        self.assertEqual(set(server.send_sizes), {1}, "every byte in a send of its own")
        self.assertGreater(len(client.reads), 1, "the answer came in more than one read")
        server.notify(tw.NOTIFY_MODEMSTATE, 0x90)
        self.assertTrue(client.read_until(lambda: client.answers(tw.NOTIFY_MODEMSTATE)))
        self.assertEqual(server.requests(tw.SET_BAUDRATE), [tw.bitrate_value(0xFFFF)])

    def test_closes_in_the_middle_of_a_subnegotiation(self):
        server = self.start(ScriptedServer(opening_then="cut-subnegotiation"))
        client = self.client(server.port)
        client.read_until(lambda: False)
        self.assertTrue(client.closed)
        self.assertEqual(client.parser.state, "sb")

    def test_passes_data_to_and_from_a_device(self):
        sim = self.start(Sim())
        server = self.start(ScriptedServer(device=sim.device))
        client = self.client(server.port)
        client.send(b"x")
        self.assertTrue(client.read_until(lambda: b"dsc01" in client.data), client.data)


if __name__ == "__main__":
    unittest.main()
