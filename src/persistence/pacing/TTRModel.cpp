/*
 * Renders the pacing times as one log-friendly line, turning each date into seconds since 1970 for
 * DebugText.
 */
#include "persistence/pacing/TTRModel.h"

#include "protocol/DebugText.h"

namespace orvanta {

namespace {

// An absent date stays absent through the conversion, so DebugText decides how it reads.
std::string optionalDate(const std::optional<platform::foundation::Date>& date) {
    return DebugText::optionalDate(date ? std::optional<double>(date->timeIntervalSince1970()) : std::nullopt);
}

}  // namespace

std::string TTRModel::description() const {
    return "effectiveTTR: " + optionalDate(effectiveTTR) + ", manualETTR: " + optionalDate(manualETTR) +
           ", ttrValue: " + DebugText::optional(ttrValue) + ", delay: " + optionalDate(delay);
}

}  // namespace orvanta
