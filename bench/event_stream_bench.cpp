// What the JSON Lines event stream costs an upload: the records one transmission of a 256-byte
// record makes (sent, answered, progress), each written and flushed to a file as quorvane does,
// against that record's time on the line at 115200 bit/s. The time is the writing thread's, the
// part of it that delays the next record.
//
//   build/default/bench/event_stream_bench [FILE]     (default: a file in /tmp)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "json_event_stream.h"
#include "serport.h"

int main(int argc, char* argv[]) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/quorvane-event-stream-bench.jsonl";
    const int records = 20000;
    const int recordBytes = 256;
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return 1;
    }
    JsonEventStream stream(file, EventStreamOrigin{"quorvane", "bench", 0, 0});
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < records; ++i) {
        const int64_t t = i * 22300;
        stream.on_event(UploadEvent{t, Progress{i * 100 / records, int64_t(i) * recordBytes, t}});
        stream.on_event(UploadEvent{t + 10, RecordSent{i, i * recordBytes, recordBytes, 1}});
        stream.on_event(UploadEvent{t + 20, RecordAnswered{i, 1, 1, 0, 0, 0, false}});
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double perRecordUs = seconds * 1e6 / records;
    const double lineUs = (double)SerPort_LineTimeUs(recordBytes + 1, 10, 115200);
    std::printf("event stream: %d records, 3 lines each, %.2f us a record = %.4f %% of its %.0f us on the line "
                "at 115200 bit/s\n",
                records, perRecordUs, 100.0 * perRecordUs / lineUs, lineUs);
    std::remove(path.c_str());
    return 0;
}
