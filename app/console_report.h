// The console's text: the banner, the usage text, and the reader of an upload's events that
// prints its lines ("Serial device ... opened...", "Syncing with the device...", the progress
// figures, "Target updated successfully." or the failure block). Each line is ended and flushed
// on its own.
#ifndef QUORVANE_CONSOLE_REPORT_H
#define QUORVANE_CONSOLE_REPORT_H

#include <ostream>

#include "upload_events.h"

void display_copyright(std::ostream& out);
void display_usage(std::ostream& out);
// An empty line, "*** Failed ***", the text, an empty line; nothing for a null or empty text.
void print_failure(std::ostream& out, const char* text);

class ConsoleReport : public UploadObserver {
public:
    explicit ConsoleReport(std::ostream& stream) : out(stream) {}
    void on_event(const UploadEvent& event) override;

private:
    std::ostream& out;
};

#endif
