"""quorvane-ports on the real drivers: in the guest, the 16550s (ttyS0, the console, and ttyS1) and
the FTDI adapter (ttyUSB0, 0403:6001, with the serial number given on QEMU's command line) are
listed, the 8250 driver's empty ttyS slots are not, and no node in /dev is opened to list them:
ttyS1, held by another program with DTR and RTS dropped, keeps them dropped. The USB selection
picks the adapter by its ids and serial number and nothing for another serial number."""
import unittest

from rig import ADAPTER_SERIAL, GuestTest

SCRIPT = """run slots ls /sys/class/tty
run ports vm_watch_opens /dev/ttyS1 -- /bin/quorvane-ports --script
run select /bin/quorvane-ports --usb 0403:6001:{serial}
run other /bin/quorvane-ports --usb 0403:6001:{serial}X
""".format(serial=ADAPTER_SERIAL)


class PortsOnRealDrivers(GuestTest):
    def test_lists_the_uarts_and_the_adapter_opening_none(self):
        serial, usb = self.host_end(), self.host_end()
        guest = self.boot(SCRIPT, serial.path, usb.path)

        slots = guest.result("slots", limit=30).output.split()
        self.assertIn("ttyS2", slots, "the kernel has empty 8250 slots for the lister to leave out")

        run = guest.result("ports", limit=30)
        self.assertEqual(run.status, 0, run.output)
        ports = {}
        for line in run.output.splitlines():
            fields = line.split("\t")
            self.assertEqual(len(fields), 13, line)
            ports[fields[0]] = fields
        self.assertEqual(sorted(ports), ["/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"], run.output)
        for uart in ("/dev/ttyS0", "/dev/ttyS1"):
            self.assertEqual(ports[uart][1:2] + ports[uart][8:9], ["uart", "16550A UART"], run.output)
        name, kind, vendor, product, serial_number, interface = ports["/dev/ttyUSB0"][:6]
        self.assertEqual((kind, vendor, product, serial_number, interface),
                         ("usb", "0403", "6001", ADAPTER_SERIAL, "0"), run.output)
        self.assertEqual(run.states.get("before"), "dtr=0 rts=0", run.states)
        self.assertEqual(run.states.get("after"), "dtr=0 rts=0", "DTR and RTS of the held 16550 after the listing")
        self.assertEqual(run.states.get("opened"), "none", "nodes in /dev opened while listing")

        picked = guest.result("select", limit=30)
        self.assertEqual((picked.status, picked.output), (0, "/dev/ttyUSB0\n"))
        other = guest.result("other", limit=30)
        self.assertEqual((other.status, other.output), (1, ""))
        guest.wait_done()


if __name__ == "__main__":
    unittest.main()
