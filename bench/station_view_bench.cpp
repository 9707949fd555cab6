// What quorvane-station's showing costs with 64 slots uploading at 115200 bit/s: the processor
// time of the thread that takes the slots' events and draws the live view (or prints the plain
// lines, or also writes a log per board), over the run's wall time. The slots are stand-ins that
// report what an upload of 256 records of 256 bytes reports, at the pace of the line; the live
// view goes to a pseudo-terminal whose far side is read by a thread of its own.
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "pty_pair.h"
#include "station_run.h"
#include "upload_clock.h"

namespace {

const int SLOTS = 64;
const int RECORDS = 256;
const int RECORD_BYTES = 258;
const int BITRATE = 115200;

// A slot whose upload reports as the engine's would, one record every line time of a record.
class PacedUploadLine : public SlotLine {
public:
    bool await_board(SlotReporter&) override { return false; }
    bool await_departure(SlotReporter&) override { return false; }
    TryOutcome upload(SlotReporter& reporter) override {
        const auto recordTime = std::chrono::nanoseconds(1000000000LL * RECORD_BYTES * 10 / BITRATE);
        PortOpened opened{"/dev/pts/bench", true, SerPort_PortInfo()};
        opened.port.kind = SERPORT_PORT_USB;
        opened.port.usbSerial = "BENCH0001";
        opened.port.description = "bench";
        emit(reporter, UploadBegun{"/dev/pts/bench", BITRATE, 30, 15, RECORDS * RECORD_BYTES, RECORDS});
        emit(reporter, StageEntered{UploadStage::Open});
        emit(reporter, opened);
        emit(reporter, StageEntered{UploadStage::Sync});
        emit(reporter, SyncAttempt{1, 15});
        emit(reporter, Synced{1});
        emit(reporter, StageEntered{UploadStage::Start});
        emit(reporter, TargetReady{});
        emit(reporter, StageEntered{UploadStage::Transfer});
        auto next = StationClock::now();
        int64_t previous = -1;
        for (int record = 0; record < RECORDS; ++record) {
            int64_t percent = record * 100 / RECORDS;
            if (percent != previous) emit(reporter, Progress{percent, (int64_t)record * RECORD_BYTES, line_us(record)});
            previous = percent;
            next += recordTime;
            std::this_thread::sleep_until(next);
            emit(reporter, RecordSent{record, record * RECORD_BYTES, RECORD_BYTES, 1});
            emit(reporter, RecordAnswered{record, 1, 1, 0, 0, 0, false});
        }
        emit(reporter, Succeeded{UploadTotals{RECORDS, RECORDS, RECORDS * RECORD_BYTES, line_us(RECORDS)}});
        return TryOutcome{UploadOutcome::Succeeded, UploadStage::Transfer};
    }

private:
    static int64_t line_us(int records) { return SerPort_LineTimeUs((int64_t)records * RECORD_BYTES, 10, BITRATE); }

    template <class Body>
    void emit(SlotReporter& reporter, Body body) {
        reporter.on_event(UploadEvent{clock.now_us(), UploadEventBody(std::move(body))});
    }

    SystemClock clock;
};

double thread_cpu_seconds() {
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

void measure(const char* what, bool live, TerminalSize size, const std::string& logDir) {
    PtyPair pty;
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        char buf[65536];
        while (!stop) {
            struct pollfd fd = {pty.master(), POLLIN, 0};
            poll(&fd, 1, 20);
            while (::read(pty.master(), buf, sizeof buf) > 0) {}
        }
    });
    std::FILE* out = fdopen(dup(pty.slave()), "w");
    StationConfig config;
    config.logDir = logDir;
    for (int i = 0; i < SLOTS; ++i) {
        SlotConfig slot;
        slot.name = "S" + std::to_string(i + 1);
        slot.device = "/dev/pts/bench" + std::to_string(i);
        slot.firmware = "bench.txt";
        slot.bitrate = BITRATE;
        config.slots.push_back(slot);
    }
    std::vector<std::unique_ptr<SlotLine>> lines;
    for (int i = 0; i < SLOTS; ++i) lines.emplace_back(new PacedUploadLine);
    std::atomic<bool> never{false};
    StationScreen screen{out, stderr, live, live, [size] { return size; }};
    auto start = StationClock::now();
    double cpuBefore = thread_cpu_seconds();
    StationEventStream noEvents;
    int status = run_station(config, lines, screen, noEvents, never);
    double cpu = thread_cpu_seconds() - cpuBefore;
    double wall = std::chrono::duration<double>(StationClock::now() - start).count();
    stop = true;
    drain.join();
    std::fclose(out);
    std::printf("%-44s status %d, %.2f s, showing thread %.4f s of processor time: %.3f %% of a core\n", what,
                status, wall, cpu, 100 * cpu / wall);
}

}  // namespace

int main() {
    std::printf("%d slots, %d records of %d bytes each at %d bit/s\n", SLOTS, RECORDS, RECORD_BYTES, BITRATE);
    measure("live view, 100x70 (every slot a row)", true, TerminalSize{100, 70}, "");
    measure("live view, 100x30 (rows for 27 slots)", true, TerminalSize{100, 30}, "");
    measure("plain lines", false, TerminalSize{80, 24}, "");
    std::filesystem::path logs = std::filesystem::temp_directory_path() / ("station-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(logs);
    measure("live view, 100x70, and a log per board", true, TerminalSize{100, 70}, logs.string());
    std::filesystem::remove_all(logs);
}
