#include "bounded_task.h"

#include <atomic>
#include <thread>

#include "shared_job.h"

namespace serport_detail {

namespace {

// The task's end, as an event that a wait can share with a stop request, and as a flag whose
// release and acquire hand the task's results over to the waiter (an event's write and poll
// order them too, but not in a way the language, or a race detector, knows of).
struct TaskState {
    Event ended;
    std::atomic<bool> done{false};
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
            state->done.store(true, std::memory_order_release);
            event_set(state->ended);
        }).detach();
    } catch (...) {  // no thread could be started
        set_system_error(LINE_GONE_ERROR);
        return Woken::Failed;
    }
    Woken waited = event_wait_or_stop(state->ended, stop, timeoutMs);
    if (waited == Woken::Ready && !state->done.load(std::memory_order_acquire)) return Woken::Failed;
    return waited;
}

}  // namespace serport_detail
