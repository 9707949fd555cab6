// A slot's line to its boards through the upload engine: the slot's device opened by its own
// port (and its worker) for each try, or the port a fixture slot holds and lends it; the slot's
// image, the station's stop request.
#ifndef QUORVANE_STATION_UPLOAD_SLOT_LINE_H
#define QUORVANE_STATION_UPLOAD_SLOT_LINE_H

#include <memory>

#include "firmware_image.h"
#include "slot_driver.h"
#include "slot_stop.h"
#include "station_config.h"
#include "upload_port.h"

// heldPort: the port the slot's board presence holds, which must outlive the line and watch
// stop.ports; null for a slot whose uploads open the device on a port of their own, which watches
// stop.ports.
std::unique_ptr<SlotLine> make_upload_slot_line(const SlotConfig& slot, const FirmwareImage& image, const SlotStop& stop,
                                                UploadPort* heldPort = nullptr);

#endif
