// The platform's serial device on POSIX: a tty through termios, taken for exclusive use, with
// what Open changed recorded as it changes it, so that Close puts back exactly that.
#ifndef QUORVANE_SERPORT_TTY_TRANSPORT_H
#define QUORVANE_SERPORT_TTY_TRANSPORT_H

#include <termios.h>

#include "expected_port.h"
#include "posix_features.h"
#include "transport.h"

namespace serport_detail {

class TtyTransport : public Transport {
public:
    TtyTransport() = default;
    // A tty that must be the port an identity name resolved to; expected outlives the transport.
    explicit TtyTransport(const ExpectedPort* expected) : expected_(expected) {}
    int Probe(const char* name) override;
    int Acquire(const char* name, int queueKiB) override;
    int Configure(const LineSettings& settings) override;
    long Read(uint8_t* bytes, uint32_t len) override;
    long Write(const uint8_t* bytes, uint32_t len) override;
    WorkerWait WaitFor(bool input, bool output) override;
    uint32_t OutputQueued() override;
    bool Drain() override;
    bool Purge(Queue queues) override;
    bool SetOutput(Output line, bool raised) override;
    bool StartBreak(uint32_t unsentBytes) override;
    bool EndBreak() override;
    bool SetFlow(int mode) override;
    bool LineState(int& lines) override;
    bool LineErrors(unsigned& errors) override;
    void Restore() override;
    void Close() override;

private:
    // Opens the node; with an expected port, only when it is that port, before and after the open.
    int OpenNode(const char* name);

    const ExpectedPort* expected_ = nullptr;
    int fd_ = -1;
    struct termios settings_ = termios();  // the working copy of the line settings
    struct termios saved_ = termios();     // the settings the device had before Open
    bool exclusiveSet_ = false;     // Open turned the tty's exclusive mode on
    bool lowLatencySet_ = false;    // Open turned the driver's low-latency flag on
    bool settingsWritten_ = false;  // Open tried to write line settings: saved_ goes back
    bool linesSaved_ = false;       // Open read the modem lines before raising DTR and RTS
    int savedLines_ = 0;
    int bitrate_ = 0;
    // The driver's line-error counts when last looked at (Open, then each GetComStatus), so
    // that each error is reported once.
    ErrorCounts errorBase_ = ErrorCounts();
};

}  // namespace serport_detail

#endif
