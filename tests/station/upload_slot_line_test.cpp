// The station's real lines: the upload engine in every slot on its own port and worker, one
// station run on threads, against targets the test plays on pty pairs; and the clock whose
// sleeps a stop ends. ThreadSanitizer runs these (-L worker).
#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "pty_pair.h"
#include "station_run.h"
#include "stoppable_clock.h"
#include "upload_slot_line.h"
#include "upload_run.h"

namespace {

namespace fs = std::filesystem;

// A target on the master side of a pty: "dsc01" for 'x' (unless silent), 'F' for the start
// command, an acceptance for each whole record.
class PlayedTarget {
public:
    explicit PlayedTarget(bool answersSync) : syncs(answersSync), thread([this] { play(); }) {}
    ~PlayedTarget() {
        done = true;
        thread.join();
    }
    const char* device() const { return pty.path(); }
    int slave() const { return pty.slave(); }
    int records() const { return received; }

private:
    void play() {
        std::vector<uint8_t> pending;
        bool inRecords = false;
        while (!done) {
            struct pollfd fd = {pty.master(), POLLIN, 0};
            if (poll(&fd, 1, 20) <= 0) continue;
            uint8_t buf[4096];
            ssize_t n = ::read(pty.master(), buf, sizeof buf);
            if (n <= 0) continue;
            pending.insert(pending.end(), buf, buf + n);
            while (!pending.empty()) {
                if (!inRecords) {
                    const uint8_t byte = pending.front();
                    pending.erase(pending.begin());
                    if (byte == 'x' && syncs) pty.send({'d', 's', 'c', '0', '1'});
                    if (byte == '#') {
                        pty.send({'F'});
                        inRecords = true;
                    }
                    continue;
                }
                if (pending.size() < 2) break;
                const size_t size = 2 + ((size_t)pending[0] << 8 | pending[1]);
                if (pending.size() < size) break;
                pending.erase(pending.begin(), pending.begin() + (long)size);
                ++received;
                pty.send({0x06});
            }
        }
    }

    PtyPair pty;
    const bool syncs;
    std::atomic<bool> done{false};
    std::atomic<int> received{0};
    std::thread thread;
};

std::string temp_path(const char* what) {
    std::random_device random;
    return (fs::temp_directory_path() / (std::string(what) + std::to_string(random()) + std::to_string(random()))).string();
}

struct termios settings_of(int fd) {
    struct termios now;
    tcgetattr(fd, &now);
    return now;
}

bool same(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST(UploadSlotLines, EverySlotUploadsOnItsOwnPortAndWritesTheOneStream) {
    const std::string imagePath = temp_path("station-image-") + ".txt";
    {
        std::ofstream image(imagePath);
        for (int i = 0; i < 6; ++i) image << "0004DEADBEEF";
    }
    FirmwareImage* image = new FirmwareImage;
    std::unique_ptr<FirmwareImage> owner(image);
    load_firmware(imagePath, *image, StopCheck());
    fs::remove(imagePath);

    PlayedTarget a(true), b(true), silent(false);
    const struct termios before[] = {settings_of(a.slave()), settings_of(b.slave()), settings_of(silent.slave())};
    StationConfig config;
    for (const PlayedTarget* target : {&a, &b, &silent}) {
        SlotConfig slot;
        slot.name = "S" + std::to_string(config.slots.size() + 1);
        slot.device = target->device();
        slot.firmware = "image.txt";
        slot.bitrate = 115200;
        slot.timeoutSeconds = 2;  // one attempt
        config.slots.push_back(slot);
    }
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<SlotLine>> lines;
    for (const SlotConfig& slot : config.slots) lines.push_back(make_upload_slot_line(slot, *image, SlotStop{stop, nullptr}));
    const std::string outPath = temp_path("station-out-"), eventsPath = temp_path("station-events-");
    std::FILE* out = std::fopen(outPath.c_str(), "w+");
    ASSERT_NE(out, nullptr);
    StationEventStream events;
    ASSERT_TRUE(events.open(eventsPath, EventStreamOrigin{"test", "1", 0, 0}, config));
    StationScreen screen{out, stderr, false, false, [] { return TerminalSize{80, 24}; }};
    EXPECT_EQ(run_station(config, lines, screen, events, stop), 1);
    std::fclose(out);

    EXPECT_EQ(a.records(), 6);
    EXPECT_EQ(b.records(), 6);
    EXPECT_EQ(silent.records(), 0);
    const PlayedTarget* targets[] = {&a, &b, &silent};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(before[i], settings_of(targets[i]->slave()))) << "slot " << i + 1;
    std::map<std::string, std::string> finals;
    std::ifstream stream(eventsPath);
    for (std::string line; std::getline(stream, line);) {
        size_t type = line.find("\"type\":\"");
        std::string kind = line.substr(type + 8, line.find('"', type + 8) - type - 8);
        if (kind == "succeeded" || kind == "failed" || kind == "stopped")
            finals[line.substr(line.find("\"slot\":\"") + 8, 2)] += kind;
    }
    EXPECT_EQ(finals, (std::map<std::string, std::string>{{"S1", "succeeded"}, {"S2", "succeeded"}, {"S3", "failed"}}));
    fs::remove(outPath);
    fs::remove(eventsPath);
}

// A stop ends a long sleep at the next look, not at the sleep's end: the target's settle time
// would otherwise hold every slot of a stopped station for seconds.
TEST(StoppableClock, ASleepEndsAtTheFirstLookAfterAStop) {
    int looks = 0;
    StoppableClock clock([&looks] { return ++looks >= 3; });
    const int64_t start = clock.now_us();
    clock.sleep_ms(60000);
    EXPECT_EQ(looks, 3);
    EXPECT_LT(clock.now_us() - start, 10 * 1000000);
    // Without a stop, a sleep lasts its time, however it is cut into looks.
    StoppableClock steady([] { return false; });
    const int64_t begun = steady.now_us();
    steady.sleep_ms(3 * StoppableClock::STOP_LOOK_MS + 7);
    EXPECT_GE(steady.now_us() - begun, (3 * StoppableClock::STOP_LOOK_MS + 7) * 1000);
}

}  // namespace
