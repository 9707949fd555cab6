// The stop request as the stop handler makes it: the upload's quit flag, the stop its ports
// watch, so that a stop also ends their blocked calls at once (a look-up, a connect, a wait), and
// a notifier for a program's own waits on descriptors or handles.
#ifndef QUORVANE_STOP_REQUEST_H
#define QUORVANE_STOP_REQUEST_H

class SerPort_Stop;

// The stop the uploader's ports watch. Made on the first call: call it once before a stop
// handler is installed, so that the handler finds it made.
SerPort_Stop& port_stop();
// Sets quit, requests port_stop(), then calls the notifier, if one is set: async-signal-safe
// once port_stop() has been made.
void request_stop();
// The notifier runs in a signal handler on POSIX, so it may only do what is async-signal-safe
// (write to a pipe), and on the console handler's thread on Windows.
void set_stop_notifier(void (*notify)());

#endif
