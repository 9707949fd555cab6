// The target's answer to one transmission of a record, classified byte by byte.
#ifndef QUORVANE_RECORD_ANSWER_H
#define QUORVANE_RECORD_ANSWER_H

#include <cstdint>

class RecordAnswer {
public:
    explicit RecordAnswer(int32_t recordSize) : size(recordSize) {}

    // Raises GenericException "CRC error... file damaged." at the fourth rejection since the
    // last acceptance.
    void take(uint8_t byte);

    // A pause byte was the last that counted: more will follow, waited for as a new answer is.
    bool paused() const { return pausedNow; }
    // Not settled yet: nothing but ignored bytes so far, or a rejection last, so the rest of the
    // burst may still be on its way. An acceptance settles it at once, so that the common answer
    // costs no wait; rejections that an adapter hands over only after it fall to the next record.
    bool open() const { return !pausedNow && !(acceptedBytes > 0 && rejections == 0); }
    // At least one rejection came: the record goes out again.
    bool resend() const { return rejected; }
    // The record's size counted once for each acceptance, for the progress figure.
    int64_t accepted_bytes() const { return acceptedBytes; }

private:
    int32_t size;
    bool pausedNow = false;
    bool rejected = false;
    int rejections = 0;  // since the last acceptance
    int64_t acceptedBytes = 0;
};

#endif
