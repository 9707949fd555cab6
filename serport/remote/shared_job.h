// What a caller and a thread that may outlive its wait share: the last of the two to let go
// frees it. A counted box of the library's own: std::shared_ptr would leave the standard
// library's type information among the shipped library's global names.
#ifndef QUORVANE_SERPORT_SHARED_JOB_H
#define QUORVANE_SERPORT_SHARED_JOB_H

#include <atomic>

namespace serport_detail {

template <typename T>
class SharedJob {
public:
    SharedJob() : box_(new Box) {}
    SharedJob(const SharedJob& other) : box_(other.box_) { box_->holders.fetch_add(1); }
    SharedJob& operator=(const SharedJob&) = delete;
    ~SharedJob() {
        if (box_->holders.fetch_sub(1) == 1) delete box_;
    }
    T* operator->() const { return &box_->value; }
    T& operator*() const { return box_->value; }

private:
    struct Box {
        T value;
        std::atomic<int> holders{1};
    };
    Box* box_;
};

}  // namespace serport_detail

#endif
