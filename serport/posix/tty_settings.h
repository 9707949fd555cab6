// The tty transport's termios work: the speeds, the format, the raw line, writing with
// read-back, the flow bits, and the modem control lines.
#ifndef QUORVANE_SERPORT_TTY_SETTINGS_H
#define QUORVANE_SERPORT_TTY_SETTINGS_H

#include <termios.h>

#include "transport.h"

namespace serport_detail {

// The termios speed for one of the offered bit rates.
speed_t termios_speed(int bitrate);
// Data bits, parity and stop bits.
void apply_format(const LineSettings& settings, struct termios& tio);
// Raw bytes both ways, reads that return at once, no flow control of any kind.
void make_raw_line(struct termios& tio);
// Writes the whole settings record; false with errno set unless the device took it.
bool settings_write(int fd, const struct termios& tio);
// Puts saved settings back on close, retrying when a signal interrupts.
void restore_settings(int fd, const struct termios& tio);
// Puts the flow-control bits of mode into tio; every other bit stays.
void settings_set_flow(struct termios& tio, int mode);

// The modem control lines (DTR, RTS and the rest TIOCMSET sets); false where there are none.
bool read_modem_lines(int fd, int& lines);
void restore_modem_lines(int fd, int lines);

}  // namespace serport_detail

#endif
