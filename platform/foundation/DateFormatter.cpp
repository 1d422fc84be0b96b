/*
 * Turns dates into text and back through ICU formatters. The setters here store only settings; a
 * use packs them into a Request, whose key finds a ready ICU formatter in a per-thread cache or
 * has one made and stored. The cache depends on the settings and not on the DateFormatter object,
 * so formatters with equal settings on one thread share the ICU object. With nothing to format by,
 * or when ICU cannot make a formatter, the results are empty.
 */
#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/IcuSupport.h"

#include <unicode/datefmt.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <atomic>
#include <memory>
#include <unordered_map>

namespace platform::foundation {

namespace {

constexpr std::size_t kCacheCapacity = 64;

// Counts successful builds on all threads. Relaxed order is enough because the number guards no
// other data.
std::atomic<std::uint64_t> formattersMadeCount{0};

icu::DateFormat::EStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
    case DateFormatter::Style::none: return icu::DateFormat::kNone;
    case DateFormatter::Style::shortStyle: return icu::DateFormat::kShort;
    case DateFormatter::Style::mediumStyle: return icu::DateFormat::kMedium;
    case DateFormatter::Style::longStyle: return icu::DateFormat::kLong;
    case DateFormatter::Style::fullStyle: return icu::DateFormat::kFull;
    }
    return icu::DateFormat::kNone;
}

// A snapshot of the settings for one call. pattern only points at the caller's string, so a
// Request must not outlive it. Callers fill the fields by position, so their order matters.
struct Request {
    bool usesStyles = false;
    const std::string* pattern = nullptr;
    DateFormatter::Style dateStyle = DateFormatter::Style::none;
    DateFormatter::Style timeStyle = DateFormatter::Style::none;
    std::string locale;
    std::string zone;
    bool lenient = false;

    // Nothing to format with: no pattern and no style.
    bool empty() const {
        return usesStyles ? (dateStyle == DateFormatter::Style::none && timeStyle == DateFormatter::Style::none)
                          : pattern == nullptr;
    }

    // Each setting that shapes the ICU object has to appear here, or two different requests would
    // share a formatter. Strict "yyyy" in en_US and UTC gives "Pyyyy", "en_US", "UTC" and "S"
    // joined by \x1f. In pattern mode pattern must not be null, which formatterFor() ensures by
    // testing empty() first.
    std::string key() const {
        std::string text;
        text.reserve(64 + (pattern ? pattern->size() : 0));
        if (usesStyles) {
            text += 'S';
            text += static_cast<char>('0' + static_cast<int>(dateStyle));
            text += static_cast<char>('0' + static_cast<int>(timeStyle));
        } else {
            text += 'P';
            text += *pattern;
        }
        text += '\x1f';
        text += locale;
        text += '\x1f';
        text += zone;
        text += lenient ? "\x1fL" : "\x1fS";
        return text;
    }
};

std::unique_ptr<icu::DateFormat> make(const Request& request) {
    const icu::Locale locale = icu_support::locale(request.locale);
    std::unique_ptr<icu::DateFormat> format;
    UErrorCode status = U_ZERO_ERROR;
    if (request.usesStyles) {
        // This factory takes no status and reports failure as a null pointer, so the check below
        // tests both.
        format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(request.dateStyle), icuStyle(request.timeStyle),
                                                             locale));
    } else {
        format = std::make_unique<icu::SimpleDateFormat>(icu_support::unicode(*request.pattern), locale, status);
    }
    if (U_FAILURE(status) || !format) return nullptr;
    // The formatter takes ownership of the new zone.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu_support::unicode(request.zone)));
    format->setLenient(request.lenient);
    formattersMadeCount.fetch_add(1, std::memory_order_relaxed);
    return format;
}

using Cache = std::unordered_map<std::string, std::unique_ptr<icu::DateFormat>>;

Cache& threadCache() {
    // ICU formatters are not safe to share between threads while formatting: one set per thread.
    thread_local Cache cache;
    return cache;
}

icu::DateFormat* formatterFor(const Request& request) {
    if (request.empty()) return nullptr;
    Cache& cache = threadCache();
    std::string key = request.key();
    if (auto found = cache.find(key); found != cache.end()) return found->second.get();
    std::unique_ptr<icu::DateFormat> format = make(request);
    if (!format) return nullptr;
    // clear() destroys the other formatters of this thread, so a returned pointer is good only
    // until the next request. Clearing before the insert keeps at most 64 entries.
    if (cache.size() >= kCacheCapacity) cache.clear();
    return cache.emplace(std::move(key), std::move(format)).first->second.get();
}

}  // namespace

// The last of these three setters to be called decides the mode. A later style call leaves the
// pattern stored but unused.
void DateFormatter::setDateFormat(std::string pattern) {
    pattern_ = std::move(pattern);
    usesStyles_ = false;
}

void DateFormatter::setDateStyle(Style style) {
    dateStyle_ = style;
    usesStyles_ = true;
}

void DateFormatter::setTimeStyle(Style style) {
    timeStyle_ = style;
    usesStyles_ = true;
}

Locale DateFormatter::locale() const {
    return locale_ ? *locale_ : Locale::current();
}

TimeZone DateFormatter::timeZone() const {
    return timeZone_ ? *timeZone_ : TimeZone::current();
}

std::string DateFormatter::dateFormat() const {
    if (!usesStyles_) return pattern_.value_or(std::string());
    Request request{true, nullptr, dateStyle_, timeStyle_, locale().identifier(), timeZone().identifier(), lenient_};
    // toPattern() belongs to SimpleDateFormat, not to the DateFormat base; the cast also passes a
    // null formatter through as null.
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(formatterFor(request));
    if (simple == nullptr) return {};
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    return icu_support::utf8(pattern);
}

std::string DateFormatter::stringFromDate(Date date) const {
    Request request{usesStyles_, pattern_ ? &*pattern_ : nullptr, dateStyle_, timeStyle_, locale().identifier(),
                    timeZone().identifier(), lenient_};
    icu::DateFormat* format = formatterFor(request);
    if (format == nullptr) return {};
    icu::UnicodeString text;
    format->format(date.timeIntervalSince1970() * 1000.0, text);
    return icu_support::utf8(text);
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    Request request{usesStyles_, pattern_ ? &*pattern_ : nullptr, dateStyle_, timeStyle_, locale().identifier(),
                    timeZone().identifier(), lenient_};
    icu::DateFormat* format = formatterFor(request);
    if (format == nullptr) return std::nullopt;
    const icu::UnicodeString input = icu_support::unicode(text);
    icu::ParsePosition position(0);
    const UDate parsed = format->parse(input, position);
    // The whole text must match: with "yyyy-MM-dd", "2024-01-05x" stops at index 10 of 11 and
    // gives nothing. Empty input has its own test because there index and length are both 0.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length() || input.isEmpty()) {
        return std::nullopt;
    }
    return Date(parsed / 1000.0);
}

std::string DateFormatter::localizedString(Date date, Style dateStyle, Style timeStyle) {
    DateFormatter formatter;
    formatter.setDateStyle(dateStyle);
    formatter.setTimeStyle(timeStyle);
    return formatter.stringFromDate(date);
}

std::uint64_t DateFormatter::formattersMade() {
    return formattersMadeCount.load(std::memory_order_relaxed);
}

void DateFormatter::clearCache() {
    // Affects the calling thread only, and leaves the count of formatters made as it is.
    threadCache().clear();
}

}  // namespace platform::foundation
