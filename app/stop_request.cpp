#include "stop_request.h"

#include "serport.h"
#include "stop_signals.h"

SerPort_Stop& port_stop() {
    static SerPort_Stop stop;
    return stop;
}

void request_stop() {
    quit.store(true, std::memory_order_relaxed);
    port_stop().Request();
}
