// socket://: a raw TCP byte stream to a serial port's server (ser2net's plain tcp accepter).
// Bytes only: no settings are sent, and the line operations are refused as on a line without
// modem lines.
#include <new>

#include "network_transport.h"

namespace serport_detail {

namespace {

class SocketTransport : public NetworkTransport {
public:
    int Acquire(const char* name, int) override { return Connect(name); }
    int Configure(const LineSettings&) override { return 0; }  // the server's own settings stand

    long Read(uint8_t* bytes, uint32_t len) override { return connection_.receive(bytes, len); }

    // The socket takes what it has room for; the worker offers the rest again.
    long Write(const uint8_t* bytes, uint32_t len) override { return connection_.send_now(bytes, len); }

    WorkerWait WaitFor(bool input, bool output) override { return connection_.worker_wait(input, output); }

    bool Drain() override { return true; }  // what the socket took is on its way
    bool Purge(Queue) override { return true; }  // nothing is held on this side
    bool SetOutput(Output, bool) override { return not_a_serial_line(); }
    bool StartBreak(uint32_t) override { return not_a_serial_line(); }
    bool EndBreak() override { return not_a_serial_line(); }
    bool SetFlow(int) override { return not_a_serial_line(); }
    bool LineState(int&) override { return not_a_serial_line(); }
    bool LineErrors(unsigned&) override { return not_a_serial_line(); }
    void Restore() override {}
};

}  // namespace

Transport* make_socket_transport() { return new (std::nothrow) SocketTransport; }

}  // namespace serport_detail
