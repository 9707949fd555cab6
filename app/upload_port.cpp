/*
 * Maps a SerPort operation id to the name the port's messages give it, so that a failure can say
 * which operation it came from.
 */
#include "upload_port.h"

const char* port_operation_name(int operation) {
    switch (operation) {
    case SERPORT_ID_CHECK: return "Check";
    case SERPORT_ID_OPEN: return "Open";
    case SERPORT_ID_WRITE: return "Write";
    case SERPORT_ID_READ: return "Read";
    case SERPORT_ID_WAITFORREADS: return "WaitForReads";
    case SERPORT_ID_WAITFORWRITES: return "WaitForWrites";
    case SERPORT_ID_PURGEALL: return "PurgeAll";
    case SERPORT_ID_PURGEREADS: return "PurgeReads";
    default: return nullptr;  // not an operation of the upload's port
    }
}
