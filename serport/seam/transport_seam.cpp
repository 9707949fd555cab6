/*
 * Asks the test's maker for a name's transport when one is set; null leaves the usual pick.
 */
#include "transport_seam.h"

namespace serport_detail {

TransportMaker seam_transport_maker = nullptr;

Transport* seam_transport(const char* name) {
    return seam_transport_maker != nullptr ? seam_transport_maker(name) : nullptr;
}

}  // namespace serport_detail
