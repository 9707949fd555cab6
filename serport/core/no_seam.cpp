// The shipped library: no test puts a transport in.
#include "transport.h"

namespace serport_detail {

Transport* seam_transport(const char*) { return nullptr; }

}  // namespace serport_detail
