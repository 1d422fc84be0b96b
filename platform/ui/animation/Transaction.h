#pragma once

#include <functional>
#include <memory>

namespace platform::ui {

// Groups layer animations. As on the platform, a transaction's completion block covers the
// animations added after the block was set, until the commit: it runs once all of them
// have stopped (finished or removed), or at the commit when none was added after it.
class Transaction {
public:
    class Tracker;

    static void begin();
    static void commit();
    static void setCompletionBlock(std::function<void()> block);
    static void setDisableActions(bool disable);
    static bool disableActions();
    static void setAnimationDuration(double seconds);
    static double animationDuration();  // 0.25 unless set
    static int depth();

    // For the layer: the tracker that a newly added animation reports its stop to, if
    // an open transaction has a completion block.
    static std::shared_ptr<Tracker> trackerForNewAnimation();

    class Tracker {
    public:
        explicit Tracker(std::function<void()> block) : block_(std::move(block)) {}
        void animationAdded() { ++pending_; }
        void animationStopped();
        void committed();

    private:
        void fire();
        std::function<void()> block_;
        int pending_ = 0;
        bool committed_ = false;
        bool fired_ = false;
    };
};

}  // namespace platform::ui
