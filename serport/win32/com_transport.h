// The platform's serial device on Windows: a COM port through the communications API, on a
// synchronous handle whose reads return at once.
#ifndef QUORVANE_SERPORT_COM_TRANSPORT_H
#define QUORVANE_SERPORT_COM_TRANSPORT_H

#include "expected_port.h"
#include "os_types.h"
#include "transport.h"

namespace serport_detail {

class ComTransport : public Transport {
public:
    ComTransport() = default;
    // A COM port that must be the port an identity name resolved to; expected outlives the transport.
    explicit ComTransport(const ExpectedPort* expected) : expected_(expected) {}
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
    // Opens the device; with an expected port, only when it is that port once opened.
    HANDLE OpenDevice(const char* name);

    const ExpectedPort* expected_ = nullptr;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DCB dcb_ = DCB();       // the working copy of the line settings
    DCB savedDcb_ = DCB();  // the settings the device had before Open
    bool settingsInForce_ = false;  // Open's settings took: savedDcb_ goes back
    DWORD unreportedErrors_ = 0;    // line errors a look at the output queue cleared
};

}  // namespace serport_detail

#endif
