// An observer that keeps every event an upload reported, each also as a short line of text for
// comparing whole exchanges: "sent 0#1 252", "answered 0#1 a1 r0 i0 p0", "failed transfer
// not_responding", ...
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "overloaded.h"
#include "upload_events.h"

// std::visit needs every lambda to return the same type, so the texts built from literals alone
// are wrapped in std::string. An event type with no lambda here stops the file from compiling.
inline std::string describe(const UploadEventBody& body) {
    auto n = [](int64_t value) { return std::to_string(value); };
    return std::visit(
        Overloaded{
            [&](const ImageLoaded& e) { return "image " + n(e.bytes) + " " + n(e.records); },
            [&](const UploadBegun& e) { return "begun " + e.device + " " + n(e.bitrate) + " " + n(e.syncAttempts); },
            [&](const StageEntered& e) { return std::string("stage ") + stage_name(e.stage); },
            [&](const PortOpened& e) { return "opened " + e.device; },
            [&](const SyncAttempt& e) { return "attempt " + n(e.attempt) + "/" + n(e.attempts); },
            [&](const Synced& e) { return "synced " + n(e.attempt); },
            [&](const TargetReady&) { return std::string("ready"); },
            [&](const RecordSent& e) {
                // Index, then transmission count, then bytes on the wire: record 0's first send of
                // 18 bytes gives sent 0#1 18.
                return "sent " + n(e.index) + "#" + n(e.transmission) + " " + n(e.bytes);
            },
            [&](const RecordAnswered& e) {
                // a, r, i and p are the answer's counts of accepted, rejected, ignored and pause
                // bytes.
                return "answered " + n(e.index) + "#" + n(e.transmission) + " a" + n(e.accepted) + " r" +
                       n(e.rejected) + " i" + n(e.ignored) + " p" + n(e.paused);
            },
            [&](const Progress& e) { return "progress " + n(e.percent); },
            [&](const Succeeded&) { return std::string("succeeded"); },
            [&](const Failed& e) {
                return std::string("failed ") + stage_name(e.stage) + " " + failure_reason_name(e.reason);
            },
            [&](const Stopped& e) { return std::string("stopped ") + stage_name(e.stage); },
        },
        body);
}

class EventRecord : public UploadObserver {
public:
    // Keeps the event and its line before calling the hook, so a hook already finds this event in
    // events and lines.
    void on_event(const UploadEvent& event) override {
        events.push_back(event);
        lines.push_back(describe(event.body));
        if (onEvent) onEvent(event);
    }

    // The lines that start with prefix.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> found;
        // A compare over the prefix's length never matches a shorter line, and an empty prefix
        // matches every line.
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
        return found;
    }
    // Copies of every event of the given type, in the order they were reported.
    template <class Event>
    std::vector<Event> all() const {
        std::vector<Event> found;
        for (const UploadEvent& event : events)
            if (const Event* e = std::get_if<Event>(&event.body)) found.push_back(*e);
        return found;
    }
    // Looks only at the last event kept: the result is null when there is none or when that event
    // is of another type, so last<Failed>() is null unless the run ended in a failure.
    template <class Event>
    const Event* last() const {
        return events.empty() ? nullptr : std::get_if<Event>(&events.back().body);
    }

    // events and lines grow together, one line per event, so the same index refers to the same
    // event in both.
    std::vector<UploadEvent> events;
    std::vector<std::string> lines;
    std::function<void(const UploadEvent&)> onEvent;  // called after each event is kept
};
