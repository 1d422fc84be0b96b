/*
 * Holds helpers that keep no state of their own beyond one lazily made serial queue. JSON writing
 * runs in two stages: type-erased values become an nlohmann::json tree, then serialize checks and
 * prints it. A refusal at either stage gives nothing, plus a trace line built by describe, which
 * tolerates values JSON cannot hold. Several of the other helpers bound their input before
 * converting it, so that extreme delays, dates and random ranges do not overflow. Closures for
 * delay and backgroundThread are moved into the queued block, where an empty one is skipped.
 */
#include "foundation/utilities/Utils.h"

#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/RepeatedMembers.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/media/SystemSound.h"

#include <nlohmann/json.hpp>

#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

namespace orvanta {

namespace {

namespace fs = std::filesystem;
using platform::foundation::Date;
using platform::foundation::Error;

constexpr const char* kBackgroundQueueLabel = "com.tidewell.Orvanta.BackgroundQueue";

// A value of a dictionary as JSON; nothing for a value JSON cannot hold.
std::optional<nlohmann::json> toJson(const std::any& value, int depth);

// Converts the values one by one and gives up at the first that has no JSON form, so the caller
// gets the whole object or nothing. Each value counts as one level deeper than the dictionary that
// holds it.
std::optional<nlohmann::json> dictionaryToJson(const Utils::Dictionary& dictionary, int depth) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : dictionary) {
        auto converted = toJson(value, depth + 1);
        if (!converted) {
            return std::nullopt;
        }
        object[key] = std::move(*converted);
    }
    return object;
}

std::optional<nlohmann::json> toJson(const std::any& value, int depth) {
    // The limit stops the mutual recursion with dictionaryToJson before deep nesting can exhaust
    // the stack.
    if (depth > platform::foundation::json::DefaultMaxDepth) {
        return std::nullopt;
    }
    // An empty std::any is refused. A JSON null has to be given as nullptr, which is what unwrap
    // makes of an empty optional.
    if (!value.has_value()) {
        return std::nullopt;
    }
    // typeid matches exact types without conversions, so a short or a std::string_view falls
    // through to the refusal at the end.
    const auto& type = value.type();
    if (type == typeid(std::string)) return std::any_cast<const std::string&>(value);
    if (type == typeid(const char*)) {
        const char* text = std::any_cast<const char*>(value);
        return text ? std::optional<nlohmann::json>(text) : std::nullopt;
    }
    if (type == typeid(bool)) return std::any_cast<bool>(value);
    if (type == typeid(int)) return std::any_cast<int>(value);
    if (type == typeid(long)) return std::any_cast<long>(value);
    if (type == typeid(long long)) return std::any_cast<long long>(value);
    if (type == typeid(unsigned)) return std::any_cast<unsigned>(value);
    if (type == typeid(unsigned long)) return std::any_cast<unsigned long>(value);
    if (type == typeid(unsigned long long)) return std::any_cast<unsigned long long>(value);
    if (type == typeid(double)) return std::any_cast<double>(value);
    // Widening is exact, so it shows the float's own rounding: 0.1f is written as
    // 0.10000000149011612.
    if (type == typeid(float)) return static_cast<double>(std::any_cast<float>(value));
    if (type == typeid(std::nullptr_t)) return nlohmann::json(nullptr);
    // A ready JSON value is taken without being walked, so its depth and numbers are checked only
    // later, by hasOnlyFiniteNumbers.
    if (type == typeid(nlohmann::json)) return std::any_cast<const nlohmann::json&>(value);
    if (type == typeid(Utils::Dictionary)) {
        return dictionaryToJson(std::any_cast<const Utils::Dictionary&>(value), depth);
    }
    if (type == typeid(std::vector<std::any>)) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& element : std::any_cast<const std::vector<std::any>&>(value)) {
            auto converted = toJson(element, depth + 1);
            if (!converted) {
                return std::nullopt;
            }
            array.push_back(std::move(*converted));
        }
        return array;
    }
    if (type == typeid(std::vector<std::string>)) {
        return nlohmann::json(std::any_cast<const std::vector<std::string>&>(value));
    }
    return std::nullopt;
}

// JSON has no spelling for NaN or infinity; the serializer refuses them rather than write null.
bool hasOnlyFiniteNumbers(const nlohmann::json& value, int depth) {
    if (depth > platform::foundation::json::DefaultMaxDepth) {
        return false;
    }
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        // Iterating a JSON object yields its member values, so one loop serves both arrays and
        // objects.
        for (const auto& element : value) {
            if (!hasOnlyFiniteNumbers(element, depth + 1)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<std::string> serialize(const nlohmann::json& object, bool prettyPrinted) {
    // The finite check has to come before dump, which would write a NaN as null without reporting
    // an error.
    if (!object.is_object() || !hasOnlyFiniteNumbers(object, 0)) {
        return std::nullopt;
    }
    // dump throws on text that is not UTF-8, and the catch turns that into the same empty result
    // as the other refusals. An indent of -1 gives compact text on one line.
    try {
        // Strict: text that is not UTF-8 cannot be written, as the platform's serializer refuses it.
        return object.dump(prettyPrinted ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string describe(const std::any& value, int depth);

std::string describeDictionary(const Utils::Dictionary& dictionary, int depth) {
    std::string text = "[";
    bool first = true;
    for (const auto& [key, value] : dictionary) {
        if (!first) text += ", ";
        first = false;
        text += "\"" + key + "\": " + describe(value, depth + 1);
    }
    // An empty dictionary prints as [:], which keeps it apart from an empty list.
    return text + (dictionary.empty() ? ":]" : "]");
}

// The printed form of a value for the log, as far as it can be shown.
std::string describe(const std::any& value, int depth) {
    // Ends the recursion through nested dictionaries; this limit is for printing and is separate
    // from the one toJson applies.
    if (depth > 8) {
        return "...";
    }
    if (value.type() == typeid(Utils::Dictionary)) {
        return describeDictionary(std::any_cast<const Utils::Dictionary&>(value), depth);
    }
    // Dates are printed before toJson is tried, because toJson refuses them.
    if (value.type() == typeid(Date)) {
        return "<date " + std::to_string(std::any_cast<Date>(value).timeIntervalSince1970()) + ">";
    }
    if (auto json = toJson(value, depth)) {
        // Replaces bad UTF-8 instead of throwing, because the value described here may be the very
        // one that strict output refused.
        return json->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return value.has_value() ? std::string("<") + value.type().name() + ">" : "<empty>";
}

void logSerializeFailure(const std::string& printedForm) {
    QVLOG_TRACE("ERROR: Cannot serialize to JSON: " + printedForm);
}

// seconds -> whole nanoseconds (toward zero) -> seconds, within what 64 bits can count.
double delayInSeconds(double seconds) {
    if (std::isnan(seconds)) {
        return 0;
    }
    // As a double the largest int64 rounds up to 2^63, so the test below must be >=: a value equal
    // to it would overflow the cast. The longest delay comes to about 9.2e9 seconds.
    constexpr double maxNanoseconds = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    const double nanoseconds = seconds * 1e9;
    if (nanoseconds >= maxNanoseconds) {
        return maxNanoseconds / 1e9;
    }
    // Only a negative value beyond the int64 range becomes 0 here; a moderate one such as -1.5 is
    // returned as -1.5.
    if (nanoseconds <= -maxNanoseconds) {
        return 0;
    }
    return static_cast<double>(static_cast<std::int64_t>(nanoseconds)) / 1e9;
}

std::uint64_t randomBits() {
    std::uint64_t bits = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&bits);
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
    // continues after the bytes already filled and retries on EINTR.
    while (filled < sizeof bits) {
        const ssize_t got = getrandom(bytes + filled, sizeof bits - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return bits;
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Creates the folder and its missing parents, each with mode 0700. Empty on success.
std::string makeFolders(const fs::path& path) {
    // Walks the path part by part: for "/a/b" it looks at "/", "/a" and "/a/b" in turn and creates
    // what is missing. A trailing slash yields an empty part, which is skipped.
    fs::path current;
    for (const auto& part : path) {
        current /= part;
        if (part.empty() || isFolder(current)) {
            continue;
        }
        // EEXIST is accepted if a folder is there now, since another thread or process may have
        // made it after the check above.
        if (::mkdir(current.c_str(), 0700) != 0 && !(errno == EEXIST && isFolder(current))) {
            return std::strerror(errno);
        }
    }
    return isFolder(path) ? std::string() : std::string("The folder could not be created.");
}

}  // namespace

Error Utils::createError(std::string_view reportingType, long code, std::optional<std::string> message) {
    Error::UserInfo userInfo;
    // An empty string still counts as a message; only an absent one leaves the user information
    // empty.
    if (message) {
        userInfo.emplace("Message", std::move(*message));
    }
    return Error(std::string(reportingType), code, std::move(userInfo));
}

std::optional<std::string> Utils::JSONStringify(const Dictionary& dictionary, bool prettyPrinted) {
    std::optional<std::string> text;
    if (auto object = dictionaryToJson(dictionary, 0)) {
        text = serialize(*object, prettyPrinted);
    }
    if (!text) {
        logSerializeFailure(describeDictionary(dictionary, 0));
    }
    return text;
}

std::optional<std::string> Utils::JSONStringify(const nlohmann::json& value, bool prettyPrinted) {
    auto text = serialize(value, prettyPrinted);
    if (!text) {
        logSerializeFailure(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return text;
}

std::optional<nlohmann::json> Utils::JSONDictionaryFromString(std::string_view text) {
    platform::foundation::json::ParseNotes notes;
    auto value = platform::foundation::json::parse(text, notes);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    // Reached only when the top level is an object, so rejected text leaves no warning from here.
    logRepeatedMembers("a received message", notes);
    return value;
}

// The weekday form needs a date on a later calendar day than the one 604800 seconds (seven days)
// ago. If now is the 10th, a date on the 4th is one day past the 3rd and shows as a weekday. A
// date on the 3rd gives 0 and shows as a short date, so today's weekday name never stands for a
// week ago.
std::string Utils::formatDate(Date date) {
    using platform::foundation::DateFormatter;
    const auto calendar = platform::foundation::Calendar::current();
    const Date now = Date::now();
    DateFormatter formatter;
    // 64800 seconds are 18 hours. At 10:00, 17:00 yesterday is 17 hours old and shows as a time,
    // while 15:00 yesterday is 19 hours old and goes on to the next test. The second condition
    // keeps 01:00 today a time even at 23:00. Future dates have a positive interval and pass at
    // once.
    if (date.timeIntervalSince(now) > -64800 || calendar.isDateInToday(date)) {
        formatter.setDateStyle(DateFormatter::Style::none);
        formatter.setTimeStyle(DateFormatter::Style::shortStyle);
    } else if (calendar.daysBetween(now.addingTimeInterval(-604800), date) > 0) {
        // Within the last week, counted in calendar days: the weekday alone.
        formatter.setDateFormat("ccc");
    } else {
        formatter.setDateStyle(DateFormatter::Style::shortStyle);
        formatter.setTimeStyle(DateFormatter::Style::none);
    }
    return formatter.stringFromDate(date);
}

std::string Utils::trim(std::string_view text) {
    using platform::foundation::Text;
    return Text::trimming(text, Text::CharacterSet::whitespaces);
}

bool Utils::isValidEmail(std::string_view text) {
    // Anchored at both ends of the text: the whole text must be the address.
    static constexpr std::string_view pattern = R"(\A(?:[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})\z)";
    const auto regex = platform::foundation::Regex::cached(pattern);
    return regex && regex->firstMatch(text).has_value();
}

void Utils::delay(double seconds, std::function<void()> closure) {
    platform::dispatch::Queue::main().asyncAfter(delayInSeconds(seconds), [closure = std::move(closure)] {
        if (closure) {
            closure();
        }
    });
}

void Utils::backgroundThread(std::function<void()> closure) {
    backgroundQueue().async([closure = std::move(closure)] {
        if (closure) {
            closure();
        }
    });
}

platform::dispatch::Queue Utils::backgroundQueue() {
    // Never destroyed: objects that go at exit may still use it.
    static const platform::dispatch::Queue& queue =
        *new platform::dispatch::Queue(platform::dispatch::Queue::serial(kBackgroundQueueLabel));
    return queue;
}

std::int64_t Utils::minutesBetweenDates(Date startDate, Date endDate) {
    // Truncation makes 150 seconds 2 minutes and -150 seconds -2.
    const double minutes = std::trunc(endDate.timeIntervalSince(startDate) / 60.0);
    if (std::isnan(minutes)) {
        return 0;
    }
    // The limit lies just below 2^63, about 9.223e18, so the cast at the end cannot overflow.
    // Counts beyond it are pinned to the ends of the int64 range.
    constexpr double limit = 9.2e18;
    if (minutes >= limit) return std::numeric_limits<std::int64_t>::max();
    if (minutes <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(minutes);
}

std::int64_t Utils::rand(std::int64_t min, std::int64_t max) {
    if (min >= max) {
        return min;
    }
    // Unsigned arithmetic: the width of any int64 interval fits in 64 bits.
    const std::uint64_t width = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    // For min -3 and max 4 the width is 7, the remainder runs from 0 to 6 and the result from -3
    // to 3. The unsigned sum may wrap, and the cast back to signed restores negative results.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(min) + randomBits() % width);
}

platform::ui::Size Utils::getResizedImageSize(platform::ui::Size imageSize, double maxHeight, double maxWidth) {
    const double w = imageSize.width;
    const double h = imageSize.height;
    if (!(h > maxHeight || w > maxWidth)) {
        return imageSize;
    }
    const double boxRatio = maxWidth / maxHeight;
    const double imageRatio = w / h;
    // The side that overshoots its limit by the larger factor is pinned and the other scaled. A
    // 400 x 200 image in a 100 x 100 box has ratio 2 against 1, so the width becomes 100 and the
    // height 200 * 100 / 400 = 50.
    if (boxRatio > imageRatio) {
        return {w * maxHeight / h, maxHeight};
    }
    if (boxRatio < imageRatio) {
        return {maxWidth, h * maxWidth / w};
    }
    return {maxWidth, maxHeight};
}

bool Utils::createContainerFolderAtPath(const std::string& path) {
    std::error_code error;
    // Follows symbolic links, so a link to a folder counts as a folder. A status that cannot be
    // read counts as absent, and makeFolders then finds the reason.
    const auto status = fs::status(path, error);
    if (fs::exists(status)) {
        if (fs::is_directory(status)) {
            return true;
        }
        QVLOG_ERROR("The item at the path is not a folder.");
        return false;
    }
    const std::string failure = path.empty() ? std::string("No path was given.") : makeFolders(path);
    if (!failure.empty()) {
        QVLOG_ERROR(failure);
        return false;
    }
    return true;
}

std::any Utils::unwrap(const std::any& value) {
    // Optionals arrive type-erased; these are the ones the library's dictionaries hold.
    auto tryUnwrap = [&value]<typename T>(std::type_identity<T>, std::any& out) {
        if (value.type() != typeid(std::optional<T>)) {
            return false;
        }
        // The argument is a std::optional, so this picks the template overload in the header and
        // does not recurse into this function.
        out = unwrap(std::any_cast<const std::optional<T>&>(value));
        return true;
    };
    // The chain stops at the first type that matches. A new optional type stored in the
    // dictionaries must be added here, or it comes back still wrapped.
    std::any out;
    if (tryUnwrap(std::type_identity<std::string>{}, out) || tryUnwrap(std::type_identity<bool>{}, out) ||
        tryUnwrap(std::type_identity<int>{}, out) || tryUnwrap(std::type_identity<long>{}, out) ||
        tryUnwrap(std::type_identity<long long>{}, out) || tryUnwrap(std::type_identity<unsigned>{}, out) ||
        tryUnwrap(std::type_identity<unsigned long>{}, out) ||
        tryUnwrap(std::type_identity<unsigned long long>{}, out) || tryUnwrap(std::type_identity<double>{}, out) ||
        tryUnwrap(std::type_identity<float>{}, out) || tryUnwrap(std::type_identity<Date>{}, out) ||
        tryUnwrap(std::type_identity<std::any>{}, out) || tryUnwrap(std::type_identity<nlohmann::json>{}, out) ||
        tryUnwrap(std::type_identity<Dictionary>{}, out) ||
        tryUnwrap(std::type_identity<std::vector<std::any>>{}, out)) {
        return out;
    }
    return value;
}

void Utils::playVibrationSound() { platform::media::SystemSound::playVibration(); }

}  // namespace orvanta
