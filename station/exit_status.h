// quorvane-station's exit status: how many boards failed, or why the station could not run.
#ifndef QUORVANE_STATION_EXIT_STATUS_H
#define QUORVANE_STATION_EXIT_STATUS_H

const int EXIT_ALL_FLASHED = 0;
const int EXIT_FAILED_MAX = 100;    // 1 to 100: that many boards failed (100: 100 or more)
const int EXIT_USAGE = 101;         // a command line or station file it cannot follow
const int EXIT_BAD_IMAGE = 102;     // a firmware image missing, unreadable or damaged
const int EXIT_STOPPED = 103;       // a stop signal ended work under way
const int EXIT_OUTPUT_FILES = 104;  // a log folder or events file that could not be made

// The status for a run that ended with failedBoards boards failed, and stopped when a stop
// ended work under way.
inline int station_exit_status(int failedBoards, bool stopped) {
    if (stopped) return EXIT_STOPPED;
    return failedBoards < EXIT_FAILED_MAX ? failedBoards : EXIT_FAILED_MAX;
}

#endif
