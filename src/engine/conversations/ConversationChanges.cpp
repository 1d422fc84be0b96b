/*
 * Takes one change notification through its steps: sort the changes, hand each usable one to the
 * lifecycle, pass open ones on to the time to respond, then store the newest update time. An empty
 * list of changes leads to the off-hours check instead. After either branch the history fetch may
 * start, with the details collected on the way, and the co-browse dialogs are announced last. The
 * socket id serves as the brand id throughout, for the manager, the query and the posted
 * notification.
 */
#include "engine/conversations/ConversationChanges.h"

#include "engine/conversations/ConversationLifecycle.h"
#include "engine/conversations/TimeToRespond.h"
#include "engine/handler/HandlerContext.h"
#include "engine/history/HistoryFetch.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/queries/BrandQuery.h"
#include "platform/foundation/NotificationCenter.h"
#include "protocol/ConversationDetails.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <any>
#include <vector>

namespace orvanta {

namespace {

using platform::foundation::Date;

constexpr const char* STATE_OPEN = "OPEN";
constexpr const char* DIALOG_NOTIFICATION_PREFIX = "QVMessagingDialog";
constexpr const char* CHANNEL_TYPE_KEY = "channelType";
constexpr const char* META_DATA_KEY = "metaData";
constexpr const char* CHANNEL_COBROWSE = "COBROWSE";

}  // namespace

// MARK: - Change notifications

void ConversationChanges::exConversationChangeNotificationReceived(const ExConversationChangeNotification& notification,
                                                                      const std::string& socketID) {
    // Without a body or a list of changes nothing below happens. An empty list is different: it
    // still reaches the off-hours check and the history fetch.
    QVLOG_TRACE("------EX_CONVERSATION_CHANGE_NOTIFICATION called:-------");
    if (notification.body && notification.body->changes) {
        const auto& changes = *notification.body->changes;

        // A total order: changes without a start time first, then by start time; equal keys
        // keep the order of the answer.
        const auto startOf = [](const std::shared_ptr<ExConversationChangeNotification::Change>& change)
            -> std::optional<double> {
            if (!change || !change->result || !change->result->conversationDetails) return std::nullopt;
            return change->result->conversationDetails->startTs;
        };
        // Sorts a copy, as the notification is const. Start times 30, none, 10 come out as none,
        // 10, 30. Entries without details have no start time either, so they gather at the front,
        // and the back is a usable change whenever at least one has a start time.
        auto sorted = changes;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
            const auto startA = startOf(a);
            const auto startB = startOf(b);
            // With one time missing, a goes first only if it is the one without. With both missing
            // the answer is false, which makes them equal, as a strict weak ordering requires.
            if (!startA || !startB) return !startA && startB.has_value();
            return *startA < *startB;
        });

        std::vector<ConversationDetails> collected;
        std::optional<Date> newestTime;
        for (const auto& change : sorted) {
            if (!change || !change->result || !change->result->conversationDetails) continue;
            const auto& result = change->result;
            const auto details = result->conversationDetails;
            // Compared with the back of the sorted list, so the flag goes to the change with the
            // latest start time, not to the last one received.
            const bool isLast = change.get() == sorted.back().get();
            lifecycle_.handleConversationDetails(*details, isLast);
            collected.push_back(*details);
            if (details->brandId && result->lastUpdateTime) {
                const Date updated(*result->lastUpdateTime);
                // Keeps the maximum, because the list is ordered by start time and not by update
                // time: updates 5, 9, 7 give 9. A change without a brand id doesn't count.
                if (!newestTime || updated > *newestTime) newestTime = updated;
            }
            if (details->state && *details->state == STATE_OPEN) timeToRespond_.handleTTRResponse(result);
        }

        // Tests the list as received: one that holds only unusable entries still takes this
        // branch, with no newest time, and then nothing is saved.
        if (!changes.empty()) {
            updateExConversationSubscriptionTime(socketID, newestTime);
        } else {
            const auto manager = context_.manager();
            const auto offHours = manager ? manager->getOffHoursTime(socketID) : std::nullopt;
            // An off-hours time that is missing or already past does nothing. One still ahead is
            // reported only if the brand has an open conversation, first to the delegate and then
            // as a notification.
            if (offHours && *offHours > Date::now()) {
                const TTRModel model(*offHours, std::nullopt, std::nullopt, *offHours);
                BrandQuery query(socketID);
                if (const auto open = query.getOpenConversation()) {
                    if (const auto receiver = context_.currentDelegate()) receiver->didReceiveTTRUpdate(open, model);
                    platform::foundation::NotificationCenter::defaultCenter().post(
                        QVNotificationName::OFF_HOURS_STATE_CHANGED, {},
                        {{"brandID", std::any(socketID)}, {"isOffHours", std::any(true)}});
                }
            }
        }

        // The flag is cleared before the fetch, so the next notification doesn't start another. If
        // a fetch is already running, the flag stays set and a later notification can still use
        // it. The collected list may be empty here.
        if (context_.shouldFetchHistoryQueryMessages() && !context_.isFetchingHistoryQueryMessages()) {
            context_.setShouldFetchHistoryQueryMessages(false);
            QVLOG_INFO("Fetching conversation history of " + std::to_string(collected.size()) + " conversations");
            history_.fetchHistoryQueryMessages(collected, socketID);
        }
    }
    dialogsOnConversationStateChanges(notification);
}

void ConversationChanges::updateExConversationSubscriptionTime(const std::optional<std::string>& brandID,
                                                                  const std::optional<Date>& lastUpdateTime) {
    // No time means no change carried a usable one; returning leaves the stored subscription time
    // as it was.
    if (!lastUpdateTime || !brandID) return;
    if (auto manager = context_.manager()) manager->saveSubscriptionTime(*lastUpdateTime, *brandID);
}

// Checks the body and each change again, since it is public and also runs when the steps before it
// found nothing. It walks the changes in the order received, not sorted.
void ConversationChanges::dialogsOnConversationStateChanges(const ExConversationChangeNotification& notification) {
    if (!notification.body || !notification.body->changes) return;
    for (const auto& change : *notification.body->changes) {
        if (!change || !change->result || !change->result->conversationDetails) continue;
        const auto& dialogs = change->result->conversationDetails->dialogs;
        if (!dialogs || !dialogs->is_array()) continue;
        const bool allObjects =
            std::all_of(dialogs->begin(), dialogs->end(), [](const nlohmann::json& dialog) { return dialog.is_object(); });
        // One entry that is no object rules out all dialogs of this change; the other changes are
        // still looked at.
        if (!allObjects) continue;
        for (const auto& dialog : *dialogs) {
            const auto channel = dialog.find(CHANNEL_TYPE_KEY);
            // The type test comes before the read because get<std::string> throws on any other
            // JSON type.
            if (channel == dialog.end() || !channel->is_string() || channel->get<std::string>() != CHANNEL_COBROWSE) {
                continue;
            }
            const auto metaData = dialog.find(META_DATA_KEY);
            // Only an object has member keys for the loop below. An empty one passes and is posted
            // with an empty userInfo.
            if (metaData == dialog.end() || !metaData->is_object()) continue;
            platform::foundation::NotificationCenter::UserInfo userInfo;
            for (auto member = metaData->begin(); member != metaData->end(); ++member) {
                // The values stay JSON inside std::any: a receiver has to cast to nlohmann::json,
                // even for a plain string.
                userInfo.emplace(member.key(), std::any(member.value()));
            }
            platform::foundation::NotificationCenter::defaultCenter().post(
                std::string(DIALOG_NOTIFICATION_PREFIX) + CHANNEL_COBROWSE, poster_, std::move(userInfo));
        }
    }
}

}  // namespace orvanta
