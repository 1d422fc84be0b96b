/*
 * Routes each adapter operation to one of two adapters, the host's first and the library's as
 * fallback. The choice is made per operation and afresh on every call, by asking the host whether
 * it answers that selector. The chain keeps no state beyond the two pointers and passes arguments
 * and results through unchanged.
 */
#include "screens/adapter/UIAdapterChain.h"

#include <utility>

namespace orvanta {

UIAdapterChain::UIAdapterChain(std::shared_ptr<UIAdapterDelegate> host, std::shared_ptr<UIAdapterDelegate> library)
    : host_(std::move(host)), library_(std::move(library)) {}

// The library's adapter is dereferenced without a check, so it must be non-null whenever the host
// is null or does not answer. For example, a host that answers only getTableViewBackgroundColor
// leaves sendClickedWithMessage to the library.
UIAdapterDelegate& UIAdapterChain::answering(Selector selector) const {
    return host_ && host_->respondsToSelector(selector) ? *host_ : *library_;
}

// True when either adapter answers, which is the condition under which answering has a real
// target; callers ask here before sending an operation.
bool UIAdapterChain::respondsToSelector(Selector selector) const {
    return (host_ && host_->respondsToSelector(selector)) || (library_ && library_->respondsToSelector(selector));
}

bool UIAdapterChain::sendClickedWithMessage(const std::string& message, const Conversation& inConversation) {
    return answering(Selector::sendClickedWithMessage).sendClickedWithMessage(message, inConversation);
}

void UIAdapterChain::executeActionAtIndex(const std::shared_ptr<platform::ui::ViewController>& viewController,
                                          std::int64_t index, const Conversation& conversation,
                                          std::function<void()> complition) {
    // The completion is moved on to the chosen adapter, which alone decides whether it runs.
    answering(Selector::executeActionAtIndex)
        .executeActionAtIndex(viewController, index, conversation, std::move(complition));
}

void UIAdapterChain::textViewDidBeginEditingWithConversation(const Conversation& conversation) {
    answering(Selector::textViewDidBeginEditingWithConversation).textViewDidBeginEditingWithConversation(conversation);
}

void UIAdapterChain::textViewDidEndEditingWithConversation(const Conversation& conversation) {
    answering(Selector::textViewDidEndEditingWithConversation).textViewDidEndEditingWithConversation(conversation);
}

bool UIAdapterChain::textViewShouldChangeTextInRange(platform::ui::TextView& textView, platform::ui::TextRange range,
                                                     const std::string& replacementText,
                                                     const Conversation& conversation) {
    return answering(Selector::textViewShouldChangeTextInRange)
        .textViewShouldChangeTextInRange(textView, range, replacementText, conversation);
}

bool UIAdapterChain::shouldSetUIReadOnly(const Conversation& conversation) {
    return answering(Selector::shouldSetUIReadOnly).shouldSetUIReadOnly(conversation);
}

// The fallback depends on the selector, not on the result: a host that answers this operation but
// returns nullopt is final, and the library is not asked for a colour.
std::optional<platform::ui::Color> UIAdapterChain::getTableViewBackgroundColor(ConversationParamProtocol& query) {
    return answering(Selector::getTableViewBackgroundColor).getTableViewBackgroundColor(query);
}

std::optional<platform::ui::Image> UIAdapterChain::getDefaultRecepientAvatarImage(ConversationParamProtocol& query) {
    return answering(Selector::getDefaultRecepientAvatarImage).getDefaultRecepientAvatarImage(query);
}

std::shared_ptr<platform::ui::GestureRecognizer> UIAdapterChain::getTableViewCustomGestureRecognizer() {
    return answering(Selector::getTableViewCustomGestureRecognizer).getTableViewCustomGestureRecognizer();
}

}  // namespace orvanta
