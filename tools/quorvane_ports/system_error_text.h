// The system's text for the calling thread's last error (errno, or GetLastError on Windows);
// call it before anything else can change that error.
#ifndef QUORVANE_TOOLS_SYSTEM_ERROR_TEXT_H
#define QUORVANE_TOOLS_SYSTEM_ERROR_TEXT_H

#include <string>

std::string system_error_text();

#endif
