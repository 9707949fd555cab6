/*
 * Waits on the station's shared port watch and reports the arrived port's identity.
 */
#include "presence_port_arrival.h"

bool PortArrivalPresence::await_arrival(SlotIdentity& identity) {
    if (!ports.await_arrival(name, board)) return false;
    identity = SlotIdentity{board.info.usbSerial, board.info.description};
    return true;
}
