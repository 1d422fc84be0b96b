#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/text/Utf16.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class GestureRecognizer;
class TextView;
class ViewController;
}  // namespace platform::ui

namespace orvanta {

class ConversationParamProtocol;
class QVConversationEntity;

// The screen-side adapter: the conversation screen hands it the composer's typing signals, its
// three conversation actions and three appearance questions. Every operation is optional: the
// screen sends one only when respondsToSelector() answers yes for it, so an adapter overrides
// the operations it implements and answers yes for those. Main queue only.
class UIAdapterDelegate {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;

    // The operations, in their order.
    enum class Selector {
        sendClickedWithMessage,
        executeActionAtIndex,
        textViewDidBeginEditingWithConversation,
        textViewDidEndEditingWithConversation,
        textViewShouldChangeTextInRange,
        shouldSetUIReadOnly,
        getTableViewBackgroundColor,
        getDefaultRecepientAvatarImage,
        getTableViewCustomGestureRecognizer,
    };

    virtual ~UIAdapterDelegate() = default;

    // Whether the adapter implements the operation; none by default.
    virtual bool respondsToSelector(Selector /*selector*/) const { return false; }

    // Sends a text in the conversation; false when nothing was sent.
    virtual bool sendClickedWithMessage(const std::string& /*message*/, const Conversation& /*inConversation*/) {
        return false;
    }
    // One of the screen's conversation actions, by index; complition is the screen's follow-up.
    virtual void executeActionAtIndex(const std::shared_ptr<platform::ui::ViewController>& /*viewController*/,
                                      std::int64_t /*index*/, const Conversation& /*conversation*/,
                                      std::function<void()> /*complition*/) {}
    virtual void textViewDidBeginEditingWithConversation(const Conversation& /*conversation*/) {}
    virtual void textViewDidEndEditingWithConversation(const Conversation& /*conversation*/) {}
    // Told of every edit the composer is about to make.
    virtual bool textViewShouldChangeTextInRange(platform::ui::TextView& /*textView*/,
                                                 platform::ui::TextRange /*range*/,
                                                 const std::string& /*replacementText*/,
                                                 const Conversation& /*conversation*/) {
        return true;
    }
    virtual bool shouldSetUIReadOnly(const Conversation& /*conversation*/) { return false; }
    virtual std::optional<platform::ui::Color> getTableViewBackgroundColor(ConversationParamProtocol& /*query*/) {
        return std::nullopt;
    }
    virtual std::optional<platform::ui::Image> getDefaultRecepientAvatarImage(ConversationParamProtocol& /*query*/) {
        return std::nullopt;
    }
    virtual std::shared_ptr<platform::ui::GestureRecognizer> getTableViewCustomGestureRecognizer() { return nullptr; }

    // Every adapter's confirmation: later, on the main operation queue, an alert on the
    // controller with a confirm button that runs actionPerform and a cancel button.
    void buttonTappedDisplayAlert(const std::shared_ptr<platform::ui::ViewController>& viewController,
                                  const std::string& title, const std::string& message,
                                  const std::string& positiveButtonText, const std::string& negativeButtonText,
                                  std::function<void()> actionPerform);

protected:
    UIAdapterDelegate() = default;
    UIAdapterDelegate(const UIAdapterDelegate&) = default;
    UIAdapterDelegate& operator=(const UIAdapterDelegate&) = default;
};

}  // namespace orvanta
