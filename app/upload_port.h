// The port an upload runs over: the serial port (SerPort_E), or a test's stand-in. The
// operations are SerPort's, with its result codes; a negative result is a failure, which the
// upload asks the port to describe right away, while the system's last error still tells why.
#ifndef QUORVANE_UPLOAD_PORT_H
#define QUORVANE_UPLOAD_PORT_H

#include <string>

#include "serport.h"

// A failed operation's texts: the whole message, and the system's part of it (empty when the
// failure is the port's own condition).
struct PortFailureText {
    std::string message;
    std::string systemText;
};

class UploadPort {
public:
    virtual ~UploadPort() = default;

    virtual int Check(const char* device) = 0;
    virtual int Open(const char* device, int bitrate, const char* format, int queueKiB) = 0;
    virtual void Close() = 0;
    virtual int Write(const void* src, unsigned len) = 0;
    virtual int Read(void* dst, unsigned len) = 0;
    virtual int WaitForReads(int timeoutMs) = 0;
    virtual int WaitForWrites() = 0;
    virtual int PurgeAll() = 0;
    virtual int PurgeReads() = 0;

    // The texts for operation (SERPORT_ID_...) having failed with code; called at once after it.
    virtual PortFailureText DescribeFailure(int operation, int code) = 0;
    // What the machine's port list knows of the device; false when it does not list it.
    virtual bool Describe(const char* device, SerPort_PortInfo& info) = 0;
};

// The operation's name as the port's messages write it: "WaitForReads", "Open", ...
const char* port_operation_name(int operation);

#endif
