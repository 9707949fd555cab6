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
    // name is the one the transport was picked for, parsed then: Probe and Acquire use the
    // parse and do not read the name again.
    NetworkTransport(RemoteNameForm form, const RemoteAddress& address) : form_(form), address_(address) {}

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
    // Connects to the address parsed from the name: 0, SERPORT_E_CREATEFILE with the system
    // error set, or SERPORT_E_STOPPED.
    int Connect();
    // Open's result for a server that closed the connection before Open was done, from what it
    // said before: nothing at all is a refusal; ser2net's "Port already in use" a busy port; a
    // line of text the server's own words. code is Open's result for a close with no words.
    static int server_closed(const ServerWords& words, int code);
    // A line operation a bare TCP connection cannot carry: refused as a line without modem
    // lines refuses it, never a silent success.
    static bool not_a_serial_line();

    RemoteConnection connection_;
    const SerPort_Stop* stop_ = nullptr;

private:
    RemoteNameForm form_;  // Remote or Malformed
    RemoteAddress address_;
};

// The transport for a name with a network scheme, well formed (form Remote) or not (Malformed),
// from its parse; null when memory ran out.
Transport* make_network_transport(RemoteNameForm form, const RemoteAddress& address);
Transport* make_rfc2217_transport(RemoteNameForm form, const RemoteAddress& address);
Transport* make_socket_transport(RemoteNameForm form, const RemoteAddress& address);

}  // namespace serport_detail

#endif
