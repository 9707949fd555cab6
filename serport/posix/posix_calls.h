// The POSIX calls of the tty transport and the OS services, reached through one table. The
// shipped library's table is fixed; the test variant of the library (SERPORT_TEST_SEAM) lets a
// test replace entries to make any call fail with a chosen errno. The library never calls these
// functions directly.
#ifndef QUORVANE_POSIX_CALLS_H
#define QUORVANE_POSIX_CALLS_H

#include <poll.h>
#include <pthread.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

namespace serport_detail {

struct PosixCalls {
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*flock)(int fd, int operation);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*fcntl)(int fd, int cmd, int arg);
    int (*isatty)(int fd);
    int (*tcgetattr)(int fd, struct termios* settings);
    int (*tcsetattr)(int fd, int when, const struct termios* settings);
    int (*tcflush)(int fd, int queue);
    int (*tcdrain)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t len);
    ssize_t (*write)(int fd, const void* buf, size_t len);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
    int (*eventfd)(unsigned initial, int flags);  // where the system has one
    int (*pipe)(int fds[2]);
    int (*pthread_create)(pthread_t* thread, const pthread_attr_t* attr, void* (*entry)(void*),
                          void* arg);
    int (*pthread_tryjoin_np)(pthread_t thread, void** result);
    int (*clock_gettime)(clockid_t clock, struct timespec* now);
};

// The table in use; a test may replace entries and put back posix_real_calls() afterwards.
#ifdef SERPORT_TEST_SEAM
extern PosixCalls posix_calls;
#else
extern const PosixCalls posix_calls;
#endif
PosixCalls posix_real_calls();

}  // namespace serport_detail

#endif
