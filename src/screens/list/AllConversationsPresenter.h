#pragma once

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class ConversationParamProtocol;
class ConversationViewController;
struct MessagingConsumerProperties;

// What the all-conversations list asks of the object that opened it (the facade, which sits
// above the screens): the host's picture for an empty list, hiding the list's window, and
// preparing the conversation screen of a tapped row.
class AllConversationsPresenter {
public:
    virtual ~AllConversationsPresenter() = default;
    // The host delegate's picture for an empty list of that size; none when there is no
    // delegate or it gives none.
    virtual std::optional<platform::ui::Image> noConversationsImage(platform::ui::Size targetSize) = 0;
    // Shows or hides (and drops) the window that holds the list.
    virtual void showWindow(bool show) = 0;
    virtual void initializeConversation(const std::shared_ptr<ConversationViewController>& conversationViewController,
                                        const MessagingConsumerProperties& consumerProperties,
                                        const std::shared_ptr<ConversationParamProtocol>& conversationQuery,
                                        const std::optional<std::string>& title, bool isViewOnly) = 0;
};

}  // namespace orvanta
