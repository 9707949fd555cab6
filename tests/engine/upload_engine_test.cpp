// The upload engine against the simulated target on simulated time: every path of the sync, the
// start, the records, a stop at every stage and a port operation failing at each step, each
// checked against what the target itself logged. No pty, no real waits.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

// Names each parameterised case by its name field in gtest's output.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& tested) {
    return tested.param.name;
}

// Drops the stage, begun and opened lines and keeps the rest, that is, the exchange with the
// target.
std::vector<std::string> exchange(const EventRecord& record) {
    std::vector<std::string> lines;
    for (const std::string& line : record.lines)
        if (line.compare(0, 5, "stage") != 0 && line.compare(0, 5, "begun") != 0 && line.compare(0, 6, "opened") != 0)
            lines.push_back(line);
    return lines;
}

// What holds for every run: one final event, the last; times that never go back; the port
// closed; every record the engine says it sent is what the target received, in order, and only
// a record whose sending failed may have reached the target unreported.
void expect_sound_run(EngineUpload& upload, UploadOutcome outcome) {
    const EventRecord& record = upload.record;
    // The ASSERT returns at once, so the code below never reads back() from an empty record.
    ASSERT_FALSE(record.events.empty());
    int finals = 0;
    // Each bool adds 0 or 1, so finals counts the final events.
    for (const UploadEvent& event : record.events)
        finals += std::holds_alternative<Succeeded>(event.body) || std::holds_alternative<Failed>(event.body) ||
                  std::holds_alternative<Stopped>(event.body);
    EXPECT_EQ(finals, 1);
    const UploadEventBody& last = record.events.back().body;
    // The returned outcome and the kind of the last event must agree in every case.
    EXPECT_EQ(outcome == UploadOutcome::Succeeded, std::holds_alternative<Succeeded>(last));
    EXPECT_EQ(outcome == UploadOutcome::Failed, std::holds_alternative<Failed>(last));
    EXPECT_EQ(outcome == UploadOutcome::Stopped, std::holds_alternative<Stopped>(last));
    // Equal times are allowed, because events can follow one another with no simulated time
    // passing between them.
    for (std::size_t i = 1; i < record.events.size(); ++i)
        EXPECT_GE(record.events[i].timeUs, record.events[i - 1].timeUs);
    EXPECT_FALSE(upload.line.open);
    EXPECT_GE(upload.line.closes, 1);
    upload.line.target.finish();
    std::vector<std::string> received = upload.target_records();
    // A failing Write or drain may have left its bytes with the target, so in that case alone, and
    // only when the target holds exactly one more record than was reported, that record is dropped
    // before comparing.
    const Failed* failed = upload.record.last<Failed>();
    if (failed != nullptr && (failed->operation == SERPORT_ID_WRITE || failed->operation == SERPORT_ID_WAITFORWRITES) &&
        received.size() == upload.sent_records().size() + 1)
        received.pop_back();
    // Each RecordSent is turned into the hex of the image bytes at its offset and length, then
    // compared in order with what the target logged.
    EXPECT_EQ(upload.sent_records(), received);
}

// The port was closed by the time the final event came.
void close_before_final(EngineUpload& upload) {
    // Replaces any earlier onEvent hook, so a test cannot use it together with stop_at. It
    // captures upload by reference, which stays valid for as long as the test runs.
    upload.record.onEvent = [&upload](const UploadEvent& event) {
        if (std::holds_alternative<Succeeded>(event.body) || std::holds_alternative<Failed>(event.body) ||
            std::holds_alternative<Stopped>(event.body)) {
            EXPECT_FALSE(upload.line.open) << "the final event came before the port was closed";
        }
    };
}

TEST(UploadEngine, WholeUploadReportsEveryStepInOrder) {
    // The fixture's defaults: three 16-byte records, 115200 bit/s and a 4 s timeout.
    EngineUpload upload({});
    close_before_final(upload);
    const UploadOutcome outcome = upload.run();
    ASSERT_EQ(outcome, UploadOutcome::Succeeded) << testing::PrintToString(upload.record.lines);
    expect_sound_run(upload, outcome);
    // A 4 s timeout gives two attempts. Each record grows by 2 bytes on the wire, from 16 to 18.
    // Progress is the count of accepted answers out of three, truncated: 1 of 3 gives 33 and 2 of
    // 3 gives 66, with no 100 event before success.
    EXPECT_EQ(upload.record.lines,
              (std::vector<std::string>{"begun /dev/ttySIM 115200 2", "stage open", "opened /dev/ttySIM",
                                        "stage settle", "stage sync", "attempt 1/2", "synced 1", "stage start",
                                        "ready", "stage transfer", "progress 0", "sent 0#1 18",
                                        "answered 0#1 a1 r0 i0 p0", "progress 33", "sent 1#1 18",
                                        "answered 1#1 a1 r0 i0 p0", "progress 66", "sent 2#1 18",
                                        "answered 2#1 a1 r0 i0 p0", "succeeded"}));
    // The fixture's job sets neither the format nor the queue size, so 8N1 and 32 KiB reach Open
    // from the engine's side.
    EXPECT_EQ(upload.line.format, "8N1");
    EXPECT_EQ(upload.line.queueKiB, 32);
    EXPECT_EQ(upload.line.bitrate, 115200);
    // The settle time, then the request; the start command 500 ms after the reply.
    const auto opened = upload.record.events[2].timeUs;
    const auto syncing = upload.record.events[4].timeUs;
    EXPECT_GE(syncing - opened, 5000 * 1000);
    EXPECT_LT(syncing - opened, 5002 * 1000);
    const std::string written = upload.line.written;
    // The request byte comes first, then the two command bytes, before any record.
    EXPECT_EQ(written.substr(0, 3), "x@#");
    const Succeeded* done = upload.record.last<Succeeded>();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->totals.transmissions, 3);
    EXPECT_EQ(done->totals.answers, 3);
    // 1 request byte plus 2 command bytes plus three 18-byte records makes 57 bytes, timed at 10
    // bits a byte as 8N1 takes.
    EXPECT_EQ(done->totals.bytesSent, 1 + 2 + 3 * 18);
    EXPECT_EQ(done->totals.lineUs, SerPort_LineTimeUs(1 + 2 + 3 * 18, 10, 115200));
    // The port is listed because the simulated Describe returns true, and the serial is the one
    // that Describe fills in.
    const PortOpened opened_event = upload.record.all<PortOpened>().at(0);
    EXPECT_TRUE(opened_event.listed);
    EXPECT_EQ(opened_event.port.usbSerial, "SIM123");
}

// The simulator's options, the job's timeout in seconds, the expected attempt and synced lines,
// and whether the upload should succeed.
struct SyncCase {
    const char* name;
    std::vector<std::string> sim;
    int timeout;
    std::vector<std::string> attempts;  // the sync's events
    bool synced;
};

void PrintTo(const SyncCase& c, std::ostream* out) { *out << c.name; }

class Sync : public testing::TestWithParam<SyncCase> {};

TEST_P(Sync, AttemptsAsTheRepliesCome) {
    const SyncCase& c = GetParam();
    EngineUpload upload(c.sim);
    upload.job.timeoutSeconds = c.timeout;
    // The name is a const char*, so it is compared as a std::string; this one case lowers the
    // host's bitrate to 9600.
    if (c.name == std::string("ReplyTricklesIn")) upload.job.bitrate = 9600;
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    // The attempt lines come first and any synced line after them, whatever their order in the
    // record.
    std::vector<std::string> sync = upload.record.starting("attempt");
    for (const std::string& line : upload.record.starting("synced")) sync.push_back(line);
    EXPECT_EQ(sync, c.attempts);
    EXPECT_EQ(outcome == UploadOutcome::Succeeded, c.synced) << testing::PrintToString(upload.record.lines);
    // Later attempts only wait for more reply bytes; the request goes out once.
    EXPECT_EQ(upload.line.written.substr(0, 1), "x");
    EXPECT_EQ(upload.line.written.find('x', 1), std::string::npos) << "the request is sent once only";
    if (!c.synced) {
        EXPECT_EQ(upload.record.lines.back(), "failed sync not_responding");
        // One full wait per attempt on a silent line.
        const auto began = upload.record.all<SyncAttempt>().size();
        // On failure there is one SyncAttempt event for each expected attempt line, none more.
        EXPECT_EQ(began, c.attempts.size());
    }
}

// The attempt counts follow sync_attempts: 4 s gives 2, 5 s gives 2, 6 s gives 3, 7 s gives 3 and
// 0 s gives 1. With the reply split, 5 s ends before the rest of the reply is taken, while 6 s
// syncs at the third attempt.
INSTANTIATE_TEST_SUITE_P(
    UploadEngine, Sync,
    testing::Values(
        SyncCase{"FirstAttempt", {}, 4, {"attempt 1/2", "synced 1"}, true},
        // One byte a millisecond, as an adapter hands a reply over at 9600 bit/s: one burst.
        SyncCase{"ReplyTricklesIn", {"--bitrate", "10000"}, 4, {"attempt 1/2", "synced 1"}, true},
        // "dsc" in the first attempt, "01" 2.5 s later: the matcher's state carries over.
        SyncCase{"ReplySplitAcrossAttempts", {"--split-sync"}, 6, {"attempt 1/3", "attempt 2/3", "attempt 3/3", "synced 3"}, true},
        SyncCase{"ReplySplitBeyondTheAttempts", {"--split-sync"}, 5, {"attempt 1/2", "attempt 2/2"}, false},
        // A byte after the reply in the same burst spoils it; the next reply alone is taken.
        SyncCase{"NoiseAfterTheReply", {"--sync-extra"}, 4, {"attempt 1/2", "attempt 2/2", "synced 2"}, true},
        SyncCase{"Never", {"--silent-sync"}, 7, {"attempt 1/3", "attempt 2/3", "attempt 3/3"}, false},
        SyncCase{"TimeoutBelowTwoSecondsIsOneAttempt", {"--silent-sync"}, 0, {"attempt 1/1"}, false}),
    case_name<SyncCase>);

// A 7 s timeout gives three 2 s attempts. Event 5 is the first attempt, after begun, the open
// stage, opened, and the settle and sync stages; the failure comes 6 s after it, with 10 ms
// allowed.
TEST(UploadEngine, SilentTargetCostsTwoSecondsAnAttempt) {
    EngineUpload upload({"--silent-sync"});
    upload.job.timeoutSeconds = 7;
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    const auto& events = upload.record.events;
    const int64_t first = upload.record.events[5].timeUs;  // attempt 1
    EXPECT_EQ(upload.record.lines[5], "attempt 1/3");
    const int64_t failed = events.back().timeUs;
    EXPECT_GE(failed - first, 6000 * 1000);
    EXPECT_LT(failed - first, 6010 * 1000);
}

// ready says whether the target's answer to the start command should let the upload succeed.
struct StartCase {
    const char* name;
    std::vector<std::string> sim;
    bool ready;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class Start : public testing::TestWithParam<StartCase> {};

TEST_P(Start, TheReadyByteOrNothing) {
    EngineUpload upload(GetParam().sim);
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    if (GetParam().ready) {
        EXPECT_EQ(outcome, UploadOutcome::Succeeded) << testing::PrintToString(upload.record.lines);
        return;
    }
    // Without the ready byte the run fails in the start stage, and no record reaches the target.
    EXPECT_EQ(upload.record.lines.back(), "failed start not_in_sync");
    EXPECT_EQ(upload.record.last<Failed>()->message, "Target is not in sync... aborting.");
    EXPECT_TRUE(upload.target_records().empty());
}

// Late's 1800 ms and TooLate's 2300 ms lie on either side of 250 + 2000 = 2250 ms.
INSTANTIATE_TEST_SUITE_P(
    UploadEngine, Start,
    testing::Values(StartCase{"Ready", {}, true},
                    // Past the 250 ms before the wait, within the 2 s wait.
                    StartCase{"Late", {"--ready-delay", "1800"}, true},
                    StartCase{"TooLate", {"--ready-delay", "2300"}, false},
                    StartCase{"WrongByte", {"--wrong-ready"}, false},
                    StartCase{"None", {"--no-ready"}, false},
                    // Repeated sync replies before the command are purged, not taken for an answer.
                    StartCase{"EchoBeforeTheCommand", {"--sync-echo", "200"}, true}),
    case_name<StartCase>);

struct RecordsCase {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> exchange;  // from the transfer on
    std::vector<int> received;          // the records the target got, in order
};

void PrintTo(const RecordsCase& c, std::ostream* out) { *out << c.name; }

class Records : public testing::TestWithParam<RecordsCase> {};

TEST_P(Records, AnswersAsTheTargetGaveThem) {
    const RecordsCase& c = GetParam();
    // Three 98-byte records, which are 100 bytes each on the wire.
    EngineUpload upload(c.sim, records_of(3, 98));
    close_before_final(upload);
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    std::vector<std::string> lines = exchange(upload.record);
    lines.erase(lines.begin(), lines.begin() + 3);  // attempt, synced, ready
    EXPECT_EQ(lines, c.exchange);
    // The target's log, as hex, is compared with the records picked by index, repeats included.
    EXPECT_EQ(upload.target_records(), upload.wire_hex(c.received));
}

// In RejectedAndSentAgain the second record is rejected twice and sent three times, so the target
// logs it three times. A pause and a later acceptance in one answer cause no resend. Progress
// moves only with acceptances, so ignored bytes leave it behind and a double acceptance puts it
// ahead. Silence, a pause then silence, four rejections in one answer and a hang-up each fail
// after the second record reached the target.
INSTANTIATE_TEST_SUITE_P(
    UploadEngine, Records,
    testing::Values(
        RecordsCase{"RejectedAndSentAgain", {"--reject", "2:2"},
                    {"progress 0", "sent 0#1 100", "answered 0#1 a1 r0 i0 p0", "progress 33", "sent 1#1 100",
                     "answered 1#1 a0 r1 i0 p0", "sent 1#2 100", "answered 1#2 a0 r1 i0 p0", "sent 1#3 100",
                     "answered 1#3 a1 r0 i0 p0", "progress 66", "sent 2#1 100", "answered 2#1 a1 r0 i0 p0", "succeeded"},
                    {0, 1, 1, 1, 2}},
        RecordsCase{"PausedThenAccepted", {"--pause-ack", "2"},
                    {"progress 0", "sent 0#1 100", "answered 0#1 a1 r0 i0 p0", "progress 33", "sent 1#1 100",
                     "answered 1#1 a1 r0 i0 p1", "progress 66", "sent 2#1 100", "answered 2#1 a1 r0 i0 p0", "succeeded"},
                    {0, 1, 2}},
        // Ignored bytes move on without counting: the figures lag.
        RecordsCase{"IgnoredBytesOnly", {"--ignored", "1:AKX"},
                    {"progress 0", "sent 0#1 100", "answered 0#1 a0 r0 i3 p0", "sent 1#1 100",
                     "answered 1#1 a1 r0 i0 p0", "progress 33", "sent 2#1 100", "answered 2#1 a1 r0 i0 p0", "succeeded"},
                    {0, 1, 2}},
        // Two acceptances count the record twice: the figures run ahead.
        RecordsCase{"DoubleAcceptance", {"--double-ack", "1"},
                    {"progress 0", "sent 0#1 100", "answered 0#1 a2 r0 i0 p0", "progress 66", "sent 1#1 100",
                     "answered 1#1 a1 r0 i0 p0", "progress 100", "sent 2#1 100", "answered 2#1 a1 r0 i0 p0", "succeeded"},
                    {0, 1, 2}},
        RecordsCase{"Silence", {"--silent-at", "2"},
                    {"progress 0", "sent 0#1 100", "answered 0#1 a1 r0 i0 p0", "progress 33", "sent 1#1 100",
                     "failed transfer not_responding"},
                    {0, 1}},
        RecordsCase{"PauseThenSilence", {"--pause-silent", "2"},
                    {"progress 0", "sent 0#1 100", "answered 0#1 a1 r0 i0 p0", "progress 33", "sent 1#1 100",
                     "failed transfer not_responding"},
                    {0, 1}},
        RecordsCase{"FourRejectionsInOneAnswer", {"--reject-burst", "2:4"},
                    {"progress 0", "sent 0#1 100", "answered 0#1 a1 r0 i0 p0", "progress 33", "sent 1#1 100",
                     "answered 1#1 a0 r4 i0 p0", "failed transfer too_many_rejections"},
                    {0, 1}},
        RecordsCase{"HangUpAtARecord", {"--hangup-at", "2"},
                    {"progress 0", "sent 0#1 100", "answered 0#1 a1 r0 i0 p0", "progress 33", "sent 1#1 100",
                     "failed transfer port_operation"},
                    {0, 1}}),
    case_name<RecordsCase>);

TEST(UploadEngine, SilenceFailsTwoSecondsAfterTheRecord) {
    EngineUpload upload({"--silent-at", "1"});
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    // end()[-2] is the event before the last, which is the record sent; the failure must follow it
    // by 2 s, with 5 ms allowed.
    const int64_t sent = upload.record.events.end()[-2].timeUs;
    const int64_t failed = upload.record.events.back().timeUs;
    EXPECT_EQ(upload.record.lines.end()[-2], "sent 0#1 18");
    EXPECT_GE(failed - sent, 2000 * 1000);
    EXPECT_LT(failed - sent, 2005 * 1000);
    EXPECT_EQ(upload.record.last<Failed>()->message, "Target is not responding.");
}

TEST(UploadEngine, PauseWaitsForTheRestOfTheAnswer) {
    EngineUpload upload({"--pause-ack", "1", "--pause-ms", "1500"});
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    ASSERT_EQ(outcome, UploadOutcome::Succeeded);
    const auto& lines = upload.record.lines;
    const auto sent = std::find(lines.begin(), lines.end(), "sent 0#1 18") - lines.begin();
    // Pause and acceptance are reported together as one answer event, right after the sent event.
    EXPECT_EQ(lines[(std::size_t)sent + 1], "answered 0#1 a1 r0 i0 p1");
    const int64_t waited = upload.record.events[(std::size_t)sent + 1].timeUs - upload.record.events[(std::size_t)sent].timeUs;
    // The answer event comes at least the 1500 ms pause after the send and less than 1600 ms after
    // it.
    EXPECT_GE(waited, 1500 * 1000);
    EXPECT_LT(waited, 1600 * 1000);
}

TEST(UploadEngine, EmptyImageSendsNoRecordAndSucceeds) {
    // An empty record list gives a zero-size image.
    EngineUpload upload({}, {});
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    EXPECT_EQ(outcome, UploadOutcome::Succeeded);
    EXPECT_TRUE(upload.record.all<RecordSent>().empty());
    EXPECT_TRUE(upload.record.all<Progress>().empty());
    // Only the request and the command are written, and no progress is reported, not even 0.
    EXPECT_EQ(upload.line.written, "x@#");
}

TEST(UploadEngine, RecordLongerThanTheRingIsSentWhole) {
    // The 10002-byte record is longer than the 4096 bytes the simulated Write takes per call, so
    // it reaches the target over several writes, yet it is reported as one send; "tail" becomes 6
    // bytes.
    EngineUpload upload({}, {record(std::string(10000, '\x5a')), record("tail")});
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    EXPECT_EQ(outcome, UploadOutcome::Succeeded);
    EXPECT_EQ(upload.record.starting("sent"), (std::vector<std::string>{"sent 0#1 10002", "sent 1#1 6"}));
}

// A stop asked for when an event comes ends the run at the next stop check, in the stage named,
// with nothing more written than the step under way.
struct StopCase {
    // at is the event line, or its start, that asks for the stop, and stoppedIn is the stage the
    // Stopped event must name.
    const char* name;
    std::vector<std::string> sim;
    const char* at;
    const char* stoppedIn;
    std::string written;  // all the host wrote
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopAt : public testing::TestWithParam<StopCase> {};

TEST_P(StopAt, EndsTheRunAtTheNextStopCheck) {
    const StopCase& c = GetParam();
    // Two 3-byte records, 5 bytes each on the wire, keep the expected writes short.
    EngineUpload upload(c.sim, records_of(2, 3));
    upload.stop_at(c.at);
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    ASSERT_EQ(outcome, UploadOutcome::Stopped) << testing::PrintToString(upload.record.lines);
    EXPECT_EQ(upload.record.lines.back(), std::string("stopped ") + c.stoppedIn);
    EXPECT_EQ(upload.record.last<Stopped>()->message, "Terminated by user!");
    // Compared as hex, so that any difference in raw bytes prints legibly.
    EXPECT_EQ(hex(upload.line.written), hex(c.written));
}

// records_of depends only on its arguments, so these are the same bytes the fixture writes for
// records_of(2, 3).
const std::string FIRST = records_of(2, 3)[0];
const std::string SECOND = records_of(2, 3)[1];

// A stop asked at the open stage is only seen in settle. One at the sync stage still lets the
// request out, and one at the start stage the command. At the transfer stage the first record goes
// out, and a stop in the pause after the second record finds both written.
INSTANTIATE_TEST_SUITE_P(
    UploadEngine, StopAt,
    testing::Values(StopCase{"WhileOpening", {}, "stage open", "settle", ""},
                    StopCase{"WhileSettling", {}, "stage settle", "settle", ""},
                    StopCase{"BeforeTheRequest", {}, "stage sync", "sync", "x"},
                    StopCase{"WhileWaitingForTheReply", {"--silent-sync"}, "attempt 1", "sync", "x"},
                    StopCase{"WhileStarting", {}, "stage start", "start", "x@#"},
                    StopCase{"AfterTheReadyByte", {}, "ready", "start", "x@#"},
                    StopCase{"AtTheFirstRecord", {}, "stage transfer", "transfer", "x@#" + FIRST},
                    StopCase{"WhileWaitingForAnAnswer", {"--silent-at", "1"}, "sent 0#1", "transfer", "x@#" + FIRST},
                    StopCase{"InAPause", {"--pause-ack", "2"}, "sent 1#1", "transfer", "x@#" + FIRST + SECOND}),
    case_name<StopCase>);

// A port operation failing at each step: the run fails in that step's stage with the
// operation, its code and the port's texts, the port is closed, and nothing more is written.
struct PortFailureCase {
    const char* name;
    int operation;
    // nth counts the calls of that operation across the run, from 1.
    int nth;
    int code;
    const char* stage;
    std::string written;
};

void PrintTo(const PortFailureCase& c, std::ostream* out) { *out << c.name; }

class PortFails : public testing::TestWithParam<PortFailureCase> {};

TEST_P(PortFails, FailsInThatStepsStage) {
    const PortFailureCase& c = GetParam();
    EngineUpload upload({}, records_of(2, 3));
    // The injected code replaces the operation's result on that one call only.
    upload.line.fail(c.operation, c.nth, c.code);
    close_before_final(upload);
    const UploadOutcome outcome = upload.run();
    expect_sound_run(upload, outcome);
    ASSERT_EQ(outcome, UploadOutcome::Failed) << testing::PrintToString(upload.record.lines);
    const Failed* failed = upload.record.last<Failed>();
    EXPECT_STREQ(stage_name(failed->stage), c.stage);
    EXPECT_EQ(failed->reason, FailureReason::PortOperation);
    EXPECT_EQ(failed->operation, c.operation);
    EXPECT_EQ(failed->code, c.code);
    // The message and the system text are the simulated port's own, so this checks that the engine
    // passes the port's texts through unchanged.
    EXPECT_EQ(failed->message, std::string(port_operation_name(c.operation)) + "(): failed with " +
                                   std::to_string(c.code) + ": simulated cause");
    EXPECT_EQ(failed->systemText, "simulated cause");
    EXPECT_EQ(hex(upload.line.written), hex(c.written));
}

// Write's first, second and third calls carry the request, the command and the first record. A
// failing Write delivers nothing, while a failing drain comes after its bytes were written, so
// each drain case has written one step more than the matching Write case. WaitForReads's third
// call waits for the ready byte and its fourth for the first answer.
INSTANTIATE_TEST_SUITE_P(
    UploadEngine, PortFails,
    testing::Values(
        PortFailureCase{"Check", SERPORT_ID_CHECK, 1, SERPORT_E_INVALID_ARG, "open", ""},
        PortFailureCase{"Open", SERPORT_ID_OPEN, 1, SERPORT_E_CREATEFILE, "open", ""},
        PortFailureCase{"PurgeAfterTheSettle", SERPORT_ID_PURGEALL, 1, SERPORT_E_PURGECOMM, "settle", ""},
        PortFailureCase{"WriteOfTheRequest", SERPORT_ID_WRITE, 1, SERPORT_E_NOT_OPEN, "sync", ""},
        PortFailureCase{"DrainOfTheRequest", SERPORT_ID_WAITFORWRITES, 1, SERPORT_E_FLUSHFILEBUFFERS, "sync", "x"},
        PortFailureCase{"WaitForTheReply", SERPORT_ID_WAITFORREADS, 1, SERPORT_E_WAITFORSINGLEOBJECT, "sync", "x"},
        PortFailureCase{"ReadOfTheReply", SERPORT_ID_READ, 1, SERPORT_E_NOT_OPEN, "sync", "x"},
        PortFailureCase{"PurgeBeforeTheCommand", SERPORT_ID_PURGEREADS, 1, SERPORT_E_PURGECOMM, "start", "x"},
        PortFailureCase{"WriteOfTheCommand", SERPORT_ID_WRITE, 2, SERPORT_E_NOT_OPEN, "start", "x"},
        PortFailureCase{"DrainOfTheCommand", SERPORT_ID_WAITFORWRITES, 2, SERPORT_E_FLUSHFILEBUFFERS, "start", "x@#"},
        PortFailureCase{"WaitForTheReadyByte", SERPORT_ID_WAITFORREADS, 3, SERPORT_E_WAITFORSINGLEOBJECT, "start", "x@#"},
        PortFailureCase{"WriteOfARecord", SERPORT_ID_WRITE, 3, SERPORT_E_NOT_OPEN, "transfer", "x@#"},
        PortFailureCase{"DrainOfARecord", SERPORT_ID_WAITFORWRITES, 3, SERPORT_E_FLUSHFILEBUFFERS, "transfer",
                        "x@#" + FIRST},
        PortFailureCase{"WaitForAnAnswer", SERPORT_ID_WAITFORREADS, 4, SERPORT_E_WAITFORSINGLEOBJECT, "transfer",
                        "x@#" + FIRST}),
    case_name<PortFailureCase>);

// The device's probe refuses it: the run fails before the device is opened.
TEST(UploadEngine, RefusedDeviceIsNamed) {
    // Each Check verdict has its own message. The failure names no operation, and Open is never
    // called, so the line's bitrate stays 0.
    const std::pair<int, const char*> verdicts[] = {
        {SERPORT_CHECK_NOT_TTY, "Not a tty device!"}, {SERPORT_CHECK_NOT_FOUND, "Device not found!"},
        {SERPORT_CHECK_ACCESS_DENIED, "Access denied or device in use!"},
        {SERPORT_CHECK_OTHER_ERROR, "Device access error!"}};
    for (const auto& verdict : verdicts) {
        // A fresh upload for each verdict, because the line counts calls and keeps its state
        // between them.
        EngineUpload upload({});
        upload.line.checkVerdict = verdict.first;
        const UploadOutcome outcome = upload.run();
        expect_sound_run(upload, outcome);
        const Failed* failed = upload.record.last<Failed>();
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->message, verdict.second);
        EXPECT_EQ(failed->stage, UploadStage::Open);
        EXPECT_EQ(failed->operation, 0);
        EXPECT_TRUE(upload.record.all<PortOpened>().empty());
        EXPECT_EQ(upload.line.bitrate, 0) << "opened although refused";
    }
}

}  // namespace
