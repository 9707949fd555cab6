// quorvane-station: flashes the boards of many slots at once, each slot bound to its device,
// with a live view, a log per board and a summary.
//
//   quorvane-station [OPTION]... FIRMWARE BITRATE [NAME=]DEVICE...
#include "station_main.h"
#include "upload_slot_line.h"

int main(int argc, char* argv[]) { return station_main(argc, argv, make_upload_slot_line); }
