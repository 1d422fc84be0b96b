#pragma once

#include "platform/foundation/Date.h"
#include "protocol/notifications/ExConversationChangeNotification.h"

#include <any>
#include <optional>
#include <string>

namespace orvanta {

class ConversationLifecycle;
class HandlerContext;
class HistoryFetch;
class TimeToRespond;

// A subscription's change notification: its changes in order of start time, the time to respond
// of open conversations, the brand's subscription time, a running off-hours period, the first
// history fetch of the run and the co-browse dialogs. Main queue only.
class ConversationChanges {
public:
    // poster: the object the co-browse dialog notifications carry (the handler).
    ConversationChanges(HandlerContext& context, ConversationLifecycle& lifecycle, TimeToRespond& timeToRespond,
                        HistoryFetch& history, std::any poster)
        : context_(context),
          lifecycle_(lifecycle),
          timeToRespond_(timeToRespond),
          history_(history),
          poster_(std::move(poster)) {}

    void exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                  const std::string& socketID);
    // Posts "QVMessagingDialog" + "COBROWSE" for every co-browse dialog with metadata.
    void dialogsOnConversationStateChanges(const ExConversationChangeNotification& notification);

private:
    void updateExConversationSubscriptionTime(const std::optional<std::string>& brandID,
                                              const std::optional<platform::foundation::Date>& lastUpdateTime);

    HandlerContext& context_;
    ConversationLifecycle& lifecycle_;
    TimeToRespond& timeToRespond_;
    HistoryFetch& history_;
    std::any poster_;
};

}  // namespace orvanta
