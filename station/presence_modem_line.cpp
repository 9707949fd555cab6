#include "presence_modem_line.h"

// Until the line has read active (or inactive) in steadyLooks looks in a row.
bool ModemLinePresence::await_line(bool active) {
    int agreeing = 0;
    for (;;) {
        if (stopped()) return false;
        const int lines = port.hold() ? port.line().GetLineState() : -1;
        if (lines < 0) {
            if (stopped()) return false;  // the port refused to open for the stop: no line lost
            if (port.held()) port.let_go();
            if (!active) return true;
            agreeing = 0;
            if (stop.sleep_ms(timing.reopenMs)) return false;
            continue;
        }
        agreeing = ((lines & bit) != 0) == active ? agreeing + 1 : 0;
        if (agreeing >= timing.steadyLooks) return true;
        if (stop.sleep_ms(timing.lineLookMs)) return false;
    }
}
