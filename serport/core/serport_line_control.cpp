// The line operations' rules; the transport makes the calls.
#include "os_services.h"
#include "serport_state.h"

using namespace serport_detail;

namespace {

int drive(Transport& line, Output output, bool raised) {
    if (!line.SetOutput(output, raised)) return SERPORT_E_ESCAPECOMMFUNCTION;
    return 0;
}

}  // namespace

// Under RTS/CTS flow control the driver owns RTS.
int SerPort::SetRTS() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (flowMode == SERPORT_FLOW_RTSCTS) return SERPORT_E_HW_FLOW;
    return drive(*state->line, OUTPUT_RTS, true);
}

int SerPort::ClearRTS() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (flowMode == SERPORT_FLOW_RTSCTS) return SERPORT_E_HW_FLOW;
    return drive(*state->line, OUTPUT_RTS, false);
}

int SerPort::SetDTR() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    return drive(*state->line, OUTPUT_DTR, true);
}

int SerPort::ClearDTR() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    return drive(*state->line, OUTPUT_DTR, false);
}

int SerPort::SetFlowOff() { return SetFlowBits(SERPORT_FLOW_NONE); }
int SerPort::SetFlowXonXoff() { return SetFlowBits(SERPORT_FLOW_XONXOFF); }
int SerPort::SetFlowRtsCts() { return SetFlowBits(SERPORT_FLOW_RTSCTS); }

// Rewrites the flow settings whatever the mode in force, so the outcome never depends on the
// mode before; the mode changes only once the line took them.
int SerPort::SetFlowBits(int mode) {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (!state->line->SetFlow(mode)) return SERPORT_E_SETCOMMSTATE;
    flowMode = mode;
    return 0;
}

int SerPort::SendBreak() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (!state->line->StartBreak(state->link->txCount.load())) return SERPORT_E_SETCOMMBREAK;
    break_hold();
    if (!state->line->EndBreak()) return SERPORT_E_CLEARCOMMBREAK;
    return 0;
}

int SerPort::GetLineState() {
    if (!opened) return SERPORT_E_NOT_OPEN;
    int lines;
    if (!state->line->LineState(lines)) return SERPORT_E_GETCOMMMODEMSTATUS;
    return lines;
}

// Each error is reported once: the transport's look also clears what it reports.
int SerPort::GetComStatus(SerPort_INFO* info) {
    if (!opened) return SERPORT_E_NOT_OPEN;
    if (info == nullptr) return SERPORT_E_INVALID_ARG;
    unsigned errors;
    if (!state->line->LineErrors(errors)) return SERPORT_E_CLEARCOMMERROR;
    info->breakSeen = (errors & LINE_ERROR_BREAK) != 0;
    info->parityError = (errors & LINE_ERROR_PARITY) != 0;
    info->framingError = (errors & LINE_ERROR_FRAME) != 0;
    info->overrunError = (errors & LINE_ERROR_OVERRUN) != 0;
    info->rxOverflow = (errors & LINE_ERROR_RX_OVERFLOW) != 0;
    info->anyError = errors != 0;
    info->valid = true;
    return 0;
}
