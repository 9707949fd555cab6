// vm_uart_loop DEVICE on|off: puts the 16550 behind DEVICE into its loopback mode, or takes it out.
// In loopback the UART's outputs feed its inputs (DTR to DSR, RTS to CTS, OUT2 to DCD), so a port
// that holds DTR raised reads DSR active: the guest's stand-in for a fixture that makes a modem
// line active while a board is in. Out of it, the inputs are the host end's, which QEMU shows as
// inactive. Another program may hold the device: root opens it all the same, and this open,
// not being the last, changes nothing when it closes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const int TIOCM_LOOP = 0x8000;  // the serial core's, from the kernel's asm/termios.h

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "on") != 0 && std::strcmp(argv[2], "off") != 0)) {
        std::fprintf(stderr, "usage: vm_uart_loop DEVICE on|off\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::printf("@@RIG fail vm_uart_loop: open %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    int loop = TIOCM_LOOP;
    const bool on = std::strcmp(argv[2], "on") == 0;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &loop) != 0) {
        std::printf("@@RIG fail vm_uart_loop: %s: %s\n", on ? "TIOCMBIS" : "TIOCMBIC", std::strerror(errno));
        ::close(fd);
        return 1;
    }
    ::close(fd);
    return 0;
}
