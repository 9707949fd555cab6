"""Runs quorvane-station with simulated slots (sim:... device names, simulated_slot_line.h), in a
pipe or in a real terminal made by tmux."""
import os
import re
import shlex
import subprocess
import tempfile
import time
import uuid

BUILD = os.environ.get("QUORVANE_BUILD", os.path.join(os.path.dirname(__file__), "../../build/default"))
SIMULATED = os.environ.get("QUORVANE_STATION_SIMULATED",
                           os.path.join(BUILD, "tests", "station", "quorvane-station-simulated"))
STATION = os.environ.get("QUORVANE_STATION", os.path.join(BUILD, "station", "quorvane-station"))
IMAGE = os.environ.get("QUORVANE_SAMPLE_IMAGE",
                       os.path.join(os.path.dirname(__file__), "../../examples/sample-image.txt"))

ESCAPE = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]")


def run_piped(args, program=SIMULATED, env=None, limit=60):
    """The program's exit status, standard output and standard error, run with a pipe for each."""
    done = subprocess.run([program] + [str(a) for a in args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=limit, env=env)
    return done.returncode, done.stdout, done.stderr


def eventually(condition, limit=20.0):
    """condition()'s first true value within limit seconds, else None."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


class Terminal:
    """A tmux window of a given size running one command, on a tmux server of its own."""

    def __init__(self, command, columns=100, rows=30):
        self.socket = "station-test-" + uuid.uuid4().hex[:12]
        self.dir = tempfile.TemporaryDirectory(prefix="station-tmux-")
        self.status_file = os.path.join(self.dir.name, "status")
        # The exit status lands in a file once the command ends; the window stays to be read.
        shell = "%s; echo $? > %s; sleep 600" % (command, shlex.quote(self.status_file))
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", "station", shell)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args), check=True,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout

    def screen(self, escapes=False):
        """The visible screen's lines, trailing blank lines left out."""
        text = self.tmux("capture-pane", "-p", "-t", "station", *(["-e"] if escapes else []))
        return text.rstrip("\n").split("\n")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "station", *keys)

    def resize(self, columns, rows):
        self.tmux("resize-window", "-t", "station", "-x", str(columns), "-y", str(rows))

    def exit_status(self, limit=30.0):
        def read():
            try:
                with open(self.status_file) as f:
                    text = f.read().strip()
                    return text if text else None
            except FileNotFoundError:
                return None
        status = eventually(read, limit)
        return int(status) if status is not None else None

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stdin=subprocess.DEVNULL, capture_output=True)
        self.dir.cleanup()


def command_line(args, env=None, program=SIMULATED):
    words = ["env"] + ["%s=%s" % kv for kv in (env or {}).items()] + [program] + [str(a) for a in args]
    return " ".join(shlex.quote(w) for w in words)
