/*
 * Runs one upload: the firmware is loaded into an image inside the Image stage, and the stage's
 * start, its failure or stop, and the loaded size and record count are each reported as events.
 * Only then does the image go to UploadEngine, whose outcome the run returns. A loading failure of
 * any kind becomes the run's last event and its outcome, so every end is reported.
 */
#include "upload_run.h"

#include <exception>
#include <istream>
#include <memory>

#include "firmware_file.h"

namespace {

// The image's failure, or its stop, as the run's last event.
UploadEventBody image_failure(const UploadFailure& failure) {
    // A stop asked for while reading ends the run as Stopped rather than Failed, with zero totals,
    // since nothing was sent.
    if (failure.reason == FailureReason::Stopped) return Stopped{UploadStage::Image, failure.what(), UploadTotals()};
    return Failed{UploadStage::Image, failure.reason, 0, 0, "", failure.what(), UploadTotals()};
}

}  // namespace

// The file is read whole before any device is touched, so that a damaged file never leaves a
// target half-started.
void load_firmware(const std::string& path, FirmwareImage& image, const StopCheck& stopRequested) {
    std::unique_ptr<std::streambuf> file = open_firmware_file(path.c_str(), stopRequested);
    // A null stream from open_firmware_file is taken to mean that the file could not be opened.
    if (!file) throw UploadFailure(FailureReason::FileNotFound);
    std::istream in(file.get());
    decode_firmware(in, image, stopRequested);
    check_firmware_records(image);
}

UploadOutcome upload_firmware(const UploadRequest& request, UploadPort& port, UploadClock& clock,
                              UploadObserver& observer, const StopCheck& stopRequested) {
    std::unique_ptr<FirmwareImage> image;
    observer.on_event(UploadEvent{clock.now_us(), StageEntered{UploadStage::Image}});
    try {
        // The allocation sits inside the try, so a failure to allocate, being a std::exception, is
        // reported as an Internal failure of the Image stage.
        image.reset(new FirmwareImage);
        load_firmware(request.firmwarePath, *image, stopRequested);
    } catch (const UploadFailure& failure) {
        observer.on_event(UploadEvent{clock.now_us(), image_failure(failure)});
        return failure.reason == FailureReason::Stopped ? UploadOutcome::Stopped : UploadOutcome::Failed;
    } catch (const std::exception& failure) {
        observer.on_event(UploadEvent{clock.now_us(), Failed{UploadStage::Image, FailureReason::Internal, 0, 0, "",
                                                             failure.what(), UploadTotals()}});
        return UploadOutcome::Failed;
    } catch (...) {
        observer.on_event(UploadEvent{clock.now_us(), Failed{UploadStage::Image, FailureReason::Internal, 0, 0, "",
                                                             "Unknow exception", UploadTotals()}});
        return UploadOutcome::Failed;
    }
    observer.on_event(UploadEvent{clock.now_us(), ImageLoaded{request.firmwarePath, image->size,
                                                              count_firmware_records(*image)}});
    UploadJob job;
    job.device = request.device;
    job.bitrate = request.bitrate;
    job.timeoutSeconds = request.timeoutSeconds;
    job.image = image.get();
    // The job holds only a pointer to the image, which stays valid because the unique_ptr frees it
    // only when this function returns.
    return UploadEngine(port, clock, observer, stopRequested).run(job);
}
