// quorvane-station's whole program but its slots' lines: the command line and station file, the
// firmware images, the log folder and events file, the stop signals, the run and its status.
#ifndef QUORVANE_STATION_MAIN_H
#define QUORVANE_STATION_MAIN_H

#include <atomic>
#include <functional>
#include <memory>

#include "firmware_images.h"
#include "slot_driver.h"
#include "slot_stop.h"

// Makes the line of one slot; the images and the stop are made first and outlive the lines.
using SlotLineMaker = std::function<std::unique_ptr<SlotLine>(const SlotConfig& slot, const FirmwareImage& image,
                                                              const SlotStop& stop)>;

int station_main(int argc, const char* const* argv, const SlotLineMaker& make_line);

#endif
