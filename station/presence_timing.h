// How often and how long the fixture presences look at their line. Tests shorten them.
#ifndef QUORVANE_STATION_PRESENCE_TIMING_H
#define QUORVANE_STATION_PRESENCE_TIMING_H

#include "upload_protocol.h"

struct PresenceTiming {
    // Between two looks at a fixture's modem line: a board is seen within a fraction of a second,
    // and an idle slot costs 20 reads of the modem status a second.
    int lineLookMs = 50;
    // Looks in a row that must agree before a modem line's change counts: a board's contacts
    // bounce as it is pushed in and pulled out.
    int steadyLooks = 4;
    // Between tries to open a fixture's port that could not be opened or failed.
    int reopenMs = 1000;
    // A sync probe: the sync request, then as long as the upload waits for the reply.
    int probeMs = ATTEMPT_WAIT_MS;
    // Probes in a row without a reply before a board that answered counts as taken out: one
    // lost reply must not make a board still in the fixture a new one, flashed twice.
    int silentProbes = 3;
    // While a probe waits for its reply, how often it looks at the stop.
    int stopLookMs = 50;
};

#endif
