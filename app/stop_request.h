// The stop request as the stop handler makes it: the upload's quit flag, and the stop its ports
// watch, so that a stop also ends their blocked calls at once (a look-up, a connect, a wait).
#ifndef QUORVANE_STOP_REQUEST_H
#define QUORVANE_STOP_REQUEST_H

class SerPort_Stop;

// The stop the uploader's ports watch. Made on the first call: call it once before a stop
// handler is installed, so that the handler finds it made.
SerPort_Stop& port_stop();
// Sets quit and requests port_stop(): async-signal-safe once port_stop() has been made.
void request_stop();

#endif
