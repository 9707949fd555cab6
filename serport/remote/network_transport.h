// What rfc2217:// and socket:// share: the name, its check without connecting, the connection
// and its end. Each scheme's transport adds what it sends over the connection.
#ifndef QUORVANE_SERPORT_NETWORK_TRANSPORT_H
#define QUORVANE_SERPORT_NETWORK_TRANSPORT_H

#include "remote_connection.h"
#include "remote_name.h"
#include "server_words.h"
#include "transport.h"

namespace serport_detail {

// Open's bound on the look-up and the connection together.
const int CONNECT_TIMEOUT_MS = 5000;

class NetworkTransport : public Transport {
public:
    // The name's form and its host, looked up without connecting: the server would open the
    // device for a connection, which can pulse DTR and reset a board.
    int Probe(const char* name) override;
    void WatchStop(const SerPort_Stop* stop) override {
        stop_ = stop;
        connection_.watch_stop(stop);
    }
    void Close() override { connection_.close(); }
    bool ReadReportsEnd() const override { return true; }
    // The data the socket has not taken yet; what it took, the network and the server hold
    // unseen. Commands and answers to the server's requests are not the line's output.
    uint32_t OutputQueued() override { return uint32_t(connection_.queued_data()); }

protected:
    // Parses the name and connects: 0, SERPORT_E_CREATEFILE with the system error set, or
    // SERPORT_E_STOPPED.
    int Connect(const char* name);
    // Open's result for a server that closed the connection before Open was done, from what it
    // said before: nothing at all is a refusal; ser2net's "Port already in use" a busy port; a
    // line of text the server's own words. code is Open's result for a close with no words.
    static int server_closed(const ServerWords& words, int code);
    // A line operation a bare TCP connection cannot carry: refused as a line without modem
    // lines refuses it, never a silent success.
    static bool not_a_serial_line();

    RemoteConnection connection_;
    const SerPort_Stop* stop_ = nullptr;
};

// The transport for a name with a network scheme; null when memory ran out.
Transport* make_network_transport(const char* name);
Transport* make_rfc2217_transport();
Transport* make_socket_transport();

}  // namespace serport_detail

#endif
