/*
 * Builds each continuous-mode slot's line from its presence setting: port-arrival slots share the
 * station's one port watch, while modem-line and sync-reply slots get a presence that holds the
 * port and lends it to the uploads. presence_can_see turns away settings whose boards could never
 * be seen.
 */
#include "presence_station.h"

#include <cctype>

#include "presence_modem_line.h"
#include "presence_port_arrival.h"
#include "presence_slot_line.h"
#include "presence_sync_reply.h"

namespace {

// A fixture presence and the uploads it lends its held port to.
template <class Presence>
std::unique_ptr<SlotLine> held_port_line(std::unique_ptr<Presence> presence, const StationPresence::UploadsMaker& makeUploads) {
    // The presence is made first, so its held port exists when the uploads are given it;
    // PresenceSlotLine destroys the uploads before the presence.
    std::unique_ptr<SlotLine> uploads = makeUploads(&presence->held_port());
    return std::unique_ptr<SlotLine>(new PresenceSlotLine(std::move(presence), std::move(uploads)));
}

int modem_line_bit(PresenceTrigger trigger) {
    switch (trigger) {
    case PresenceTrigger::Dsr: return SERPORT_LINE_DSR;
    case PresenceTrigger::Cts: return SERPORT_LINE_CTS;
    case PresenceTrigger::Dcd: return SERPORT_LINE_DCD;
    case PresenceTrigger::PortArrival:
    case PresenceTrigger::SyncReply: break;
    }
    // 0 means no modem line; presence_can_see relies on this to tell modem-line triggers apart.
    return 0;
}

bool has_scheme(const std::string& device, const char* scheme) {
    const std::string prefix = std::string(scheme) + "://";
    if (device.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower((unsigned char)device[i]) != prefix[i]) return false;
    return true;
}

}  // namespace

StationPresence::StationPresence(const StopBell& stop, const PortChangesMaker& makeChanges, const PresenceTiming& timing)
    : stopBell(stop), presenceTiming(timing), ports(makeChanges(), stop) {}

std::unique_ptr<SlotLine> StationPresence::line_for(const SlotConfig& slot, const SerPort_Stop* portStop,
                                                   const UploadsMaker& makeUploads) {
    switch (slot.presence) {
    case PresenceTrigger::PortArrival:
        return std::unique_ptr<SlotLine>(new PresenceSlotLine(
            std::unique_ptr<BoardPresence>(new PortArrivalPresence(ports, slot.device)), makeUploads(nullptr)));
    case PresenceTrigger::Dsr:
    case PresenceTrigger::Cts:
    case PresenceTrigger::Dcd:
        return held_port_line(std::unique_ptr<ModemLinePresence>(new ModemLinePresence(
                                  slot, modem_line_bit(slot.presence), stopBell, presenceTiming, portStop)),
                              makeUploads);
    case PresenceTrigger::SyncReply:
        return held_port_line(
            std::unique_ptr<SyncReplyPresence>(new SyncReplyPresence(slot, stopBell, presenceTiming, portStop)),
            makeUploads);
    }
    // Reached only for a value outside the listed cases; the slot then has its uploads alone.
    return makeUploads(nullptr);
}

bool presence_can_see(const SlotConfig& slot, std::string& why) {
    const std::string& device = slot.device;
    const bool network = has_scheme(device, "rfc2217") || has_scheme(device, "socket");
    // A network or loopback device is no port on the machine, so a port watch would never see it
    // come or go.
    if (slot.presence == PresenceTrigger::PortArrival && (network || has_scheme(device, "loop"))) {
        why = device + " never comes or goes as a port: see its boards by a modem line or the sync reply";
        return false;
    }
    std::vector<SerPort_PortInfo> none, matches;
    // An identity name is tried against an empty port list only to learn whether its form is
    // malformed.
    if (SerPort_IsIdentityName(device.c_str()) && SerPort_SelectPorts(device.c_str(), none, matches) == SERPORT_NAME_MALFORMED) {
        why = device + " is no usb:// or usb-port:// name (see quorvane-ports)";
        return false;
    }
    if (modem_line_bit(slot.presence) != 0 && has_scheme(device, "socket")) {
        why = device + " carries no modem lines: see its boards by the sync reply";
        return false;
    }
    return true;
}
