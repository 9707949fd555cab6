/*
 * Gives std::strerror's text for the current errno on POSIX systems.
 */
#include "system_error_text.h"

#include <cerrno>
#include <cstring>

std::string system_error_text() { return std::strerror(errno); }
