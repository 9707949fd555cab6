/*
 * Turns each upload event into one JSON object built in a string, using json_text's appenders, and
 * hands it to write. begin opens the object with the type, t_us and optional slot, and on_event
 * then adds the fields of that kind. write closes the object and queues it in held; it writes out
 * the whole queue in one flushed write unless the event is a RecordAnswered or Progress. The
 * delegating constructor writes the version record, while the other constructor leaves that to its
 * caller.
 */
#include "json_event_stream.h"

#include <cstdio>

#include "json_text.h"
#include "overloaded.h"
#include "upload_port.h"

namespace {

// Four lowercase hexadecimal digits: 0x1a2b gives "1a2b". Eight bytes hold the four digits and the
// terminator, and a uint16_t never needs more.
std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

void append_names(std::string& line, const char* key, const std::vector<std::string>& names) {
    append_json_key(line, key);
    line += '[';
    // The comma goes only before the second and later names, so an empty list gives [].
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) line += ',';
        append_json_string(line, names[i]);
    }
    line += ']';
}

// What the port list knows of the device; the USB fields only for a USB device.
void append_port(std::string& line, const PortOpened& opened) {
    append_json_key(line, "port");
    // An unlisted device still gets the key, as null, so every opened record carries "port".
    if (!opened.listed) {
        line += "null";
        return;
    }
    const SerPort_PortInfo& port = opened.port;
    line += '{';
    append_json_field(line, "name", port.name);
    append_json_field(line, "kind", SerPort_PortKindName(port.kind));
    append_json_field(line, "description", port.description);
    if (port.kind == SERPORT_PORT_USB) {
        append_json_field(line, "usb_vendor_id", hex4(port.usbVendorId));
        append_json_field(line, "usb_product_id", hex4(port.usbProductId));
        append_json_field(line, "usb_serial", port.usbSerial);
        append_json_field(line, "usb_manufacturer", port.usbManufacturer);
        append_json_field(line, "usb_product", port.usbProduct);
        append_json_field(line, "usb_interface", port.usbInterface);
    }
    // by_id and by_path are written for every listed port and may be empty arrays.
    append_names(line, "by_id", port.byId);
    append_names(line, "by_path", port.byPath);
    line += '}';
}

void append_totals(std::string& line, const UploadTotals& totals) {
    append_json_field(line, "transmissions", totals.transmissions);
    append_json_field(line, "answers", totals.answers);
    append_json_field(line, "bytes_sent", totals.bytesSent);
    append_json_field(line, "line_us", totals.lineUs);
    // append_totals is called only for the succeeded, failed and stopped records, so "final"
    // appears only on a run's closing record.
    append_json_field(line, "final", true);
}

void append_failure(std::string& line, const Failed& failed) {
    append_json_field(line, "stage", stage_name(failed.stage));
    append_json_field(line, "reason", failure_reason_name(failed.reason));
    append_json_field(line, "message", failed.message);
    // operation, code and system_text are written on every failed record, but hold values only for
    // a port failure; any other reason gives null for all three, so the set of keys stays the
    // same.
    const bool portFailed = failed.reason == FailureReason::PortOperation;
    append_json_field(line, "operation", portFailed ? port_operation_name(failed.operation) : nullptr);
    append_json_key(line, "code");
    line += portFailed ? std::to_string(failed.code) : "null";
    // An empty system text is also written as null rather than "".
    append_json_field(line, "system_text", portFailed && !failed.systemText.empty() ? failed.systemText.c_str() : nullptr);
    append_totals(line, failed.totals);
}

// There is one event_type overload for each body kind; on_event's first visit calls it with no
// fallback, so a body kind without an overload fails to compile.
const char* event_type(const ImageLoaded&) { return "image"; }
const char* event_type(const UploadBegun&) { return "upload"; }
const char* event_type(const StageEntered&) { return "stage"; }
const char* event_type(const PortOpened&) { return "opened"; }
const char* event_type(const SyncAttempt&) { return "sync_attempt"; }
const char* event_type(const Synced&) { return "synced"; }
const char* event_type(const TargetReady&) { return "ready"; }
const char* event_type(const RecordSent&) { return "record_sent"; }
const char* event_type(const RecordAnswered&) { return "record_answered"; }
const char* event_type(const Progress&) { return "progress"; }
const char* event_type(const Succeeded&) { return "succeeded"; }
const char* event_type(const Failed&) { return "failed"; }
const char* event_type(const Stopped&) { return "stopped"; }

}  // namespace

// The delegated constructor sets startUs and slot first, and begin needs both before write_version
// can build its record.
JsonEventStream::JsonEventStream(std::ostream& stream, const EventStreamOrigin& origin, std::string slotName)
    : JsonEventStream(stream, origin.startUs, std::move(slotName)) {
    write_version(origin);
}

void JsonEventStream::write_version(const EventStreamOrigin& origin) {
    // This record's t_us is origin.startUs minus the stream's startUs, which is 0 when both come
    // from the same origin.
    std::string line = begin("version", origin.startUs);
    append_json_field(line, "schema", EVENT_SCHEMA_VERSION);
    append_json_field(line, "program", origin.program);
    append_json_field(line, "program_version", origin.version);
    append_json_field(line, "time", utc_time_text(origin.unixMs));
    write(line);
}

JsonEventStream::JsonEventStream(std::ostream& stream, int64_t start, std::string slotName)
    : out(stream), startUs(start), slot(std::move(slotName)) {}

// The object is left open; write adds the closing brace and the newline.
std::string JsonEventStream::begin(const char* type, int64_t timeUs) const {
    std::string line = "{";
    append_json_field(line, "type", type);
    append_json_field(line, "t_us", timeUs - startUs);
    // With an empty slot name the key is left out, not written as "".
    if (!slot.empty()) append_json_field(line, "slot", slot);
    return line;
}

// A reader that has gone (a closed pipe) leaves the stream failed; the upload goes on.
void JsonEventStream::write(std::string& line, bool now) {
    held += line;
    held += "}\n";
    // A held line goes out only with a later write whose now is true. The closing records always
    // pass true, so they carry any held lines out with them.
    if (!now) return;
    out.write(held.data(), (std::streamsize)held.size());
    out.flush();
    // The queue is cleared even when the write failed, so a stream whose reader has gone does not
    // make held grow.
    held.clear();
}

void JsonEventStream::on_event(const UploadEvent& event) {
    // The first visit picks the record's "type"; the second adds the fields of that kind.
    std::string line = begin(std::visit([](const auto& body) { return event_type(body); }, event.body), event.timeUs);
    std::visit(Overloaded{
                   [&](const ImageLoaded& image) {
                       append_json_field(line, "path", image.path);
                       append_json_field(line, "bytes", image.bytes);
                       append_json_field(line, "records", image.records);
                   },
                   [&](const UploadBegun& begun) {
                       append_json_field(line, "device", begun.device);
                       append_json_field(line, "bitrate", begun.bitrate);
                       append_json_field(line, "timeout_s", begun.timeoutSeconds);
                       append_json_field(line, "sync_attempts", begun.syncAttempts);
                       append_json_field(line, "image_bytes", begun.imageBytes);
                       append_json_field(line, "image_records", begun.imageRecords);
                   },
                   [&](const StageEntered& entered) { append_json_field(line, "stage", stage_name(entered.stage)); },
                   [&](const PortOpened& opened) {
                       append_json_field(line, "device", opened.device);
                       append_port(line, opened);
                   },
                   [&](const SyncAttempt& attempt) {
                       append_json_field(line, "attempt", attempt.attempt);
                       append_json_field(line, "attempts", attempt.attempts);
                   },
                   [&](const Synced& synced) { append_json_field(line, "attempt", synced.attempt); },
                   [&](const TargetReady&) {},
                   [&](const RecordSent& sent) {
                       append_json_field(line, "index", sent.index);
                       append_json_field(line, "offset", sent.offset);
                       append_json_field(line, "bytes", sent.bytes);
                       append_json_field(line, "transmission", sent.transmission);
                   },
                   [&](const RecordAnswered& answer) {
                       append_json_field(line, "index", answer.index);
                       append_json_field(line, "transmission", answer.transmission);
                       append_json_field(line, "accepted", answer.accepted);
                       append_json_field(line, "rejected", answer.rejected);
                       append_json_field(line, "ignored", answer.ignored);
                       append_json_field(line, "paused", answer.paused);
                       append_json_field(line, "resend", answer.resend);
                   },
                   [&](const Progress& progress) {
                       append_json_field(line, "percent", progress.percent);
                       append_json_field(line, "accepted_bytes", progress.acceptedBytes);
                       append_json_field(line, "line_us", progress.lineUs);
                   },
                   [&](const Succeeded& succeeded) { append_totals(line, succeeded.totals); },
                   [&](const Failed& failed) { append_failure(line, failed); },
                   [&](const Stopped& stopped) {
                       append_json_field(line, "stage", stage_name(stopped.stage));
                       append_json_field(line, "message", stopped.message);
                       append_totals(line, stopped.totals);
                   },
               },
               event.body);
    // Only answers and progress figures are held. For example, record_answered, progress and then
    // record_sent leave in a single write of three lines.
    write(line, !std::holds_alternative<RecordAnswered>(event.body) && !std::holds_alternative<Progress>(event.body));
}
