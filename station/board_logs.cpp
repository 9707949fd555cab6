/*
 * Writes one log file per board for each slot. record opens a file when a board arrives, or when a
 * try starts while no file is open and the slot is not broken. It then appends the station's
 * stamped lines and quorvane's own text for the event, and closes the file when the board ends.
 * Each slot's Log holds its file, its path and a broken flag. A failed create or write sets the
 * flag, so the slot gives one warning and then stays quiet until BoardEnded clears it. Monotonic
 * event times become local wall time through the WallAnchor.
 */
#include "board_logs.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "new_file.h"
#include "console_report.h"
#include "slot_text.h"
#include "text_fit.h"

namespace {

// Local time as strftime's format gives it, and the milliseconds. Only the showing thread calls
// it, so localtime's shared result is not raced for.
std::string local_time(const WallAnchor& anchor, StationClock::time_point at, const char* format, bool millis) {
    // Moves the anchor's wall time by the monotonic distance from its steady point, so a moment
    // before the anchor also dates before it.
    auto wall = anchor.wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(at - anchor.steady);
    std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
    long ms = (long)(std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count() % 1000);
    // A time before the epoch gives a negative remainder, such as -250, which this turns into 750.
    if (ms < 0) ms += 1000;
    char text[64] = "";
    const std::tm* local = std::localtime(&seconds);
    // If localtime fails, text stays empty and only the milliseconds, when asked for, are
    // returned.
    if (local) std::strftime(text, sizeof text, format, local);
    std::string out = text;
    if (millis) {
        char part[8];
        // %03ld pads to three digits, so 7 ms becomes ".007".
        std::snprintf(part, sizeof part, ".%03ld", ms);
        out += part;
    }
    return out;
}

std::string identity_text(const SlotIdentity& identity) {
    std::string text = printable(identity.description);
    // The serial joins the description after a comma, or stands alone as "USB serial ..." when
    // there is no description.
    if (!identity.usbSerial.empty()) text += (text.empty() ? "" : ", ") + std::string("USB serial ") + printable(identity.usbSerial);
    return text;
}

std::string identity_suffix(const SlotIdentity& identity) {
    // Empty when both fields are empty, so a board's line then ends without a dangling colon.
    return identity.usbSerial.empty() && identity.description.empty() ? "" : ": " + identity_text(identity);
}

// quorvane's text for one of the upload's events: what it prints, line for line.
std::string quorvane_text(const UploadEvent& event) {
    std::ostringstream text;
    // ConsoleReport writes the event into a string stream, and that stream's text is returned.
    ConsoleReport(text).on_event(event);
    return text.str();
}

std::string banner_text() {
    std::ostringstream text;
    display_copyright(text);
    return text.str();
}

}  // namespace

std::string wall_time_text(const WallAnchor& anchor, StationClock::time_point at) {
    return local_time(anchor, at, "%Y-%m-%d %H:%M:%S", true);
}

std::string BoardLogs::file_name(const std::string& slot, const std::string& stamp, int attempt) {
    // Slot "A" gives A-STAMP.log for attempt 1 and A-STAMP-3.log for attempt 3; attempt 1 never
    // gets a suffix.
    return slot + "-" + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".log";
}

BoardLogs::BoardLogs(const StationConfig& config, WallAnchor wallAnchor)
    : folder(config.logDir), slots(config.slots), anchor(wallAnchor), logs(config.slots.size()) {}

BoardLogs::~BoardLogs() {
    for (Log& log : logs) close(log);
}

void BoardLogs::close(Log& log) {
    if (log.file) std::fclose(log.file);
    // Resetting to a fresh Log also clears broken and path, so a caller that needs broken sets it
    // again after closing.
    log = Log();
}

std::string BoardLogs::open_log(size_t slot, StationClock::time_point at) {
    Log& log = logs[slot];
    // A file left open from an earlier board is closed first. The stamp is taken once, so the
    // attempts differ only by their suffix.
    close(log);
    const std::string stamp = local_time(anchor, at, "%Y%m%d-%H%M%S", false);
    std::string error;
    // Tries up to 100 names. A failure that did not set taken stops the search at once and keeps
    // its error.
    for (int attempt = 1; attempt <= 100 && !log.file; ++attempt) {
        bool taken = false;
        log.path = (std::filesystem::u8path(folder) / file_name(slots[slot].name, stamp, attempt)).u8string();
        log.file = create_new_file(log.path, taken, error);
        if (!log.file && !taken) break;
    }
    if (log.file) return "";
    // broken stops a later TryStarted from retrying the open for this board; the warning names the
    // last path tried.
    log.broken = true;
    return slots[slot].name + ": no log for this board: " + log.path + ": " + error;
}

void BoardLogs::stamp(Log& log, StationClock::time_point at, const std::string& line) {
    write(log, "[" + wall_time_text(anchor, at) + "] " + line + "\n");
}

// Errors are not checked after each write; record checks ferror once the whole event is written.
void BoardLogs::write(Log& log, const std::string& text) { std::fwrite(text.data(), 1, text.size(), log.file); }

void BoardLogs::write_event(Log& log, size_t slot, const SlotEventBody& body, StationClock::time_point at,
                            const SlotState& state) {
    namespace e = slot_event;
    // Built up front because the Succeeded, Failed and Stopped lines all share them.
    const std::string tryText = "try " + std::to_string(state.tryNumber) + " of " + std::to_string(state.tryLimit);
    const std::string after = " after " + one_decimal(board_seconds(state, at)) + " s";
    if (std::get_if<e::BoardArrived>(&body)) {
        stamp(log, at, "board arrived in slot " + slots[slot].name + identity_suffix(state.identity));
    } else if (std::get_if<e::TryStarted>(&body)) {
        const SlotConfig& c = slots[slot];
        stamp(log, at, "slot " + c.name + ", " + tryText + ": " + c.firmware + " to " + c.device + " at " +
                           std::to_string(c.bitrate) + " bit/s");
        // A try's section starts with the stamped try line, followed by the banner.
        write(log, banner_text());
    } else if (std::get_if<e::BoardEnded>(&body)) {
        std::optional<double> fraction = line_fraction(state);
        char figure[32] = "";
        if (fraction) std::snprintf(figure, sizeof figure, ", line time %.3f", *fraction);
        // A tryNumber of 1 gives "after 1 try, " and 2 gives "after 2 tries, "; the line time is
        // added only when line_fraction has a value.
        stamp(log, at, std::string("board ") + phase_name(state.phase, false) + " after " +
                           std::to_string(state.tryNumber) + (state.tryNumber == 1 ? " try, " : " tries, ") +
                           one_decimal(board_seconds(state, at)) + " s" + figure);
    } else if (const UploadEvent* upload = std::get_if<UploadEvent>(&body)) {
        if (auto opened = std::get_if<PortOpened>(&upload->body)) {
            // A stamped device line comes before quorvane's text for the open, but only when the
            // opened port yields a serial or a description.
            SlotIdentity identity = identity_of(*opened);
            if (!identity.usbSerial.empty() || !identity.description.empty())
                stamp(log, at, "device: " + identity_text(identity));
        }
        write(log, quorvane_text(*upload));
        // The station's lines for the end of a try follow quorvane's text for that same event.
        if (std::get_if<Succeeded>(&upload->body)) stamp(log, at, tryText + " done" + after);
        if (auto failed = std::get_if<Failed>(&upload->body))
            stamp(log, at, tryText + " failed at " + stage_name(failed->stage) + after);
        if (std::get_if<Stopped>(&upload->body)) stamp(log, at, tryText + " stopped" + after);
    }
    // Flushed after each event, so the file is up to date while the board is still in the slot.
    std::fflush(log.file);
}

std::string BoardLogs::record(int slot, const SlotEventBody& body, StationClock::time_point at, const SlotState& state) {
    // An empty folder means no logging: every event is ignored and no warning is ever returned.
    if (folder.empty()) return "";
    Log& log = logs[(size_t)slot];
    std::string warning;
    // BoardArrived always replaces any open file. TryStarted opens one only when none is open and
    // the slot is not broken.
    const bool boardBegins = std::get_if<slot_event::BoardArrived>(&body) ||
                             (std::get_if<slot_event::TryStarted>(&body) && !log.file && !log.broken);
    if (boardBegins) warning = open_log((size_t)slot, at);
    // With no file, the event is dropped and only the open's warning, if any, is returned.
    if (!log.file) {
        if (std::get_if<slot_event::BoardEnded>(&body)) log.broken = false;  // the next board tries again
        return warning;
    }
    write_event(log, (size_t)slot, body, at, state);
    // A write error closes the file and sets broken, so nothing more is written for this board.
    if (std::ferror(log.file) && warning.empty()) {
        warning = slots[(size_t)slot].name + ": the log " + log.path + " could not be written";
        close(log);
        log.broken = true;
        return warning;
    }
    // The board's end closes its file, so the next board's event opens a new one.
    if (std::get_if<slot_event::BoardEnded>(&body)) close(log);
    return warning;
}
