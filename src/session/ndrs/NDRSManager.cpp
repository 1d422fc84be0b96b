/*
 * Answers lookups of a brand's service hosts from a cache, and fetches the brand's whole map when
 * it has none. A lookup that misses parks its callbacks; the response is checked, stored in memory
 * and in user defaults, and then the parked callbacks are settled from the stored map. An opened
 * socket refreshes a brand by the same path but settles nobody. One non-recursive mutex guards the
 * shared state, so callbacks, notifications and requests run after it is released.
 */
#include "session/ndrs/NDRSManager.h"

#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaults.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/logging/LogsManager.h"
#include "foundation/utilities/Utils.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/PropertyValue.h"
#include "platform/foundation/UserDefaults.h"

#include <nlohmann/json.hpp>

namespace orvanta {

using platform::foundation::Error;
using platform::foundation::NotificationCenter;
using platform::foundation::PropertyValue;

namespace {

// How a service prints in log lines: its case name.
std::string caseName(NDRSService service) {
    switch (service) {
    case NDRSService::brimlane: return "brimlane";
    case NDRSService::ostrid: return "ostrid";
    case NDRSService::stovra: return "stovra";
    case NDRSService::kxCdn: return "kxCdn";
    case NDRSService::bdCdn: return "bdCdn";
    case NDRSService::quillary: return "quillary";
    case NDRSService::pellwick: return "pellwick";
    case NDRSService::sealmint: return "sealmint";
    case NDRSService::deskfold: return "deskfold";
    case NDRSService::brightDesk: return "brightDesk";
    }
    return "";
}

// Compares plain ASCII ranges, so the result doesn't depend on the locale; underscores and
// non-ASCII bytes are refused.
bool isLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

NDRSManager& NDRSManager::instance() {
    static NDRSManager& manager = *new NDRSManager();  // Never destroyed: objects that go at exit may still use it.
    return manager;
}

// The persisted cache is loaded before the observer is registered, so the first lookup in a new
// process can already be answered without a request.
NDRSManager::NDRSManager()
    : ndrsCache_(readPersistedCache()), performer_(HttpRequestRunner::sharedPerformer()) {
    NotificationCenter::defaultCenter().addObserver(
        QVNotificationName::SOCKET_OPENED,
        [](const platform::foundation::Notification& notification) { NDRSManager::instance().socketOpened(notification); });
}

// The waiting callbacks are swapped into a local declared outside the lock's scope. They are
// destroyed after the mutex is released, so a destructor of something they captured may use the
// manager without deadlock.
void NDRSManager::resetForTesting() {
    auto persisted = readPersistedCache();
    std::map<std::string, std::vector<PendingClosure>> dropped;
    {
        std::lock_guard lock(mutex_);
        ndrsCache_ = std::move(persisted);
        dropped.swap(pendingClosures_);
        productionTemplate_.reset();
        performer_ = HttpRequestRunner::sharedPerformer();
    }
}

void NDRSManager::setRequestPerformer(HttpRequestRunner::Performer performer) {
    std::lock_guard lock(mutex_);
    performer_ = std::move(performer);
}

bool NDRSManager::isHostWithOptionalPort(const std::string& text) {
    std::string_view host = text;
    if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        const std::string_view port = host.substr(colon + 1);
        // Five digits at most keep the value at or below 99999, so the sum below can't overflow
        // even where long has 32 bits.
        if (port.empty() || port.size() > 5) return false;
        long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535) return false;
        host = host.substr(0, colon);
    }
    // 253 for the whole name and 63 for a label are the DNS length limits.
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    // The comparison includes the end of the text so that a trailing dot is caught: for "a." the
    // second round starts at 2, equal to the size, and finds an empty label.
    while (start <= host.size()) {
        const auto dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!isLabelCharacter(c)) return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

// A value of the wrong type at any level discards the whole cache, while a text that fails the
// host check drops only its own entry. Takes no lock, so it can run before the mutex is held.
std::map<std::string, NDRSManager::ServiceMap> NDRSManager::readPersistedCache() {
    std::map<std::string, ServiceMap> cache;
    auto stored = QVUserDefaults::standard()->object(QVUserDefaultsKey::NDRS_CACHE);
    const PropertyValue::Dictionary* brands = stored ? stored->dictionaryValue() : nullptr;
    if (!brands) return {};
    for (const auto& [brand, value] : *brands) {
        const PropertyValue::Dictionary* services = value.dictionaryValue();
        if (!services) return {};
        ServiceMap map;
        for (const auto& [key, uri] : *services) {
            const std::string* text = uri.stringValue();
            if (!text) return {};
            // A file edited by hand must not point transfers elsewhere than at a host.
            if (isHostWithOptionalPort(*text)) map[key] = *text;
        }
        cache[brand] = std::move(map);
    }
    return cache;
}

Error NDRSManager::getNDRSDomainError(long code, const std::string& domainName, const std::string& accountID) {
    return Utils::createError(ErrorDomain, code,
                              "Couldn't find NDRS domains for service: " + domainName + " for account " + accountID);
}

// The first caller for an uncached brand starts the fetch and later ones only join the list. If
// three callers ask before the answer arrives, one request is sent and all three are settled from
// it.
void NDRSManager::getNDRSDomain(const std::string& brandID, NDRSService serviceName, Completion completion,
                                Failure failure) {
    if (brandID.empty()) {
        QVLOG_INFO("Can't get NDRS with empty brandID!");
        if (failure) failure(Utils::createError(ErrorDomain, EmptyBrandIDErrorCode, "Can't get NDRS with empty brandID!"));
        return;
    }
    QVLOG_TRACE("Trying to get NDRS Domain for: " + caseName(serviceName));
    const std::string key(rawValue(serviceName));

    std::unique_lock lock(mutex_);
    if (auto cached = ndrsCache_.find(brandID); cached != ndrsCache_.end()) {
        auto found = cached->second.find(key);
        if (found != cached->second.end()) {
            // Copied while the lock is held, because another thread may replace or clear the
            // brand's map as soon as it is released.
            const std::string baseURI = found->second;
            lock.unlock();
            QVLOG_TRACE("Get NDRS From Cache for service: " + caseName(serviceName));
            if (completion) completion(baseURI);
        } else {
            // A cached brand that lacks the service fails here without a new request; only a brand
            // with no map at all leads to a fetch.
            lock.unlock();
            if (failure) failure(getNDRSDomainError(ServiceNotCachedErrorCode, key, brandID));
        }
        return;
    }
    // An empty list means that no lookup is waiting on a fetch for this brand. The test and the
    // push happen under one lock, so two threads can't both see it empty and both start a request.
    auto& waiting = pendingClosures_[brandID];
    const bool startsFetch = waiting.empty();
    waiting.push_back(PendingClosure{key, std::move(completion), std::move(failure)});
    lock.unlock();

    if (startsFetch) {
        QVLOG_TRACE("Get NDRS From Server for service: " + caseName(serviceName) + ", has cache: false");
        getNDRSFromServer(brandID, true);
    }
}

// Takes the mutex itself, so callers must not hold it, and returns a copy that stays valid after
// the lock is released.
std::string NDRSManager::productionTemplate() {
    std::lock_guard lock(mutex_);
    // Read once, at the first production fetch, and kept for the rest of the process.
    if (!productionTemplate_) productionTemplate_ = CoreSettings::shared().ndrsDomain;
    return *productionTemplate_;
}

// When invokeCompletionOnResponse is false, the response or failure leaves parked callers alone;
// they remain with the fetch that was started for them.
void NDRSManager::getNDRSFromServer(const std::string& brandID, bool invokeCompletionOnResponse) {
    HttpRequestRunner::Performer performer;
    {
        std::lock_guard lock(mutex_);
        // Copied out so that the performer runs without the lock; its callbacks take the same
        // mutex and may be called before it returns.
        performer = performer_;
    }
    const bool qa = CoreSettings::shared().accountEnvironment == QVAccountEnviroment::qa;
    // The environment is read at each fetch, so a switch to or from QA takes effect with the next
    // request, although the production template itself stays as first read.
    std::string url = qa ? std::string(NDRSConstants::NDRS_DOMAIN_QA) : productionTemplate();
    // Only the first placeholder is filled; a template without one is used unchanged.
    if (const auto at = url.find("%@"); at != std::string::npos) {
        url.replace(at, 2,
                    platform::foundation::PercentEncoding::encode(
                        brandID, platform::foundation::PercentEncoding::Allowed::UnreservedPathSegment));
    }
    QVLOG_DEBUG("Requesting NDRS with url: " + url);

    QVHTTPRequestModel model(HTTPMethod::GET, "", url, std::nullopt, true, QVHTTPRequestRetryModel(true, std::nullopt));
    performer(
        model,
        [this, brandID, invokeCompletionOnResponse](const std::optional<nlohmann::json>& response) {
            handleResponse(brandID, invokeCompletionOnResponse, response);
        },
        [this, brandID, invokeCompletionOnResponse, url](const std::optional<Error>&) {
            QVLOG_ERROR("Failed to receive NDRS for url: " + url);
            if (invokeCompletionOnResponse) invokePendingClosures(brandID);
        });
}

// Callers are settled whatever the response holds, since a missing or malformed answer must not
// leave them waiting. It comes after buildCache so that they see the map just stored.
void NDRSManager::handleResponse(const std::string& brandID, bool invokeCompletionOnResponse,
                                 const std::optional<nlohmann::json>& response) {
    QVLOG_TRACE("NDRS Response received: " + (response ? response->dump() : std::string("nil")));
    QVLOG_INFO("NDRS Response received");
    if (response && response->is_object()) {
        if (const nlohmann::json* domains = platform::foundation::json::array(*response, "baseURIs")) {
            // One element that is not an object rejects the whole answer, whereas an object
            // lacking a field is merely skipped in buildCache.
            bool allObjects = true;
            for (const auto& element : *domains) allObjects = allObjects && element.is_object();
            if (allObjects) buildCache(brandID, *domains);
        }
    }
    if (invokeCompletionOnResponse) invokePendingClosures(brandID);
}

// Builds a full replacement map, so a service absent from the new answer disappears from the cache
// instead of keeping its old host.
void NDRSManager::buildCache(const std::string& brandID, const nlohmann::json& domains) {
    QVLOG_DEBUG("Building/Updating NDRS Cache for brand: " + brandID);
    ServiceMap map;
    for (const auto& element : domains) {
        auto service = platform::foundation::json::string(element, "service");
        auto baseURI = platform::foundation::json::string(element, "baseURI");
        if (!service || !baseURI) continue;
        if (!isHostWithOptionalPort(*baseURI)) {
            QVLOG_DEBUG("Ignoring NDRS base URI that is not a host for service: " + *service);
            continue;
        }
        // When a service is listed twice, the last valid entry wins. Names are stored as received,
        // including ones that match no NDRSService value.
        map[*service] = *baseURI;
    }
    // A brand without any service would fail every caller until the next clear: not kept.
    if (map.empty()) return;

    // The comparison needs the old map, so it must come before the assignment below. The lock
    // isn't held here, because the check takes it and an observer may call back into the manager.
    if (checkForNDRSDomainsChange(brandID, map)) {
        QVLOG_INFO("NDRS Domains changed for brand: " + brandID + "!!");
        NotificationCenter::defaultCenter().post(QVNotificationName::NDRS_DOMAIN_CHANGED, std::any(brandID));
    }

    std::lock_guard lock(mutex_);
    ndrsCache_[brandID] = std::move(map);
    PropertyValue::Dictionary persisted;
    // All brands share one defaults key, so the complete cache is written each time; writing this
    // brand alone would erase the others. Holding the lock through the write keeps two concurrent
    // builds from storing their snapshots in the wrong order.
    for (const auto& [brand, services] : ndrsCache_) {
        PropertyValue::Dictionary entries;
        for (const auto& [key, uri] : services) entries[key] = PropertyValue(uri);
        persisted[brand] = PropertyValue(std::move(entries));
    }
    QVUserDefaults::standard()->set(PropertyValue(std::move(persisted)), QVUserDefaultsKey::NDRS_CACHE);
}

// A brand's first map is no change and returns false. After that, a known service that was added,
// removed or moved counts: "a.b" becoming "a.c" returns true. Services outside ndrsServiceAllRows
// are ignored.
bool NDRSManager::checkForNDRSDomainsChange(const std::string& brandID, const ServiceMap& newDomains) const {
    std::lock_guard lock(mutex_);
    auto cached = ndrsCache_.find(brandID);
    if (cached == ndrsCache_.end()) return false;
    for (NDRSService service : ndrsServiceAllRows()) {
        const std::string key(rawValue(service));
        auto before = cached->second.find(key);
        auto after = newDomains.find(key);
        const bool hadBefore = before != cached->second.end();
        const bool hasAfter = after != newDomains.end();
        if (hadBefore != hasAfter) return true;
        if (hadBefore && before->second != after->second) return true;
    }
    return false;
}

// Removes the waiting list and copies the map in one locked step, then calls back unlocked.
// Removal first is what keeps a caller from being answered twice, and the copy gives the whole
// batch the same map even if a callback clears the manager.
void NDRSManager::invokePendingClosures(const std::string& brandID) {
    std::vector<PendingClosure> waiting;
    std::optional<ServiceMap> map;
    {
        std::lock_guard lock(mutex_);
        if (auto it = pendingClosures_.find(brandID); it != pendingClosures_.end()) {
            waiting = std::move(it->second);
            pendingClosures_.erase(it);
        }
        if (auto cached = ndrsCache_.find(brandID); cached != ndrsCache_.end()) map = cached->second;
    }
    for (auto& entry : waiting) {
        std::optional<std::string> baseURI;
        // With no map, as after a failed first fetch, every entry fails. With a map holding only
        // "ostrid", a caller waiting for it completes while one waiting for "stovra" gets 4001.
        if (map) {
            if (auto found = map->find(entry.serviceName); found != map->end()) baseURI = found->second;
        }
        if (baseURI) {
            if (entry.completion) entry.completion(*baseURI);
        } else if (entry.failure) {
            entry.failure(getNDRSDomainError(ServiceNotFetchedErrorCode, entry.serviceName, brandID));
        }
    }
}

void NDRSManager::socketOpened(const platform::foundation::Notification& notification) {
    std::string brandID;
    // std::any_cast matches the exact type, so a brand id posted as a string literal arrives as
    // const char* and needs its own branch. Another type, a null pointer or an empty text leads to
    // no request.
    if (const auto* text = std::any_cast<std::string>(&notification.object)) {
        brandID = *text;
    } else if (const auto* literal = std::any_cast<const char*>(&notification.object); literal && *literal) {
        brandID = *literal;
    }
    if (brandID.empty()) return;
    getNDRSFromServer(brandID, false);
}

// State is emptied before the failures run, so a callback that asks again joins a new list and not
// the one being ended. The failures run on the thread that called this method.
void NDRSManager::clearManager() {
    QVLOG_TRACE("NDRSManager - clearManager");
    std::map<std::string, std::vector<PendingClosure>> waiting;
    {
        std::lock_guard lock(mutex_);
        ndrsCache_.clear();
        waiting.swap(pendingClosures_);
    }
    QVUserDefaults::standard()->removeObject(QVUserDefaultsKey::NDRS_CACHE);
    for (auto& [brandID, entries] : waiting) {
        for (auto& entry : entries) {
            if (entry.failure) {
                entry.failure(Utils::createError(ErrorDomain, ClearedErrorCode,
                                                 "NDRS lookup for service: " + entry.serviceName + " for account " +
                                                     brandID + " ended: the manager was cleared"));
            }
        }
    }
}

}  // namespace orvanta
