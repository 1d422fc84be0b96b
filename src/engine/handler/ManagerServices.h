#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class ConversationParamProtocol;
class QVConversationEntity;
class QVMessageEntity;

// What the handler's roles ask of the conversation manager: its clock difference and per-brand
// times, its notices and its file flow. The manager hands itself over when it is made, so the
// handler never names it and the two never call each other in a circle.
class ManagerServices {
public:
    using Conversation = std::shared_ptr<QVConversationEntity>;
    using Message = std::shared_ptr<QVMessageEntity>;
    using Messages = std::vector<Message>;
    using Date = platform::foundation::Date;
    using Failure = std::function<void(const platform::foundation::Error&)>;

    virtual ~ManagerServices() = default;

    // Server clock minus local clock, in milliseconds.
    virtual std::int64_t serverClockDifference() const = 0;
    virtual void saveSubscriptionTime(Date date, const std::string& brandID) = 0;
    virtual std::optional<Date> getEffectiveTTRTime(const std::string& brandID) const = 0;
    // Without a date the brand's entry goes.
    virtual void setEffectiveTTRTime(const std::optional<Date>& date, const std::string& brandID) = 0;
    virtual std::optional<Date> getOffHoursTime(const std::string& brandID) const = 0;
    virtual void setOffHoursTime(const std::optional<Date>& date, const std::string& brandID) = 0;
    virtual Message createResolveLocalMessage(const Conversation& conversation, Date endTime) = 0;
    virtual void clearInitialCreatedConversations(const std::shared_ptr<ConversationParamProtocol>& conversationQuery) = 0;
    virtual void uploadFileFromDisk(const Message& message, const Conversation& conversation,
                                    std::function<void()> completion, Failure failure) = 0;
    // The transcript query as the history operations ask for it.
    virtual void retrieveNewMessages(const Conversation& conversation, std::function<void(const Messages&)> completion,
                                     Failure failure) = 0;
};

}  // namespace orvanta
