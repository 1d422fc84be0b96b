#include "engine/conversations/TimeToRespond.h"

#include "engine/handler/HandlerContext.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/pacing/TTRModel.h"
#include "persistence/stack/DataManager.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NotificationCenter.h"
#include "protocol/ConversationDetails.h"
#include "protocol/DebugText.h"
#include "protocol/GeneralResponseDelay.h"
#include "protocol/GeneralResponseTTR.h"

#include <any>
#include <cstdint>
#include <optional>

namespace orvanta {

namespace {

using platform::foundation::Date;

// A server time in milliseconds as a local date: the clock difference taken off in 64-bit
// integers. Nothing when the value is no integer in range or the difference overflows.
std::optional<Date> localDate(const NumberValue& serverMilliseconds, std::int64_t clockDiff) {
    const auto milliseconds = serverMilliseconds.int64Value();
    if (!milliseconds) return std::nullopt;
    std::int64_t local = 0;
    if (__builtin_sub_overflow(*milliseconds, clockDiff, &local)) return std::nullopt;
    return Date(static_cast<double>(local) / 1000.0);
}

void postOffHoursState(const std::string& brandID, bool isOffHours) {
    platform::foundation::NotificationCenter::defaultCenter().post(
        QVNotificationName::OFF_HOURS_STATE_CHANGED, {},
        {{"brandID", std::any(brandID)}, {"isOffHours", std::any(isOffHours)}});
}

}  // namespace

void TimeToRespond::handleTTRResponse(const std::shared_ptr<ExConversationChangeNotification::Result>& result) {
    if (!result || !result->conversationID) return;
    const auto conversation =
        DataManager::instance().queryEntity<QVConversationEntity>(DataManager::uidPredicate(*result->conversationID));
    if (!conversation) return;
    if (!conversation->isOpen()) {
        QVLOG_DEBUG("Ignoring TTR for closed conversation");
        return;
    }
    const auto manager = context_.manager();
    if (!manager) return;
    const auto brand = conversation->ownerBrand();
    const std::string brandID = brand ? brand->uid() : std::string();
    std::optional<Date> delay;
    const auto& details = result->conversationDetails;
    if (details && details->delay && details->delay->tillWhen) {
        delay = Date(details->delay->tillWhen->doubleValue() / 1000.0);
    }

    // A change without a delay says the brand's off hours are over, whether or not it carries a
    // time to respond (it carries none while no text waits for an agent).
    const auto endOffHours = [&] {
        const bool held = manager->getOffHoursTime(brandID).has_value();
        manager->setOffHoursTime(std::nullopt, brandID);
        // The host was told they began.
        if (held) postOffHoursState(brandID, false);
    };
    if (!result->effectiveTTR) {
        if (delay || !manager->getOffHoursTime(brandID)) return;
        manager->setEffectiveTTRTime(std::nullopt, brandID);
        endOffHours();
        QVLOG_TRACE("Off hours over for conversation: " + conversation->handlerId());
        if (const auto receiver = context_.currentDelegate()) receiver->offHoursDidEnd(conversation);
        return;
    }

    const std::int64_t clockDiff = manager->serverClockDifference();
    const auto effective = localDate(*result->effectiveTTR, clockDiff);
    if (!effective) return;
    std::optional<Date> manual;
    std::optional<std::int64_t> ttrValue;
    if (details) {
        if (details->manualETTR) manual = localDate(*details->manualETTR, clockDiff);
        if (details->ttr) ttrValue = details->ttr->value;
    }
    const TTRModel model(*effective, manual, ttrValue, delay);
    QVLOG_TRACE("TTR Received: " + DebugText::date(effective->timeIntervalSince1970()) +
                " for conversation: " + conversation->handlerId());

    const auto stored = manager->getEffectiveTTRTime(brandID);
    const bool report = !stored || (*effective > Date::now() && *effective != *stored) || !delay;
    if (report) {
        manager->setEffectiveTTRTime(delay ? std::optional<Date>(*effective) : std::nullopt, brandID);
        if (const auto receiver = context_.currentDelegate()) receiver->didReceiveTTRUpdate(conversation, model);
    }

    if (!delay) {
        // The report without a delay took the off-hours banner away.
        endOffHours();
        return;
    }
    // Only an end to come is kept: the manager watches it, and tells of it when it comes by the
    // clock. A delay that has passed ends off hours the host was told of, once.
    const auto offHours = manager->getOffHoursTime(brandID);
    if (*delay > Date::now()) {
        if (offHours && *offHours == *delay) return;
        manager->setOffHoursTime(*delay, brandID);
        postOffHoursState(brandID, true);
    } else if (offHours) {
        manager->setOffHoursTime(std::nullopt, brandID);
        postOffHoursState(brandID, false);
    }
}

}  // namespace orvanta
