// The station's JSON Lines stream (--events FILE): the version record once, then the records of
// every slot's uploads, each naming its slot. Each slot writes from its own thread as its events
// happen; a write is whole lines, made under one lock, so two slots' lines are never mixed. Each
// slot's records are in their order; two slots' records may come a little out of time order.
#ifndef QUORVANE_STATION_EVENT_STREAM_H
#define QUORVANE_STATION_EVENT_STREAM_H

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json_event_stream.h"
#include "station_config.h"

class StationEventStream {
public:
    StationEventStream();
    ~StationEventStream();
    // Creates or empties the file at path and writes the version record; false when the file
    // cannot be made.
    bool open(const std::string& path, const EventStreamOrigin& origin, const StationConfig& config);
    bool is_open() const { return file.is_open(); }
    // The observer that writes slot's records, or null when no file is open.
    UploadObserver* slot_stream(size_t slot);
    // Writes text, whole lines, at once.
    void write(const std::string& text);

private:
    class SlotStream;

    std::mutex lock;  // guards file
    std::ofstream file;
    std::vector<std::unique_ptr<SlotStream>> slots;
};

#endif
