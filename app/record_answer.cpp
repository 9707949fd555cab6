/*
 * Counts each answer byte into the running tallies; an acceptance adds the whole record size and
 * ends the current rejection run.
 */
#include "record_answer.h"

AnswerByte RecordAnswer::take(uint8_t byte) {
    const AnswerByte kind = classify_answer_byte(byte);
    switch (kind) {
    case AnswerByte::Accepted:
        // A 256-byte record accepted twice adds 512.
        acceptedBytes += size;
        ++acceptedCount;
        rejectionsInRow = 0;
        pausedNow = false;
        break;
    case AnswerByte::Pause:
        ++pauseCount;
        pausedNow = true;
        break;
    case AnswerByte::Ignored:
        ++ignoredCount;
        break;
    case AnswerByte::Rejected:
        ++rejectedCount;
        ++rejectionsInRow;
        pausedNow = false;
        break;
    }
    return kind;
}
