// The client's side of the Com Port Control option: the commands a port sends a server and what
// it learns from the answers and notifications. No I/O and no clock: the transport sends what
// this appends to its buffer, feeds it each subnegotiation received and waits on the answers.
#ifndef QUORVANE_SERPORT_COM_PORT_CLIENT_H
#define QUORVANE_SERPORT_COM_PORT_CLIENT_H

#include <cstddef>
#include <cstdint>

#include "com_port_protocol.h"
#include "telnet_protocol.h"

namespace serport_detail {

struct RemoteLineSettings {
    uint32_t bitrate;
    uint8_t dataSize;  // 5..8
    uint8_t parity;    // com_port::PARITY_*
    uint8_t stopSize;  // com_port::STOP_*
    uint8_t flow;      // com_port::FLOW_NONE, FLOW_XON_XOFF or FLOW_HARDWARE
};

enum class RemoteAnswers {
    Waiting,   // some answer has not come yet
    Complete,  // every answer came, each with the value asked for
    Differ,    // every answer came, and one gives another value than asked for
};

class ComPortClient {
public:
    // Open, first step: asks for the settings in use, so that Close can put them back.
    void ask_settings(Bytes& out);
    RemoteAnswers settings_found() const;

    // Open, second step: the settings wanted, DTR and RTS on, and the notification masks (the
    // modem-state mask is answered with the lines' state). DTR and RTS answers are not waited
    // for: a server on a device without modem lines gives none.
    void request_settings(const RemoteLineSettings& wanted, Bytes& out);
    RemoteAnswers settings_taken() const;

    // Close, or a failed Open: the settings found, where the port changed them. settings_taken
    // then tells whether the server has answered them.
    void put_back(Bytes& out);

    // After Open: a flow mode, which Close then puts back too. Its answer is not waited for.
    void request_flow(uint8_t flow, Bytes& out);
    // DTR, RTS and break: SET-CONTROL with one of its values.
    void control(uint8_t value, Bytes& out);
    void purge(uint8_t which, Bytes& out);

    // A COM-PORT-OPTION subnegotiation from the server; value[0] is its code.
    void received(const uint8_t* value, size_t length);

    // The modem lines as GetLineState reports them: CTS 1, DSR 2, DCD 4, RI 8.
    int line_state() const;
    // The line errors (com_port::LINE_* bits) notified since the last call, each reported once.
    uint8_t take_line_errors();
    // The server asked the port to stop sending data until it says to resume.
    bool suspended() const { return suspended_; }

private:
    friend struct RemoteInspection;  // the test variant's view (seam/remote_inspection.h)

    enum SettingIndex { BITRATE, DATASIZE, PARITY, STOPSIZE, FLOW, SETTINGS };
    enum class Phase { Idle, Asking, Setting };
    struct Setting {
        Phase phase = Phase::Idle;
        bool known = false;    // found holds the server's answer to the question
        uint32_t found = 0;
        uint32_t asked = 0;    // the value last requested
        bool answered = false;
        uint32_t answer = 0;
    };

    void send(Bytes& out, SettingIndex index, uint32_t value);
    RemoteAnswers progress(Phase phase) const;
    void answer(SettingIndex index, uint32_t value);
    void control_answered(uint8_t value);

    Setting settings_[SETTINGS];
    uint8_t modemState_ = 0;
    uint8_t lineErrors_ = 0;
    bool suspended_ = false;
};

}  // namespace serport_detail

#endif
