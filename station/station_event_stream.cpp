#include "station_event_stream.h"

#include <filesystem>
#include <sstream>

// One slot's records: JsonEventStream writes them into a buffer of the slot's own, which goes to
// the shared file as soon as it holds a whole write.
class StationEventStream::SlotStream : public UploadObserver {
public:
    SlotStream(StationEventStream& stream, int64_t startUs, const std::string& slot)
        : shared(stream), records(buffer, startUs, slot) {}

    void on_event(const UploadEvent& event) override {
        records.on_event(event);
        if (buffer.tellp() <= 0) return;
        shared.write(buffer.str());
        buffer.str("");
    }

private:
    StationEventStream& shared;
    std::ostringstream buffer;
    JsonEventStream records;
};

StationEventStream::StationEventStream() = default;
StationEventStream::~StationEventStream() = default;

bool StationEventStream::open(const std::string& path, const EventStreamOrigin& origin, const StationConfig& config) {
    file.open(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    if (!file.is_open()) return false;
    JsonEventStream(file, origin.startUs, "").write_version(origin);
    for (const SlotConfig& slot : config.slots)
        slots.emplace_back(new SlotStream(*this, origin.startUs, slot.name));
    return true;
}

UploadObserver* StationEventStream::slot_stream(size_t slot) {
    return slot < slots.size() ? slots[slot].get() : nullptr;
}

// A file that cannot be written any more (a full disk) loses the rest of the stream; the uploads
// go on.
void StationEventStream::write(const std::string& text) {
    std::lock_guard<std::mutex> held(lock);
    file.write(text.data(), (std::streamsize)text.size());
    file.flush();
}
