"""A target played by the test on a pty pair whose slave it keeps open, so that it outlives the
host's closing the device and answers the host's next try: quorvane-sim serves one opening
only. It leaves its first sync requests unanswered (missed_syncs), then answers each 'x' with
"dsc01", "@#" with 'F', and every whole record with an acceptance."""
import os
import select
import threading
import tty


class PtyTarget:
    def __init__(self, missed_syncs=0):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        self.device = os.ttyname(self.slave)
        self.missed_syncs = missed_syncs
        self.syncs_seen = 0
        self.records = []  # every whole record received, resends included
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.play, daemon=True)
        self.thread.start()

    def play(self):
        pending = bytearray()
        in_records = False
        while not self.done.is_set():
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            try:
                pending += os.read(self.master, 4096)
            except OSError:
                return
            while pending:
                if not in_records:
                    byte = pending.pop(0)
                    if byte == ord("x"):
                        self.syncs_seen += 1
                        if self.syncs_seen > self.missed_syncs:
                            os.write(self.master, b"dsc01")
                    elif byte == ord("#"):
                        os.write(self.master, b"F")
                        in_records = True
                    continue
                if len(pending) < 2 or len(pending) < 2 + int.from_bytes(pending[:2], "big"):
                    break
                size = 2 + int.from_bytes(pending[:2], "big")
                self.records.append(bytes(pending[:size]))
                del pending[:size]
                os.write(self.master, b"\x06")

    def close(self):
        self.done.set()
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)
