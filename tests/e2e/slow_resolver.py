"""A resolver of the tests' own that answers late, for what a slow name server does to an open:
a tiny DNS server on a loopback address of its own, and a private mount namespace (unshare -m)
in which /etc/resolv.conf names it and /etc/nsswitch.conf asks DNS for hosts. Names under
slow.test resolve to 127.0.0.1 after the delay; every other name is unknown. The server keeps
when each query came, so a test can act while a look-up is under way.

Needs root (a mount namespace); private_resolver_unavailable() says why it cannot be used."""
import os
import random
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

DOMAIN = "slow.test"
TYPE_A, TYPE_AAAA = 1, 28

# Run in the namespace: the two files bound over the system's, then the program in this process.
BIND_AND_EXEC = 'mount --bind "$1" /etc/resolv.conf && mount --bind "$2" /etc/nsswitch.conf && shift 2 && exec "$@"'


def private_resolver_unavailable():
    """Why a private resolver cannot be set up here, or None when it can."""
    if os.geteuid() != 0:
        return "a private mount namespace needs root"
    if shutil.which("unshare") is None:
        return "no unshare command"
    probe = subprocess.run(["unshare", "-m", "true"], stdin=subprocess.DEVNULL, capture_output=True)
    if probe.returncode != 0:
        return "unshare -m failed: %s" % probe.stderr.decode(errors="replace").strip()
    return None


def question(packet):
    """(name, type, end of the question) from a DNS query."""
    labels, i = [], 12
    while packet[i] != 0:
        labels.append(packet[i + 1:i + 1 + packet[i]].decode(errors="replace"))
        i += 1 + packet[i]
    qtype = struct.unpack(">H", packet[i + 1:i + 3])[0]
    return ".".join(labels).lower(), qtype, i + 5


def answer(packet):
    """The reply: 127.0.0.1 for an A query under the domain, no records for its AAAA, and no such
    name for everything else."""
    name, qtype, end = question(packet)
    ours = name == DOMAIN or name.endswith("." + DOMAIN)
    records = [b"\xc0\x0c" + struct.pack(">HHIH", TYPE_A, 1, 60, 4) + socket.inet_aton("127.0.0.1")] \
        if ours and qtype == TYPE_A else []
    flags = 0x8180 if ours else 0x8183  # a response, recursion available; NXDOMAIN when not ours
    header = packet[:2] + struct.pack(">HHHHH", flags, 1, len(records), 0, 0)
    return header + packet[12:end] + b"".join(records)


class SlowResolver:
    """The DNS server on 127.53.x.y:53 and the files that name it; close() stops it."""

    def __init__(self, delay):
        self.delay = delay
        self.queries = []          # (seconds since start, name, type)
        self._after_answer = []
        self.answered = threading.Event()
        self._started = time.monotonic()
        self._lock = threading.Lock()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for _ in range(20):  # a loopback address no other test uses at the same time
            self.address = "127.53.%d.%d" % (random.randint(1, 254), random.randint(1, 254))
            try:
                self.sock.bind((self.address, 53))
                break
            except OSError:
                continue
        else:
            raise RuntimeError("no loopback address for the DNS server")
        self.dir = tempfile.TemporaryDirectory(prefix="quorvane-resolver-")
        self.resolv_conf = os.path.join(self.dir.name, "resolv.conf")
        with open(self.resolv_conf, "w") as out:
            out.write("nameserver %s\noptions timeout:%d attempts:1\n" % (self.address, int(delay) + 5))
        self.nsswitch_conf = os.path.join(self.dir.name, "nsswitch.conf")
        with open(self.nsswitch_conf, "w") as out:
            out.write("hosts: files dns\n")
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def prefix(self):
        """The command prefix that runs a program with this resolver as the system's."""
        return ["unshare", "-m", "sh", "-c", BIND_AND_EXEC, "sh", self.resolv_conf, self.nsswitch_conf]

    def query_count(self):
        with self._lock:
            return len(self.queries)

    def queries_after_an_answer(self):
        """How many queries came after the first answer went out: a second look-up's."""
        with self._lock:
            return len(self._after_answer)

    def close(self):
        self._stop = True
        self.sock.close()
        self._thread.join(timeout=5)
        self.dir.cleanup()

    def _serve(self):
        self.sock.settimeout(0.1)
        while not self._stop:
            try:
                packet, client = self.sock.recvfrom(512)
            except socket.timeout:
                continue
            except OSError:
                return
            name, qtype, _ = question(packet)
            with self._lock:
                self.queries.append((time.monotonic() - self._started, name, qtype))
                if self.answered.is_set():
                    self._after_answer.append(name)
            timer = threading.Timer(self.delay, self._reply, (packet, client))
            timer.daemon = True
            timer.start()

    def _reply(self, packet, client):
        # Marked before it goes out: a query the answer prompts (the next look-up's) can reach
        # the serving thread before this thread runs again, on a busy machine.
        self.answered.set()
        try:
            self.sock.sendto(answer(packet), client)
        except OSError:
            pass
