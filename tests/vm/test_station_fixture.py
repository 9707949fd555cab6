"""A fixture slot on the real 8250 driver: quorvane-station holds /dev/ttyS1 and sees its boards by
DSR. The guest stands in for the fixture with the 16550's loopback (vm_uart_loop): in loopback DTR,
which the station's open raised, reads back on DSR, so a board is in; out of it DSR is the host
end's, inactive, and the line reaches the board's target, a fresh quorvane-sim on the host end for
each board. The slot must see each board come and go and flash each exactly once, through the
port it holds."""
import re
import unittest

from rig import GuestTest, sample_records

BOARDS = 2
SCRIPT = """/bin/quorvane-station --continuous --presence dsr /sample-image.txt 115200 F1=/dev/ttyS1 \\
  > /tmp/station.out 2>&1 &
station=$!
# until_lines START COUNT: until COUNT lines of the station's output start with START (60 s at most)
until_lines() {{
  tries=0
  while [ "$(grep -c "^$1" /tmp/station.out)" -lt "$2" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then echo "@@RIG fail no $2 lines $1"; return 1; fi
    sleep 0.1
  done
}}
for board in $(seq {boards}); do
  ask board $board
  /bin/vm_uart_loop /dev/ttyS1 on
  until_lines "F1: board arrived" $board
  # The station waits 5 s for the target to settle before it sends anything: the line is the
  # target's again well before.
  /bin/vm_uart_loop /dev/ttyS1 off
  until_lines "F1: done in" $board
  until_lines "F1: waiting for a board" $board
done
kill -INT $station
wait $station
echo "@@RIG station rc=$?"
run output cat /tmp/station.out
""".format(boards=BOARDS)


class FixtureSlotOnARealDriver(GuestTest):
    def test_boards_seen_by_dsr_each_flashed_once_on_a_port_held_throughout(self):
        recs = sample_records()
        serial_end, usb_end = self.host_end(), self.host_end()
        guest = self.boot(SCRIPT, serial_end.path, usb_end.path)
        targets = []

        def board(number):
            targets.append(self.sim())
            guest.repoint_uart(targets[-1].device)

        guest.on("board", board)
        run = guest.result("output", limit=60 + 30 * BOARDS)
        _, status = guest.wait_line(r"^@@RIG station rc=(\d+)$", 5)
        self.assertEqual(status.group(1), "0", run.output)
        self.assertEqual(len(targets), BOARDS)
        for number, target in enumerate(targets, 1):
            self.assertEqual(target.records(), recs, "board %d flashed once, whole" % number)
        lines = run.output.splitlines()
        self.assertEqual(sum(1 for line in lines if line == "F1: board arrived"), BOARDS, run.output)
        self.assertEqual(sum(1 for line in lines if line.startswith("F1: failed")), 0, run.output)
        self.assertTrue(re.search(r"\n%d boards: %d done, 0 failed, 0 stopped; " % (BOARDS, BOARDS), run.output),
                        run.output)
        guest.wait_done()


if __name__ == "__main__":
    unittest.main()
