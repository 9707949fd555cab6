// quorvane: replaces a target's firmware over a serial line.
//
//   quorvane <filename> <devicename> <bitrate> [timeout]
//
// Syncs with the target, sends the start command and uploads the image record by record, each
// acknowledged, rejected (and sent again) or paused by the target. Exit status 0 on success,
// -1 otherwise. With QUORVANE_EVENTS naming a file, the run's events also go there as JSON Lines.
//
// This file is the wiring: the arguments, the banner, the stop signals, the upload and the
// readers of its events.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "console_report.h"
#include "json_event_stream.h"
#include "serial_upload_port.h"
#include "stop_signals.h"
#include "upload_protocol.h"
#include "upload_run.h"

namespace {

const char EVENTS_VARIABLE[] = "QUORVANE_EVENTS";
const int DEFAULT_TIMEOUT_SECONDS = 30;

// The events file named in the environment, opened before any device is touched.
class EventsFile {
public:
    // False when a file is named and cannot be created.
    bool open(UploadClock& clock) {
        const char* path = std::getenv(EVENTS_VARIABLE);
        if (path == nullptr || *path == '\0') return true;
        file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!file.is_open()) return false;
        const int64_t unixMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        stream.reset(new JsonEventStream(file, EventStreamOrigin{"quorvane", QUORVANE_VERSION, clock.now_us(), unixMs}));
        return true;
    }
    void add_to(EventFanOut& readers) {
        if (stream) readers.add(*stream);
    }

private:
    std::ofstream file;
    std::unique_ptr<JsonEventStream> stream;
};

bool arguments_accepted(int argc, char* argv[]) {
    return (argc == 4 || argc == 5) && is_accepted_bitrate(argv[3]);
}

void refuse_arguments(UploadObserver& readers, UploadClock& clock) {
    readers.on_event(UploadEvent{clock.now_us(), Failed{UploadStage::Arguments, FailureReason::Usage, 0, 0, "",
                                                        failure_text(FailureReason::Usage), UploadTotals()}});
}

}  // namespace

int main(int argc, char* argv[]) {
    ignore_lost_output();
    display_copyright(std::cout);
    SystemClock clock;
    ConsoleReport console(std::cout);
    EventsFile events;
    if (!events.open(clock)) {
        print_failure(std::cout, "Events file cannot be created!");
        return -1;
    }
    EventFanOut readers;
    readers.add(console);
    events.add_to(readers);
    if (!arguments_accepted(argc, argv)) {
        refuse_arguments(readers, clock);
        return -1;
    }
    install_stop_handler();
    UploadRequest request;
    request.firmwarePath = argv[1];
    request.device = argv[2];
    request.bitrate = std::atoi(argv[3]);
    request.timeoutSeconds = argc == 5 ? std::atoi(argv[4]) : DEFAULT_TIMEOUT_SECONDS;
    SerPort_E port;
    const UploadOutcome outcome = upload_firmware(request, port, clock, readers, stop_requested);
    return outcome == UploadOutcome::Succeeded ? 0 : -1;
}
