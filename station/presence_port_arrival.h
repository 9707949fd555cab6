// A board that brings its own port (a USB board, its adapter on it): it is in while the slot's
// device name selects exactly one of the machine's ports, and out once that port has gone.
#ifndef QUORVANE_STATION_PRESENCE_PORT_ARRIVAL_H
#define QUORVANE_STATION_PRESENCE_PORT_ARRIVAL_H

#include <string>

#include "presence_port_dispatcher.h"
#include "presence_slot_line.h"

class PortArrivalPresence : public BoardPresence {
public:
    PortArrivalPresence(PortWatchDispatcher& dispatcher, std::string device)
        : ports(dispatcher), name(std::move(device)) {}

    // The identity is the port's: its USB serial number and description, for the records.
    bool await_arrival(SlotIdentity& identity) override;
    bool await_departure() override { return ports.await_departure(board); }

private:
    PortWatchDispatcher& ports;
    const std::string name;
    SeenPort board;
};

#endif
