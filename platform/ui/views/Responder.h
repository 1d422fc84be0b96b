#pragma once

#include <any>
#include <memory>
#include <string>

namespace platform::ui {

class View;

// An object of the responder chain: views, view controllers, windows and the
// application. One responder at a time is the first responder (the one that receives
// typing and edit-menu commands); changing it shows, moves or hides the keyboard.
class Responder : public std::enable_shared_from_this<Responder> {
public:
    virtual ~Responder() = default;

    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Becomes first responder when it can and the current one resigns; true on success
    // (also when it already is).
    virtual bool becomeFirstResponder();
    // Gives up first responder status; false when it refuses (or is not first responder).
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    static std::shared_ptr<Responder> currentFirstResponder();
    // Ends first responder status whatever the responder answers (forced end of editing).
    static void dropFirstResponder();

    // Edit actions by name ("copy:", "paste:", "select:", "selectAll:", "cut:"): whether
    // this responder handles one now, and handling it.
    virtual bool canPerformAction(const std::string& action, const std::any& sender) const;
    virtual bool performAction(const std::string& action, const std::any& sender);
    // The first responder along the chain from this one that can perform the action.
    std::shared_ptr<Responder> targetForAction(const std::string& action, const std::any& sender);

    // Shown above the keyboard (or at the bottom of the screen) while this responder, or
    // one whose chain leads here, is first responder.
    virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
    // Text input brings up the keyboard when it becomes first responder.
    virtual bool isTextInput() const { return false; }
    // Asks the keyboard to take this responder's accessory view again.
    void reloadInputViews();

    // Called once an object built from a nib or scene factory has all its outlets.
    virtual void awakeFromNib() {}

protected:
    // Notifications to subclasses, after the change.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

}  // namespace platform::ui
