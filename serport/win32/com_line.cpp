// The COM transport's line control and status: RTS and DTR, the flow bits, the break, the
// modem input lines and the line-error mask.
#include "com_transport.h"
#include "serport.h"
#include "win32_calls.h"

namespace serport_detail {

namespace {

const Win32Calls& sys() { return win32_calls; }

void settings_set_flow(DCB& dcb, int mode) {
    dcb.fOutxCtsFlow = mode == SERPORT_FLOW_RTSCTS;
    dcb.fOutX = mode == SERPORT_FLOW_XONXOFF;
    dcb.fInX = mode == SERPORT_FLOW_XONXOFF;
    dcb.fRtsControl = mode == SERPORT_FLOW_RTSCTS ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
}

}  // namespace

bool ComTransport::SetOutput(Output line, bool raised) {
    DWORD function = line == OUTPUT_RTS ? (raised ? SETRTS : CLRRTS) : (raised ? SETDTR : CLRDTR);
    return sys().EscapeCommFunction(handle_, function) != 0;
}

// DCD and RI swap places against the modem status word: DCD is bit 2, RI bit 3.
bool ComTransport::LineState(int& lines) {
    DWORD status;
    if (!sys().GetCommModemStatus(handle_, &status)) return false;
    lines = ((status & MS_CTS_ON) ? SERPORT_LINE_CTS : 0) | ((status & MS_DSR_ON) ? SERPORT_LINE_DSR : 0) |
            ((status & MS_RLSD_ON) ? SERPORT_LINE_DCD : 0) | ((status & MS_RING_ON) ? SERPORT_LINE_RI : 0);
    return true;
}

// Starts at once, without waiting for queued bytes to leave: they follow the break.
bool ComTransport::StartBreak(uint32_t) { return sys().SetCommBreak(handle_) != 0; }

bool ComTransport::EndBreak() { return sys().ClearCommBreak(handle_) != 0; }

// The working copy keeps the new bits even when the device refuses them.
bool ComTransport::SetFlow(int mode) {
    settings_set_flow(dcb_, mode);
    return sys().SetCommState(handle_, &dcb_) != 0;
}

// Reading the error mask also clears it, so each error is reported once; those an earlier look
// cleared on the way (WaitForWrites) are reported with it.
bool ComTransport::LineErrors(unsigned& errors) {
    DWORD mask;
    if (!sys().ClearCommError(handle_, &mask, NULL)) return false;
    mask |= unreportedErrors_;
    unreportedErrors_ = 0;
    errors = ((mask & CE_BREAK) ? LINE_ERROR_BREAK : 0) |
             ((mask & CE_RXPARITY) ? LINE_ERROR_PARITY : 0) |
             ((mask & CE_FRAME) ? LINE_ERROR_FRAME : 0) |
             ((mask & CE_OVERRUN) ? LINE_ERROR_OVERRUN : 0) |
             ((mask & CE_RXOVER) ? LINE_ERROR_RX_OVERFLOW : 0);
    return true;
}

}  // namespace serport_detail
