#pragma once

#include <string>

namespace orvanta {

// What the conversation screen asks of the object that presented it (the facade, which sits
// above the screens): to hide the brand's conversation and to forget the screen once it leaves.
class ConversationPresenter {
public:
    virtual ~ConversationPresenter() = default;
    virtual void hideConversation(const std::string& brandID) = 0;
    // The presented screen is gone; the presenter drops its reference to it.
    virtual void conversationViewControllerDidLeave() = 0;
};

}  // namespace orvanta
