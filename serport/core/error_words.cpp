/*
 * Keeps a far end's words for one error per thread, cleaned and cut, and gives them back only when
 * asked with the same error number.
 */
#include "error_words.h"

#include "os_services.h"

namespace serport_detail {

namespace {

struct KeptWords {
    bool kept;
    int error;
    char text[MAX_ERROR_WORDS + 1];
};

// Each thread's own: the words belong with the thread's last error.
thread_local KeptWords kept = {false, 0, {0}};

}  // namespace

void keep_error_words(int error, const char* words, size_t length) {
    size_t n = 0;
    for (size_t i = 0; i < length && n < MAX_ERROR_WORDS; ++i) {
        unsigned char c = (unsigned char)words[i];
        // The limit counts kept characters, so dropped control bytes do not use up any of the 120.
        if (c < 0x20 || c == 0x7F) continue;
        kept.text[n++] = c < 0x80 ? char(c) : '?';
    }
    kept.text[n] = '\0';
    kept.kept = true;
    kept.error = error;
    set_system_error(error);
}

void forget_error_words() { kept.kept = false; }

const char* error_words(int error) { return kept.kept && kept.error == error ? kept.text : nullptr; }

}  // namespace serport_detail
