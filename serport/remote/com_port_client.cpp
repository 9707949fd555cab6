/*
 * Builds the Com Port Control commands a port sends and tracks, setting by setting, the server's
 * answers to them. Each setting moves from Idle to Asking (ask_settings) or to Setting
 * (request_settings, request_flow, put_back). send clears the setting's answered flag, received
 * routes each answer through answer, and progress reports Waiting, Complete or Differ over the
 * settings in one phase. An answer in the Asking phase records the found value that put_back later
 * restores. Notifications update the modem state, line errors and suspension flag apart from any
 * phase.
 */
#include "com_port_client.h"

#include "telnet_encoder.h"

namespace serport_detail {

using namespace com_port;

namespace {

// length must be at most 4, and callers pass 1 or 4; the command is the code followed by the value
// bytes, so SET_DATASIZE with 8 becomes {2, 8}, sent with length 2.
void append_command(Bytes& out, uint8_t code, const uint8_t* value, size_t length) {
    uint8_t command[5] = {code};
    for (size_t i = 0; i < length && i < 4; ++i) command[1 + i] = value[i];
    append_telnet_subnegotiation(out, telnet::OPT_COM_PORT, command, 1 + length);
}

void append_command(Bytes& out, uint8_t code, uint8_t value) { append_command(out, code, &value, 1); }

// Indexed by SettingIndex, so the order must match BITRATE..FLOW; FLOW maps to SET_CONTROL because
// the flow mode is one of its values, and send never reads the BITRATE entry.
const uint8_t SETTING_CODES[] = {SET_BAUDRATE, SET_DATASIZE, SET_PARITY, SET_STOPSIZE, SET_CONTROL};

// The flow-mode answers to SET-CONTROL: the outbound (or both-ways) modes.
bool is_flow_mode(uint8_t value) {
    return value == FLOW_NONE || value == FLOW_XON_XOFF || value == FLOW_HARDWARE || value == FLOW_DCD ||
           value == FLOW_DSR;
}

// Most significant byte first: {0x00, 0x00, 0x25, 0x80} gives 9600.
uint32_t big_endian(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

}  // namespace

// A setting's request: the bit rate in four bytes, the others in one.
void ComPortClient::send(Bytes& out, SettingIndex index, uint32_t value) {
    Setting& s = settings_[index];
    // A fresh request makes progress wait for a fresh answer, not one left over from an earlier
    // exchange.
    s.answered = false;
    if (index == BITRATE) {
        // 115200 is 0x0001C200, sent as {0x00, 0x01, 0xC2, 0x00}.
        const uint8_t rate[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        append_command(out, SET_BAUDRATE, rate, 4);
    } else {
        append_command(out, SETTING_CODES[index], uint8_t(value));
    }
}

void ComPortClient::ask_settings(Bytes& out) {
    for (int i = 0; i < SETTINGS; ++i) {
        settings_[i].phase = Phase::Asking;
        send(out, SettingIndex(i), ASK);  // FLOW_ASK is 0 as well
    }
}

void ComPortClient::request_settings(const RemoteLineSettings& wanted, Bytes& out) {
    // In SettingIndex order, so that values[i] goes to settings_[i].
    const uint32_t values[SETTINGS] = {wanted.bitrate, wanted.dataSize, wanted.parity, wanted.stopSize, wanted.flow};
    for (int i = 0; i < SETTINGS; ++i) {
        settings_[i].phase = Phase::Setting;
        settings_[i].asked = values[i];
        send(out, SettingIndex(i), values[i]);
    }
    append_command(out, SET_CONTROL, DTR_ON);
    append_command(out, SET_CONTROL, RTS_ON);
    // Only these four errors are asked for; received masks the notifications to the same bits.
    append_command(out, SET_LINESTATE_MASK, LINE_BREAK | LINE_FRAMING | LINE_PARITY | LINE_OVERRUN);
    append_command(out, SET_MODEMSTATE_MASK, 0xFF);
}

void ComPortClient::put_back(Bytes& out) {
    for (int i = 0; i < SETTINGS; ++i) {
        Setting& s = settings_[i];
        // Changed means the port asked for other than what was found, or the server answered other
        // than found: found 9600, asked 9600 and answered 19200 still sends 9600 back. A setting
        // never learned, or not in the Setting phase, goes Idle untouched.
        bool changed = s.phase == Phase::Setting && (s.asked != s.found || (s.answered && s.answer != s.found));
        if (!s.known || !changed) {
            s.phase = Phase::Idle;
            continue;
        }
        // settings_taken then compares the server's answer with the restored value.
        s.asked = s.found;
        send(out, SettingIndex(i), s.found);
    }
}

void ComPortClient::request_flow(uint8_t flow, Bytes& out) {
    settings_[FLOW].phase = Phase::Setting;
    settings_[FLOW].asked = flow;
    send(out, FLOW, flow);
}

void ComPortClient::control(uint8_t value, Bytes& out) { append_command(out, SET_CONTROL, value); }

void ComPortClient::purge(uint8_t which, Bytes& out) { append_command(out, PURGE_DATA, which); }



// Waiting as soon as one setting in the phase lacks its answer; only Setting-phase answers can
// Differ. With no setting in the phase, as after put_back idled them all, the result is Complete.
RemoteAnswers ComPortClient::progress(Phase phase) const {
    RemoteAnswers result = RemoteAnswers::Complete;
    for (const Setting& s : settings_) {
        if (s.phase != phase) continue;
        if (!s.answered) return RemoteAnswers::Waiting;
        if (phase == Phase::Setting && s.answer != s.asked) result = RemoteAnswers::Differ;
    }
    return result;
}

RemoteAnswers ComPortClient::settings_found() const { return progress(Phase::Asking); }

RemoteAnswers ComPortClient::settings_taken() const { return progress(Phase::Setting); }

void ComPortClient::answer(SettingIndex index, uint32_t value) {
    Setting& s = settings_[index];
    if (s.phase == Phase::Idle) return;  // nothing asked: a late or unasked-for answer
    s.answered = true;
    s.answer = value;
    // Only an answer to a question records found; an answer to a request leaves found as the value
    // to put back.
    if (s.phase == Phase::Asking) {
        s.known = true;
        s.found = value;
    }
}

// SET-CONTROL's answers share one code; only the flow mode's is tracked. The others (DTR,
// RTS, break) may not come at all, or come wrong: ser2net answers a break's end as "on".
void ComPortClient::control_answered(uint8_t value) {
    // FLOW_ASK and the inbound modes fail is_flow_mode, so those answers are dropped like DTR's
    // and RTS's.
    if (is_flow_mode(value)) answer(FLOW, value);
}

void ComPortClient::received(const uint8_t* value, size_t length) {
    if (length == 0) return;
    uint8_t code = value[0];
    const uint8_t* v = value + 1;
    size_t n = length - 1;
    switch (code) {
    // Each answer counts only with its expected value length; otherwise it is dropped and the
    // setting keeps waiting.
    case SERVER_OFFSET + SET_BAUDRATE:
        if (n == 4) answer(BITRATE, big_endian(v));
        break;
    case SERVER_OFFSET + SET_DATASIZE:
        if (n == 1) answer(DATASIZE, v[0]);
        break;
    case SERVER_OFFSET + SET_PARITY:
        if (n == 1) answer(PARITY, v[0]);
        break;
    case SERVER_OFFSET + SET_STOPSIZE:
        if (n == 1) answer(STOPSIZE, v[0]);
        break;
    case SERVER_OFFSET + SET_CONTROL:
        if (n == 1) control_answered(v[0]);
        break;
    case SERVER_OFFSET + NOTIFY_LINESTATE:
        // Errors accumulate by OR until take_line_errors clears them.
        if (n == 1) lineErrors_ |= uint8_t(v[0] & (LINE_BREAK | LINE_FRAMING | LINE_PARITY | LINE_OVERRUN));
        break;
    case SERVER_OFFSET + NOTIFY_MODEMSTATE:
        // The whole state is replaced: the latest notification wins.
        if (n == 1) modemState_ = v[0];
        break;
    case SERVER_OFFSET + FLOWCONTROL_SUSPEND:
        suspended_ = true;
        break;
    case SERVER_OFFSET + FLOWCONTROL_RESUME:
        suspended_ = false;
        break;
    default:
        break;  // the signature, the masks' and purges' answers: nothing to keep
    }
}

int ComPortClient::line_state() const {
    // modemState_ 0x30 (DSR 32, CTS 16) gives 1 | 2 = 3.
    return ((modemState_ & MODEM_CTS) ? 1 : 0) | ((modemState_ & MODEM_DSR) ? 2 : 0) |
           ((modemState_ & MODEM_CD) ? 4 : 0) | ((modemState_ & MODEM_RI) ? 8 : 0);
}

uint8_t ComPortClient::take_line_errors() {
    // Read and clear, so that each error is reported once.
    uint8_t errors = lineErrors_;
    lineErrors_ = 0;
    return errors;
}

}  // namespace serport_detail
