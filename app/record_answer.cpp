#include "record_answer.h"

#include "generic_exception.h"
#include "serport.h"

namespace {

const uint8_t ACCEPTED = 0x06;
const uint8_t PAUSE = 0x13;
const int MAX_REJECTIONS = 3;

bool is_ignored(uint8_t byte) {
    return (byte >= 'A' && byte <= 'H') || byte == 'K' || byte == 'X';
}

}  // namespace

void RecordAnswer::take(uint8_t byte) {
    if (byte == ACCEPTED) {
        acceptedBytes += size;
        rejections = 0;
        pausedNow = false;
    } else if (byte == PAUSE) {
        MilliSleep(5);
        pausedNow = true;
    } else if (!is_ignored(byte)) {
        if (++rejections > MAX_REJECTIONS) throw GenericException("CRC error... file damaged.");
        rejected = true;
        pausedNow = false;
    }
}
