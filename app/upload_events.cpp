/*
 * Names the stages for output and hands each event to every reader added to a fan-out, in the
 * order added.
 */
#include "upload_events.h"

const char* stage_name(UploadStage stage) {
    switch (stage) {
    case UploadStage::Arguments: return "arguments";
    case UploadStage::Image: return "image";
    case UploadStage::Open: return "open";
    case UploadStage::Settle: return "settle";
    case UploadStage::Sync: return "sync";
    case UploadStage::Start: return "start";
    case UploadStage::Transfer: return "transfer";
    }
    return "?";
}

// Only the pointer is kept, so each reader must outlive its use here.
void EventFanOut::add(UploadObserver& reader) { readers.push_back(&reader); }

void EventFanOut::on_event(const UploadEvent& event) {
    for (UploadObserver* reader : readers) reader->on_event(event);
}
