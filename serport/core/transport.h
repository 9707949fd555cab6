// A transport: what one kind of line does. The core (the port's checks, rings, waits, purges
// and worker) drives every kind of line through this interface and nothing else; a new kind of
// line is a new Transport in files of its own, and an entry in the picker, which sits above the
// core and the transports, since it is the one place that knows them all
// (compose/transport_picker.cpp).
//
// Threads: the worker calls Read, Write and WaitFor; the application thread calls everything
// else, also while the worker runs. Acquire and Configure run before the worker starts, Restore
// and Close after it has ended (or, Close only, once a worker left running by Close ends).
//
// Failures: an operation that returns false or -1 leaves the system's last error (errno, or the
// Windows last error) describing the failure; the core turns it into the operation's code.
#ifndef QUORVANE_SERPORT_TRANSPORT_H
#define QUORVANE_SERPORT_TRANSPORT_H

#include <cstdint>

#include "os_types.h"

class SerPort_Stop;

namespace serport_detail {

// Line settings, already checked by the core: an offered bit rate and a known format.
struct LineSettings {
    int bitrate;
    int dataBits;  // 6..8
    char parity;   // 'N', 'O' or 'E'
    int stopBits;  // 1 or 2
    int queueKiB;  // the driver's queue size Open asked for, 4..1024
};

enum Queue { QUEUE_TX = 1, QUEUE_RX = 2, QUEUE_BOTH = 3 };
enum Output { OUTPUT_RTS, OUTPUT_DTR };

// The line errors seen since the last look.
enum {
    LINE_ERROR_BREAK = 1,
    LINE_ERROR_PARITY = 2,
    LINE_ERROR_FRAME = 4,
    LINE_ERROR_OVERRUN = 8,
    LINE_ERROR_RX_OVERFLOW = 16,
};

// What the worker waits on besides its own wake-up event: source (NO_WAITABLE for nothing),
// and whether to wake for input arriving or for room to write. A POSIX source is a pollable
// descriptor; a Windows source is a handle that WaitForMultipleObjects can wait on (an event,
// such as a socket's). With no source the Windows worker looks again after 5 ms, and the POSIX
// worker only when woken.
struct WorkerWait {
    Waitable source;
    bool input;
    bool output;
};

class Transport {
public:
    virtual ~Transport() {}

    // Check's verdict on the name (SERPORT_CHECK_...), keeping nothing open.
    virtual int Probe(const char* name) = 0;
    // Takes the line for exclusive use and reads the settings Configure will change: 0 or a
    // SERPORT_E_ code. What it took or changed is recorded, also on failure, for Restore.
    virtual int Acquire(const char* name, int queueKiB) = 0;
    // Puts the settings in force: a raw line, no flow control, DTR and RTS raised. 0 or a
    // SERPORT_E_ code; recorded for Restore as it goes.
    virtual int Configure(const LineSettings& settings) = 0;

    // Without blocking: the bytes moved, 0 when none can move now, -1 when the line failed.
    virtual long Read(uint8_t* bytes, uint32_t len) = 0;
    virtual long Write(const uint8_t* bytes, uint32_t len) = 0;
    // What the worker waits on next, given whether it has room for input and output held back.
    virtual WorkerWait WaitFor(bool input, bool output) = 0;
    // True for a line whose Read reports its own end (-1), as a socket's does: input that reads
    // as no data (a network server's commands alone) is then no sign of a vanished line.
    virtual bool ReadReportsEnd() const { return false; }

    // The bytes handed over and not yet on the line; 0 when the line cannot tell.
    virtual uint32_t OutputQueued() = 0;
    // Until what the worker has handed over is on the line.
    virtual bool Drain() = 0;
    // Drops what the line still holds in the given direction.
    virtual bool Purge(Queue queues) = 0;

    virtual bool SetOutput(Output line, bool raised) = 0;
    // Starts a break with unsentBytes still in the transmit ring, which a transport that waits
    // for its own queue to empty first may count into that wait.
    virtual bool StartBreak(uint32_t unsentBytes) = 0;
    virtual bool EndBreak() = 0;
    // Flow mode SERPORT_FLOW_...: every other setting stays as Configure left it.
    virtual bool SetFlow(int mode) = 0;
    // The input lines as SERPORT_LINE_* bits.
    virtual bool LineState(int& lines) = 0;
    // The line errors seen since the last look (LINE_ERROR_* bits); each is reported once.
    virtual bool LineErrors(unsigned& errors) = 0;

    // The stop request that ends this line's own waits (a network port's look-up, connect and
    // answers) with SERPORT_E_STOPPED; given before Probe and Acquire. A line whose calls do not
    // wait has nothing to watch.
    virtual void WatchStop(const SerPort_Stop* stop) { (void)stop; }

    // Puts back, by its record, what Acquire and Configure changed, and nothing else.
    virtual void Restore() = 0;
    // Lets go of the line.
    virtual void Close() = 0;
};

// The transport for a device name: a scheme picks its own, any other name the platform's serial
// device. Null only when memory ran out.
Transport* pick_transport(const char* name);
// The platform's serial device (tty_transport.cpp, com_transport.cpp).
Transport* make_device_transport();
// A transport a test put in for the name, or null (the shipped library has none).
Transport* seam_transport(const char* name);

}  // namespace serport_detail

#endif
