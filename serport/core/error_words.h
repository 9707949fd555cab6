// A failure told in the far end's own words (a network server's refusal) rather than by the
// system's text for an error number: kept for the calling thread, and shown by SerPort_Exception
// in place of the system's text while the thread's last error is still the one kept with them.
#ifndef QUORVANE_SERPORT_ERROR_WORDS_H
#define QUORVANE_SERPORT_ERROR_WORDS_H

#include <cstddef>

namespace serport_detail {

// The longest text kept; a longer one is cut.
const size_t MAX_ERROR_WORDS = 120;

// Keeps words for error and makes error the thread's last system error. Only printable ASCII
// is kept, each other byte shown as '?' (control characters dropped), so that a server cannot
// write escape sequences to the user's console.
void keep_error_words(int error, const char* words, size_t length);
// Drops what was kept, as a new attempt begins.
void forget_error_words();
// The words kept with error; null when none are kept, or they were kept with another error.
const char* error_words(int error);

}  // namespace serport_detail

#endif
