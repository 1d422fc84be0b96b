/*
 * Turns property changes made inside a block into layer animations and calls one completion for
 * the whole block. run() pushes a Context, runs the block and pops it; meanwhile recordChange()
 * reads the top context to build an animation for each reported change. The Group ties these
 * together: it counts the running animations and is shared by their didStop callbacks and an end
 * timer. The context stack, the enabled flag and the id counter are process-wide and have no lock.
 */
#include "platform/ui/animation/ViewAnimation.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/animation/BasicAnimation.h"
#include "platform/ui/animation/ClockDelay.h"
#include "platform/ui/layers/Layer.h"

#include <memory>
#include <vector>

namespace platform::ui {

namespace {

// Completion state of one block. It finishes when no member is pending and either the end time has
// passed or a member was interrupted, so an interrupted block can complete before its timer.
struct Group {
    std::uint64_t id = 0;
    ViewAnimation::Completion completion;
    int pending = 0;
    bool interrupted = false;
    bool endReached = false;
    bool done = false;
    dispatch::RunLoop::TimerId timer = 0;

    void finish(bool finished) {
        if (done) return;
        // Set before the callback runs, so a stop reported from within it cannot complete the
        // group twice.
        done = true;
        if (timer) {
            dispatch::RunLoop::main().cancel(timer);
            timer = 0;
        }
        auto c = std::move(completion);
        completion = nullptr;
        if (c) c(finished);
    }

    void memberStopped(bool finished) {
        --pending;
        if (!finished) interrupted = true;
        // Members that all stop normally before the end time leave the completion to the timer.
        if (pending <= 0 && (endReached || interrupted)) finish(!interrupted);
    }
};

struct Context {
    bool recording = false;
    double duration = 0.0;
    double delay = 0.0;
    unsigned options = 0;
    TimingFunction timing;
    std::shared_ptr<Group> group;
    double begin = 0.0;
};

std::vector<Context>& contexts() {
    // Never destroyed: objects that go at exit may still use it.
    static std::vector<Context>& stack = *new std::vector<Context>();
    return stack;
}

bool& enabledFlag() {
    static bool enabled = true;
    return enabled;
}

std::uint64_t nextGroupId() {
    // Starts at 1 because a groupId of 0 marks an animation that no block made.
    static std::uint64_t next = 1;
    return next++;
}

TimingFunction curveFor(unsigned options) {
    // The curve sits in bits 16 and 17: options 0x20000 gives 2, easeOut, and no bits set gives
    // easeInEaseOut.
    switch ((options >> 16) & 0x3u) {
    case 1: return TimingFunction::easeIn();
    case 2: return TimingFunction::easeOut();
    case 3: return TimingFunction::linear();
    default: return TimingFunction::easeInEaseOut();
    }
}

void postCompletion(ViewAnimation::Completion completion) {
    if (!completion) return;
    dispatch::Queue::main().async([c = std::move(completion)] { c(true); });
}

// Shared body of the animate, spring and transition calls. With recordProperties false the block
// still has a duration and a completion, but its property changes make no animations.
void run(double duration, double delay, unsigned options, const TimingFunction& ownTiming, bool recordProperties,
         const ViewAnimation::Block& block, ViewAnimation::Completion completion) {
    double d = duration;
    TimingFunction timing = ownTiming;
    auto& stack = contexts();
    if (!stack.empty() && stack.back().recording) {
        // Nested blocks take the outer block's duration and curve unless told otherwise.
        if (!(options & AnimationOptionOverrideInheritedDuration)) d = stack.back().duration;
        if (!(options & AnimationOptionOverrideInheritedCurve)) timing = stack.back().timing;
    }
    const bool animating = enabledFlag() && d > 0;
    auto group = std::make_shared<Group>();
    group->id = nextGroupId();
    group->completion = std::move(completion);

    Context context;
    context.recording = animating && recordProperties;
    context.duration = d;
    context.delay = delay > 0 ? delay : 0.0;
    context.options = options;
    context.timing = timing;
    context.group = group;
    // Taken before the block runs, so its animations share one start time however long the block
    // takes.
    context.begin = dispatch::Clock::current().now();
    stack.push_back(context);
    if (block) block();
    stack.pop_back();

    // Nothing will run, yet the completion is still due: it is posted to the main queue with true
    // instead of being called from here.
    if (!animating) {
        group->done = true;
        postCompletion(std::move(group->completion));
        return;
    }
    if (options & AnimationOptionRepeat) {
        // Repeats for ever: completes only when its animations are removed.
        return;
    }
    // Begun at 100 with delay 0.5 and duration 0.25, the block ends at 100.75. An autoreversing
    // member runs longer, and its stop then completes the group. The timer also completes a block
    // that changed nothing.
    const double end = context.begin + context.delay + d;
    group->timer = dispatch::RunLoop::main().scheduleAt(end - clockTolerance, [group] {
        // Cleared first, so finish() does not cancel the timer that is firing.
        group->timer = 0;
        group->endReached = true;
        if (group->pending <= 0) group->finish(!group->interrupted);
    });
}

}  // namespace

void ViewAnimation::animate(double duration, const Block& animations, Completion completion) {
    animate(duration, 0.0, 0, animations, std::move(completion));
}

void ViewAnimation::animate(double duration, double delay, unsigned options, const Block& animations,
                            Completion completion) {
    run(duration, delay, options, curveFor(options), true, animations, std::move(completion));
}

void ViewAnimation::animateWithSpring(double duration, double delay, double dampingRatio, double velocity,
                                      unsigned options, const Block& animations, Completion completion) {
    // The override flag keeps an enclosing block's curve from replacing the spring. The duration
    // may still be inherited; the spring then stretches to it, since curves are evaluated by
    // fraction.
    run(duration, delay, options | AnimationOptionOverrideInheritedCurve,
        TimingFunction::springSettling(dampingRatio, velocity, duration), true, animations,
        std::move(completion));
}

void ViewAnimation::transition(double duration, unsigned options, const Block& animations,
                               Completion completion) {
    run(duration, 0.0, options, curveFor(options), false, animations, std::move(completion));
}

// Covers the enclosing block with a context that does not record, so changes made by the actions
// apply without animation until the pop.
void ViewAnimation::performWithoutAnimation(const Block& actions) {
    Context context;
    context.recording = false;
    contexts().push_back(context);
    if (actions) actions();
    contexts().pop_back();
}

void ViewAnimation::setAnimationsEnabled(bool enabled) { enabledFlag() = enabled; }

bool ViewAnimation::areAnimationsEnabled() { return enabledFlag(); }

bool ViewAnimation::isRecording() { return !contexts().empty() && contexts().back().recording; }

double ViewAnimation::inheritedDuration() {
    return contexts().empty() ? 0.0 : contexts().back().duration;
}

// Called with a property's old and new value; does nothing unless the innermost block is
// recording.
void ViewAnimation::recordChange(Layer& layer, const std::string& keyPath, const LayerValue& from,
                                 const LayerValue& to) {
    if (!isRecording()) return;
    const Context& context = contexts().back();
    auto group = context.group;
    LayerValue start = from;
    if (auto existing = layer.animation(keyPath); existing && existing->groupId == group->id) {
        // A second change of the same property in one block: one animation, first start.
        layer.takeAnimation(keyPath);
        // The replacement is counted again below. A change from 0 to 50 and then to 100 thus
        // becomes one animation from 0 to 100 with one pending stop.
        --group->pending;
        if (existing->fromValue) start = *existing->fromValue;
    }
    auto animation = std::make_shared<BasicAnimation>(keyPath);
    animation->fromValue = start;
    animation->toValue = to;
    animation->duration = context.duration;
    animation->beginTime = context.begin + context.delay;
    animation->timingFunction = context.timing;
    // During a delay the layer must show the start value; otherwise the new value would appear
    // before the motion begins.
    animation->fillMode = context.delay > 0 ? FillMode::backwards : FillMode::removed;
    if (context.options & AnimationOptionRepeat) animation->repeatCount = Animation::forever;
    animation->autoreverses = (context.options & AnimationOptionAutoreverse) != 0;
    animation->groupId = group->id;
    // The callback shares ownership of the group, which for a repeating block has no timer to hold
    // it.
    animation->didStop = [group](bool finished) { group->memberStopped(finished); };
    // Counted before the layer gets the animation, so that a stop reported during the add finds it
    // in the count.
    ++group->pending;
    layer.addAnimation(animation, keyPath);
}

}  // namespace platform::ui
