// SerPort_E: the uploader's port, the serial port with the upload's interface. It watches the
// stop request it is given, so that a stop ends its blocked calls (a look-up, a connect, a wait)
// at once; its destructor closes the port, putting the device's settings back.
#ifndef QUORVANE_SERIAL_UPLOAD_PORT_H
#define QUORVANE_SERIAL_UPLOAD_PORT_H

#include <string>

#include "serport.h"
#include "upload_port.h"

class SerPort_E : public SerPort, public UploadPort {
public:
    explicit SerPort_E(const SerPort_Stop* stopRequest = nullptr) : stop(stopRequest) {}
    ~SerPort_E() override;

    int Check(const char* device) override;
    int Open(const char* device, int bitrate, const char* format, int queueKiB) override;
    void Close() override { SerPort::Close(); }
    int Write(const void* src, unsigned len) override { return SerPort::Write(src, len); }
    int Read(void* dst, unsigned len) override { return SerPort::Read(dst, len); }
    int WaitForReads(int timeoutMs) override { return SerPort::WaitForReads(timeoutMs); }
    int WaitForWrites() override { return SerPort::WaitForWrites(); }
    int PurgeAll() override { return SerPort::PurgeAll(); }
    int PurgeReads() override { return SerPort::PurgeReads(); }

    PortFailureText DescribeFailure(int operation, int code) override;
    bool Describe(const char* device, SerPort_PortInfo& info) override;

private:
    const SerPort_Stop* stop;
};

// True when device names port: by the port's own name (on Windows also without the prefix
// \\.\ that the list gives it: COM5 for \\.\COM5) or by one of udev's links to it under
// /dev/serial.
bool port_has_name(const SerPort_PortInfo& port, const std::string& device);

#endif
