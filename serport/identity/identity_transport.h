// The transport of a usb:// or usb-port:// name: it resolves the name against the machine's
// ports when the line is probed or taken, and hands the one port it selects to the platform's
// serial device, which confirms that what it opened is that port. Every other operation is the
// device's.
#ifndef QUORVANE_SERPORT_IDENTITY_TRANSPORT_H
#define QUORVANE_SERPORT_IDENTITY_TRANSPORT_H

#include "expected_port.h"
#include "transport.h"

namespace serport_detail {

class IdentityTransport : public Transport {
public:
    ~IdentityTransport() override;
    int Probe(const char* name) override;
    int Acquire(const char* name, int queueKiB) override;
    int Configure(const LineSettings& settings) override { return device_->Configure(settings); }
    long Read(uint8_t* bytes, uint32_t len) override { return device_->Read(bytes, len); }
    long Write(const uint8_t* bytes, uint32_t len) override { return device_->Write(bytes, len); }
    WorkerWait WaitFor(bool input, bool output) override { return device_->WaitFor(input, output); }
    bool ReadReportsEnd() const override { return device_->ReadReportsEnd(); }
    uint32_t OutputQueued() override { return device_->OutputQueued(); }
    bool Drain() override { return device_->Drain(); }
    bool Purge(Queue queues) override { return device_->Purge(queues); }
    bool SetOutput(Output line, bool raised) override { return device_->SetOutput(line, raised); }
    bool StartBreak(uint32_t unsentBytes) override { return device_->StartBreak(unsentBytes); }
    bool EndBreak() override { return device_->EndBreak(); }
    bool SetFlow(int mode) override { return device_->SetFlow(mode); }
    bool LineState(int& lines) override { return device_->LineState(lines); }
    bool LineErrors(unsigned& errors) override { return device_->LineErrors(errors); }
    // Before the name resolved there is no device, and nothing to put back or let go.
    void Restore() override { if (device_ != nullptr) device_->Restore(); }
    void Close() override { if (device_ != nullptr) device_->Close(); }

private:
    // SERPORT_NAME_ONE with expected_ filled in and the device transport made, or what else the
    // name selected, with the system's error set.
    SerPort_NameMatch Resolve(const char* name);

    ExpectedPort expected_;
    Transport* device_ = nullptr;
};

Transport* make_identity_transport();

// The platform's serial device, confirming that what it opens is the expected port
// (tty_transport.cpp, com_transport.cpp).
Transport* make_checked_device_transport(const ExpectedPort& expected);

}  // namespace serport_detail

#endif
