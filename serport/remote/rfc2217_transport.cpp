// rfc2217://: a serial port behind a telnet server with the Com Port Control option (ser2net's
// telnet(rfc2217) accepter). Open learns the server's settings before it changes them, so that
// Close can put them back; every wait for an answer is bounded and woken by the answer itself.
// Data and commands share one stream, so each goes out whole: a chunk of data, its 0xFF bytes
// doubled, is one send.
#include <functional>
#include <new>

#include "com_port_client.h"
#include "network_transport.h"
#include "serport.h"
#include "stop_access.h"
#include "telnet_encoder.h"
#include "telnet_options.h"
#include "telnet_parser.h"

namespace serport_detail {

namespace {

// Open's bound on the negotiation and the answers to its questions and settings, together.
const int SETTINGS_TIMEOUT_MS = 2000;
// Close's bound on the answers to the settings it puts back; after a stop request, a bound that
// a server answering at once meets and a silent one cannot stretch.
const int RESTORE_TIMEOUT_MS = 1000;
const int STOPPED_RESTORE_TIMEOUT_MS = 100;
// How many reads that bring only commands one worker pass makes.
const int COMMAND_ONLY_READS = 16;

enum class Waited { Done, TimedOut, Closed, Failed, Stopped };

uint8_t parity_code(char parity) {
    return parity == 'O' ? com_port::ODD_PARITY_CODE : parity == 'E' ? com_port::EVEN_PARITY_CODE : com_port::NO_PARITY_CODE;
}

uint8_t flow_code(int mode) {
    return mode == SERPORT_FLOW_RTSCTS ? com_port::FLOW_HARDWARE
           : mode == SERPORT_FLOW_XONXOFF ? com_port::FLOW_XON_XOFF : com_port::FLOW_NONE;
}

unsigned line_errors(uint8_t notified) {
    unsigned errors = 0;
    if (notified & com_port::LINE_BREAK) errors |= LINE_ERROR_BREAK;
    if (notified & com_port::LINE_PARITY) errors |= LINE_ERROR_PARITY;
    if (notified & com_port::LINE_FRAMING) errors |= LINE_ERROR_FRAME;
    if (notified & com_port::LINE_OVERRUN) errors |= LINE_ERROR_OVERRUN;
    return errors;
}

class Rfc2217Transport : public NetworkTransport, private TelnetEvents {
public:
    Rfc2217Transport(RemoteNameForm form, const RemoteAddress& address) : NetworkTransport(form, address) {
        lock_init(lock_);
    }
    ~Rfc2217Transport() override { lock_destroy(lock_); }

    int Acquire(const char*, int) override;
    int Configure(const LineSettings& settings) override;
    long Read(uint8_t* bytes, uint32_t len) override;
    long Write(const uint8_t* bytes, uint32_t len) override;
    // While the server has asked for a pause, held output is no reason to wake: its word to
    // resume comes as input.
    WorkerWait WaitFor(bool input, bool output) override {
        return connection_.worker_wait(input, output && !server_suspended());
    }
    bool Drain() override { return true; }  // the connection's queue is empty by then: what the socket took is on its way

    // The receive buffer is the server's data from the device, the transmit buffer ours to it.
    // Bytes already on their way still arrive after the purge: its answer is not awaited.
    bool Purge(Queue queues) override {
        uint8_t which = queues == QUEUE_BOTH ? com_port::PURGE_BOTH
                        : queues == QUEUE_RX ? com_port::PURGE_RECEIVE : com_port::PURGE_TRANSMIT;
        return command([which](ComPortClient& c, Bytes& out) { c.purge(which, out); });
    }
    bool SetOutput(Output line, bool raised) override {
        uint8_t value = line == OUTPUT_DTR ? (raised ? com_port::DTR_ON : com_port::DTR_OFF)
                                           : (raised ? com_port::RTS_ON : com_port::RTS_OFF);
        return command([value](ComPortClient& c, Bytes& out) { c.control(value, out); });
    }
    bool StartBreak(uint32_t) override {
        return command([](ComPortClient& c, Bytes& out) { c.control(com_port::BREAK_ON, out); });
    }
    bool EndBreak() override {
        return command([](ComPortClient& c, Bytes& out) { c.control(com_port::BREAK_OFF, out); });
    }
    bool SetFlow(int mode) override {
        uint8_t flow = flow_code(mode);
        return command([flow](ComPortClient& c, Bytes& out) { c.request_flow(flow, out); });
    }
    bool LineState(int& lines) override {
        lock_take(lock_);
        lines = client_.line_state();
        lock_give(lock_);
        return true;
    }
    bool LineErrors(unsigned& errors) override {
        lock_take(lock_);
        errors = line_errors(client_.take_line_errors());
        lock_give(lock_);
        return true;
    }
    void Restore() override;

private:
    void negotiation(uint8_t verb, uint8_t option) override { options_.received(verb, option, replies_); }
    void subnegotiation(uint8_t option, const uint8_t* value, size_t length) override {
        if (option != telnet::OPT_COM_PORT) return;
        lock_take(lock_);
        client_.received(value, length);
        lock_give(lock_);
    }

    // Parses received bytes in place; the data bytes' count. Answers to the server's option
    // requests go out at once. While Open runs, the data is kept as the server's words.
    long parse(uint8_t* bytes, long count);
    // Builds a command under the lock and sends it.
    bool command(const std::function<void(ComPortClient&, Bytes&)>& build);
    RemoteAnswers answers(RemoteAnswers (ComPortClient::*which)() const);
    bool server_suspended();
    // Reads and parses until done() or the deadline, or a stop request when stoppable, with no
    // worker running; data is dropped (Open purges, and Close has no one to give it to), kept
    // only as the server's words while Open runs.
    Waited wait_for(const std::function<bool()>& done, bool stoppable = true);
    // Open's result for a wait that did not end in done().
    int wait_failed(Waited waited, int code);
    // What a failed send means for a wait: the server closed the connection, or it failed.
    static Waited send_failed();

    TelnetParser parser_;    // the worker's, or Open's and Close's while no worker runs
    TelnetOptions options_;  // as the parser
    Bytes replies_;          // as the parser
    Bytes data_;             // the worker's encoded chunk
    Lock lock_;              // guards client_
    ComPortClient client_;
    Deadline deadline_;
    ServerWords words_;      // what the server said while Open ran
    bool opening_ = true;
};

long Rfc2217Transport::parse(uint8_t* bytes, long count) {
    size_t data = parser_.parse(bytes, size_t(count), *this);
    // Kept before the answers go: a server that refuses says why and closes at once, so the
    // answers can fail on its close.
    if (opening_) words_.text(bytes, data);
    if (!replies_.empty()) {
        bool sent = connection_.send(replies_);
        replies_.clear();
        if (!sent) return -1;
    }
    return long(data);
}

bool Rfc2217Transport::command(const std::function<void(ComPortClient&, Bytes&)>& build) {
    Bytes out;
    lock_take(lock_);
    build(client_, out);
    lock_give(lock_);
    return connection_.send(out);
}

bool Rfc2217Transport::server_suspended() {
    lock_take(lock_);
    bool suspended = client_.suspended();
    lock_give(lock_);
    return suspended;
}

RemoteAnswers Rfc2217Transport::answers(RemoteAnswers (ComPortClient::*which)() const) {
    lock_take(lock_);
    RemoteAnswers now = (client_.*which)();
    lock_give(lock_);
    return now;
}

Waited Rfc2217Transport::send_failed() {
    return connection_lost(system_error()) ? Waited::Closed : Waited::Failed;
}

Waited Rfc2217Transport::wait_for(const std::function<bool()>& done, bool stoppable) {
    uint8_t buffer[512];
    while (!done()) {
        if (!connection_.flush()) return send_failed();
        switch (connection_.wait_until(deadline_, stoppable)) {
        case Woken::Ready: break;
        case Woken::TimedOut: return Waited::TimedOut;
        case Woken::Stopped: return Waited::Stopped;
        case Woken::Failed: return Waited::Failed;
        }
        long got = connection_.receive(buffer, sizeof buffer);
        if (got > 0 && opening_) words_.received(size_t(got));
        if (got > 0) got = parse(buffer, got);
        if (got < 0) return connection_lost(system_error()) ? Waited::Closed : Waited::Failed;
    }
    return Waited::Done;
}

int Rfc2217Transport::wait_failed(Waited waited, int code) {
    if (waited == Waited::TimedOut) set_system_error(ANSWER_TIMEOUT_ERROR);
    if (waited == Waited::Stopped) return SERPORT_E_STOPPED;
    if (waited == Waited::Closed) return server_closed(words_, code);
    return code;
}

// Connects, agrees on the options and learns the settings in use. A server that closes the
// connection before that is done says why, or refused the connection (server_closed).
int Rfc2217Transport::Acquire(const char*, int) {
    int failed = Connect();
    if (failed != 0) return failed;
    deadline_ = Deadline::after(SETTINGS_TIMEOUT_MS);
    options_.request_wanted(replies_);
    if (!connection_.send(replies_)) return wait_failed(send_failed(), SERPORT_E_CREATEFILE);
    replies_.clear();
    Waited waited = wait_for([this] {
        return options_.on_here(telnet::OPT_COM_PORT) || options_.refused_here(telnet::OPT_COM_PORT);
    });
    if (waited != Waited::Done) return wait_failed(waited, SERPORT_E_CREATEFILE);
    if (!options_.on_here(telnet::OPT_COM_PORT)) {
        set_system_error(NO_COM_PORT_ERROR);
        return SERPORT_E_CREATEFILE;
    }
    if (!command([](ComPortClient& c, Bytes& out) { c.ask_settings(out); }))
        return wait_failed(send_failed(), SERPORT_E_CREATEFILE);
    waited = wait_for([this] { return answers(&ComPortClient::settings_found) != RemoteAnswers::Waiting; });
    if (waited == Waited::Done) return 0;
    return wait_failed(waited, waited == Waited::TimedOut ? SERPORT_E_GETCOMMSTATE : SERPORT_E_CREATEFILE);
}

// The settings, no flow control, DTR and RTS on; then the server's buffers purged, as a local
// Open purges the driver's. Nothing is set once a stop is asked for.
int Rfc2217Transport::Configure(const LineSettings& settings) {
    RemoteLineSettings wanted = {uint32_t(settings.bitrate), uint8_t(settings.dataBits), parity_code(settings.parity),
                                 settings.stopBits == 2 ? com_port::STOP_TWO : com_port::STOP_ONE,
                                 com_port::FLOW_NONE};
    if (stop_requested(stop_)) return SERPORT_E_STOPPED;
    if (!command([&wanted](ComPortClient& c, Bytes& out) { c.request_settings(wanted, out); }))
        return wait_failed(send_failed(), SERPORT_E_SETCOMMSTATE);
    Waited waited = wait_for([this] { return answers(&ComPortClient::settings_taken) != RemoteAnswers::Waiting; });
    if (waited != Waited::Done) return wait_failed(waited, SERPORT_E_SETCOMMSTATE);
    opening_ = false;
    if (answers(&ComPortClient::settings_taken) == RemoteAnswers::Differ) {
        set_system_error(SETTING_REFUSED_ERROR);
        return SERPORT_E_SETCOMMSTATE;
    }
    return Purge(QUEUE_BOTH) ? 0 : SERPORT_E_SETCOMMSTATE;
}

long Rfc2217Transport::Read(uint8_t* bytes, uint32_t len) {
    if (!connection_.flush()) return -1;
    // Reads on past commands, so that a reset behind them is reported as what it is; but a few
    // times only: a server that sends commands without end cannot keep the worker from its stop
    // request (commands only give 0, and the worker waits again on the still-readable socket).
    for (int reads = 0; reads < COMMAND_ONLY_READS; ++reads) {
        long got = connection_.receive(bytes, len);
        if (got <= 0) return got;
        long data = parse(bytes, got);
        if (data != 0) return data;
    }
    return 0;
}

// A chunk waits until the one before has gone whole, so the stream never holds more than one
// chunk the socket did not take; and while the server has asked for a pause (its buffer to the
// device is full), data waits in the ring.
long Rfc2217Transport::Write(const uint8_t* bytes, uint32_t len) {
    if (!connection_.flush()) return -1;
    if (connection_.queued() || server_suspended()) return 0;
    data_.clear();
    append_telnet_data(data_, bytes, len);
    return connection_.send_data(data_) ? long(len) : -1;
}

// Puts back the settings Open changed and waits, bounded, for the server to have taken them:
// the server may close the device as soon as the connection ends.
void Rfc2217Transport::Restore() {
    // Settings never asked or never answered are not known: nothing to put back.
    if (!connection_.connected()) return;
    Bytes out;
    lock_take(lock_);
    client_.put_back(out);
    lock_give(lock_);
    if (out.empty() || !connection_.send(out)) return;
    deadline_ = Deadline::after(stop_requested(stop_) ? STOPPED_RESTORE_TIMEOUT_MS : RESTORE_TIMEOUT_MS);
    wait_for([this] { return answers(&ComPortClient::settings_taken) != RemoteAnswers::Waiting; }, false);
}

}  // namespace

Transport* make_rfc2217_transport(RemoteNameForm form, const RemoteAddress& address) {
    return new (std::nothrow) Rfc2217Transport(form, address);
}

}  // namespace serport_detail
