/*
 * Keeps a slot's port open across uploads: while held, Open of the held device with the upload's
 * settings does nothing and Close keeps it open, and the other calls pass through to the port.
 */
#include "presence_held_port.h"

#include <cstring>

#include "upload_protocol.h"

bool HeldPort::hold() {
    if (holding) return true;
    holding = port.Open(name.c_str(), rate, LINE_FORMAT, LINE_QUEUE_KIB) == 0;
    return holding;
}

void HeldPort::let_go() {
    port.Close();
    holding = false;
}

int HeldPort::Check(const char* device) { return holds(device) ? SERPORT_CHECK_USABLE : port.Check(device); }

int HeldPort::Open(const char* device, int bitrate, const char* format, int queueKiB) {
    // Any other rate, format or queue size closes the held port and opens it again as asked.
    const bool sameSettings = bitrate == rate && format != nullptr && std::strcmp(format, LINE_FORMAT) == 0 && queueKiB == LINE_QUEUE_KIB;
    if (holds(device) && sameSettings) return 0;
    if (holding) let_go();  // asked for other settings: opened anew, as asked
    return port.Open(device, bitrate, format, queueKiB);
}

void HeldPort::Close() {
    if (!holding) port.Close();
}
