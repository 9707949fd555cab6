#include "bounded_task.h"

#include <thread>

#include "shared_job.h"

namespace serport_detail {

namespace {

// The task's end, as an event that a wait can share with a stop request.
struct TaskState {
    Event ended;
    ~TaskState() {
        if (event_exists(ended)) event_close(ended);
    }
};

}  // namespace

Woken run_bounded(std::function<void()> task, int timeoutMs, Waitable stop) {
    SharedJob<TaskState> state;
    if (!event_create(state->ended)) return Woken::Failed;
    try {
        std::thread([state, task]() {
            task();
            event_set(state->ended);
        }).detach();
    } catch (...) {  // no thread could be started
        set_system_error(LINE_GONE_ERROR);
        return Woken::Failed;
    }
    return event_wait_or_stop(state->ended, stop, timeoutMs);
}

}  // namespace serport_detail
