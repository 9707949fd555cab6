// Continuous mode's board presence: how a slot learns that a board was put in and taken out,
// and the slot line that waits on it around the uploads.
#ifndef QUORVANE_STATION_PRESENCE_SLOT_LINE_H
#define QUORVANE_STATION_PRESENCE_SLOT_LINE_H

#include <memory>

#include "slot_driver.h"

// One slot's way of seeing its boards. Both waits end, false, once a stop is asked for.
class BoardPresence {
public:
    virtual ~BoardPresence() = default;
    // Until a board is there; identity: what is known of it (its USB serial number for a board
    // that brings its own port).
    virtual bool await_arrival(SlotIdentity& identity) = 0;
    // Until the board that arrived last is gone.
    virtual bool await_departure() = 0;
};

// A slot line whose boards come and go as presence sees them; uploads does the tries. The
// uploads are made after the presence and may use what it holds (a fixture's port).
class PresenceSlotLine : public SlotLine {
public:
    PresenceSlotLine(std::unique_ptr<BoardPresence> boards, std::unique_ptr<SlotLine> uploads)
        : presence(std::move(boards)), tries(std::move(uploads)) {}
    ~PresenceSlotLine() override;

    bool await_board(SlotReporter& reporter) override;
    TryOutcome upload(SlotReporter& reporter) override { return tries->upload(reporter); }
    bool await_departure(SlotReporter&) override { return presence->await_departure(); }

private:
    std::unique_ptr<BoardPresence> presence;
    std::unique_ptr<SlotLine> tries;
};

#endif
