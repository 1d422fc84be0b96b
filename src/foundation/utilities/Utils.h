#pragma once

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"
#include "platform/ui/Geometry.h"

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

// The library's stateless helpers, reached from every subsystem.
class Utils {
public:
    using Dictionary = std::map<std::string, std::any>;

    Utils() = default;

    // An error whose domain is the reporting type's name ("DataManager"). With a message the
    // user information is exactly {"Message": message}; without one it is empty. Logs nothing.
    static platform::foundation::Error createError(std::string_view reportingType, long code,
                                                   std::optional<std::string> message = std::nullopt);

    // JSON text of a dictionary; "/" is never escaped. Nothing, with a TRACE line, when a value
    // cannot be written as JSON (a date, a number that is not finite, text that is not UTF-8).
    // Values: text, bool, integers, floating point, nullptr, nlohmann::json, nested
    // Dictionary, std::vector<std::any>, std::vector<std::string>.
    static std::optional<std::string> JSONStringify(const Dictionary& dictionary, bool prettyPrinted = false);
    // The same for a JSON value, which must be an object.
    static std::optional<std::string> JSONStringify(const nlohmann::json& value, bool prettyPrinted = false);

    // The object the text holds; nothing for malformed JSON or another top level, silently. A member
    // named twice in one object keeps its last value and is logged at WARNING (its path, no value).
    static std::optional<nlohmann::json> JSONDictionaryFromString(std::string_view text);

    // A date as a list shows it: the time for the last 18 hours, today and the future; the
    // short weekday within the last week; the short date before that.
    static std::string formatDate(platform::foundation::Date date);

    // Without leading and trailing blanks and tabs; line breaks stay.
    static std::string trim(std::string_view text);

    // True when the whole text is one address of the form name@domain.tld (a 2 to 4 letter tld).
    static bool isValidEmail(std::string_view text);

    // Runs closure on the main queue after seconds of clock time; never inside this call.
    // A value that is not a number counts as 0; one too large to count in nanoseconds waits
    // as long as can be counted.
    static void delay(double seconds, std::function<void()> closure);

    // Runs closure on backgroundQueue(), one block at a time in submission order.
    static void backgroundThread(std::function<void()> closure);

    // The library's one serial background queue, made on first use.
    static platform::dispatch::Queue backgroundQueue();

    // Whole minutes from start to end, truncated toward zero (negative when end is earlier).
    static std::int64_t minutesBetweenDates(platform::foundation::Date startDate,
                                            platform::foundation::Date endDate);

    // A random integer in [min, max) from the system's cryptographic source; min when min is
    // not below max. Any bounds are accepted.
    static std::int64_t rand(std::int64_t min, std::int64_t max);

    // The size an image of imageSize is shown at inside maxWidth x maxHeight, keeping its
    // aspect ratio; an image never grows.
    static platform::ui::Size getResizedImageSize(platform::ui::Size imageSize, double maxHeight,
                                                  double maxWidth);

    // True only when a folder is (or now is) at path; a file in the way is a failure.
    // Missing folders, intermediate ones included, are created with mode 0700.
    static bool createContainerFolderAtPath(const std::string& path);

    // An empty optional gives nullptr (the null value of the library's dictionaries); a
    // present one its value, one level deep. Any other value comes back unchanged.
    static std::any unwrap(const std::any& value);
    template <typename T>
    static std::any unwrap(const std::optional<T>& value) {
        return value ? std::any(*value) : std::any(nullptr);
    }

    // The system's vibration.
    static void playVibrationSound();
};

}  // namespace orvanta
