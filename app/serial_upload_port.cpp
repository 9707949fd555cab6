#include "serial_upload_port.h"

#include "listed_port.h"

SerPort_E::~SerPort_E() { SerPort::Close(); }

PortFailureText SerPort_E::DescribeFailure(int operation, int code) {
    const SerPort_Exception failure(operation, code);
    return PortFailureText{failure.what(), failure.SystemText()};
}

bool SerPort_E::Describe(const char* device, SerPort_PortInfo& info) { return find_listed_port(device, info); }
