// One upload by the engine against the simulated target on simulated time: the image made of
// given records, the line, the events it reported, and a stop that a test can ask for when a
// given event comes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "event_record.h"
#include "firmware_image.h"
#include "hex_text.h"
#include "simulated_line.h"
#include "upload_engine.h"

inline std::vector<std::string> records_of(int count, int payload) {
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        std::string bytes;
        for (int j = 0; j < payload; ++j) bytes += (char)(i * 31 + j * 7 + 1);
        records.push_back(record(bytes));
    }
    return records;
}

struct EngineUpload {
    explicit EngineUpload(const std::vector<std::string>& simOptions,
                          const std::vector<std::string>& records = records_of(3, 16))
        : line(simOptions), image(new FirmwareImage), wire(records) {
        std::string bytes;
        for (const std::string& r : records) bytes += r;
        image->size = (int32_t)bytes.size();
        std::copy(bytes.begin(), bytes.end(), image->bytes);
        job.device = "/dev/ttySIM";
        job.bitrate = 115200;
        job.timeoutSeconds = 4;
        job.image = image.get();
    }

    // Asks for a stop once an event described as `line` (or starting with it) has come.
    void stop_at(const std::string& text) {
        record.onEvent = [this, text](const UploadEvent& event) {
            if (describe(event.body).compare(0, text.size(), text) == 0) stopRequested = true;
        };
    }

    UploadOutcome run() {
        UploadEngine engine(line, line, record, [this] { return stopRequested; });
        return engine.run(job);
    }

    // The records the target logged, as the host's bytes.
    std::vector<std::string> target_records() const { return line.target.records; }
    std::vector<std::string> sent_records() const {
        std::vector<std::string> sent;
        for (const RecordSent& e : record.all<RecordSent>())
            sent.push_back(hex(std::string((const char*)image->bytes + e.offset, (std::size_t)e.bytes)));
        return sent;
    }
    std::vector<std::string> wire_hex(std::vector<int> indexes) const {
        std::vector<std::string> texts;
        for (int i : indexes) texts.push_back(hex(wire[(std::size_t)i]));
        return texts;
    }

    SimulatedLine line;
    EventRecord record;
    std::unique_ptr<FirmwareImage> image;
    std::vector<std::string> wire;
    UploadJob job;
    bool stopRequested = false;
};
