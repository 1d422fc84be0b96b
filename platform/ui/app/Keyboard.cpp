/*
 * Derives the keyboard's frame from the current first responder and announces each visible change
 * in two phases, at once and after the animation's clock time. The accessory view sits in a
 * separate host window, made on first need and hidden when there is no accessory. The stored
 * frame, visibility and typing flag describe the previous call, and comparing them with the new
 * values decides whether to post and whether it counts as a show or a hide.
 */
#include "platform/ui/app/Keyboard.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/animation/ClockDelay.h"
#include "platform/ui/Screen.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/views/Responder.h"
#include "platform/ui/views/View.h"

namespace platform::ui {

namespace {

// A height already set on the frame wins; the intrinsic height is used only when the frame has
// none. A frame height of 0 with an intrinsic height of 44 gives 44.
double accessoryHeight(const View& view) {
    double h = view.frame().height();
    if (h <= 0) {
        const Size intrinsic = view.intrinsicContentSize();
        if (intrinsic.height > 0) h = intrinsic.height;
    }
    return h;
}

}  // namespace

Keyboard& Keyboard::shared() {
    static Keyboard& keyboard = *new Keyboard();  // Never destroyed: objects that go at exit may still use it.
    return keyboard;
}

std::shared_ptr<Window> Keyboard::hostWindow() {
    dispatch::assertMain("Keyboard::hostWindow");
    if (!host_) {
        host_ = Window::make(Screen::main().bounds());
        // The high level sorts this window after those with lower levels in
        // Application::windows().
        host_->setWindowLevel(10000000.0);
        host_->setBackgroundColor(std::nullopt);
    }
    return host_;
}

void Keyboard::firstResponderChanged() {
    dispatch::assertMain("Keyboard::firstResponderChanged");
    auto first = Responder::currentFirstResponder();
    const bool typing = first && first->isTextInput();
    // The accessory: the first one along the chain from the first responder.
    std::shared_ptr<View> accessory;
    std::shared_ptr<Responder> owner;
    int guard = 0;
    // The count ends the walk after 256 responders, even if the chain leads back to itself.
    for (auto r = first; r && guard < 256; r = r->nextResponder(), ++guard) {
        if (auto a = r->inputAccessoryView()) {
            accessory = a;
            owner = r;
            break;
        }
    }
    const Rect screen = Screen::main().bounds();
    auto previous = accessory_.lock();
    if (previous != accessory) {
        // Removed only while the host still holds it; the view may have been moved to another
        // parent meanwhile.
        if (previous && host_ && previous->superview() == host_) previous->removeFromSuperview();
        accessory_ = accessory;
    }
    // On a screen 800 high, keys of 291 and an accessory of 44 give a height of 335. The frame
    // then starts at 465, with the accessory on its top 44 points.
    double height = typing ? keyboardHeight : 0.0;
    if (accessory) height += accessoryHeight(*accessory);
    const Rect begin = frame_;
    const bool wasVisible = visible_;
    if (height > 0) {
        visible_ = true;
        frame_ = {screen.minX(), screen.maxY() - height, screen.width(), height};
    } else {
        visible_ = false;
        // Keeps the old height when hiding, so the end frame is the same size just below the
        // screen.
        frame_ = {screen.minX(), screen.maxY(), screen.width(), wasVisible ? begin.height() : 0.0};
    }
    if (accessory) {
        auto host = hostWindow();
        host->setNextResponderOverride(owner);
        const double h = accessoryHeight(*accessory);
        accessory->setFrame({0, frame_.minY(), screen.width(), h});
        if (accessory->superview() != host) host->addSubview(accessory);
        host->setHidden(false);
    } else if (host_) {
        host_->setHidden(true);
    }
    // The old flag is still needed to tell a hide from a show, and the new one must be stored
    // before the early returns.
    const bool wasTyping = typing_;
    typing_ = typing;
    if (wasVisible == visible_ && begin == frame_) return;
    // The first call after a hide shrinks the off-screen frame to height 0. That differs from the
    // stored frame, but nothing visible changed, so nothing is posted.
    if (!wasVisible && !visible_) return;
    // The keys going away is a hide, even when the accessory stays at the bottom.
    const bool showing = typing || (!wasTyping && visible_);
    const Rect end = frame_;
    post(true, begin, end, showing);
    // The frames are captured by value because frame_ may change before the delay ends. A later
    // change does not cancel this post.
    runAfterClockDelay(animationDuration, [this, begin, end, showing] { post(false, begin, end, showing); });
}

void Keyboard::post(bool willPhase, const Rect& begin, const Rect& end, bool showing) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    const foundation::NotificationCenter::UserInfo info = {
        {notifications::KeyboardFrameBeginUserInfoKey, begin},
        {notifications::KeyboardFrameEndUserInfoKey, end},
        {notifications::KeyboardAnimationDurationUserInfoKey, animationDuration},
    };
    if (willPhase) {
        center.post(notifications::KeyboardWillChangeFrame, {}, info);
        center.post(showing ? notifications::KeyboardWillShow : notifications::KeyboardWillHide, {}, info);
    } else {
        center.post(notifications::KeyboardDidChangeFrame, {}, info);
        center.post(showing ? notifications::KeyboardDidShow : notifications::KeyboardDidHide, {}, info);
    }
}

// Posts nothing. The accessory is detached before the host is released, and the next hostWindow()
// call makes a new window.
void Keyboard::reset() {
    dispatch::assertMain("Keyboard::reset");
    visible_ = false;
    typing_ = false;
    frame_ = {};
    if (auto a = accessory_.lock()) a->removeFromSuperview();
    accessory_.reset();
    if (host_) host_->setHidden(true);
    host_.reset();
    keyboardHeight = 291.0;
    animationDuration = 0.25;
}

}  // namespace platform::ui
