#pragma once

#include "platform/foundation/Date.h"

#include <optional>
#include <string>

namespace orvanta {

// The date texts of the conversation screens: the time under a bubble, the title of a day
// section and the off-hours banner. Each text gets a formatter of its own, so the format,
// language and zone settings count from the next text.
class UITimestampsFormatter {
public:
    using Date = platform::foundation::Date;

    UITimestampsFormatter() = delete;

    // "now" under a minute old (or ahead), minutes up to an hour, then the time of day.
    static std::string getMessageBubbleTimestamp(Date from);
    // Rows without a date show no time.
    static std::string getMessageBubbleTimestamp(const std::optional<Date>& from);
    // The title of a day section named by its short-style date text; "today" for today's
    // and for a text that cannot be read.
    static std::string getFormattedSectionTitle(const std::string& from);
    // When an agent will answer, today, tomorrow or on a date, in the off-hours zone.
    static std::string getOffhoursText(Date date);

private:
    static std::string formattedOffHoursTimeString(Date date, const std::string& timezoneName);
    static std::string formattedOffHoursDateTimeString(Date date, const std::string& timezoneName);
};

}  // namespace orvanta
