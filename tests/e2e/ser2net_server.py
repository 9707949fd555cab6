"""ser2net in the foreground in front of a device, with a configuration of the test's own on free
loopback ports: one RFC 2217 accepter and one raw TCP accepter. Stopped by its process id."""
import os
import signal
import socket
import subprocess
import tempfile
import time

SER2NET = os.environ.get("SER2NET", "ser2net")

# "quick": what the README tells users to configure for speed; "default": ser2net's own
# defaults, whose character delay holds each answer from the device back a few milliseconds.
CONFIGS = {
    "quick": {"tcp": "tcp(nodelay)", "options": "  options:\n    chardelay: false\n"},
    "default": {"tcp": "tcp", "options": ""},
}


def free_port():
    """A loopback port nobody listens on now; ser2net binds it a moment later."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """True when something listens on the loopback TCP port, found without connecting (a
    connection would make ser2net open the device)."""
    want = ":%04X" % port
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as lines:
                next(lines)
                for line in lines:
                    fields = line.split()
                    if fields[1].endswith(want) and fields[3] == "0A":
                        return True
        except FileNotFoundError:
            pass
    return False


class Ser2net:
    def __init__(self, device, config="quick", bitrate=9600):
        tcp = CONFIGS[config]["tcp"]
        self.device = device
        self.dir = tempfile.TemporaryDirectory(prefix="quorvane-ser2net-")
        self.rfc2217_port = free_port()
        self.socket_port = free_port()
        while self.socket_port == self.rfc2217_port:
            self.socket_port = free_port()
        self.config = os.path.join(self.dir.name, "ser2net.yaml")
        connector = "serialdev,%s,%dn81,local" % (device, bitrate)
        with open(self.config, "w") as out:
            out.write("%YAML 1.1\n---\n")
            for name, accepter, port in (("rfc2217", "telnet(rfc2217),%s" % tcp, self.rfc2217_port),
                                         ("socket", tcp, self.socket_port)):
                out.write("connection: &%s\n  accepter: %s,127.0.0.1,%d\n  connector: %s\n%s"
                          % (name, accepter, port, connector, CONFIGS[config]["options"]))
        self.log_path = os.path.join(self.dir.name, "ser2net.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([SER2NET, "-n", "-d", "-u", "-c", self.config], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while not (listening(self.rfc2217_port) and listening(self.socket_port)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("ser2net did not start:\n" + self.output())
            time.sleep(0.01)

    @property
    def rfc2217_url(self):
        return "rfc2217://127.0.0.1:%d" % self.rfc2217_port

    @property
    def socket_url(self):
        return "socket://127.0.0.1:%d" % self.socket_port

    def holds_device(self):
        """True while ser2net has its device open (for a client), found in its open files."""
        target = os.path.realpath(self.device)
        try:
            fds = os.listdir("/proc/%d/fd" % self.proc.pid)
        except FileNotFoundError:
            return False
        for fd in fds:
            try:
                if os.path.realpath("/proc/%d/fd/%s" % (self.proc.pid, fd)) == target:
                    return True
            except OSError:
                pass
        return False

    def output(self):
        with open(self.log_path, errors="replace") as text:
            return text.read()

    def kill(self):
        """Ends ser2net at once, as a crash would: no connection is closed in order."""
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
        self.proc.wait(timeout=10)

    def close(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=5)
        self.log.close()
        self.dir.cleanup()
