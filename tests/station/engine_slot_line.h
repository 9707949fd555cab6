// A slot line that uploads with the upload engine, its events passed on as the slot's: the line
// quorvane-station will have once its own is wired to the engine, so that the tests of board
// presence can flash real (simulated) targets now. On the port the slot's presence holds when it
// holds one, else on a port of its own.
#ifndef QUORVANE_TESTS_STATION_ENGINE_SLOT_LINE_H
#define QUORVANE_TESTS_STATION_ENGINE_SLOT_LINE_H

#include <atomic>
#include <memory>

#include "firmware_image.h"
#include "slot_driver.h"
#include "station_config.h"
#include "upload_port.h"

std::unique_ptr<SlotLine> make_engine_slot_line(const SlotConfig& slot, const FirmwareImage& image,
                                                const std::atomic<bool>& stop, UploadPort* heldPort);

#endif
