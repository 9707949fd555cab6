#include "identity_transport.h"

#include <new>
#include <vector>

#include "name_resolution.h"
#include "os_services.h"
#include "serport.h"

namespace serport_detail {

IdentityTransport::~IdentityTransport() { delete device_; }

SerPort_NameMatch IdentityTransport::Resolve(const char* name) {
    // The parse result is not checked here: SerPort_ResolveName parses the name again and reports
    // a malformed one.
    parse_identity_name(name, expected_.name);
    std::vector<SerPort_PortInfo> matches;
    SerPort_NameMatch match = SerPort_ResolveName(name, matches);
    switch (match) {
    case SERPORT_NAME_ONE: break;
    case SERPORT_NAME_NONE: set_system_error(NOT_FOUND_ERROR); return match;
    case SERPORT_NAME_SEVERAL: note_ambiguous_name(name, matches); return match;
    case SERPORT_NAME_MALFORMED: set_system_error(BAD_NAME_ERROR); return match;
    case SERPORT_NAME_UNLISTED: return match;  // the lister's error stands
    }
    expected_.port = matches.front();
    // A device transport made by an earlier Resolve is dropped, so only the latest resolution is
    // kept.
    delete device_;
    device_ = make_checked_device_transport(expected_);
    if (device_ == nullptr) {
        set_system_error(OUT_OF_MEMORY_ERROR);
        // Running out of memory is reported as a failed listing, which Probe and Acquire turn into
        // a general error.
        return SERPORT_NAME_UNLISTED;
    }
    return match;
}

// No port, or no list: not found, or an error; several: a refusal of its own.
int IdentityTransport::Probe(const char* name) {
    switch (Resolve(name)) {
    case SERPORT_NAME_ONE: return device_->Probe(expected_.port.name.c_str());
    case SERPORT_NAME_NONE: return SERPORT_CHECK_NOT_FOUND;
    case SERPORT_NAME_SEVERAL: return SERPORT_E_AMBIGUOUS_NAME;
    case SERPORT_NAME_MALFORMED: case SERPORT_NAME_UNLISTED: return SERPORT_CHECK_OTHER_ERROR;
    }
    return SERPORT_CHECK_OTHER_ERROR;
}

int IdentityTransport::Acquire(const char* name, int queueKiB) {
    switch (Resolve(name)) {
    case SERPORT_NAME_ONE: return device_->Acquire(expected_.port.name.c_str(), queueKiB);
    case SERPORT_NAME_SEVERAL: return SERPORT_E_AMBIGUOUS_NAME;
    case SERPORT_NAME_NONE: case SERPORT_NAME_MALFORMED: case SERPORT_NAME_UNLISTED: return SERPORT_E_CREATEFILE;
    }
    return SERPORT_E_CREATEFILE;
}

Transport* make_identity_transport() { return new (std::nothrow) IdentityTransport; }

}  // namespace serport_detail
