// What an upload reports as it goes: one event for each thing that happens, each with the
// monotonic time it happened at. Readers of the events (the console text, the JSON Lines stream,
// a station's table) turn them into what they show; the upload itself prints nothing.
//
// Events are plain values: a reader may copy them and hand them to another thread. An upload
// calls its observer on its own thread, one event at a time, in order; the observer must not
// raise.
#ifndef QUORVANE_UPLOAD_EVENTS_H
#define QUORVANE_UPLOAD_EVENTS_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "serport.h"
#include "upload_failure.h"

// The stages of a run, in order. A run's failure or stop names the stage it happened in.
enum class UploadStage {
    Arguments,  // the command line
    Image,      // the firmware file read, decoded and checked, before any device is touched
    Open,       // the device probed and opened
    Settle,     // the target's settle time after the open, then the purge
    Sync,       // the sync request and the attempts to get the reply
    Start,      // the start command and the ready byte
    Transfer,   // the records
};
// "arguments", "image", "open", "settle", "sync", "start", "transfer".
const char* stage_name(UploadStage stage);

// The firmware image was read and checked.
struct ImageLoaded {
    std::string path;
    int32_t bytes;
    int32_t records;
};

// An upload begins, with what it was given.
struct UploadBegun {
    std::string device;
    int bitrate;
    int timeoutSeconds;
    int syncAttempts;
    int32_t imageBytes;
    int32_t imageRecords;
};

struct StageEntered {
    UploadStage stage;
};

// The device is open. listed: the machine's port list knows it, and port says what it knows
// (the kind, the USB ids and serial number, ...); a network or loopback line is never listed.
struct PortOpened {
    std::string device;
    bool listed;
    SerPort_PortInfo port;
};

// One wait for the sync reply and one drain of what came; attempt 1 follows the sync request.
struct SyncAttempt {
    int attempt;
    int attempts;
};

// The sync reply came whole, in this attempt.
struct Synced {
    int attempt;
};

// The target answered the start command with its ready byte.
struct TargetReady {};

// One transmission of a record went out and left the port (its bytes written and drained).
struct RecordSent {
    int32_t index;      // of the record in the image, from 0
    int32_t offset;     // of its first byte in the image
    int32_t bytes;      // on the wire, length field included
    int transmission;   // 1 for the first, 2 and up for the resends
};

// The target's answer to that transmission, read to its end. paused counts the pause bytes that
// made the upload wait for more; resend: a rejection came, and the same record goes out again.
struct RecordAnswered {
    int32_t index;
    int transmission;
    int accepted;
    int rejected;
    int ignored;
    int paused;
    bool resend;
};

// The progress figure changed, before a transmission: percent = acceptedBytes * 100 / image
// size, which runs ahead on double acceptances and lags on answers of ignored bytes only.
// lineUs: the time the bytes sent so far take on the line at the bit rate.
struct Progress {
    int64_t percent;
    int64_t acceptedBytes;
    int64_t lineUs;
};

// What a run had sent when it ended.
struct UploadTotals {
    int transmissions = 0;
    int answers = 0;
    int64_t bytesSent = 0;
    int64_t lineUs = 0;
};

// The last event of a run is exactly one of Succeeded, Failed and Stopped.
struct Succeeded {
    UploadTotals totals;
};

// operation and code: the port operation that failed (SERPORT_ID_...) and its result code, 0
// when no port operation failed; systemText: the system's text for the cause, when there is
// one; message: the text the console shows.
struct Failed {
    UploadStage stage;
    FailureReason reason;
    int operation;
    int code;
    std::string systemText;
    std::string message;
    UploadTotals totals;
};

struct Stopped {
    UploadStage stage;
    std::string message;
    UploadTotals totals;
};

using UploadEventBody = std::variant<ImageLoaded, UploadBegun, StageEntered, PortOpened, SyncAttempt, Synced,
                                     TargetReady, RecordSent, RecordAnswered, Progress, Succeeded, Failed,
                                     Stopped>;

struct UploadEvent {
    int64_t timeUs;  // the upload's monotonic clock
    UploadEventBody body;
};

class UploadObserver {
public:
    virtual ~UploadObserver() = default;
    virtual void on_event(const UploadEvent& event) = 0;
};

// Hands each event to several readers, in the order they were added.
class EventFanOut : public UploadObserver {
public:
    void add(UploadObserver& reader);
    void on_event(const UploadEvent& event) override;

private:
    std::vector<UploadObserver*> readers;
};

#endif
