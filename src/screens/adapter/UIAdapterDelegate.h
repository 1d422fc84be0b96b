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

// The operations a screen-side adapter may answer, in the protocol's order.
enum class UIAdapterOperation {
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

// What the conversation screen hands to its adapter. Every operation is optional: the screen
// asks respondsTo first and sends only what the adapter answers, so an adopter overrides the
// operations it implements and names them in respondsTo.
class UIAdapterDelegate {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;

    virtual ~UIAdapterDelegate() = default;

    virtual bool respondsTo(UIAdapterOperation) const { return false; }

    virtual bool sendClickedWithMessage(const std::string& /*text*/, const Conversation& /*conversation*/) {
        return false;
    }
    virtual void executeActionAtIndex(const std::shared_ptr<platform::ui::ViewController>& /*viewController*/,
                                      std::int64_t /*index*/, const Conversation& /*conversation*/,
                                      std::function<void()> /*complition*/) {}
    virtual void textViewDidBeginEditingWithConversation(const Conversation& /*conversation*/) {}
    virtual void textViewDidEndEditingWithConversation(const Conversation& /*conversation*/) {}
    virtual bool textViewShouldChangeTextInRange(platform::ui::TextView& /*textView*/, platform::ui::TextRange /*range*/,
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
};

}  // namespace orvanta
