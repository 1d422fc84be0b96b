#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace orvanta {

// An operation's callbacks, read once. The outcome takes them, so a late second outcome finds
// none; a cancel clears them, from whichever thread it comes; the progress is copied out
// before it is called, so a progress callback may cancel its own operation.
template <class Completion, class Failure, class Progress = std::function<void(double)>>
class OperationCallbacks {
public:
    struct Taken {
        Completion completion;
        Failure failure;
    };

    OperationCallbacks(Completion completion, Failure failure, Progress progress = {})
        : completion_(std::move(completion)), failure_(std::move(failure)), progress_(std::move(progress)) {}

    Taken take() {
        std::lock_guard lock(mutex_);
        progress_ = nullptr;
        return {std::exchange(completion_, nullptr), std::exchange(failure_, nullptr)};
    }

    void clear() { take(); }

    Progress progress() const {
        std::lock_guard lock(mutex_);
        return progress_;
    }

private:
    mutable std::mutex mutex_;
    Completion completion_;
    Failure failure_;
    Progress progress_;
};

}  // namespace orvanta
