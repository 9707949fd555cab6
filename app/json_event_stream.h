// The JSON Lines reader of an upload's events: one JSON object a line, UTF-8. The first line is
// the version record; then one record for each event; the last is the run's one final record
// ("succeeded", "failed" or "stopped"). EVENTS.md describes every field, events.schema.json
// checks them.
//
// Each record is written out as it comes, but for an answer and a progress figure: the upload
// sends the next record at once after them, so they go out with its record_sent, in one write,
// and the stream costs one write a record however many events it has.
#ifndef QUORVANE_JSON_EVENT_STREAM_H
#define QUORVANE_JSON_EVENT_STREAM_H

#include <cstdint>
#include <ostream>
#include <string>

#include "upload_events.h"

// The stream's schema: a minor version only adds fields or record types, which readers ignore;
// a major version changes or removes what was there.
const char EVENT_SCHEMA_VERSION[] = "1.0";

struct EventStreamOrigin {
    std::string program;   // "quorvane"
    std::string version;   // the program's version
    int64_t startUs;       // the upload clock's time that t_us counts from
    int64_t unixMs;        // the same moment on the wall clock, for the version record
};

class JsonEventStream : public UploadObserver {
public:
    // Writes the version record. A slot name, when given, goes into every record (a program
    // running several uploads names each one's records).
    JsonEventStream(std::ostream& out, const EventStreamOrigin& origin, std::string slot = "");
    // Writes no version record: one upload's part of a stream shared by several, whose times
    // count from startUs, and whose version record is written once (write_version).
    JsonEventStream(std::ostream& out, int64_t startUs, std::string slot);
    void on_event(const UploadEvent& event) override;
    // The version record, the stream's first line.
    void write_version(const EventStreamOrigin& origin);

private:
    std::string begin(const char* type, int64_t timeUs) const;
    void write(std::string& line, bool now = true);

    std::ostream& out;
    const int64_t startUs;
    const std::string slot;
    std::string held;  // lines written with the next one
};

#endif
