// The slot line of this build of quorvane-station: the upload engine is not wired in yet, so a
// try fails at once without touching the device, and no board is ever seen to arrive.
#ifndef QUORVANE_STATION_PENDING_UPLOAD_LINE_H
#define QUORVANE_STATION_PENDING_UPLOAD_LINE_H

#include <atomic>
#include <memory>

#include "firmware_image.h"
#include "slot_driver.h"
#include "station_config.h"

std::unique_ptr<SlotLine> make_pending_upload_line(const SlotConfig& slot, const FirmwareImage& image,
                                                   const std::atomic<bool>& stop);

#endif
