#pragma once

#include "platform/ui/layers/LayerValue.h"

#include <functional>
#include <string>

namespace platform::ui {

class Layer;

// Options of view animations (a bit set; the curve is a two-bit field).
enum AnimationOptions : unsigned {
    AnimationOptionLayoutSubviews = 1u << 0,
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionRepeat = 1u << 3,
    AnimationOptionAutoreverse = 1u << 4,
    AnimationOptionOverrideInheritedDuration = 1u << 5,
    AnimationOptionOverrideInheritedCurve = 1u << 6,
    AnimationOptionCurveEaseInOut = 0u << 16,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
    AnimationOptionTransitionNone = 0u << 20,
    AnimationOptionTransitionFlipFromLeft = 1u << 20,
    AnimationOptionTransitionFlipFromRight = 2u << 20,
    AnimationOptionTransitionCurlUp = 3u << 20,
    AnimationOptionTransitionCurlDown = 4u << 20,
    AnimationOptionTransitionCrossDissolve = 5u << 20,
    AnimationOptionTransitionFlipFromTop = 6u << 20,
    AnimationOptionTransitionFlipFromBottom = 7u << 20,
};

// Animation blocks for views, on the run loop's clock.
//
// The block runs at once, so every property it sets holds its new (end) value right away;
// each change of an animatable property of a view's layer (frame, bounds, center, alpha,
// background colour, transform, corner radius, ...) becomes an animation from the value on
// screen to the new one, visible through Layer::presentation(). The completion runs once:
// after delay + duration of clock time with finished = true, or, when every animation the
// block made was removed or replaced by a later block first, then with finished = false.
// A block that changes nothing animatable still completes after delay + duration. With a
// duration of 0 (or animations disabled) nothing is animated and the completion is posted
// to the main queue with finished = true. Completions never run inside the call.
class ViewAnimation {
public:
    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, const Block& animations, Completion completion = {});
    static void animate(double duration, double delay, unsigned options, const Block& animations,
                        Completion completion = {});
    // Spring timing: dampingRatio 1 comes to rest without overshoot, lower values
    // oscillate; velocity is the initial speed in whole travels per second.
    static void animateWithSpring(double duration, double delay, double dampingRatio, double velocity,
                                  unsigned options, const Block& animations, Completion completion = {});
    // A transition of a view's content: the block's changes are applied without property
    // animations; the completion follows the same timing rules.
    static void transition(double duration, unsigned options, const Block& animations,
                           Completion completion = {});
    static void performWithoutAnimation(const Block& actions);

    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    // For layers: whether a block is recording changes now, and the recording itself.
    static bool isRecording();
    static void recordChange(Layer& layer, const std::string& keyPath, const LayerValue& from,
                             const LayerValue& to);
    // Duration of the innermost running block (0 outside any).
    static double inheritedDuration();
};

}  // namespace platform::ui
