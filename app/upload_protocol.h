// The uploader's side of the target protocol, in one place: the bytes, the sync reply and its
// matcher, the start command and the ready byte, what each byte of a record's answer counts as,
// the waits, how a timeout becomes sync attempts, and the bit rates the command line accepts.
// The simulated target keeps its own copy of these facts on purpose: a slip here cannot hide by
// being made on both sides.
#ifndef QUORVANE_UPLOAD_PROTOCOL_H
#define QUORVANE_UPLOAD_PROTOCOL_H

#include <cstdint>
#include <string>

// Host to target.
const uint8_t SYNC_REQUEST = 'x';
const uint8_t START_COMMAND[] = {'@', '#'};

// Target to host.
const uint8_t SYNC_REPLY[] = {'d', 's', 'c', '0', '1'};
const uint8_t READY = 'F';
const uint8_t RECORD_ACCEPTED = 0x06;
const uint8_t RECORD_PAUSE = 0x13;  // more answer bytes will follow

// A fourth rejection since the last acceptance fails the upload.
const int MAX_REJECTIONS = 3;

// The line: 8 data bits, no parity, 1 stop bit, driver queues of 32 KiB each way.
const char LINE_FORMAT[] = "8N1";
const int LINE_FRAME_BITS = 10;  // a character in that format, start bit included
const int LINE_QUEUE_KIB = 32;

// The waits, in milliseconds.
const int SETTLE_MS = 5000;         // after the port is opened, for the target to settle
const int ATTEMPT_WAIT_MS = 2000;   // each wait for the sync reply, the ready byte, an answer
const int BEFORE_START_MS = 500;    // between the sync reply and the start command
const int AFTER_START_MS = 250;     // after the start command, before waiting for the ready byte
const int BEFORE_RECORDS_MS = 500;  // after the ready byte, before the first record
const int PAUSE_MS = 5;             // on each pause byte

// How many sync attempts, of one wait each, a timeout in seconds allows: one per wait that fits,
// and at least one, whatever the timeout (0, negative or text that atoi made 0).
int sync_attempts(int timeoutSeconds);

// How much of the sync reply has been seen. A byte that does not continue the reply starts over
// without being looked at again as a possible start: 'd' 'd' 's' 'c' '0' '1' does not match.
class SyncMatcher {
public:
    void take(uint8_t byte) {
        seen = seen < sizeof SYNC_REPLY && byte == SYNC_REPLY[seen] ? seen + 1 : 0;
    }
    bool matched() const { return seen == sizeof SYNC_REPLY; }

private:
    unsigned seen = 0;
};

// What one byte of a record's answer counts as.
enum class AnswerByte { Accepted, Pause, Ignored, Rejected };
AnswerByte classify_answer_byte(uint8_t byte);

// The bit rates the command line accepts, slowest first, as the usage text lists them. The port
// itself offers more.
const int ACCEPTED_BITRATES[] = {9600, 19200, 38400, 57600, 115200};

// True when text is exactly the decimal form of an accepted rate: no sign, no leading zero, no
// space.
bool is_accepted_bitrate(const char* text);
// "9600, 19200, 38400, 57600, 115200".
std::string accepted_bitrates_list();

#endif
