#pragma once

#include "screens/adapter/UIAdapterDelegate.h"

#include <memory>

namespace orvanta {

// The adapter of a screen whose host gave one of its own: each operation goes to the host's
// adapter when it answers it, and to the library's own otherwise, so a host that only chooses
// colours keeps the library's typing signals and confirmed actions. Main queue only.
class UIAdapterChain final : public UIAdapterDelegate {
public:
    UIAdapterChain(std::shared_ptr<UIAdapterDelegate> host, std::shared_ptr<UIAdapterDelegate> library);

    bool respondsToSelector(Selector selector) const override;
    bool sendClickedWithMessage(const std::string& message, const Conversation& inConversation) override;
    void executeActionAtIndex(const std::shared_ptr<platform::ui::ViewController>& viewController, std::int64_t index,
                              const Conversation& conversation, std::function<void()> complition) override;
    void textViewDidBeginEditingWithConversation(const Conversation& conversation) override;
    void textViewDidEndEditingWithConversation(const Conversation& conversation) override;
    bool textViewShouldChangeTextInRange(platform::ui::TextView& textView, platform::ui::TextRange range,
                                         const std::string& replacementText, const Conversation& conversation) override;
    bool shouldSetUIReadOnly(const Conversation& conversation) override;
    std::optional<platform::ui::Color> getTableViewBackgroundColor(ConversationParamProtocol& query) override;
    std::optional<platform::ui::Image> getDefaultRecepientAvatarImage(ConversationParamProtocol& query) override;
    std::shared_ptr<platform::ui::GestureRecognizer> getTableViewCustomGestureRecognizer() override;

    const std::shared_ptr<UIAdapterDelegate>& library() const { return library_; }

private:
    // The host's adapter when it answers the operation, else the library's (which the screen
    // only calls when it answers too).
    UIAdapterDelegate& answering(Selector selector) const;

    std::shared_ptr<UIAdapterDelegate> host_;
    std::shared_ptr<UIAdapterDelegate> library_;
};

}  // namespace orvanta
