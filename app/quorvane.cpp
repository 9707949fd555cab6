// quorvane: replaces a target's firmware over a serial line.
//
//   quorvane <filename> <devicename> <bitrate> [timeout]
//
// Syncs with the target, sends the start command and uploads the image record by record, each
// acknowledged, rejected (and sent again) or paused by the target. Exit status 0 on success,
// -1 otherwise.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <memory>

#include "burst_drain.h"
#include "firmware_file.h"
#include "firmware_image.h"
#include "generic_exception.h"
#include "record_answer.h"
#include "serport.h"
#include "stop_flag.h"
#include "stop_request.h"

namespace {

void say(const char* text) { std::cout << text << std::endl; }

}  // namespace

void display_copyright() {
    say("");
    say("                       QUORVANE_ZELK v1.0                       ");
    say("");
    say(" Copyright (c) the quorvane developers. All rights reserved.");
    say("");
}

void display_usage() {
    say(" usage: quorvane  <filename> <devicename> <bitrate> [timeout]");
    say("");
    say("   <filename>     File with the flash upgrade firmware.");
    std::cout << "   <devicename>   Communications port (i.e. " << "\\\\.\\COM1" << ", "
              << "\\\\.\\COM2" << ", ...)." << std::endl;
    say("   <bitrate>      Communication bitrate (9600, 19200, 38400, 57600, 115200)");
    say("   [timeout]      Syncronization timeout (optional: 5..120 sec, default 30)");
    say("");
}

// Console stop events: Ctrl+C, Ctrl+Break, close, log-off and shut-down end the upload at its
// next stop check; every other event goes on to the next handler.
unsigned long win32_handler(unsigned long event) {
    switch (event) {
    case 0: case 1: case 2: case 5: case 6:
        request_stop();
        return 1;
    default:
        return 0;
    }
}

#ifdef _WIN32
// The port's header carries no platform header: the console handler's types come from here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {
BOOL WINAPI console_handler(DWORD event) { return win32_handler(event) ? TRUE : FALSE; }
}  // namespace

void install_stop_handler() {
    port_stop();
    SetConsoleCtrlHandler(console_handler, TRUE);
}

// A console program gets no signal for lost output.
void ignore_lost_output() {}
#else
namespace {
// Interrupt (Ctrl+C), quit (Ctrl+\, the nearest to Ctrl+Break), hang-up (the terminal closing)
// and terminate (log-off, shut-down) stand for the console events.
void posix_stop_handler(int) { request_stop(); }
}  // namespace

void install_stop_handler() {
    port_stop();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = posix_stop_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaction(sig, &action, nullptr);
}

// Output to a reader that has gone (quorvane ... | head) must not end the upload half-way, with
// the device left at the upload's settings: the writes fail instead, and the upload goes on.
void ignore_lost_output() { signal(SIGPIPE, SIG_IGN); }
#endif

// The uploader's port: each operation the upload uses raises SerPort_Exception with its own
// identifier on a negative result, at once, while the system's last error still describes it.
// They hide the port's own operations, so no call site can pair one with another's identifier.
// The port watches the stop request: a stop ends its blocked calls, and any failure after a
// stop is the stop's doing ("Interrupted system call", a cut wait), reported as the stop.
class SerPort_E : public SerPort {
public:
    // A stop that could not make its wake-up fails the port before Open, as an event Open
    // could not make would.
    SerPort_E() { raised(SERPORT_ID_OPEN, WatchStop(&port_stop())); }
    ~SerPort_E() override { Close(); }

    int Check(const char* device) { return raised(SERPORT_ID_CHECK, SerPort::Check(device)); }
    int Open(const char* device, int bitrate, const char* format, int queueKiB) {
        return raised(SERPORT_ID_OPEN, SerPort::Open(device, bitrate, format, queueKiB));
    }
    int Write(const void* src, unsigned len) { return raised(SERPORT_ID_WRITE, SerPort::Write(src, len)); }
    int Read(void* dst, unsigned len) { return raised(SERPORT_ID_READ, SerPort::Read(dst, len)); }
    int WaitForReads(int timeoutMs) { return raised(SERPORT_ID_WAITFORREADS, SerPort::WaitForReads(timeoutMs)); }
    int WaitForWrites() { return raised(SERPORT_ID_WAITFORWRITES, SerPort::WaitForWrites()); }
    int PurgeAll() { return raised(SERPORT_ID_PURGEALL, SerPort::PurgeAll()); }
    int PurgeReads() { return raised(SERPORT_ID_PURGEREADS, SerPort::PurgeReads()); }

private:
    static int raised(SerPort_Operation operation, int result) {
        if (result < 0 && quit.load(std::memory_order_relaxed)) throw GenericException("Terminated by user!");
        if (result < 0) throw SerPort_Exception(operation, result);
        return result;
    }
};

namespace {

const uint8_t SYNC_REQUEST = 'x';
const uint8_t SYNC_REPLY[] = {'d', 's', 'c', '0', '1'};
const uint8_t START_COMMAND[] = {'@', '#'};
const uint8_t READY = 'F';
const int RESPONSE_WAIT_MS = 2000;

// Sync matcher: how much of the reply has been seen; a mismatch starts over without looking at
// the byte again.
int next_sync_state(int state, uint8_t byte) {
    if (state < 5 && byte == SYNC_REPLY[state]) return state + 1;
    return 0;
}

// Opens, decodes and checks the file before any device is touched, so that a damaged file never
// leaves a target half-started.
void load_firmware(const char* path, FirmwareImage& image) {
    std::unique_ptr<std::streambuf> file = open_firmware_file(path);
    if (!file) throw GenericException("Firmware file not found!");
    std::istream in(file.get());
    decode_firmware(in, image);
    check_firmware_records(image);
}

void open_device(SerPort_E& port, const char* deviceName, int bitrate) {
    switch (port.Check(deviceName)) {
    case SERPORT_CHECK_NOT_TTY: throw GenericException("Not a tty device!");
    case SERPORT_CHECK_NOT_FOUND: throw GenericException("Device not found!");
    case SERPORT_CHECK_ACCESS_DENIED: throw GenericException("Access denied or device in use!");
    case SERPORT_CHECK_OTHER_ERROR: throw GenericException("Device access error!");
    default: break;
    }
    port.Open(deviceName, bitrate, "8N1", 32);
    std::cout << "Serial device " << deviceName << " opened..." << std::endl;
}

// Queues all len bytes, handing the rest over as the ring drains, then waits until they are on
// the line: a record is never cut short, whatever its size.
void send_all(SerPort_E& port, const uint8_t* bytes, int32_t len) {
    while (len > 0) {
        int taken = port.Write(bytes, (unsigned)len);
        bytes += taken;
        len -= taken;
        if (len > 0 && taken == 0) port.WaitForWrites();
    }
    port.WaitForWrites();
}

// Takes the next received byte; false once the receive ring is empty.
bool next_byte(SerPort_E& port, uint8_t& byte) {
    return port.Read(&byte, 1) == 1;
}

// Sync attempts: one wait of up to 2000 ms and one burst drained each. At least one attempt is
// made, whatever the timeout, and a reply completed in any attempt is accepted. Every burst is
// drained to its end, a complete reply included: only a line that stays quiet after it shows
// that nothing else came in the same burst.
void sync_with_target(SerPort_E& port, int timeoutSeconds, const BurstTiming& timing) {
    say("Syncing with the device...");
    send_all(port, &SYNC_REQUEST, 1);
    int attempts = timeoutSeconds / 2;
    if (attempts < 1) attempts = 1;
    int state = 0;
    for (;;) {
        stop_check();
        if (port.WaitForReads(RESPONSE_WAIT_MS) > 0)
            drain_burst(port, timing, [&](uint8_t byte) { state = next_sync_state(state, byte); },
                        [] { return true; });
        if (state == 5) return;
        if (--attempts == 0) throw GenericException("Target is not responding.");
    }
}

void start_target(SerPort_E& port) {
    MilliSleep(500);
    // Whatever the target sent before the command (repeated sync replies) is not its answer;
    // the answer can come as soon as the command is on its way, so the purge comes first.
    port.PurgeReads();
    port.Write(START_COMMAND, sizeof START_COMMAND);
    port.WaitForWrites();
    MilliSleep(250);
    port.WaitForReads(RESPONSE_WAIT_MS);
    uint8_t byte;
    if (!next_byte(port, byte) || byte != READY)
        throw GenericException("Target is not in sync... aborting.");
}

// Waits for and classifies the answer to one transmission of a record of len bytes. An answer
// ending in an acceptance is taken as soon as it is drained; one that is not settled yet is
// followed until the line goes quiet. A pause byte means more will follow: the wait starts again.
RecordAnswer await_response(SerPort_E& port, int32_t len, const BurstTiming& timing) {
    RecordAnswer answer(len);
    do {
        stop_check();
        if (port.WaitForReads(RESPONSE_WAIT_MS) == 0)
            throw GenericException("Target is not responding.");
        drain_burst(port, timing, [&](uint8_t byte) { answer.take(byte); },
                    [&] { return answer.open(); });
    } while (answer.paused());
    return answer;
}

void print_progress(int64_t percent) {
    std::cout << "Transferring... " << percent << "% done." << std::endl;
}

void transfer_records(SerPort_E& port, const FirmwareImage& image, const BurstTiming& timing) {
    int32_t off = 0;
    int64_t acked = 0;
    int64_t previousPercent = -1;
    while (off < image.size) {
        int32_t len = firmware_record_size(image, off);
        int64_t percent = acked * 100 / image.size;
        if (percent != previousPercent) print_progress(percent);
        previousPercent = percent;
        send_all(port, image.bytes + off, len);
        RecordAnswer answer = await_response(port, len, timing);
        acked += answer.accepted_bytes();
        if (!answer.resend()) off += len;
    }
}

}  // namespace

void upload_firmware(const char* firmwarePath, const char* deviceName, int bitrate,
                     int timeoutSeconds) {
    std::unique_ptr<FirmwareImage> image(new FirmwareImage);
    load_firmware(firmwarePath, *image);
    SerPort_E port;
    open_device(port, deviceName, bitrate);
    MilliSleep(5000);  // the target settles after the line is opened
    port.PurgeAll();
    stop_check();
    const BurstTiming timing = burst_timing(bitrate);
    sync_with_target(port, timeoutSeconds, timing);
    start_target(port);
    MilliSleep(500);
    stop_check();  // the image was decoded up front: stop here as its decoding would have
    transfer_records(port, *image, timing);
    port.Close();
    print_progress(100);
    say("Target updated successfully.");
}

namespace {

bool is_accepted_bitrate(const char* text) {
    for (const char* rate : {"115200", "57600", "38400", "19200", "9600"})
        if (std::strcmp(text, rate) == 0) return true;
    return false;
}

void print_failure(const char* text) {
    say("");
    say("*** Failed ***");
    say(text);
    say("");
}

}  // namespace

int main(int argc, char* argv[]) {
    ignore_lost_output();
    display_copyright();
    if ((argc != 4 && argc != 5) || !is_accepted_bitrate(argv[3])) {
        display_usage();
        return -1;
    }
    install_stop_handler();
    int timeout = argc == 5 ? std::atoi(argv[4]) : 30;
    int bitrate = std::atoi(argv[3]);
    try {
        upload_firmware(argv[1], argv[2], bitrate, timeout);
        return 0;
    } catch (const std::exception& e) {
        const char* text = e.what();
        if (text != nullptr && *text != '\0') print_failure(text);
        return -1;
    } catch (...) {
        print_failure("Unknow exception");
        return -1;
    }
}
