#include "platform/ui/animation/Transaction.h"

#include <vector>

namespace platform::ui {

namespace {

struct Frame {
    std::shared_ptr<Transaction::Tracker> tracker;
    bool disableActions = false;
    double duration = 0.25;
};

std::vector<Frame>& stack() {
    // Never destroyed: objects that go at exit may still use it.
    static std::vector<Frame>& frames = *new std::vector<Frame>();
    return frames;
}

}  // namespace

void Transaction::begin() {
    Frame frame;
    if (!stack().empty()) {
        frame.disableActions = stack().back().disableActions;
        frame.duration = stack().back().duration;
    }
    stack().push_back(frame);
}

void Transaction::commit() {
    if (stack().empty()) {
        return;
    }
    auto tracker = stack().back().tracker;
    stack().pop_back();
    if (tracker) {
        tracker->committed();
    }
}

void Transaction::setCompletionBlock(std::function<void()> block) {
    if (stack().empty()) {
        // Outside begin/commit the platform's implicit transaction commits at the end of
        // this turn of the run loop; without animations after it, the block runs then.
        begin();
        stack().back().tracker = std::make_shared<Tracker>(std::move(block));
        commit();
        return;
    }
    auto& frame = stack().back();
    if (frame.tracker) {
        // The previous block is replaced: it covers what it already had.
        frame.tracker->committed();
    }
    frame.tracker = std::make_shared<Tracker>(std::move(block));
}

void Transaction::setDisableActions(bool disable) {
    if (!stack().empty()) stack().back().disableActions = disable;
}

bool Transaction::disableActions() { return !stack().empty() && stack().back().disableActions; }

void Transaction::setAnimationDuration(double seconds) {
    if (!stack().empty()) stack().back().duration = seconds;
}

double Transaction::animationDuration() { return stack().empty() ? 0.25 : stack().back().duration; }

int Transaction::depth() { return static_cast<int>(stack().size()); }

std::shared_ptr<Transaction::Tracker> Transaction::trackerForNewAnimation() {
    for (auto it = stack().rbegin(); it != stack().rend(); ++it) {
        if (it->tracker) {
            it->tracker->animationAdded();
            return it->tracker;
        }
    }
    return nullptr;
}

void Transaction::Tracker::animationStopped() {
    if (pending_ > 0) --pending_;
    if (pending_ == 0 && committed_) fire();
}

void Transaction::Tracker::committed() {
    committed_ = true;
    if (pending_ == 0) fire();
}

void Transaction::Tracker::fire() {
    if (fired_) return;
    fired_ = true;
    if (block_) {
        auto block = std::move(block_);
        block();
    }
}

}  // namespace platform::ui
