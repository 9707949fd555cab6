// Serial port library: a line opened for exclusive use, with a worker thread that moves bytes
// between the line and two 4096-byte rings.
//
// Every operation reports through its result and never raises: a negative multiple of 5 is a
// failure code (SERPORT_E_...), anything else is 0, a count, a bit mask or a probe verdict.
// SerPort_Exception turns a failure into a one-line message for callers that prefer exceptions.
// The library never prints.
//
// Kinds of line
// - A device name with a scheme picks that kind of line; every other name is the platform's
//   serial device, passed to the system unchanged (/dev/ttyUSB0, \\.\COM1).
// - "loop://" is an in-memory loopback line, on every platform, for testing a program without
//   hardware. What is written comes back to be read at once, not at the bit rate; DTR loops
//   back to DSR and DCD, RTS to CTS, RI stays low; a break sent shows as breakSeen in the next
//   GetComStatus. Open checks its arguments as for a device and takes the settings as given:
//   nothing refuses them. The loop holds queueKiB KiB of bytes written and not yet read back;
//   Check calls it usable. Anything after the scheme is ignored.
// - "rfc2217://HOST:PORT" is a serial port on another machine, served by a telnet server with
//   the Com Port Control option (RFC 2217; ser2net's telnet(rfc2217) accepter); "socket://HOST:
//   PORT" a raw TCP byte stream to one (ser2net's plain tcp accepter). HOST is a name, an IPv4
//   address or an IPv6 address in brackets; the scheme's case does not matter.
//   Check parses the name (malformed: 40) and looks the host up without connecting, since the
//   server would open the device for a connection (no such host: 20; no answer from the
//   resolver within 5 s: 40). Open connects within 5 s (refused, unreachable or timed out: -205
//   with the system's text; a server that closes the connection before Open is done, as ser2net
//   does when another client holds the port: -205 with EBUSY), with TCP_NODELAY and keepalive.
//   Over rfc2217:// Open then asks for the server's settings and sets the bit rate, the format,
//   no flow control, DTR and RTS, waiting at most 2 s for the answers in all (no answer to the
//   questions: -220, to the settings: -225, both with ETIMEDOUT); a setting answered with
//   another value is -225, and Close puts back what Open changed. DTR and RTS need no answer.
//   SetDTR ... SetFlowXxx and SendBreak send commands and do not wait for them to reach the
//   line; GetLineState and GetComStatus report the server's latest modem-state and line-state
//   notifications; a purge empties the ring and then asks the server to purge its buffers.
//   While the server asks for a pause (FLOWCONTROL-SUSPEND), data waits in the ring.
// - "usb://VID:PID[/IF][:SERIAL]" and "usb-port://POSITION[/IF]" name a USB serial port by what it
//   is and by the socket it sits in (serport_ports.h has the grammar). Check and Open resolve the
//   name against the machine's ports: a malformed name is 40 (EINVAL); one that selects no port
//   is not found (20; Open: -205 with ENOENT); one that selects several is refused with
//   SERPORT_E_AMBIGUOUS_NAME, never taken to mean the first. The one port selected is then the
//   platform's serial device, with one more check: once it holds the device, before changing
//   anything, the port confirms that the device is the one resolved (Linux: the device number of
//   the opened node against the tty's in sysfs, and the name still selecting that tty; Windows:
//   the COM name's device instance looked up again). Otherwise it lets the device go untouched
//   and fails (Check: 20; Open: -205 with ENODEV, ERROR_DEV_NOT_EXIST on Windows).
//   Over socket:// only bytes travel: the line operations fail as on a line without modem lines
//   (-250, -230, -225, -255, -265 with "Inappropriate ioctl for device"), purges empty the ring.
//   When the connection fails or the server closes it, the worker ends and WaitForReads returns
//   -260 at once with the socket's error.
//
// How it is built (inside the library, for whoever adds a kind of line)
// - Transports: each kind of line is one transport, its own files: the platform's serial device
//   (a tty on POSIX, a COM port on Windows), the loopback and the network ports (remote/). A
//   transport probes and opens its line, records what it changes and puts it back, reads and
//   writes without blocking, tells the worker what to wait on, and drives the modem lines,
//   breaks, flow mode and status.
// - The core: the checks, the rings, both waits, the purges, the worker loop and its start, stop
//   and failure hand-over, written once over the transport interface; it makes no platform call.
// - OS services: threads, events, locks, sleeps and the monotonic clock, one implementation per
//   platform, picked when the library is built.
//
// Threads
// - The application thread runs every public operation. A port is not meant to be driven from
//   two application threads at once.
// - Each open port runs one worker thread (txrx_thread_run). It alone reads and writes the line.
// - The worker waits on its wake-up event (set by Write, by Read or a purge making room in a
//   receive ring too full to read into, and by Close) and on what the transport names: on POSIX
//   a serial device's descriptor, in poll with no time-out, so an idle port costs no wake-ups.
//   A Windows COM handle is synchronous and cannot be waited on for arriving bytes together with
//   an event, so there the worker wakes at least every 5 ms and reads after every wait.
// - The line-control operations (SetRTS ... GetComStatus) take no lock and act on the line
//   while the worker may be reading or writing it.
//
// Locks and shared fields (inside the library, shared by the worker and the port)
// - txLock guards the transmit ring, its head and tail, its purge count and every change to
//   txCount; rxLock the same for the receive ring and rxCount.
// - No code holds both locks at once, and neither is held across a call on the line.
// - txCount and rxCount are also read without a lock (PendingReads, the waits, the worker's room
//   test), so they are atomics; a stale look only delays the reader by one round.
// - The worker's stop request, its end and the error that ended it are lock-free flags between
//   the two threads.
//
// If a worker does not end within Close's 5000 ms wait, Close leaves it running on what it
// shares with the port (rings, locks, events and the line stay valid); the worker frees them
// when it finally ends. Nothing is ever released under a running worker.
#ifndef QUORVANE_SERPORT_H
#define QUORVANE_SERPORT_H

#include <cstdint>
#include <exception>

#include "serport_ports.h"  // SerPort_ListPorts: this machine's serial ports, none of them opened

// The worker's entry has the platform's thread-start signature.
#ifdef _WIN32
typedef unsigned long SerPort_ThreadResult;
#define SERPORT_THREAD_CALL __stdcall
#else
typedef void* SerPort_ThreadResult;
#define SERPORT_THREAD_CALL
#endif

// The library's own insides; nothing a program uses.
namespace serport_detail {
struct Link;
struct PortState;
}

// Result codes: the port's own conditions.
enum SerPort_Condition : int {
    SERPORT_E_NOT_OPEN = -100,
    SERPORT_E_ALREADY_OPEN = -105,
    SERPORT_E_INVALID_ARG = -110,
    SERPORT_E_HW_FLOW = -115,
    // Check or Open on a usb:// or usb-port:// name that selects more than one port. The
    // exception built right after the call, on the same thread, names them all.
    SERPORT_E_AMBIGUOUS_NAME = -120,
};

// Result codes: a named platform call failed; the system's last error holds the cause. The
// names are those of the Windows calls; each back end maps its own calls onto them.
enum SerPort_CallFailure : int {
    SERPORT_E_SETUPCOMM = -200,
    SERPORT_E_CREATEFILE = -205,
    SERPORT_E_CREATEEVENT = -210,
    SERPORT_E_CREATETHREAD = -215,
    SERPORT_E_GETCOMMSTATE = -220,
    SERPORT_E_SETCOMMSTATE = -225,
    SERPORT_E_SETCOMMBREAK = -230,
    SERPORT_E_CLEARCOMMBREAK = -235,
    SERPORT_E_SETCOMMTIMEOUTS = -240,
    SERPORT_E_FLUSHFILEBUFFERS = -245,
    SERPORT_E_ESCAPECOMMFUNCTION = -250,
    SERPORT_E_GETCOMMMODEMSTATUS = -255,
    SERPORT_E_WAITFORSINGLEOBJECT = -260,
    SERPORT_E_CLEARCOMMERROR = -265,
    SERPORT_E_PURGECOMM = -270,
};

// Check verdicts.
enum {
    SERPORT_CHECK_USABLE = 0,
    SERPORT_CHECK_NOT_TTY = 10,
    SERPORT_CHECK_NOT_FOUND = 20,
    SERPORT_CHECK_ACCESS_DENIED = 30,
    SERPORT_CHECK_OTHER_ERROR = 40,
};

// Operation identifiers, passed to SerPort_Exception by a caller whose operation failed.
enum SerPort_Operation : int {
    SERPORT_ID_CHECK = -10,
    SERPORT_ID_OPEN = -11,
    SERPORT_ID_WRITE = -12,
    SERPORT_ID_READ = -13,
    SERPORT_ID_WAITFORREADS = -14,
    SERPORT_ID_WAITFORWRITES = -15,
    SERPORT_ID_PENDINGREADS = -16,
    SERPORT_ID_SENDBREAK = -17,
    SERPORT_ID_PURGEALL = -18,
    SERPORT_ID_PURGEREADS = -19,
    SERPORT_ID_PURGEWRITES = -20,
    SERPORT_ID_SETFLOWRTSCTS = -21,
    SERPORT_ID_SETFLOWXONXOFF = -22,
    SERPORT_ID_SETFLOWOFF = -23,
    SERPORT_ID_SETDTR = -24,
    SERPORT_ID_SETRTS = -25,
    SERPORT_ID_CLEARDTR = -26,
    SERPORT_ID_CLEARRTS = -27,
    SERPORT_ID_GETLINESTATE = -28,
    SERPORT_ID_GETCOMSTATUS = -29,
};

// Line-state bits returned by GetLineState.
enum {
    SERPORT_LINE_CTS = 1,
    SERPORT_LINE_DSR = 2,
    SERPORT_LINE_DCD = 4,
    SERPORT_LINE_RI = 8,
};

// Flow modes (SerPort::flowMode).
enum {
    SERPORT_FLOW_NONE = 0,
    SERPORT_FLOW_RTSCTS = 1,
    SERPORT_FLOW_XONXOFF = 2,
};

const unsigned SERPORT_RING_SIZE = 4096;
const unsigned SERPORT_MAX_CHUNK = 256;

// The line errors seen since the previous GetComStatus (or since Open).
struct SerPort_INFO {
    bool breakSeen;
    bool parityError;
    bool framingError;
    bool overrunError;
    bool rxOverflow;
    bool anyError;
    bool valid;
};

// A failed port operation as an exception: the code, the operation and a ready-made message.
// Exceptions may be built on several threads at once: each composes its text in its own buffer.
class SerPort_Exception : public std::exception {
public:
    // Build it right after the failing call: it reads the system's last error.
    SerPort_Exception(int memberId, int errorCode) noexcept;
    virtual ~SerPort_Exception() noexcept;
    virtual const char* what() const noexcept;
    virtual int Member() const noexcept;
    virtual int Errno() const noexcept;
    // The system's own text for the failing call's last error, the tail of what(); empty for
    // the port's own conditions (-100 ... -115), which have none.
    const char* SystemText() const noexcept;

private:
    int32_t memberId;
    int32_t errorCode;
    int32_t systemTextAt;  // where the system's text begins in text; -1: none
    char text[1024];
};

class SerPort {
public:
    SerPort();
    virtual ~SerPort();

    void init();
    bool isOpen();

    // Probe: 0 usable, 10 not a serial device, 20 not found, 30 access denied or in use,
    // 40 any other error, a name of more than 255 characters among them (with ENAMETOOLONG, or
    // ERROR_FILENAME_EXCED_RANGE on Windows); -105 on an open port, -110 for a null name, -120
    // for a name that selects several ports.
    // A name is never cut: Open refuses one of more than 255 characters with -110.
    int Check(const char* device);
    // Open for exclusive use with bitrate, format ("8N1": data bits 6..8, parity N/O/E, stop
    // bits 1..2) and driver queue size in KiB (4..1024), and start the worker.
    int Open(const char* device, int bitrate, const char* format, int queueKiB);
    // Stop the worker, restore the device's previous settings, release everything.
    void Close();

    // Buffered transfers (application thread).
    int Write(const void* src, unsigned len);
    int Read(void* dst, unsigned len);
    // Waits until the bytes written, in the ring and in the driver, are on the line. Once they
    // stop leaving (none has left within their line time at the port's rate plus 2 s) it
    // returns SERPORT_E_FLUSHFILEBUFFERS with ETIMEDOUT (ERROR_TIMEOUT on Windows); a line that
    // moves, however slowly, never times out.
    int WaitForWrites();
    // Waits up to timeoutMs for received bytes and returns how many wait (0 on a quiet line).
    // Once the device has failed (a USB adapter unplugged) and no byte is left, it returns
    // SERPORT_E_WAITFORSINGLEOBJECT at once, with the device's error as the system error.
    int WaitForReads(int timeoutMs);
    int PendingReads();
    int PurgeWrites();
    int PurgeReads();
    int PurgeAll();

    // Line control and status (application thread, no ring lock taken).
    int SetRTS();
    int ClearRTS();
    int SetDTR();
    int ClearDTR();
    int SetFlowOff();
    int SetFlowXonXoff();
    int SetFlowRtsCts();
    // Holds a break for 250 ms. Bytes already handed to the driver are not lost: on Windows the
    // break starts at once and they follow it; on Linux the kernel starts a break only once the
    // driver's output queue is empty, so the break follows them, and SendBreak waits for them
    // at most as long as they take at the line's rate (plus 100 ms), then gives up with
    // SERPORT_E_SETCOMMBREAK (EBUSY) rather than wait on a line that flow control holds off.
    // Neither waits for the transmit ring or pauses the worker.
    int SendBreak();
    int GetLineState();
    int GetComStatus(SerPort_INFO* info);

    // The worker's entry: runs txrx_thread_run on the link passed as arg (nothing when null).
    static SerPort_ThreadResult SERPORT_THREAD_CALL txrx_thread_start(void* arg);
    static void txrx_thread_run(serport_detail::Link& link);

private:
    SerPort(const SerPort&) = delete;
    SerPort& operator=(const SerPort&) = delete;

    int StartWorker(int bitrate);
    bool StopWorker();
    void ReleaseLink(bool workerLeftRunning);
    int SetFlowBits(int mode);
    int DeviceFailed();

    bool opened;
    int32_t flowMode;
    // The line, the link and the worker, from the first Check or Open that reaches the line
    // until Close.
    serport_detail::PortState* state;
};

// Sleeps ms milliseconds with the timer resolution raised to 1 ms; returns at once for ms <= 0.
void MilliSleep(int ms);

// How long `characters` characters of `bitsPerCharacter` bits each (start, data, parity and stop
// bits: 10 for 8N1) take on a line at `bitrate` bit/s, in microseconds, rounded up; 0 for a bit
// rate of 0 or less. The one place a time is derived from a bit rate.
int64_t SerPort_LineTimeUs(int64_t characters, int bitsPerCharacter, int bitrate) noexcept;

#endif
