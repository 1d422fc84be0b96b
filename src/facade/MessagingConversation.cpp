#include "facade/MessagingConversation.h"

#include "facade/ConversationFollower.h"
#include "facade/Messaging.h"

namespace orvanta {

MessagingConversation::MessagingConversation(std::shared_ptr<ConversationFollower> follower,
                                             std::shared_ptr<Messaging> owner)
    : follower_(std::move(follower)), owner_(std::move(owner)) {}

MessagingConversation::~MessagingConversation() { follower_->stop(); }

const std::string& MessagingConversation::referenceID() const { return follower_->referenceID(); }

std::string MessagingConversation::consumerID() const { return follower_->consumerID(); }

ConnectionState MessagingConversation::connectionState() const { return follower_->connectionState(); }

bool MessagingConversation::isReady() const { return follower_->isReady(); }

bool MessagingConversation::isStarting() const { return follower_->isStarting(); }

std::vector<MessagingMessage> MessagingConversation::messages() const { return follower_->messages(); }

void MessagingConversation::send(const std::string& text) { follower_->send(text); }

void MessagingConversation::leave() { follower_->stop(); }

}  // namespace orvanta
