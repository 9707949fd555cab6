// The target's answer to one transmission of a record, followed byte by byte: what each byte
// counts as is the protocol's (classify_answer_byte); what they add up to is kept here.
#ifndef QUORVANE_RECORD_ANSWER_H
#define QUORVANE_RECORD_ANSWER_H

#include <cstdint>

#include "upload_protocol.h"

class RecordAnswer {
public:
    explicit RecordAnswer(int32_t recordSize) : size(recordSize) {}

    // Counts the byte in and says what it was. A pause asks the caller to give the target its
    // pause time.
    AnswerByte take(uint8_t byte);

    // The fourth rejection since the last acceptance came: the upload fails.
    bool too_many_rejections() const { return rejectionsInRow > MAX_REJECTIONS; }
    // A pause byte was the last that counted: more will follow, waited for as a new answer is.
    bool paused() const { return pausedNow; }
    // Not settled yet: nothing but ignored bytes so far, or a rejection last, so the rest of the
    // burst may still be on its way. An acceptance settles it at once, so that the common answer
    // costs no wait; rejections that an adapter hands over only after it fall to the next record.
    bool open() const { return !pausedNow && !(acceptedBytes > 0 && rejectionsInRow == 0); }
    // At least one rejection came: the record goes out again.
    bool resend() const { return rejectedCount > 0; }
    // The record's size counted once for each acceptance, for the progress figure.
    int64_t accepted_bytes() const { return acceptedBytes; }

    int accepted() const { return acceptedCount; }
    int rejected() const { return rejectedCount; }
    int ignored() const { return ignoredCount; }
    int pauses() const { return pauseCount; }

private:
    int32_t size;
    bool pausedNow = false;
    int rejectionsInRow = 0;  // since the last acceptance
    int64_t acceptedBytes = 0;
    int acceptedCount = 0;
    int rejectedCount = 0;
    int ignoredCount = 0;
    int pauseCount = 0;
};

#endif
