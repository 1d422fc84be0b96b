/*
 * Runs the composer of the conversation screen: it sets up the input view, sends text, shifts the
 * list as the composer changes height and relays editing events to the adapter. The host's initial
 * text is tried when the view is made and again at the first configuration, and is used up once
 * set. Sending starts a conversation when there is none, and leaves it to the store to bring the
 * new row. For a composer that is shown, configuration records the height from which later growth
 * is measured.
 */
#include "screens/conversation/ConversationComposer.h"

#include "engine/manager/ZEMManager.h"
#include "foundation/additions/OutgoingText.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/settings/CoreSettings.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "screens/adapter/UIAdapterDelegate.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/composer/InputTextView.h"

#include <algorithm>
#include <cmath>

namespace orvanta {

std::shared_ptr<InputTextView> ConversationComposer::makeUserInputView() {
    const double width = screen_.view()->frame().size.width;
    auto composer = InputTextView::make({0, 0, width, 80.0}, true, false, "Message", false);
    applyInitialUserText(*composer);
    return composer;
}

void ConversationComposer::applyInitialUserText(InputTextView& composer) {
    // The host's text belongs to a conversation that holds only its greeting.
    if (!screen_.initialUserText) return;
    const auto current = screen_.conversation();
    // With 0 or 2 messages the text is neither set nor dropped, so the attempt at the first
    // configuration can still use it.
    if (!current || current->conversationMessagesCount() != 1) return;
    composer.setText(*screen_.initialUserText);
    // Emptied once used, so the second attempt cannot write over what the consumer has typed
    // since.
    screen_.initialUserText.reset();
}

void ConversationComposer::configureUserInput() {
    auto composer = screen_.userInputView();
    // The second chance for the host's text, in case the conversation or its greeting was not
    // there when the view was made. The flag is raised whether or not the text was set, so later
    // configurations leave the composer's content alone.
    if (!configured_) {
        configured_ = true;
        applyInitialUserText(*composer);
    }
    // Only collapsed and hidden: it returns before the delegate is set and the height recorded,
    // since nobody types here. The constraint is held weakly and may already be gone.
    if (screen_.isViewOnly) {
        if (auto height = screen_.userInputHeightConstraint.lock()) height->setConstant(0);
        composer->setHidden(true);
        return;
    }
    composer->configureView(true, CoreSettings::shared().enablePhotoSharing,
                            LanguagesManager::localizedStringForKey(QVLanguagesKeys::writeMessage), false);
    screen_.userInputLastHeight = composer->frame().size.height;
    composer->delegate = std::static_pointer_cast<InputTextViewDelegate>(screen_.sharedSelf());
}

void ConversationComposer::sendMessage(const std::string& text) {
    // What the host's send refuses, the screen does not send either.
    const auto sendable = OutgoingText::sendable(text);
    if (!sendable) return;
    const std::string& cleaned = *sendable;
    // Raised before the send, because the row arrives later through the store and the list has to
    // know by then that it should follow.
    screen_.shouldScrollToBottom = true;
    auto current = screen_.conversation();
    if (!current) {
        screen_.initNewConversation();
        // Starting a conversation returns no result, so the screen is asked again, and the answer
        // can still be null.
        current = screen_.conversation();
    }
    if (!current) {
        // Nothing to hold the message: say so rather than drop it unseen (its length only).
        QVLOG_ERROR("Cannot send message without a conversation for brand " +
                    (screen_.conversationQuery ? screen_.conversationQuery->getBrandID() : std::string()) +
                    ", text length " + std::to_string(cleaned.size()));
        return;
    }
    // The new row and its status reach the list through the store.
    screen_.zemManager.sendMessage(
        current, cleaned,
        [](const std::shared_ptr<QVMessageEntity>& sent) {
            QVLOG_TRACE("MESSAGE SENT: " + (sent ? sent->description() : std::string()));
        },
        [](const platform::foundation::Error& error) {
            QVLOG_TRACE("ERROR SENDING MESSAGE: " + error.localizedDescription());
        });
}

// Moves the list by as much as the composer grew, so the messages above it stay in view. With
// content 1000, table 400 and offset 500, growing from 40 to 60 scrolls to 520. At offset 600 the
// result is held at 600, the end of the list, and shrinking by 20 at offset 10 stops at 0.
void ConversationComposer::sizeDidChange(platform::ui::Size newSize) {
    auto table = screen_.tableView();
    // Settles pending layout first, so the offset, content size and frame read below belong
    // together.
    table->layoutIfNeeded();
    const double height = newSize.height;
    const double growth = height - screen_.userInputLastHeight;
    const double offset = table->contentOffset().y;
    const double content = table->contentSize().height;
    const double frame = table->frame().size.height;
    // Rounded down so that a fraction of a point does not hide that the list is at its end:
    // content 1000.6 and table 400 give 600, and an offset of 600.2 counts as the end.
    const double end = std::floor(content - frame);
    // A shrinking composer leaves a list at its end alone; a list shorter than the table stays.
    if ((offset < end || growth >= 0) && frame < content) {
        const double y = std::min(content - frame, std::max(0.0, offset + growth));
        table->setContentOffset({0, y}, true);
    }
    // Recorded even when the list did not move; otherwise the next change would be measured from
    // an outdated height.
    screen_.userInputLastHeight = height;
}

void ConversationComposer::didBeginEditing() {
    auto adapter = screen_.adapterDelegate;
    // Optional for an adapter, hence the question first. The conversation is read at this moment
    // and may be null before the first message.
    if (adapter && adapter->respondsToSelector(UIAdapterDelegate::Selector::textViewDidBeginEditingWithConversation))
        adapter->textViewDidBeginEditingWithConversation(screen_.conversation());
}

void ConversationComposer::didEndEditing() {
    auto adapter = screen_.adapterDelegate;
    if (adapter && adapter->respondsToSelector(UIAdapterDelegate::Selector::textViewDidEndEditingWithConversation))
        adapter->textViewDidEndEditingWithConversation(screen_.conversation());
}

bool ConversationComposer::shouldChangeText(platform::ui::TextView& textView, platform::ui::TextRange range,
                                            const std::string& replacementText) {
    // The adapter hears of the change before it is applied, but its answer is not used: the edit
    // goes ahead in every case.
    auto adapter = screen_.adapterDelegate;
    if (adapter && adapter->respondsToSelector(UIAdapterDelegate::Selector::textViewShouldChangeTextInRange))
        adapter->textViewShouldChangeTextInRange(textView, range, replacementText, screen_.conversation());
    return true;
}

}  // namespace orvanta
