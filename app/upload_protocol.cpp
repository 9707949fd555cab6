/*
 * Applies the protocol's constants: a timeout turned into sync attempts, answer bytes sorted into
 * kinds, and the accepted bit rates checked and listed.
 */
#include "upload_protocol.h"

#include <cstring>

int sync_attempts(int timeoutSeconds) {
    // Each attempt is one 2 s wait, so a 15 s timeout gives 7 attempts, with the remainder
    // dropped.
    const int attempts = timeoutSeconds / (ATTEMPT_WAIT_MS / 1000);
    return attempts < 1 ? 1 : attempts;
}

AnswerByte classify_answer_byte(uint8_t byte) {
    if (byte == RECORD_ACCEPTED) return AnswerByte::Accepted;
    if (byte == RECORD_PAUSE) return AnswerByte::Pause;
    // What the target prints while it works ('A'..'H', 'K', 'X') is no answer.
    if ((byte >= 'A' && byte <= 'H') || byte == 'K' || byte == 'X') return AnswerByte::Ignored;
    // Every other byte, an unknown one included, counts as a rejection.
    return AnswerByte::Rejected;
}

bool is_accepted_bitrate(const char* text) {
    for (int rate : ACCEPTED_BITRATES)
        if (std::strcmp(text, std::to_string(rate).c_str()) == 0) return true;
    return false;
}

std::string accepted_bitrates_list() {
    std::string list;
    for (int rate : ACCEPTED_BITRATES) list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
}
