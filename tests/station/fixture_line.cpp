#include "fixture_line.h"

#include <cstring>

#include "os_services.h"
#include "serport.h"
#include "transport_seam.h"

using namespace serport_detail;

namespace {

// Shared by every FixtureLine: set by the seam's constructor and cleared by its destructor.
Fixture* g_fixture = nullptr;
Event g_poke;  // the worker's wake-up beside its own: set while replies wait or to fail

const uint8_t SYNC_REPLY_BYTES[] = {'d', 's', 'c', '0', '1'};  // the target's, not the host's copy
const int LINE_ERROR = 5;  // EIO on POSIX

class FixtureLine : public Transport {
public:
    int Probe(const char*) override { return SERPORT_CHECK_USABLE; }
    int Acquire(const char*, int) override {
        // Each attempt is counted before the failure check, so refused opens count too.
        ++g_fixture->openAttempts;
        if (g_fixture->failing) return fail(SERPORT_E_CREATEFILE);  // no adapter to open
        // The wake event is created on each successful acquire and closed again by Close.
        if (!event_create(g_poke)) return SERPORT_E_CREATEFILE;
        opened = true;
        ++g_fixture->opens;
        return 0;
    }
    int Configure(const LineSettings&) override { return 0; }
    long Read(uint8_t* bytes, uint32_t len) override {
        if (g_fixture->failing) return fail(-1);
        std::lock_guard<std::mutex> held(g_fixture->lock);
        uint32_t got = 0;
        for (; got < len && !g_fixture->replies.empty(); ++got) {
            bytes[got] = g_fixture->replies.front();
            g_fixture->replies.pop_front();
        }
        // Reset only once the queue is empty, so after a partial read the worker is still woken
        // for the rest.
        if (g_fixture->replies.empty()) event_reset(g_poke);
        return (long)got;
    }
    long Write(const uint8_t* bytes, uint32_t len) override {
        if (g_fixture->failing) return fail(-1);
        std::lock_guard<std::mutex> held(g_fixture->lock);
        g_fixture->sent.insert(g_fixture->sent.end(), bytes, bytes + len);
        for (uint32_t i = 0; i < len; ++i) {
            // Each 'x' queues a whole reply, so two in one write queue two replies.
            if (bytes[i] != 'x' || !g_fixture->answering) continue;
            g_fixture->replies.insert(g_fixture->replies.end(), SYNC_REPLY_BYTES, SYNC_REPLY_BYTES + sizeof SYNC_REPLY_BYTES);
            event_set(g_poke);
        }
        return (long)len;
    }
    // The worker always waits on g_poke alone.
    WorkerWait WaitFor(bool, bool) override { return WorkerWait{event_waitable(g_poke), true, false}; }
    uint32_t OutputQueued() override { return 0; }
    bool Drain() override { return true; }
    bool Purge(Queue queues) override {
        std::lock_guard<std::mutex> held(g_fixture->lock);
        // Only the receive side has queued data here, so only a receive purge clears anything.
        if (queues & QUEUE_RX) g_fixture->replies.clear();
        return true;
    }
    bool SetOutput(Output, bool raised) override {
        if (!raised) ++g_fixture->outputsDropped;
        return true;
    }
    bool StartBreak(uint32_t) override { return true; }
    bool EndBreak() override { return true; }
    bool SetFlow(int) override { return true; }
    bool LineState(int& lines) override {
        if (g_fixture->failing) return fail(false);
        std::lock_guard<std::mutex> held(g_fixture->lock);
        const std::vector<int>& script = g_fixture->lineScript;
        const size_t look = (size_t)g_fixture->looks++;
        // Each look moves one entry on, and past the end the last entry repeats. With the script
        // {1, 0}, looks see 1, 0, 0 and so on.
        lines = script[look < script.size() ? look : script.size() - 1];
        return true;
    }
    bool LineErrors(unsigned& errors) override {
        errors = 0;
        return true;
    }
    void Restore() override {}
    void Close() override {
        // Close counts putBack only for a line that was acquired.
        if (!opened) return;
        ++g_fixture->putBack;
        event_close(g_poke);
    }

private:
    bool opened = false;

    template <typename T> T fail(T result) {
        set_system_error(LINE_ERROR);
        return result;
    }
};

Transport* fixture_line_for(const char* name) {
    return std::strncmp(name, "fixture://", 10) == 0 ? new FixtureLine : nullptr;
}

}  // namespace

FixtureSeam::FixtureSeam(Fixture& fixture) {
    g_fixture = &fixture;
    seam_transport_maker = fixture_line_for;
}

FixtureSeam::~FixtureSeam() {
    seam_transport_maker = nullptr;
    g_fixture = nullptr;
}

// Static, so a test can wake the worker without holding the seam.
void FixtureSeam::poke() { event_set(g_poke); }
