// quorvane-station: flashes the boards of many slots at once, each slot bound to its device,
// with a live view, a log per board and a summary.
//
//   quorvane-station [OPTION]... FIRMWARE BITRATE [NAME=]DEVICE...
#include "pending_upload_line.h"
#include "station_main.h"

int main(int argc, char* argv[]) { return station_main(argc, argv, make_pending_upload_line); }
