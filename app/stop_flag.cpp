#include "stop_signals.h"

std::atomic<bool> quit{false};

bool stop_requested() { return quit.load(std::memory_order_relaxed); }
