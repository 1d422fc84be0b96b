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
    if (!result->effectiveTTR) return;

    const auto manager = context_.manager();
    if (!manager) return;
    const std::int64_t clockDiff = manager->serverClockDifference();
    const auto effective = localDate(*result->effectiveTTR, clockDiff);
    if (!effective) return;
    std::optional<Date> manual;
    std::optional<std::int64_t> ttrValue;
    std::optional<Date> delay;
    if (const auto& details = result->conversationDetails) {
        if (details->manualETTR) manual = localDate(*details->manualETTR, clockDiff);
        if (details->ttr) ttrValue = details->ttr->value;
        if (details->delay && details->delay->tillWhen) delay = Date(details->delay->tillWhen->doubleValue() / 1000.0);
    }
    const TTRModel model(*effective, manual, ttrValue, delay);
    QVLOG_TRACE("TTR Received: " + DebugText::date(effective->timeIntervalSince1970()) +
                " for conversation: " + conversation->handlerId());

    const auto brand = conversation->ownerBrand();
    const std::string brandID = brand ? brand->uid() : std::string();
    const auto stored = manager->getEffectiveTTRTime(brandID);
    const bool report = !stored || (*effective > Date::now() && *effective != *stored) || !delay;
    if (report) {
        manager->setEffectiveTTRTime(delay ? std::optional<Date>(*effective) : std::nullopt, brandID);
        if (const auto receiver = context_.currentDelegate()) receiver->didReceiveTTRUpdate(conversation, model);
    }

    if (!delay) {
        manager->setOffHoursTime(std::nullopt, brandID);
        return;
    }
    const auto post = [&brandID](bool isOffHours) {
        platform::foundation::NotificationCenter::defaultCenter().post(
            QVNotificationName::OFF_HOURS_STATE_CHANGED, {},
            {{"brandID", std::any(brandID)}, {"isOffHours", std::any(isOffHours)}});
    };
    const auto offHours = manager->getOffHoursTime(brandID);
    const bool same = offHours && *offHours == *delay;
    if (!same) {
        manager->setOffHoursTime(*delay, brandID);
        if (*delay > Date::now()) post(true);
    } else if (!(*delay > Date::now())) {
        manager->setOffHoursTime(std::nullopt, brandID);
        post(false);
    }
}

}  // namespace orvanta
