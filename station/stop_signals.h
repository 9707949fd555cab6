// The stop requests that end a station's work: each sets quit, which every slot's upload polls
// at its stop checks. One implementation per platform.
#ifndef QUORVANE_STATION_STOP_SIGNALS_H
#define QUORVANE_STATION_STOP_SIGNALS_H

void install_stop_signals();

#endif
