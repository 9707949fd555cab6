#include "upload_engine.h"

#include <exception>
#include <utility>

#include "burst_drain.h"
#include "record_answer.h"
#include "upload_protocol.h"

namespace {

// A port operation that failed, with the port's texts for it taken at once.
struct PortFailure {
    int operation;
    int code;
    PortFailureText text;
};

// The port's operations, each raising PortFailure with its own identifier on a negative result,
// while the system's last error still describes it.
class RaisingPort {
public:
    explicit RaisingPort(UploadPort& uploadPort) : port(uploadPort) {}

    int Check(const char* device) { return raised(SERPORT_ID_CHECK, port.Check(device)); }
    int Open(const char* device, int bitrate) {
        return raised(SERPORT_ID_OPEN, port.Open(device, bitrate, LINE_FORMAT, LINE_QUEUE_KIB));
    }
    int Write(const void* src, unsigned len) { return raised(SERPORT_ID_WRITE, port.Write(src, len)); }
    int Read(void* dst, unsigned len) { return raised(SERPORT_ID_READ, port.Read(dst, len)); }
    int WaitForReads(int timeoutMs) { return raised(SERPORT_ID_WAITFORREADS, port.WaitForReads(timeoutMs)); }
    int WaitForWrites() { return raised(SERPORT_ID_WAITFORWRITES, port.WaitForWrites()); }
    int PurgeAll() { return raised(SERPORT_ID_PURGEALL, port.PurgeAll()); }
    int PurgeReads() { return raised(SERPORT_ID_PURGEREADS, port.PurgeReads()); }

private:
    int raised(int operation, int result) {
        if (result < 0) throw PortFailure{operation, result, port.DescribeFailure(operation, result)};
        return result;
    }

    UploadPort& port;
};

class UploadRun {
public:
    UploadRun(UploadPort& uploadPort, UploadClock& uploadClock, UploadObserver& reader, const StopCheck& stop,
              const UploadJob& uploadJob)
        : rawPort(uploadPort), port(uploadPort), clock(uploadClock), observer(reader), stopRequested(stop),
          job(uploadJob), image(*uploadJob.image), timing(burst_timing(uploadJob.bitrate)) {}

    UploadOutcome run();

private:
    template <class Body>
    void emit(Body body) { observer.on_event(UploadEvent{clock.now_us(), UploadEventBody(std::move(body))}); }
    void enter(UploadStage next) {
        stage = next;
        emit(StageEntered{next});
    }
    void stop_check() { ::stop_check(stopRequested); }
    int64_t now_us() { return clock.now_us(); }

    void open_device();
    void settle();
    void sync_with_target();
    void start_target();
    void transfer_records();
    void send_all(const uint8_t* bytes, int32_t len);
    RecordAnswer await_answer(const RecordSent& sent);
    void take_answer_byte(RecordAnswer& answer, const RecordSent& sent, uint8_t byte);
    void answered(const RecordAnswer& answer, const RecordSent& sent);

    UploadOutcome ended(UploadOutcome outcome, UploadEventBody last);

    UploadPort& rawPort;
    RaisingPort port;
    UploadClock& clock;
    UploadObserver& observer;
    const StopCheck& stopRequested;
    const UploadJob& job;
    const FirmwareImage& image;
    const BurstTiming timing;
    UploadStage stage = UploadStage::Open;
    UploadTotals totals;
};

UploadOutcome UploadRun::run() {
    try {
        emit(UploadBegun{job.device, job.bitrate, job.timeoutSeconds, sync_attempts(job.timeoutSeconds), image.size,
                         count_firmware_records(image)});
        open_device();
        settle();
        sync_with_target();
        start_target();
        transfer_records();
        return ended(UploadOutcome::Succeeded, Succeeded{totals});
    } catch (const UploadFailure& failure) {
        if (failure.reason == FailureReason::Stopped)
            return ended(UploadOutcome::Stopped, Stopped{stage, failure.what(), totals});
        return ended(UploadOutcome::Failed, Failed{stage, failure.reason, 0, 0, "", failure.what(), totals});
    } catch (const PortFailure& failure) {
        return ended(UploadOutcome::Failed, Failed{stage, FailureReason::PortOperation, failure.operation, failure.code,
                                                   failure.text.systemText, failure.text.message, totals});
    } catch (const std::exception& failure) {
        const char* text = failure.what();
        return ended(UploadOutcome::Failed,
                     Failed{stage, FailureReason::Internal, 0, 0, "", text != nullptr ? text : "", totals});
    } catch (...) {
        return ended(UploadOutcome::Failed, Failed{stage, FailureReason::Internal, 0, 0, "", "Unknow exception", totals});
    }
}

// The device is put back as it was found before anyone hears how the run ended, so that a
// reader may open it again at once.
UploadOutcome UploadRun::ended(UploadOutcome outcome, UploadEventBody last) {
    rawPort.Close();
    observer.on_event(UploadEvent{clock.now_us(), std::move(last)});
    return outcome;
}

void UploadRun::open_device() {
    enter(UploadStage::Open);
    const char* device = job.device.c_str();
    // The machine's port list is read before the device is opened, so that nothing the system
    // does to answer (SetupAPI may wake a service) happens while the upload holds the device.
    PortOpened opened{job.device, false, SerPort_PortInfo()};
    opened.listed = rawPort.Describe(device, opened.port);
    switch (port.Check(device)) {
    case SERPORT_CHECK_NOT_TTY: throw UploadFailure(FailureReason::NotATty);
    case SERPORT_CHECK_NOT_FOUND: throw UploadFailure(FailureReason::DeviceNotFound);
    case SERPORT_CHECK_ACCESS_DENIED: throw UploadFailure(FailureReason::AccessDenied);
    case SERPORT_CHECK_OTHER_ERROR: throw UploadFailure(FailureReason::DeviceAccessError);
    default: break;
    }
    port.Open(device, job.bitrate);
    emit(std::move(opened));
}

void UploadRun::settle() {
    enter(UploadStage::Settle);
    clock.sleep_ms(SETTLE_MS);
    port.PurgeAll();
    stop_check();
}

// Queues all len bytes, handing the rest over as the ring drains, then waits until they are on
// the line: a record is never cut short, whatever its size.
void UploadRun::send_all(const uint8_t* bytes, int32_t len) {
    totals.bytesSent += len;
    while (len > 0) {
        int taken = port.Write(bytes, (unsigned)len);
        bytes += taken;
        len -= taken;
        if (len > 0 && taken == 0) port.WaitForWrites();
    }
    port.WaitForWrites();
    totals.lineUs = SerPort_LineTimeUs(totals.bytesSent, LINE_FRAME_BITS, job.bitrate);
}

// Sync attempts: one wait of up to ATTEMPT_WAIT_MS and one burst drained each. A reply completed
// in any attempt is accepted. Every burst is drained to its end, a complete reply included: only
// a line that stays quiet after it shows that nothing else came in the same burst.
void UploadRun::sync_with_target() {
    enter(UploadStage::Sync);
    send_all(&SYNC_REQUEST, 1);
    const int attempts = sync_attempts(job.timeoutSeconds);
    SyncMatcher matcher;
    for (int attempt = 1;; ++attempt) {
        stop_check();
        emit(SyncAttempt{attempt, attempts});
        if (port.WaitForReads(ATTEMPT_WAIT_MS) > 0)
            drain_burst(port, timing, [this] { return now_us(); },
                        [&](uint8_t byte) {
                            stop_check();
                            matcher.take(byte);
                        },
                        [] { return true; });
        if (matcher.matched()) {
            emit(Synced{attempt});
            return;
        }
        if (attempt >= attempts) throw UploadFailure(FailureReason::NotResponding);
    }
}

void UploadRun::start_target() {
    enter(UploadStage::Start);
    clock.sleep_ms(BEFORE_START_MS);
    // Whatever the target sent before the command (repeated sync replies) is not its answer;
    // the answer can come as soon as the command is on its way, so the purge comes first.
    port.PurgeReads();
    send_all(START_COMMAND, sizeof START_COMMAND);
    clock.sleep_ms(AFTER_START_MS);
    port.WaitForReads(ATTEMPT_WAIT_MS);
    uint8_t byte;
    if (port.Read(&byte, 1) != 1 || byte != READY) throw UploadFailure(FailureReason::NotInSync);
    emit(TargetReady{});
    clock.sleep_ms(BEFORE_RECORDS_MS);
    stop_check();  // the image was decoded up front: stop here as its decoding would have
}

void UploadRun::transfer_records() {
    enter(UploadStage::Transfer);
    int32_t off = 0;
    int32_t index = 0;
    int transmission = 0;
    int64_t acked = 0;
    int64_t previousPercent = -1;
    while (off < image.size) {
        const int32_t len = firmware_record_size(image, off);
        const int64_t percent = acked * 100 / image.size;
        if (percent != previousPercent) emit(Progress{percent, acked, totals.lineUs});
        previousPercent = percent;
        send_all(image.bytes + off, len);
        ++totals.transmissions;
        const RecordSent sent{index, off, len, ++transmission};
        emit(sent);
        const RecordAnswer answer = await_answer(sent);
        answered(answer, sent);
        acked += answer.accepted_bytes();
        if (answer.resend()) continue;
        off += len;
        ++index;
        transmission = 0;
    }
}

// Waits for and classifies the answer to one transmission. An answer ending in an acceptance is
// taken as soon as it is drained; one that is not settled yet is followed until the line goes
// quiet. A pause byte means more will follow: the wait starts again.
RecordAnswer UploadRun::await_answer(const RecordSent& sent) {
    RecordAnswer answer(sent.bytes);
    do {
        stop_check();
        if (port.WaitForReads(ATTEMPT_WAIT_MS) == 0) throw UploadFailure(FailureReason::NotResponding);
        drain_burst(port, timing, [this] { return now_us(); },
                    [&](uint8_t byte) { take_answer_byte(answer, sent, byte); },
                    [&] { return answer.open(); });
    } while (answer.paused());
    return answer;
}

void UploadRun::take_answer_byte(RecordAnswer& answer, const RecordSent& sent, uint8_t byte) {
    stop_check();
    if (answer.take(byte) == AnswerByte::Pause) clock.sleep_ms(PAUSE_MS);
    if (!answer.too_many_rejections()) return;
    answered(answer, sent);
    throw UploadFailure(FailureReason::TooManyRejections);
}

void UploadRun::answered(const RecordAnswer& answer, const RecordSent& sent) {
    ++totals.answers;
    emit(RecordAnswered{sent.index, sent.transmission, answer.accepted(), answer.rejected(), answer.ignored(),
                        answer.pauses(), answer.resend()});
}

}  // namespace

UploadOutcome UploadEngine::run(const UploadJob& job) {
    return UploadRun(port, clock, observer, stopRequested, job).run();
}
