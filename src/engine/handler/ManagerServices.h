#pragma once

#include "engine/handler/EngineTypes.h"
#include "platform/foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

class ConversationParamProtocol;

// What the handler's roles ask of the conversation manager: its clock difference and per-brand
// times, its notices and its file flow. The manager hands itself over when it is made, so the
// handler never names it and the two never call each other in a circle.
class ManagerServices : public EngineTypes {
public:
    using Date = platform::foundation::Date;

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
