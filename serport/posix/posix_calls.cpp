/*
 * Builds the single table of platform calls from the real functions: a writable copy in the test
 * build, a constant otherwise.
 */
#include "posix_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "posix_features.h"

namespace serport_detail {

namespace {

// open, ioctl and fcntl take variable arguments, so these fixed-signature wrappers give the table
// entries of exactly its pointer types.
int real_open(const char* path, int flags) { return ::open(path, flags); }
int real_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int real_fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

constexpr PosixCalls REAL_CALLS = {
    real_open, ::close, ::flock, real_ioctl, real_fcntl, ::isatty, ::tcgetattr, ::tcsetattr,
    ::tcflush, ::tcdrain, ::read, ::write, ::poll, system_eventfd, ::pipe, ::pthread_create,
    system_pthread_tryjoin, ::clock_gettime,
};

}  // namespace

PosixCalls posix_real_calls() { return REAL_CALLS; }

#ifdef SERPORT_TEST_SEAM
PosixCalls posix_calls = REAL_CALLS;
#else
const PosixCalls posix_calls = REAL_CALLS;
#endif

}  // namespace serport_detail
