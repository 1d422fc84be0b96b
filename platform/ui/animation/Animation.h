#pragma once

#include "platform/ui/animation/TimingFunction.h"
#include "platform/ui/layers/LayerValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

enum class FillMode { removed, forwards, backwards, both };

// An animation of one layer property (by key path), added to a layer under a key. The
// layer keeps a copy, so changing this object after adding it changes nothing. Time is
// the Clock's: the animation starts at beginTime (0: when added) and lasts
// duration * (repeatCount or 1) * (2 when it autoreverses).
class Animation {
public:
    Animation() = default;
    explicit Animation(std::string keyPath) : keyPath(std::move(keyPath)) {}
    virtual ~Animation() = default;

    std::string keyPath;
    std::optional<LayerValue> fromValue;  // absent: the layer's on-screen value when added
    std::optional<LayerValue> toValue;    // absent: the layer's own (model) value
    std::optional<LayerValue> byValue;    // used when toValue is absent

    double duration = 0.0;  // 0 means the platform's default, 0.25 s
    double beginTime = 0.0;  // absolute Clock time; 0: now
    double repeatCount = 0.0;  // 0: once; very large or infinite: for ever
    double repeatDuration = 0.0;
    bool autoreverses = false;
    FillMode fillMode = FillMode::removed;
    bool isRemovedOnCompletion = true;
    TimingFunction timingFunction = TimingFunction::linear();

    // Delegate callbacks: started, and stopped (finished false when it was removed or
    // replaced before its end).
    std::function<void()> didStart;
    std::function<void(bool finished)> didStop;

    // Set by view animation blocks: the block that made this animation (0: none).
    std::uint64_t groupId = 0;

    virtual std::shared_ptr<Animation> clone() const { return std::make_shared<Animation>(*this); }

    double effectiveDuration() const { return duration > 0 ? duration : 0.25; }
    // Total running time; infinity when it repeats for ever.
    double activeDuration() const;
    // The progress curve value at `elapsed` seconds after the start, and whether the
    // animation is in its reversing half.
    double progressAt(double elapsed) const;
    bool finishesAtStart() const;

    static constexpr double forever = 1e9;
};

}  // namespace platform::ui
