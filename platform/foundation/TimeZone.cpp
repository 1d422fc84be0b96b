/*
 * Checks zone names with ICU and keeps each zone as an identifier string, from which
 * secondsFromGMT builds an ICU zone on every call. One process-wide Zones, guarded by its mutex,
 * holds the names looked up, the host's choice and the detected system zone. current() prefers the
 * choice, then the cached system zone, then detection; setCurrent replaces the choice and drops
 * the cached zone.
 */
#include "platform/foundation/TimeZone.h"

#include "platform/foundation/IcuSupport.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::foundation {

namespace {

// Bounds the memory that arbitrary names can take; at 512 entries the whole map is emptied and
// fills again.
constexpr std::size_t kKnownNamesCapacity = 512;

struct Zones {
    std::mutex mutex;
    std::optional<std::string> hostChoice;
    std::optional<std::string> system;
    // Name as asked -> the zone's identifier, or "" when unknown; looking a zone up is not free.
    std::unordered_map<std::string, std::string> known;
};

Zones& zones() {
    static Zones& shared = *new Zones();  // Never destroyed: objects that go at exit may still use it.
    return shared;
}

using icu_support::unicode;
using icu_support::utf8;

std::string resolve(std::string_view identifier) {
    if (identifier.empty()) return {};
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(identifier)));
    if (!zone) return {};
    icu::UnicodeString id;
    zone->getID(id);
    // ICU answers an unknown name with its unknown zone, not with null, so that ID means failure
    // unless it was the name asked for.
    if (id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID) && identifier != UCAL_UNKNOWN_ZONE_ID) return {};
    return utf8(id);
}

}  // namespace

std::optional<TimeZone> TimeZone::withIdentifier(std::string_view identifier) {
    Zones& shared = zones();
    const std::string key(identifier);
    {
        std::lock_guard lock(shared.mutex);
        if (auto found = shared.known.find(key); found != shared.known.end()) {
            if (found->second.empty()) return std::nullopt;
            // The identifier is copied while the lock is held, as another thread may clear the map
            // afterwards.
            return TimeZone(found->second);
        }
    }
    // Resolved outside the lock so that a slow lookup holds up no one. Two threads may resolve the
    // same name; emplace keeps the first entry.
    std::string resolved = resolve(identifier);
    {
        std::lock_guard lock(shared.mutex);
        if (shared.known.size() >= kKnownNamesCapacity) shared.known.clear();
        // Unknown names are stored too, as "", so repeating one costs no further lookup.
        shared.known.emplace(key, resolved);
    }
    if (resolved.empty()) return std::nullopt;
    return TimeZone(std::move(resolved));
}

TimeZone TimeZone::current() {
    Zones& shared = zones();
    {
        std::lock_guard lock(shared.mutex);
        if (shared.hostChoice) return TimeZone(*shared.hostChoice);
        if (shared.system) return TimeZone(*shared.system);
    }
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (host) host->getID(id);
    std::string system = utf8(id);
    // With no usable host zone, GMT stands in, and is cached like a detected one.
    if (system.empty() || system == UCAL_UNKNOWN_ZONE_ID) system = "GMT";
    std::lock_guard lock(shared.mutex);
    shared.system = system;
    return TimeZone(std::move(system));
}

void TimeZone::setCurrent(std::optional<std::string> identifier) {
    std::optional<TimeZone> zone;
    // Must come before the lock below: withIdentifier takes the same mutex, which is not
    // recursive.
    if (identifier) zone = withIdentifier(*identifier);
    Zones& shared = zones();
    std::lock_guard lock(shared.mutex);
    shared.hostChoice = zone ? std::optional<std::string>(zone->identifier()) : std::nullopt;
    shared.system.reset();  // read the system's zone again, it may have changed as well
}

TimeZone TimeZone::gmt() {
    return TimeZone("GMT");
}

std::int64_t TimeZone::secondsFromGMT(Date date) const {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(identifier_)));
    if (!zone) return 0;
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts in milliseconds; false says the date is in GMT, not local time. Paris in summer
    // gives raw 3600000 and dst 3600000, so 7200 seconds.
    zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
}

}  // namespace platform::foundation
