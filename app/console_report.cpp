/*
 * Turns an upload's events into console lines and also prints the banner and the usage text. Every
 * line goes through say, so each is ended and flushed with std::endl as it is written.
 * ConsoleReport::on_event visits the event's body with one lambda for each kind it prints, and any
 * other kind falls to the generic lambda and prints nothing.
 */
#include "console_report.h"

#include "overloaded.h"
#include "upload_protocol.h"

namespace {

void say(std::ostream& out, const char* text) { out << text << std::endl; }

}  // namespace

void display_copyright(std::ostream& out) {
    say(out, "");
    say(out, "                       QUORVANE_ZELK v1.0                       ");
    say(out, "");
    say(out, " Copyright (c) the quorvane developers. All rights reserved.");
    say(out, "");
}

void display_usage(std::ostream& out) {
    say(out, " usage: quorvane  <filename> <devicename> <bitrate> [timeout]");
    say(out, "");
    say(out, "   <filename>     File with the flash upgrade firmware.");
    // The backslashes are escaped in the literals, so the examples print as \\.\COM1 and \\.\COM2.
    out << "   <devicename>   Communications port (i.e. " << "\\\\.\\COM1" << ", " << "\\\\.\\COM2" << ", ...)."
        << std::endl;
    out << "   <bitrate>      Communication bitrate (" << accepted_bitrates_list() << ")" << std::endl;
    say(out, "   [timeout]      Syncronization timeout (optional: 5..120 sec, default 30)");
    say(out, "");
}

void print_failure(std::ostream& out, const char* text) {
    if (text == nullptr || *text == '\0') return;
    say(out, "");
    say(out, "*** Failed ***");
    say(out, text);
    say(out, "");
}

void ConsoleReport::on_event(const UploadEvent& event) {
    std::visit(Overloaded{
                   [&](const PortOpened& opened) { out << "Serial device " << opened.device << " opened..." << std::endl; },
                   [&](const StageEntered& entered) {
                       // Only the sync stage gets a line; entering any other stage prints nothing.
                       if (entered.stage == UploadStage::Sync) say(out, "Syncing with the device...");
                   },
                   [&](const Progress& progress) { out << "Transferring... " << progress.percent << "% done." << std::endl; },
                   [&](const Succeeded&) {
                       // Success prints its own 100% line, whatever the last Progress figure was.
                       say(out, "Transferring... 100% done.");
                       say(out, "Target updated successfully.");
                   },
                   [&](const Failed& failed) {
                       // A usage failure prints the usage text in place of the failure block;
                       // returning the void call just ends this lambda.
                       if (failed.reason == FailureReason::Usage) return display_usage(out);
                       print_failure(out, failed.message.c_str());
                   },
                   [&](const Stopped& stopped) { print_failure(out, stopped.message.c_str()); },
                   [](const auto&) {},
               },
               event.body);
}
