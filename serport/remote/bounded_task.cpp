#include "bounded_task.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shared_job.h"

namespace serport_detail {

namespace {

struct TaskState {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

}  // namespace

bool run_bounded(std::function<void()> task, int timeoutMs) {
    SharedJob<TaskState> state;
    try {
        std::thread([state, task]() {
            task();
            std::lock_guard<std::mutex> hold(state->lock);
            state->done = true;
            state->ended.notify_all();
        }).detach();
    } catch (...) {  // no thread could be started
        return false;
    }
    std::unique_lock<std::mutex> hold(state->lock);
    return state->ended.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
}

}  // namespace serport_detail
