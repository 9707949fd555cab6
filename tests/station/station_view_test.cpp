// What a person sees: the live rows fitted to the terminal, the in-place redraw, the plain lines
// off a terminal, and the summary table.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "live_rows.h"
#include "live_screen.h"
#include "plain_view.h"
#include "station_events.h"
#include "summary_table.h"
#include "text_fit.h"

namespace {

using namespace station_test;

// Removes escape sequences of the form ESC [ digits, ';' or '?' and then a letter, so that widths
// count only what is shown.
std::string without_escapes(const std::string& text) { return std::regex_replace(text, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), ""); }

// Eight slots in every state, with a long name, a long reason and a non-ASCII description.
StationModel busy_station() {
    StationConfig config = config_of(8, false, 1);
    config.slots[0].name = "a-rather-long-slot-name-indeed";
    StationModel model(config, T0);
    // Slots 1 to 7 begin the first of two tries. Index 7 never starts, so slot 8 stays waiting.
    for (int slot = 0; slot < 7; ++slot) model.apply(ev(slot, 0, e::TryStarted{1, 2}));
    model.apply(ev(1, 5, opened("/dev/ttyUSB1", "Ünïcode-serial-№42", "")));
    model.apply(ev(1, 10, SyncAttempt{3, 15}));
    std::vector<SlotEvent> uploading = good_try(2, 0);
    // The first GOOD_TRY_HALF events of a good try leave the third slot uploading at 50 %.
    apply_all(model, {uploading.begin(), uploading.begin() + GOOD_TRY_HALF});  // uploading, 50 %
    apply_all(model, good_try(3, 0));                                     // done
    // Slot 5 fails in transfer with a long port message. Its row shows the start of that message,
    // not the short reason.
    model.apply(ev(4, 900, Failed{UploadStage::Transfer, FailureReason::PortOperation, SERPORT_ID_WAITFORREADS, -260,
                                  "Connection reset by peer",
                                  "WaitForReads(): WIN32 WaitForSingleObject() failed: Connection reset by peer",
                                  UploadTotals()}));
    model.apply(ev(5, 900, stopped()));
    model.apply(ev(6, 900, failed(UploadStage::Sync, "Target is not responding.")));
    // Slot 7 fails sync and starts its second try, so its row shows opening along with the earlier
    // reason.
    model.apply(ev(6, 901, e::TryStarted{2, 2}));
    return model;  // slot 8 waits
}

TEST(LiveRows, FitEveryWidthAndHeightWithARowPerSlotAndAFooter) {
    StationModel model = busy_station();
    // Columns run from 20 to 160 in steps of 7, with and without colour. There are always nine
    // rows, one per slot plus the footer. Each row, measured without escapes, is at least one
    // column narrower than the terminal, and none holds a newline.
    for (int columns = 20; columns <= 160; columns += 7) {
        for (bool colour : {false, true}) {
            std::vector<std::string> rows = live_rows(model, at_ms(2000), TerminalSize{columns, 30}, colour);
            ASSERT_EQ(rows.size(), 9u) << columns;
            for (const std::string& row : rows) {
                EXPECT_LE(text_width(without_escapes(row)), (size_t)columns - 1) << columns << ": " << row;
                EXPECT_EQ(row.find('\n'), std::string::npos);
                if (!colour) {
                    EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
                }
            }
            EXPECT_NE(rows.back().find("8 slots"), std::string::npos) << rows.back();
        }
    }
}

TEST(LiveRows, SayWhatEachSlotIsDoing) {
    StationModel model = busy_station();
    std::vector<std::string> rows = live_rows(model, at_ms(2000), TerminalSize{140, 30}, false);
    EXPECT_NE(rows[1].find("Ünïcode-serial-№42"), std::string::npos) << rows[1];  // the identity, where known
    EXPECT_NE(rows[1].find("syncing 3/15"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("uploading [###############---------------]  50%"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find("done"), std::string::npos);
    EXPECT_NE(rows[3].find("  1.2s"), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find("failed: WaitForReads(): WIN32"), std::string::npos) << rows[4];
    EXPECT_NE(rows[5].find("stopped"), std::string::npos);
    EXPECT_NE(rows[6].find("2/2  "), std::string::npos) << rows[6];
    EXPECT_NE(rows[6].find("opening (before: "), std::string::npos) << rows[6];
    EXPECT_NE(rows[6].find("(before: Target is not responding.)"), std::string::npos) << rows[6];
    EXPECT_NE(rows[7].find("/dev/ttyUSB7"), std::string::npos);
    EXPECT_NE(rows[7].find("waiting"), std::string::npos);
    // The footer counts each state (1+1+2+1+1+1+1 = 8 slots) and gives the elapsed time, 2 s at
    // at_ms(2000).
    EXPECT_EQ(rows[8], "8 slots: 1 uploading, 1 syncing, 2 opening, 1 done, 1 failed, 1 stopped, 1 waiting; 2 s");
}

TEST(LiveRows, ColourFollowsTheOutcome) {
    StationModel model = busy_station();
    std::vector<std::string> rows = live_rows(model, at_ms(2000), TerminalSize{100, 30}, true);
    // SGR 32 and 31 set green and red; done is wrapped and reset, and failed starts red. A row
    // still uploading carries no escape.
    EXPECT_NE(rows[3].find("\x1b[32mdone\x1b[0m"), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find("\x1b[31mfailed"), std::string::npos) << rows[4];
    EXPECT_EQ(rows[2].find('\x1b'), std::string::npos) << rows[2];
}

TEST(LiveRows, ManySlotsInAShortTerminalShowWhatNeedsALookAndCountTheRest) {
    StationModel model(config_of(64), T0);
    // Even slots finish (32). Slots with slot % 8 == 1 fail sync (8 of them), and the other 24 odd
    // slots reach TargetReady and show as uploading.
    for (int slot = 0; slot < 64; ++slot) {
        model.apply(ev(slot, 0, e::TryStarted{1, 1}));
        if (slot % 2 == 0) apply_all(model, good_try(slot, 0));  // 32 done
        else if (slot % 8 == 1) model.apply(ev(slot, 50, failed(UploadStage::Sync, "Target is not responding.")));
        else model.apply(ev(slot, 50, TargetReady{}));
    }
    std::vector<std::string> rows = live_rows(model, at_ms(2000), TerminalSize{100, 30}, false);
    // A 30-line terminal gets 29 rows: 27 slot rows, the "... more" row and the footer. All 8
    // failed slots are shown, and 19 uploading fill the rest. The other 5 uploading and the 32
    // done are counted, giving 37 more. rows[0] is S2 and rows[1] is S4, the next odd slot.
    ASSERT_EQ(rows.size(), 29u);
    int failed = 0, uploading = 0;
    // i + 2 < size stops before the "... more" row and the footer.
    for (size_t i = 0; i + 2 < rows.size(); ++i) {
        failed += rows[i].find("failed") != std::string::npos;
        uploading += rows[i].find("uploading") != std::string::npos;
    }
    EXPECT_EQ(failed, 8);
    EXPECT_EQ(uploading, 19);
    EXPECT_EQ(rows[27], "... 37 more: 5 uploading, 32 done");
    EXPECT_NE(rows[1].find("S4 "), std::string::npos) << rows[1];  // slot order kept among those shown
}

TEST(LiveScreen, RedrawsOnlyChangedRowsInPlaceAndAllAfterAResize) {
    LiveScreen screen;
    std::string first = screen.frame({"one", "two", "footer"}, TerminalSize{80, 24});
    // The first frame hides the cursor and writes every row followed by erase-to-end-of-line.
    EXPECT_EQ(first, "\x1b[?25lone\x1b[K\ntwo\x1b[K\nfooter\x1b[K\n");
    std::string second = screen.frame({"one", "TWO", "footer"}, TerminalSize{80, 24});
    // A later frame returns to the line start and moves up the three rows last drawn. It rewrites
    // only changed rows, and a bare newline steps over each unchanged one.
    EXPECT_EQ(second, "\r\x1b[3A\nTWO\x1b[K\n\n");
    std::string fewer = screen.frame({"one", "footer"}, TerminalSize{80, 24});
    // With fewer rows, ESC[J clears whatever the longer frame left below.
    EXPECT_EQ(fewer, "\r\x1b[3A\nfooter\x1b[K\n\x1b[J");
    EXPECT_EQ(screen.frame({"one", "footer"}, TerminalSize{80, 24}), "");  // nothing changed: nothing written
    std::string resized = screen.frame({"one", "footer"}, TerminalSize{60, 24});
    // After a size change the whole screen is cleared and drawn again from the top; finish shows
    // the cursor again.
    EXPECT_EQ(resized, "\x1b[H\x1b[2Jone\x1b[K\nfooter\x1b[K\n");
    EXPECT_EQ(screen.finish(), "\x1b[?25h");
}

// Applies events one at a time and keeps the view's line after each. Events that change nothing
// shown give an empty line and are dropped.
std::vector<std::string> plain_lines(StationModel& model, const std::vector<SlotEvent>& events) {
    PlainView view(model.slots().size());
    std::vector<std::string> lines;
    for (const SlotEvent& event : events) {
        model.apply(event);
        std::string line = view.line_after(model, event.slot);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

TEST(PlainView, OneWholeLinePerStateChangeWithProgressByQuarters) {
    StationModel model(config_of(2, false, 1), T0);
    std::vector<SlotEvent> events{ev(0, 0, e::TryStarted{1, 2}), ev(1, 0, e::TryStarted{1, 2}),
                                  ev(1, 10, SyncAttempt{1, 5}), ev(1, 60, SyncAttempt{2, 5})};
    for (const SlotEvent& event : good_try(1, 100, "A\x1b[2J1")) events.push_back(event);
    events.push_back(ev(1, 1400, e::BoardEnded{}));
    events.push_back(ev(0, 4000, failed(UploadStage::Sync, "Target is not responding.")));
    events.push_back(ev(0, 4001, e::TryStarted{2, 2}));
    // A stable sort keeps events with the same time in the order they are listed.
    std::stable_sort(events.begin(), events.end(), [](const SlotEvent& a, const SlotEvent& b) { return a.at < b.at; });
    EXPECT_EQ(plain_lines(model, events), (std::vector<std::string>{
                                              "S1: opening, try 1 of 2",
                                              "S2: opening, try 1 of 2",
                                              "S2: syncing",  // once, whatever the attempts
                                              "S2: uploading 0%",
                                              "S2: uploading 50%",
                                              // a device's control characters never reach the terminal
                                              "S2: done in 1.3 s, serial A [2J1",
                                              "S1: failed: Target is not responding. (try 1 of 2)",
                                              "S1: opening, try 2 of 2",
                                          }));
}

// Slots appear in slot order. The identity is the reported serial where there is one, otherwise
// the device. S3 never ran, so it shows "not run", 0 tries and dashes. The totals count the 2
// boards that ran, not the 3 slots, and 2.5 s comes from at_ms(2500).
TEST(SummaryTable, ARowPerSlotInSlotOrderAndTheTotals) {
    StationModel model(config_of(3, false, 2), T0);
    model.apply(ev(1, 0, e::TryStarted{1, 3}));
    model.apply(ev(1, 50, failed(UploadStage::Sync, "Target is not responding.")));
    model.apply(ev(1, 51, e::TryStarted{2, 3}));
    apply_all(model, good_try(1, 100, "A12345"));
    model.apply(ev(1, 1400, e::BoardEnded{}));
    model.apply(ev(0, 0, e::TryStarted{1, 3}));
    model.apply(ev(0, 0, failed(UploadStage::Open, "Device not found!")));
    model.apply(ev(0, 0, e::BoardEnded{}));
    EXPECT_EQ(summary_table(model, at_ms(2500)),
              "slot  identity      result   tries  seconds  line time  reason\n"
              "S1    /dev/ttyUSB0  failed       1      0.0          -  Device not found!\n"
              "S2    A12345        done         2      1.3      0.990\n"
              "S3    /dev/ttyUSB2  not run      0        -          -\n"
              "2 boards: 1 done, 1 failed, 0 stopped; 2.5 s\n");
}

// In continuous mode each board gets its own row under its slot. Two boards in at_ms(3600000),
// which is 3600.0 s, give 2.0 boards an hour.
TEST(SummaryTable, ContinuousModeHasARowPerBoardAndTheRate) {
    StationModel model(config_of(1, true), T0);
    for (int board = 0; board < 2; ++board) {
        model.apply(ev(0, board * 1800000L, e::BoardArrived{SlotIdentity{"B" + std::to_string(board), ""}}));
        model.apply(ev(0, board * 1800000L, e::TryStarted{1, 1}));
        apply_all(model, good_try(0, board * 1800000L));
        model.apply(ev(0, board * 1800000L + 1300, e::BoardEnded{}));
    }
    std::string table = summary_table(model, at_ms(3600000));
    EXPECT_NE(table.find("\nS1    B0        done        1      1.2      0.990\n"), std::string::npos) << table;
    EXPECT_NE(table.find("\nS1    B1        done"), std::string::npos) << table;
    EXPECT_NE(table.find("2 boards: 2 done, 0 failed, 0 stopped; 3600.0 s; 2.0 boards an hour\n"), std::string::npos)
        << table;
}

TEST(TextFit, CutsWholeCharactersAndSaysSo) {
    // Widths count characters, not bytes. "abcdefg" into 6 gives "abc...", with three letters and
    // three dots, and "abc" into 2 gives "ab" with no dots. "äb" is two wide, so two spaces pad it
    // to 4. printable turns each control character, such as a tab, DEL or newline, into a space.
    EXPECT_EQ(fitted("abcdef", 6), "abcdef");
    EXPECT_EQ(fitted("abcdefg", 6), "abc...");
    EXPECT_EQ(fitted("äöüäöüä", 6), "äöü...");
    EXPECT_EQ(fitted("abc", 2), "ab");
    EXPECT_EQ(padded("äb", 4), "äb  ");
    EXPECT_EQ(right_aligned("7", 3), "  7");
    EXPECT_EQ(printable("a\tb\x7f\n"), "a b  ");
}

}  // namespace
