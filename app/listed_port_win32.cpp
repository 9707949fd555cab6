// Not asked on Windows: under Wine, an upload that had read the port list (SetupAPI) now and
// then left its COM port held for more than 30 s after it had ended (5 of about 50 runs of the
// Ctrl+C test, none in 55 without the list), and a port must be let go the moment the upload
// ends. The opened port is reported by its name alone.
#include "listed_port.h"

bool find_listed_port(const char*, SerPort_PortInfo&) { return false; }
