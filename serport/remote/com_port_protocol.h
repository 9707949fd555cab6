// The Com Port Control option's command codes and values (RFC 2217). A server answers each
// client command with the client's code plus SERVER_OFFSET and the value it actually uses.
#ifndef QUORVANE_SERPORT_COM_PORT_PROTOCOL_H
#define QUORVANE_SERPORT_COM_PORT_PROTOCOL_H

#include <cstdint>

namespace serport_detail {
namespace com_port {

const uint8_t SIGNATURE = 0;
const uint8_t SET_BAUDRATE = 1;  // 4 bytes, big-endian
const uint8_t SET_DATASIZE = 2;
const uint8_t SET_PARITY = 3;
const uint8_t SET_STOPSIZE = 4;
const uint8_t SET_CONTROL = 5;
const uint8_t NOTIFY_LINESTATE = 6;
const uint8_t NOTIFY_MODEMSTATE = 7;
const uint8_t FLOWCONTROL_SUSPEND = 8;
const uint8_t FLOWCONTROL_RESUME = 9;
const uint8_t SET_LINESTATE_MASK = 10;
const uint8_t SET_MODEMSTATE_MASK = 11;
const uint8_t PURGE_DATA = 12;
const uint8_t SERVER_OFFSET = 100;

const uint8_t ASK = 0;  // the value that asks for the current setting

const uint8_t NO_PARITY_CODE = 1, ODD_PARITY_CODE = 2, EVEN_PARITY_CODE = 3;
const uint8_t STOP_ONE = 1, STOP_TWO = 2;

// SET-CONTROL values.
const uint8_t FLOW_ASK = 0, FLOW_NONE = 1, FLOW_XON_XOFF = 2, FLOW_HARDWARE = 3;
const uint8_t BREAK_ASK = 4, BREAK_ON = 5, BREAK_OFF = 6;
const uint8_t DTR_ASK = 7, DTR_ON = 8, DTR_OFF = 9;
const uint8_t RTS_ASK = 10, RTS_ON = 11, RTS_OFF = 12;
const uint8_t INFLOW_ASK = 13, INFLOW_NONE = 14, INFLOW_XON_XOFF = 15, INFLOW_HARDWARE = 16;
const uint8_t FLOW_DCD = 17, INFLOW_DTR = 18, FLOW_DSR = 19;

// NOTIFY-LINESTATE bits.
const uint8_t LINE_BREAK = 16, LINE_FRAMING = 8, LINE_PARITY = 4, LINE_OVERRUN = 2;
// NOTIFY-MODEMSTATE bits.
const uint8_t MODEM_CD = 128, MODEM_RI = 64, MODEM_DSR = 32, MODEM_CTS = 16;

// PURGE-DATA values.
const uint8_t PURGE_RECEIVE = 1, PURGE_TRANSMIT = 2, PURGE_BOTH = 3;

}  // namespace com_port
}  // namespace serport_detail

#endif
