#include "bounded_task.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace serport_detail {

namespace {

struct TaskState {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

}  // namespace

bool run_bounded(std::function<void()> task, int timeoutMs) {
    auto state = std::make_shared<TaskState>();
    try {
        std::thread([state, task]() {
            task();
            std::lock_guard<std::mutex> hold(state->lock);
            state->done = true;
            state->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock<std::mutex> hold(state->lock);
    return state->ended.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
}

}  // namespace serport_detail
