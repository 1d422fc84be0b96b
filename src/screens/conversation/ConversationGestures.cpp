/*
 * Puts recognizers on the message table and carries a long press through to an edit menu. A press
 * on a label first settles which view answers the menu's commands and starts watching for the menu
 * to hide; after a delay the menu shows and the cell is highlighted. When the menu hides,
 * menuDidHide undoes the command forwarding, the observer and the highlight. Callbacks reach the
 * screen through weak pointers, since a recognizer, a timer or the notification center may still
 * call when it is gone.
 */
#include "screens/conversation/ConversationGestures.h"

#include "cells/MessageTableViewCell.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/uikit/ViewAdditions.h"
#include "foundation/utilities/Utils.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controllers/MenuController.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/views/LongPressGestureRecognizer.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "screens/conversation/ConversationViewController.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "views/composer/InputTextView.h"
#include "views/controls/CustomResponderTextView.h"
#include "views/markers/ErrorMsgView.h"

#include <sstream>

namespace orvanta {

using platform::ui::GestureRecognizer;

namespace {

class AloneRecognition : public platform::ui::GestureRecognizerDelegate {
public:
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return false; }
};

// The class name is read as words split at spaces and matched whole: "label bold" passes, "labels"
// doesn't.
bool isMessageLabel(const platform::ui::View& view) {
    std::istringstream tags(ViewAdditions::className(view));
    for (std::string tag; tags >> tag;)
        if (tag == "label") return true;
    return false;
}

}  // namespace

ConversationGestures::ConversationGestures(ConversationViewController& screen)
    : screen_(screen), longPressDelegate_(std::make_shared<AloneRecognition>()) {}

// If the screen closes while the menu is up, menuDidHide may not have run, so the registration is
// dropped here.
ConversationGestures::~ConversationGestures() {
    if (menuObserver_) platform::foundation::NotificationCenter::defaultCenter().removeObserver(menuObserver_);
}

void ConversationGestures::addGestures() {
    auto table = screen_.tableView();
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    if (!tap_) {
        tap_ = platform::ui::TapGestureRecognizer::make([weak](GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->handleTap(recognizer);
        });
        tap_->numberOfTapsRequired = 1;
        // Touches still reach the views under the tap. The long press below does the opposite, so
        // holding a label doesn't also count as a touch on it.
        tap_->cancelsTouchesInView = false;
        table->addGestureRecognizer(tap_);
    }
    if (!longPress_) {
        longPress_ = platform::ui::LongPressGestureRecognizer::make([weak](GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->handleLongPress(recognizer);
        });
        longPress_->minimumPressDuration = minimumPressDuration;
        longPress_->cancelsTouchesInView = true;
        longPress_->delegate = longPressDelegate_;
        table->addGestureRecognizer(longPress_);
    }
    const auto& adapter = screen_.adapterDelegate;
    // Stops when the same live adapter was already asked, even if it gave no recognizer, or when
    // there is neither an adapter nor a leftover recognizer. If the old adapter is gone and none
    // is set, both sides compare as null, but a remaining adapterRecognizer_ lets the code go on
    // and take it off the table.
    if (recognizerAdapter_.lock() == adapter && (adapter || !adapterRecognizer_)) return;
    if (adapterRecognizer_) table->removeGestureRecognizer(adapterRecognizer_.get());
    adapterRecognizer_.reset();
    recognizerAdapter_ = adapter;
    if (adapter && adapter->respondsToSelector(UIAdapterDelegate::Selector::getTableViewCustomGestureRecognizer)) {
        adapterRecognizer_ = adapter->getTableViewCustomGestureRecognizer();
        if (adapterRecognizer_) table->addGestureRecognizer(adapterRecognizer_);
    }
}

void ConversationGestures::handleLongPress(GestureRecognizer& recognizer) {
    auto host = recognizer.view();
    if (!host) return;
    const auto location = recognizer.location(host.get());
    auto hit = host->hitTest(location);
    if (!hit || std::dynamic_pointer_cast<ErrorMsgView>(hit)) return;
    const bool label = isMessageLabel(*hit);
    // Runs for each state the press reports, not just began, so readyForMenu has to bear being
    // repeated; its check of menuObserver_ keeps a single registration.
    if (label) readyForMenu(*hit);
    switch (recognizer.state()) {
    case GestureRecognizer::State::began: {
        QVLOG_TRACE("UIGestureRecognizerState.Began");
        if (!label) break;
        std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
        // The label can go away during the delay, for instance when the rows are reloaded; then no
        // menu is shown.
        std::weak_ptr<platform::ui::View> weakLabel = hit;
        Utils::delay(menuDelay, [weak, weakLabel, location] {
            auto self = weak.lock();
            auto pressed = weakLabel.lock();
            if (self && pressed) self->gesturesRole().showMenu(pressed, location);
        });
        break;
    }
    case GestureRecognizer::State::ended:
        QVLOG_TRACE("UIGestureRecognizerState.Ended");
        break;
    default:
        break;
    }
}

void ConversationGestures::readyForMenu(platform::ui::View& label) {
    auto composer = screen_.userInputView();
    auto text = composer->textView;
    if (text && text->isFirstResponder()) {
        // The keyboard stays up; the menu's commands go on to the label.
        text->overrideNextResponder = label.weak_from_this();
    } else {
        label.becomeFirstResponder();
    }
    if (menuObserver_) return;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    menuObserver_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        platform::ui::notifications::MenuControllerDidHideMenu, [weak](const platform::foundation::Notification&) {
            if (auto self = weak.lock()) self->gesturesRole().menuDidHide();
        });
}

void ConversationGestures::showMenu(const std::shared_ptr<platform::ui::View>& label, const platform::ui::Point& location) {
    auto superview = label->superview();
    // A frame is in the superview's coordinates and bounds are in the label's own, so the rect and
    // the view passed below must be chosen together.
    const auto rect = superview ? label->frame() : label->bounds();
    platform::ui::MenuController::shared().showMenu(superview ? superview : label, rect);
    auto table = screen_.tableView();
    // The location was taken in the recognizer's view, the table, so it can look up the row. When
    // no row is there, the menu is already showing but no cell is highlighted.
    const auto row = table->indexPathForRow(location);
    if (!row) return;
    selectedMenuControllerCell_ = std::dynamic_pointer_cast<MessageTableViewCell>(table->cellForRow(*row));
    if (selectedMenuControllerCell_) selectedMenuControllerCell_->toggleOverlayView(true);
}

void ConversationGestures::menuDidHide() {
    if (auto text = screen_.userInputView()->textView) text->overrideNextResponder.reset();
    if (menuObserver_) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(menuObserver_);
        // An empty token lets the next press register again, since readyForMenu skips that step
        // while one is held.
        menuObserver_ = {};
    }
    if (selectedMenuControllerCell_) selectedMenuControllerCell_->toggleOverlayView(false);
    selectedMenuControllerCell_.reset();
}

}  // namespace orvanta
