#include "system_error_text.h"

#include <windows.h>

#include <cstdio>

std::string system_error_text() {
    DWORD error = GetLastError();
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, error, 0, text,
                                  sizeof text, NULL);
    if (length == 0) std::snprintf(text, sizeof text, "error %lu", (unsigned long)error);
    std::string result(text);
    // The system's texts end in a line break, which would split the one-line report.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
    return result;
}
