// The port's life: the object, Check, Open and Close over the transport the device name picks,
// and the worker's start and stop.
#include <cstring>
#include <new>

#include "line_settings.h"
#include "os_services.h"
#include "serport_state.h"
#include "stop_access.h"

using namespace serport_detail;

namespace {

const int START_WAIT_MS = 2000;
const int STOP_WAIT_MS = 5000;

// At most 255 characters of the name reach the transport, unchanged. A longer name is refused,
// never cut: cut short, it can name another device.
bool copy_name(char (&name)[256], const char* device) {
    size_t length = std::strlen(device);
    if (length >= sizeof name) return false;
    std::memcpy(name, device, length + 1);
    return true;
}

bool valid_open_arguments(const char* device, int bitrate, const char* format, int queueKiB) {
    return device != nullptr && bitrate > 0 && format != nullptr && std::strlen(format) == 3 &&
           queueKiB >= 4 && queueKiB <= 1024;
}

// The worker holds the link from before it starts until it ends.
bool start_worker(Thread& thread, Link* link) {
    link->holders.fetch_add(1);
    link->workerEnded = false;
    if (thread_start(thread, link)) return true;
    link->workerEnded = true;
    link->holders.fetch_sub(1);
    return false;
}

}  // namespace

SerPort::SerPort() : stop(nullptr), state(nullptr) { init(); }

SerPort::~SerPort() { Close(); }

void SerPort::init() {
    opened = false;
    flowMode = SERPORT_FLOW_NONE;
    state = nullptr;
}

bool SerPort::isOpen() { return opened; }

int SerPort::WatchStop(const SerPort_Stop* request) {
    if (opened) return SERPORT_E_ALREADY_OPEN;
    if (request != nullptr && !StopAccess::usable(*request)) return SERPORT_E_CREATEEVENT;
    stop = request;
    return 0;
}

// A line left from a failed Open is let go first.
int SerPort::Check(const char* device) {
    if (opened) return SERPORT_E_ALREADY_OPEN;
    if (state != nullptr) Close();
    if (device == nullptr) return SERPORT_E_INVALID_ARG;
    char name[256];
    if (!copy_name(name, device)) {
        set_system_error(NAME_TOO_LONG_ERROR);
        return SERPORT_CHECK_OTHER_ERROR;
    }
    if (stop_requested(stop)) return SERPORT_E_STOPPED;
    Transport* line = pick_transport(name);
    if (line == nullptr) return SERPORT_CHECK_OTHER_ERROR;
    line->WatchStop(stop);
    int verdict = line->Probe(name);
    delete line;
    return verdict;
}

// The bit rate and the format are tested once the line is taken, as the device's own settings
// are read: a refused rate leaves the line held until the next Check, Open or Close.
int SerPort::Open(const char* device, int bitrate, const char* format, int queueKiB) {
    if (opened) return SERPORT_E_ALREADY_OPEN;
    if (state != nullptr) Close();
    if (!valid_open_arguments(device, bitrate, format, queueKiB)) return SERPORT_E_INVALID_ARG;
    char name[256];
    if (!copy_name(name, device)) return SERPORT_E_INVALID_ARG;
    if (stop_requested(stop)) return SERPORT_E_STOPPED;
    state = new (std::nothrow) PortState;
    if (state == nullptr || (state->line = pick_transport(name)) == nullptr) {
        set_system_error(LINE_GONE_ERROR);
        return SERPORT_E_CREATEFILE;
    }
    state->line->WatchStop(stop);
    int failed = state->line->Acquire(name, queueKiB);
    if (failed != 0) return failed;
    // Nothing is set once a stop is asked for; the next Check, Open or Close lets the line go.
    if (stop_requested(stop)) return SERPORT_E_STOPPED;
    LineSettings settings = LineSettings();
    settings.bitrate = bitrate;
    settings.queueKiB = queueKiB;
    if (!offered_bitrate(bitrate) || !parse_format(format, settings)) return SERPORT_E_INVALID_ARG;
    flowMode = SERPORT_FLOW_NONE;
    if ((failed = state->line->Configure(settings)) != 0) return failed;
    opened = true;
    return StartWorker(bitrate);
}

// The last steps of Open, once the line settings are in force: the link, its events, the worker
// and its start signal.
int SerPort::StartWorker(int bitrate) {
    Link* link = state->link = link_create(state->line, bitrate);
    // Without a link no operation has rings to work on: the port stays closed to them.
    if (link == nullptr) { opened = false; set_system_error(LINE_GONE_ERROR); return SERPORT_E_CREATEEVENT; }
    if (!event_create(link->evStarted)) return SERPORT_E_CREATEEVENT;
    if (!event_create(link->evTxKick)) return SERPORT_E_CREATEEVENT;
    // The worker's first wait ends at once: its first pass reads what the line took in while
    // Open ran (a network port keeps the bytes that came while it listened for a refusal).
    event_set(link->evTxKick);
    if (!event_create(link->evRxData)) return SERPORT_E_CREATEEVENT;
    if (!start_worker(state->thread, link)) return SERPORT_E_CREATETHREAD;
    state->threadStarted = true;
    if (event_wait(link->evStarted, START_WAIT_MS) <= 0) return SERPORT_E_WAITFORSINGLEOBJECT;
    event_reset(link->evStarted);
    return 0;
}

// Stops the worker, then puts back what the line's transport changed, before the link and the
// line go: a worker that ends late lets go of the line as it releases the link, and the line
// must still be this port's when it is purged and its settings are put back.
void SerPort::Close() {
    if (state == nullptr) return;
    bool workerLeftRunning = StopWorker();
    Transport* line = state->line;
    if (line != nullptr) line->Restore();
    ReleaseLink(workerLeftRunning);
    if (line != nullptr && !workerLeftRunning) {
        line->Close();
        delete line;
    }
    delete state;
    init();
}

// Asks the worker to end and waits for it; true when it is still running after the wait.
bool SerPort::StopWorker() {
    if (!state->threadStarted) return false;
    state->link->stopWorker = true;
    worker_wake(*state->link);
    return !thread_join(state->thread, STOP_WAIT_MS);
}

// A worker that would not end keeps the line, the rings and the events until it does.
void SerPort::ReleaseLink(bool workerLeftRunning) {
    if (state->link == nullptr) return;
    state->link->ownsLine = workerLeftRunning;
    link_release(state->link);
    state->link = nullptr;
}
