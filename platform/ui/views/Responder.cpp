/*
 * Keeps the single first responder in one process-wide slot and walks the responder chain to find
 * who handles an action. Both becoming and resigning ask for consent first, then change the slot,
 * then notify the responder, and tell the keyboard last, so that it sees the settled result.
 */
#include "platform/ui/views/Responder.h"

#include "platform/dispatch/Queue.h"
#include "platform/ui/app/Keyboard.h"

namespace platform::ui {

namespace {

// The slot holds the responder weakly: it does not extend its life, and a destroyed one reads as
// no first responder.
std::weak_ptr<Responder>& firstResponderSlot() {
    // Never destroyed: objects that go at exit may still use it.
    static std::weak_ptr<Responder>& slot = *new std::weak_ptr<Responder>();
    return slot;
}

}  // namespace

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponderSlot().lock(); }

bool Responder::isFirstResponder() const {
    auto current = firstResponderSlot().lock();
    return current && current.get() == this;
}

bool Responder::becomeFirstResponder() {
    dispatch::assertMain("Responder::becomeFirstResponder");
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto current = firstResponderSlot().lock();
    if (current) {
        if (!current->canResignFirstResponder()) return false;
        // Cleared before the callback, so the old responder already finds isFirstResponder()
        // false. The keyboard is not told here but once, after the new responder is in place.
        firstResponderSlot().reset();
        current->didResignFirstResponder();
    }
    firstResponderSlot() = weak_from_this();
    didBecomeFirstResponder();
    Keyboard::shared().firstResponderChanged();
    return true;
}

bool Responder::resignFirstResponder() {
    dispatch::assertMain("Responder::resignFirstResponder");
    if (!isFirstResponder()) return false;
    if (!canResignFirstResponder()) return false;
    firstResponderSlot().reset();
    didResignFirstResponder();
    Keyboard::shared().firstResponderChanged();
    return true;
}

void Responder::dropFirstResponder() {
    auto current = firstResponderSlot().lock();
    if (!current) return;
    firstResponderSlot().reset();
    // The local shared pointer keeps the responder alive through its callback;
    // canResignFirstResponder is not asked.
    current->didResignFirstResponder();
    Keyboard::shared().firstResponderChanged();
}

bool Responder::canPerformAction(const std::string&, const std::any&) const { return false; }

bool Responder::performAction(const std::string&, const std::any&) { return false; }

std::shared_ptr<Responder> Responder::targetForAction(const std::string& action, const std::any& sender) {
    // The search starts with this responder itself, which must be owned by a shared_ptr.
    std::shared_ptr<Responder> r = shared_from_this();
    while (r) {
        if (r->canPerformAction(action, sender)) return r;
        r = r->nextResponder();
    }
    return nullptr;
}

void Responder::reloadInputViews() {
    if (isFirstResponder()) Keyboard::shared().firstResponderChanged();
}

}  // namespace platform::ui
