#include "stop_flag.h"

#include "generic_exception.h"
#include "serport.h"

std::atomic<bool> quit{false};

SerPort_Stop& port_stop() {
    static SerPort_Stop stop;
    return stop;
}

void request_stop() {
    quit.store(true, std::memory_order_relaxed);
    port_stop().Request();
}

void stop_check() {
    if (quit.load(std::memory_order_relaxed)) throw GenericException("Terminated by user!");
}
