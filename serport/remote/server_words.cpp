/*
 * Records whether the server sent anything at all and splits its data bytes into lines, so that
 * refusal() can tell why a connection closed before Open finished.
 */
#include "server_words.h"

namespace serport_detail {

namespace {

const char BUSY_LINE[] = "Port already in use";

}  // namespace

void ServerWords::text(const uint8_t* bytes, size_t count) {
    received(count);
    for (size_t i = 0; i < count; ++i) {
        char c = char(bytes[i]);
        if (c == '\n') {
            // An empty line, such as the second of CR LF CR LF, keeps the line saved before it.
            if (!current_.empty()) last_ = current_;
            current_.clear();
        } else if (c != '\r' && current_.size() < MAX_LINE) {
            current_ += c;
        }
    }
}

ServerRefusal ServerWords::refusal() const {
    if (!anything_) return ServerRefusal::Silent;
    if (last_ == BUSY_LINE) return ServerRefusal::Busy;
    return last_.empty() ? ServerRefusal::NoWords : ServerRefusal::InWords;
}

}  // namespace serport_detail
