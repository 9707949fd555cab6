"""Boards named by what they are, on the real drivers: FTDI adapters plugged into the guest through
QMP, each with a serial number of its own and a target of its own on the host.

- Two adapters with different serial numbers, plugged one way round and then the other: the upload
  by serial number reaches its own adapter's target both times, though its ttyUSBn changed.
- The position name picks the adapter on a given USB port, and one on a hub's port.
- Two adapters that share a serial number: the name is refused with both candidates named and
  neither target touched, quorvane-ports --usb names both and ends with status 3.
"""
import re
import unittest

from rig import GuestTest, sample_records, upload_output

A, B, DUP = "QVA", "QVB", "QVDUP"
UPLOAD = "/bin/quorvane /sample-image.txt %s 115200 4"

SCRIPT = """echo -1 > /sys/module/usbcore/parameters/autosuspend
# wait_ports SELECTION COUNT: until quorvane-ports --usb SELECTION lists COUNT ports (20 s at most)
wait_ports() {{
  tries=0
  while [ "$(/bin/quorvane-ports --usb "$1" | wc -l)" != "$2" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then echo "@@RIG fail no $2 ports for $1"; return 1; fi
    sleep 0.1
  done
}}
ask plug B 3
wait_ports 0403:6001:{B} 1
ask plug A 2
wait_ports 0403:6001:{A} 1
run names1 /bin/quorvane-ports --script
run upload1 {upload_a}
ask unplug A
ask unplug B
wait_ports 0403:6001:{B} 0
ask plug A 2
wait_ports 0403:6001:{A} 1
ask plug B 3
wait_ports 0403:6001:{B} 1
run names2 /bin/quorvane-ports --script
run upload2 {upload_a}
run by_position {upload_port3}
ask plug_hub 4
ask plug D1 4.1
ask plug D2 4.2
wait_ports 0403:6001:{DUP} 2
run names3 /bin/quorvane-ports --script
run ambiguous {upload_dup}
run select_dup /bin/quorvane-ports --usb 0403:6001:{DUP}
run behind_hub {upload_hub}
""".format(A=A, B=B, DUP=DUP, upload_a=UPLOAD % ("usb://0403:6001:" + A), upload_port3=UPLOAD % "usb-port://1-3",
           upload_dup=UPLOAD % ("usb://0403:6001:" + DUP), upload_hub=UPLOAD % "usb-port://1-4.2")


def by_serial(run):
    """node, identity name and position name of each USB port in a --script listing, by serial."""
    ports = {}
    for line in run.output.splitlines():
        fields = line.split("\t")
        if len(fields) == 13 and fields[1] == "usb":
            ports.setdefault(fields[4], []).append((fields[0], fields[11], fields[12]))
    return ports


class IdentityNamesOnRealDrivers(GuestTest):
    def test_names_pick_their_adapter_whatever_the_plug_order(self):
        recs = sample_records()
        serial_end, boot_usb = self.host_end(), self.host_end()
        guest = self.boot(SCRIPT, serial_end.path, boot_usb.path)
        serials = {"A": A, "B": B, "D1": DUP, "D2": DUP}
        targets = {}  # each plug's target on the host: a new quorvane-sim, or for D1 a line that stays quiet
        plugged = {}

        def plug(which, port):
            targets.setdefault(which, []).append(self.host_end() if which == "D1" else self.sim())
            end = targets[which][-1]
            plugged[which] = guest.plug_adapter(getattr(end, "device", None) or end.path, serials[which], port)

        guest.on("plug", plug)
        guest.on("unplug", lambda which: guest.unplug(plugged.pop(which)))
        guest.on("plug_hub", guest.plug_hub)

        names1 = by_serial(guest.result("names1", limit=60))
        self.assertEqual(names1[A], [("/dev/ttyUSB2", "usb://0403:6001:" + A, "usb-port://1-2")], names1)
        self.assertEqual(names1[B], [("/dev/ttyUSB1", "usb://0403:6001:" + B, "usb-port://1-3")], names1)
        upload1 = guest.result("upload1", limit=60)
        self.assertEqual((upload1.status, upload1.output), (0, upload_output("usb://0403:6001:" + A, recs)))
        a1, b1 = targets["A"][0], targets["B"][0]
        self.assertEqual(a1.records(), recs)
        self.assertEqual(b1.records(), [])

        names2 = by_serial(guest.result("names2", limit=60))
        self.assertEqual(names2[A][0][0], "/dev/ttyUSB1", "A plugged first this time: another ttyUSBn")
        upload2 = guest.result("upload2", limit=60)
        self.assertEqual((upload2.status, upload2.output), (0, upload_output("usb://0403:6001:" + A, recs)))
        a2, b2 = targets["A"][1], targets["B"][1]
        self.assertEqual(a2.records(), recs)
        by_position = guest.result("by_position", limit=60)
        self.assertEqual((by_position.status, by_position.output), (0, upload_output("usb-port://1-3", recs)))
        self.assertEqual(b2.records(), recs, "the adapter on USB port 3 is B")

        names3 = by_serial(guest.result("names3", limit=60))
        self.assertEqual(sorted(p[2] for p in names3[DUP]), ["usb-port://1-4.1", "usb-port://1-4.2"], names3)
        ambiguous = guest.result("ambiguous", limit=60)
        self.assertEqual(ambiguous.status, 255, ambiguous.output)
        failure = re.search(r"\*\*\* Failed \*\*\*\n(.*)\n", ambiguous.output)
        self.assertTrue(failure, ambiguous.output)
        self.assertIn("Check(): usb://0403:6001:%s selects 2 ports: " % DUP, failure.group(1))
        for node, _, position in names3[DUP]:
            self.assertIn("%s (%s)" % (node, position), failure.group(1))
        self.assertNotIn("Serial device", ambiguous.output)
        select_dup = guest.result("select_dup", limit=30)
        self.assertEqual(select_dup.status, 3, select_dup.output)
        # The console has the names (standard output) and the complaint (standard error) both.
        printed = [line for line in select_dup.output.splitlines() if not line.startswith("quorvane-ports: ")]
        self.assertEqual(sorted(printed), sorted(p[0] for p in names3[DUP]), select_dup.output)
        self.assertIn("quorvane-ports: usb://0403:6001:%s selects 2 ports" % DUP, select_dup.output)

        behind_hub = guest.result("behind_hub", limit=60)
        self.assertEqual((behind_hub.status, behind_hub.output), (0, upload_output("usb-port://1-4.2", recs)))
        self.assertEqual(targets["D2"][0].records(), recs)
        self.assertEqual([a1.records(), b1.records()], [recs, []], "nothing more reached the first pair")
        guest.wait_done(limit=30)


if __name__ == "__main__":
    unittest.main()
