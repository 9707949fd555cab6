// A fixture slot's port. The adapter stays in the fixture and the slot watches its line for
// boards, so the slot holds the port open from its first wait for a board to its end, and its
// uploads run on it instead of opening it again:
// - every open of a tty raises DTR and RTS on Linux, which resets many boards: opened once, the
//   lines stay as that open set them, and the board is never reset by a look at the line;
// - a port let go between boards could be taken by another program; held, it is the slot's.
// The device is put back as found when the slot's line is destroyed, after the run or a stop.
// The port watches the station's port stop, as a slot's own port does. Used by the slot's thread
// alone.
#ifndef QUORVANE_STATION_PRESENCE_HELD_PORT_H
#define QUORVANE_STATION_PRESENCE_HELD_PORT_H

#include <string>

#include "serial_upload_port.h"

class HeldPort : public UploadPort {
public:
    HeldPort(std::string device, int bitrate, const SerPort_Stop* portStop = nullptr)
        : name(std::move(device)), rate(bitrate), stopRequest(portStop), port(portStop) {}

    // Opens the device with the upload's settings unless it is held already; true once held.
    bool hold();
    // Lets go of a line that failed (closing it puts the device back), for the next hold to
    // open it anew.
    void let_go();
    bool held() const { return holding; }
    // True once the stop the port watches was requested: its calls then fail for the stop, not
    // for a line gone.
    bool stop_requested() const { return stopRequest != nullptr && stopRequest->isRequested(); }
    // The held port, for the presence's own looks at the line.
    SerPort& line() { return port; }

    // The upload's port. While held, Check and Open of the slot's device find it open with the
    // upload's settings and leave it be, and Close keeps it; otherwise they are the port's own,
    // so that an upload on a port the presence does not hold (once mode) opens and closes it.
    int Check(const char* device) override;
    int Open(const char* device, int bitrate, const char* format, int queueKiB) override;
    void Close() override;
    int Write(const void* src, unsigned len) override { return port.Write(src, len); }
    int Read(void* dst, unsigned len) override { return port.Read(dst, len); }
    int WaitForReads(int timeoutMs) override { return port.WaitForReads(timeoutMs); }
    int WaitForWrites() override { return port.WaitForWrites(); }
    int PurgeAll() override { return port.PurgeAll(); }
    int PurgeReads() override { return port.PurgeReads(); }
    PortFailureText DescribeFailure(int operation, int code) override { return port.DescribeFailure(operation, code); }
    bool Describe(const char* device, SerPort_PortInfo& info) override { return port.Describe(device, info); }

private:
    bool holds(const char* device) const { return holding && name == device; }

    const std::string name;
    const int rate;
    const SerPort_Stop* const stopRequest;
    SerPort_E port;
    bool holding = false;
};

#endif
