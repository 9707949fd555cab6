// A line to the simulated target on simulated time, with no pty: the upload's port and its
// clock in one. What the host writes reaches the target's state machine at once; what the
// target sends becomes readable when it is due; every wait and sleep moves the time on, a
// millisecond at a time, so that a 30 s sync costs no real time. Any operation can be made to
// fail on its n-th call, as a device or the system would make it fail.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "target_driver.h"
#include "upload_clock.h"
#include "upload_port.h"

class SimulatedLine : public UploadPort, public UploadClock {
public:
    explicit SimulatedLine(const std::vector<std::string>& simOptions) : target(simOptions) {}

    // The n-th call (from 1) of operation (SERPORT_ID_...) returns code.
    void fail(int operation, int nth, int code) { failures[{operation, nth}] = code; }
    int checkVerdict = SERPORT_CHECK_USABLE;

    int64_t now_us() override { return (clock - T0) / 1000; }
    void sleep_ms(int ms) override { advance_to(clock + ms * MS); }

    int Check(const char*) override { return injected(SERPORT_ID_CHECK, checkVerdict); }
    int Open(const char*, int bitrate_, const char* format_, int queueKiB_) override {
        bitrate = bitrate_;
        format = format_;
        queueKiB = queueKiB_;
        const int result = injected(SERPORT_ID_OPEN, 0);
        open = result == 0;
        return result;
    }
    void Close() override {
        open = false;
        ++closes;
    }
    // Takes what the port's 4096-byte ring would; after a hang-up the bytes go nowhere, and the
    // drain that follows finds the line gone.
    int Write(const void* src, unsigned len) override {
        const int result = injected(SERPORT_ID_WRITE, (int)std::min(len, SERPORT_RING_SIZE));
        if (result <= 0) return result;
        const std::string bytes(static_cast<const char*>(src), (std::size_t)result);
        written += bytes;
        if (hungUp) lostWrite = true;
        else target.host(clock, bytes);
        collect();
        return result;
    }
    int Read(void* dst, unsigned len) override {
        const int result = injected(SERPORT_ID_READ, 0);
        if (result < 0) return result;
        const unsigned count = std::min<unsigned>(len, (unsigned)received.size());
        std::memcpy(dst, received.data(), count);
        received.erase(0, count);
        return (int)count;
    }
    int WaitForReads(int timeoutMs) override {
        const int result = injected(SERPORT_ID_WAITFORREADS, 0);
        if (result < 0) return result;
        ++waits;
        const Nanos until = clock + timeoutMs * MS;
        while (received.empty() && !hungUp && clock < until) advance_to(std::min(until, clock + MS));
        if (received.empty() && hungUp) return SERPORT_E_WAITFORSINGLEOBJECT;
        return (int)received.size();
    }
    int WaitForWrites() override {
        const int result = injected(SERPORT_ID_WAITFORWRITES, 0);
        return lostWrite && result == 0 ? SERPORT_E_FLUSHFILEBUFFERS : result;
    }
    int PurgeAll() override { return purge(SERPORT_ID_PURGEALL); }
    int PurgeReads() override { return purge(SERPORT_ID_PURGEREADS); }

    PortFailureText DescribeFailure(int operation, int code) override {
        return PortFailureText{std::string(port_operation_name(operation)) + "(): failed with " + std::to_string(code) +
                                   ": simulated cause",
                               "simulated cause"};
    }
    bool Describe(const char*, SerPort_PortInfo& info) override {
        info.name = "/dev/ttySIM";
        info.kind = SERPORT_PORT_USB;
        info.usbSerial = "SIM123";
        return true;
    }

    TargetDriver target;
    std::string written;   // every byte the host wrote
    std::string received;  // what the target sent that the host has not read yet
    bool open = false;
    int closes = 0;
    int waits = 0;
    int bitrate = 0;
    std::string format;
    int queueKiB = 0;

private:
    int injected(int operation, int result) {
        const int call = ++calls[operation];
        auto found = failures.find({operation, call});
        return found == failures.end() ? result : found->second;
    }
    int purge(int operation) {
        const int result = injected(operation, 0);
        if (result == 0) received.clear();
        return result;
    }
    void advance_to(Nanos t) {
        target.run_until(t);
        clock = std::max(clock, t);
        collect();
    }
    // Whatever the target has sent since the last look arrives.
    void collect() {
        for (; seen < target.sent.size(); ++seen) {
            if (target.sent[seen].bytes == HANGUP) hungUp = true;
            else received += target.sent[seen].bytes;
        }
    }

    Nanos clock = T0;
    std::size_t seen = 0;
    bool hungUp = false;
    bool lostWrite = false;  // written after the hang-up: the drain finds the line gone
    std::map<int, int> calls;
    std::map<std::pair<int, int>, int> failures;
};
