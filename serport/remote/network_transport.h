// What rfc2217:// and socket:// share: the name, its check without connecting, the connection
// and its end. Each scheme's transport adds what it sends over the connection.
#ifndef QUORVANE_SERPORT_NETWORK_TRANSPORT_H
#define QUORVANE_SERPORT_NETWORK_TRANSPORT_H

#include "remote_connection.h"
#include "remote_name.h"
#include "transport.h"

namespace serport_detail {

// Open's bound on the look-up and the connection together.
const int CONNECT_TIMEOUT_MS = 5000;

class NetworkTransport : public Transport {
public:
    // The name's form and its host, looked up without connecting: the server would open the
    // device for a connection, which can pulse DTR and reset a board.
    int Probe(const char* name) override;
    void Close() override { connection_.close(); }
    bool ReadReportsEnd() const override { return true; }
    // What the socket has not taken yet; what it took, the network and the server hold unseen.
    uint32_t OutputQueued() override { return uint32_t(connection_.queued_bytes()); }

protected:
    // Parses the name and connects: 0, or SERPORT_E_CREATEFILE with the system error set.
    int Connect(const char* name);
    // A line operation a bare TCP connection cannot carry: refused as a line without modem
    // lines refuses it, never a silent success.
    static bool not_a_serial_line();

    RemoteConnection connection_;
};

// The transport for a name with a network scheme; null when memory ran out.
Transport* make_network_transport(const char* name);
Transport* make_rfc2217_transport();
Transport* make_socket_transport();

}  // namespace serport_detail

#endif
