// The firmware file on POSIX: read(2) behind a poll that looks for a stop request. A blocking
// read would not do: the stop handler restarts it (SA_RESTART), and libstdc++ retries an
// interrupted read by itself.
#include "firmware_file.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "upload_failure.h"

namespace {

// How often a wait for the file's next bytes looks for a stop request; poll also ends at once
// when a signal comes.
const int STOP_LOOK_MS = 100;
const size_t BUFFER_SIZE = 65536;

class StoppableFileBuf : public std::streambuf {
public:
    StoppableFileBuf(int file, StopCheck stop) : fd(file), stopRequested(std::move(stop)) {}
    ~StoppableFileBuf() override { ::close(fd); }
    StoppableFileBuf(const StoppableFileBuf&) = delete;
    StoppableFileBuf& operator=(const StoppableFileBuf&) = delete;

protected:
    // What this raises, the stream turns into its bad bit.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        for (;;) {
            stop_check(stopRequested);
            struct pollfd ready = {fd, POLLIN, 0};
            int polled = ::poll(&ready, 1, STOP_LOOK_MS);
            if (polled < 0 && errno != EINTR) throw UploadFailure(FailureReason::FileReadError);
            if (polled <= 0) continue;
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                setg(buffer, buffer, buffer + got);
                return traits_type::to_int_type(*gptr());
            }
            if (got == 0) return traits_type::eof();
            if (errno != EAGAIN && errno != EINTR) throw UploadFailure(FailureReason::FileReadError);
        }
    }

private:
    int fd;
    StopCheck stopRequested;
    char buffer[BUFFER_SIZE];
};

}  // namespace

// Without O_NONBLOCK, opening a FIFO waits for a writer with no way to stop it; with it, the
// open returns at once and the first poll waits for the writer instead.
std::unique_ptr<std::streambuf> open_firmware_file(const char* path, StopCheck stopRequested) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::unique_ptr<std::streambuf>(new StoppableFileBuf(fd, std::move(stopRequested)));
}
