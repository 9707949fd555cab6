"""An RFC 2217 server of the tests' own, run in a thread, for what ser2net cannot be made to do:
answers that never come, come late or differ from the request, notifications at the test's
word, every byte in a send of its own (so that an IAC and what follows it arrive in separate
reads), a close in the middle of a subnegotiation, a close before the negotiation is done, a
text and a close as ser2net refuses a client, a flood of option requests while it reads nothing.
Serves one connection at a time; with a device, it passes data between it and the client.
Everything the client sent is kept, so a test can check what was asked and put back."""
import os
import select
import socket
import termios
import threading
import time
import tty

import telnet_wire as tw

# What ser2net sends when a client connects.
OPENING = b"".join(tw.negotiation(v, o) for v, o in ((tw.WILL, tw.SGA), (tw.DO, tw.SGA), (tw.WILL, tw.ECHO),
                                                     (tw.DONT, tw.ECHO), (tw.DO, tw.BINARY),
                                                     (tw.WILL, tw.BINARY), (tw.DO, tw.COM_PORT)))

SETTINGS = {tw.SET_BAUDRATE: "bitrate", tw.SET_DATASIZE: "datasize", tw.SET_PARITY: "parity",
            tw.SET_STOPSIZE: "stopsize"}


class ScriptedServer:
    """answers: "all", "settings-only" (no DTR/RTS answers, like ser2net on a pty), "questions-only"
    (only the questions for the settings in use are answered) or "none";
    answer_delay: seconds each answer is held back; bitrate_answer: a rate to answer every bit
    rate request with; one_byte_sends: each byte sent on its own; opening_then: None, "busy"
    (a text and a close, as ser2net to a second client), "text" (opening_text and a close),
    "silent" (no opening: it reads and says nothing),
    "close" (a close with nothing sent, not even the opening) or "cut-subnegotiation" (a close
    in the middle of an answer); flood_after: once the client has sent this many data bytes (0:
    right after the opening, while the client negotiates), the server sends flood_requests over
    and over and reads nothing more, until the client goes (its receive buffer is kept small, so
    that a client answering the flood soon finds it full); telnet: False for a raw TCP server
    (socket://), which sends no opening and takes every byte as data; host: the loopback address
    it listens on."""

    def __init__(self, answers="settings-only", answer_delay=0.0, bitrate_answer=None, one_byte_sends=False,
                 opening_then=None, opening_text=b"", device=None, flood_after=None,
                 flood_requests=tw.negotiation(tw.DO, 99), telnet=True, host="127.0.0.1"):
        self.answers = answers
        self.answer_delay = answer_delay
        self.bitrate_answer = bitrate_answer
        self.one_byte_sends = one_byte_sends
        self.telnet = telnet
        self.opening_then = opening_then
        self.opening_text = opening_text
        self.device = device
        self.flood_after = flood_after
        self.flood_requests = flood_requests
        self.flood_started = threading.Event()
        self.flood_ended = threading.Event()
        self.settings = {"bitrate": 9600, "datasize": 8, "parity": 1, "stopsize": 1, "flow": 1}
        self.commands = []        # (seconds since the connection, code, value bytes) from the client
        self.negotiations = []    # ("WILL", option)... from the client
        self.data = bytearray()   # data bytes from the client
        self.connections = 0
        self.send_sizes = []      # the size of each send to the client, in order
        self.client_closed = threading.Event()
        self._pending = []        # (when, bytes) to send
        self._lock = threading.Lock()
        self._listener = socket.socket()
        self.host = host
        if flood_after is not None:  # taken over by the accepted connection
            self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self._listener.bind((host, 0))
        self._listener.listen(4)
        self.port = self._listener.getsockname()[1]
        self._wake_r, self._wake_w = os.pipe()
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    @property
    def url(self):
        return "%s://%s:%d" % ("rfc2217" if self.telnet else "socket", self.host, self.port)

    def notify(self, code, value):
        """Sends a notification (NOTIFY-MODEMSTATE and the like) to the connected client now."""
        self._queue(tw.com_port(tw.SERVER + code, bytes([value])), 0)

    def requests(self, code):
        """The values the client sent with one command code, in order."""
        return [value for _, c, value in self.commands if c == code]

    def close(self):
        self._stop = True
        os.write(self._wake_w, b"x")
        self._thread.join(timeout=10)
        self._listener.close()
        os.close(self._wake_r)
        os.close(self._wake_w)

    # ---- the server's thread ----

    def _queue(self, data, delay):
        with self._lock:
            self._pending.append((time.monotonic() + delay, data))
        os.write(self._wake_w, b"x")

    def _serve(self):
        while not self._stop:
            ready, _, _ = select.select([self._listener, self._wake_r], [], [])
            if self._wake_r in ready:
                os.read(self._wake_r, 64)
            if self._listener in ready:
                conn, _ = self._listener.accept()
                self.connections += 1
                try:
                    self._talk(conn)
                finally:
                    conn.close()
                    self.client_closed.set()

    def _talk(self, conn):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._started = time.monotonic()
        self._pending = []
        if self.opening_then == "close":
            return
        if self.telnet and self.opening_then != "silent":
            self._send(conn, OPENING)
        if self.opening_then == "busy":
            self._send(conn, b"Port already in use\r\n")
            return
        if self.opening_then == "text":
            self._send(conn, self.opening_text)
            return
        if self.flood_after == 0:
            self._flood(conn)
            return
        if self.opening_then == "cut-subnegotiation":
            self._send(conn, bytes([tw.IAC, tw.SB, tw.COM_PORT, tw.SERVER + tw.SET_BAUDRATE, 0]))
            return
        device = self._open_device()
        parser = tw.Parser()
        try:
            while not self._stop:
                timeout = self._send_due(conn)
                watched = [conn, self._wake_r] + ([device] if device is not None else [])
                ready, _, _ = select.select(watched, [], [], timeout)
                if self._wake_r in ready:
                    os.read(self._wake_r, 64)
                if device is not None and device in ready:
                    from_device = os.read(device, 4096)
                    self._send(conn, tw.escape(from_device) if self.telnet else from_device)
                if conn in ready:
                    try:
                        chunk = conn.recv(4096)
                    except ConnectionResetError:
                        chunk = b""
                    if not chunk:
                        return
                    data, commands = parser.feed(chunk) if self.telnet else (chunk, [])
                    self.data += data
                    if device is not None and data:
                        os.write(device, data)
                    for command in commands:
                        self._heard(command)
                    if self.flood_after is not None and len(self.data) >= self.flood_after:
                        self._flood(conn)
                        return
        finally:
            if device is not None:
                os.close(device)

    def _flood(self, conn):
        """Sends the flood's requests without end and reads nothing, until the client goes (its
        close, with our requests unread, is a reset) or the server is closed."""
        block = memoryview(self.flood_requests * (65536 // len(self.flood_requests)))
        sent = 0  # into the block, so that no request is cut in two
        conn.settimeout(0.1)
        self.flood_start_time = time.monotonic()
        self.flood_started.set()
        try:
            while not self._stop:
                try:
                    sent = (sent + conn.send(block[sent:])) % len(block)
                except socket.timeout:
                    pass
        except OSError:
            pass
        finally:
            self.flood_ended.set()

    def _open_device(self):
        if self.device is None:
            return None
        fd = os.open(self.device, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd, termios.TCSANOW)
        return fd

    def _send_due(self, conn):
        """Sends what is due; returns the seconds to the next pending send, or None."""
        now = time.monotonic()
        with self._lock:
            due = [data for when, data in self._pending if when <= now]
            self._pending = [(when, data) for when, data in self._pending if when > now]
            later = min((when for when, _ in self._pending), default=None)
        for data in due:
            self._send(conn, data)
        return None if later is None else max(0.0, later - now)

    def _send(self, conn, data):
        try:
            if not self.one_byte_sends:
                conn.sendall(data)
                self.send_sizes.append(len(data))
                return
            for byte in data:
                conn.sendall(bytes([byte]))
                self.send_sizes.append(1)
                time.sleep(0.0005)  # so that the client's reads end between the bytes
        except OSError:
            pass

    def _answer(self, code, value, question=False):
        if self.answers == "none" or (self.answers == "questions-only" and not question):
            return
        self._queue(tw.com_port(tw.SERVER + code, value), self.answer_delay)

    def _heard(self, command):
        if command[0] != "SB":
            self.negotiations.append(command)
            return
        _, option, value = command
        if option != tw.COM_PORT or not value:
            return
        code, arg = value[0], value[1:]
        self.commands.append((time.monotonic() - self._started, code, arg))
        if code in SETTINGS:
            self._setting(code, arg)
        elif code == tw.SET_CONTROL and arg:
            self._control(arg[0])
        elif code == tw.SET_LINESTATE_MASK:
            self._answer(tw.NOTIFY_LINESTATE, b"\x00")
        elif code == tw.SET_MODEMSTATE_MASK:
            self._answer(tw.NOTIFY_MODEMSTATE, b"\x00")
        elif code == tw.PURGE_DATA:
            self._answer(code, arg)

    def _setting(self, code, arg):
        name = SETTINGS[code]
        asked = int.from_bytes(arg, "big")
        if asked != 0:
            self.settings[name] = asked
        answer = self.settings[name]
        if code == tw.SET_BAUDRATE and asked != 0 and self.bitrate_answer is not None:
            answer = self.bitrate_answer
        self._answer(code, answer.to_bytes(4 if code == tw.SET_BAUDRATE else 1, "big"), question=asked == 0)

    def _control(self, value):
        if value in (1, 2, 3):
            self.settings["flow"] = value
        if value == 0:
            self._answer(tw.SET_CONTROL, bytes([self.settings["flow"]]), question=True)
        elif value in (8, 9, 11, 12):
            if self.answers == "all":
                self._answer(tw.SET_CONTROL, bytes([value]))
        else:
            self._answer(tw.SET_CONTROL, bytes([value]))
