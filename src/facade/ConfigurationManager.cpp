/*
 * Decides whether the system and the library reach the minimum versions received so far, and hands
 * out an account's configuration from a cache or a new request. The answer to a request goes
 * through State::handle, which stores the minimums, caches the account part and then runs the
 * completion. The two version checks read only what such answers stored, so they ask for nothing
 * themselves and pass until accountConfiguration has brought a minimum. All of this lives in one
 * State object, which pending requests can outlast without harm because they hold it weakly.
 */
#include "facade/ConfigurationManager.h"

#include "facade/MessagingErrorCode.h"
#include "foundation/constants/BundleIdentifier.h"
#include "foundation/constants/QVNotificationName.h"
#include "foundation/constants/QVUserDefaultsKey.h"
#include "foundation/constants/RequestType.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "session/network/DictRequestResults.h"
#include "session/network/NetworkConnectionProtocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

using platform::foundation::Date;
using platform::foundation::Error;
namespace json = platform::foundation::json;

constexpr const char* osMinVersionKey = "os.min.version";
constexpr const char* sdkMinVersionKey = "sdk.min.version";
constexpr const char* referenceIDPayloadKey = "referenceID";

// One dotted part as a number without leading zeros, written in decimal: "007" -> "7",
// "" -> "0". Only the leading digits count ("4b" -> "4", "beta" -> "0"). Kept as text so that
// parts of any length compare without overflow.
std::string numericPart(std::string_view part) {
    std::size_t end = 0;
    while (end < part.size() && part[end] >= '0' && part[end] <= '9') {
        ++end;
    }
    std::size_t start = 0;
    while (start < end && part[start] == '0') {
        ++start;
    }
    // Zeros alone, as in "000", are stripped to nothing; the "0" put back keeps them equal to a
    // missing part.
    return start == end ? std::string("0") : std::string(part.substr(start, end - start));
}

// Yields at least one part: "11.4" gives {"11", "4"}, "" gives {"0"}, and "3." gives {"3", "0"}.
std::vector<std::string> versionParts(std::string_view version) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto dot = version.find('.', start);
        // Without a further dot, npos is passed on as the length, and substr then takes the rest
        // of the text.
        parts.push_back(numericPart(version.substr(start, dot == std::string_view::npos ? dot : dot - start)));
        if (dot == std::string_view::npos) {
            return parts;
        }
        // After a trailing dot this equals the size, a start that find and substr both accept.
        start = dot + 1;
    }
}

// -1, 0 or 1 as lhs is below, equal to or above rhs; both are numbers without leading zeros.
int compareNumbers(const std::string& lhs, const std::string& rhs) {
    // Without leading zeros the longer number is the larger: "10" is above "9", though plain text
    // order puts it below.
    if (lhs.size() != rhs.size()) {
        return lhs.size() < rhs.size() ? -1 : 1;
    }
    const int order = lhs.compare(rhs);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// True when value is at least supportedValue. Every part counts; a missing part is 0, so
// "3.2" equals "3.2.0".
bool isSupported(std::string_view value, std::string_view supportedValue) {
    const auto lhs = versionParts(value);
    const auto rhs = versionParts(supportedValue);
    const std::string zero = "0";
    // The first part that differs decides: for "11.4" against "9.0", 11 is above 9 and the second
    // parts are not compared.
    for (std::size_t i = 0; i < std::max(lhs.size(), rhs.size()); ++i) {
        const auto& left = i < lhs.size() ? lhs[i] : zero;
        const auto& right = i < rhs.size() ? rhs[i] : zero;
        if (const int order = compareNumbers(left, right); order != 0) {
            return order > 0;
        }
    }
    return true;
}

// The "propertyValue" object of an entry when every member has the wanted type, else none.
const nlohmann::json* propertyValue(const nlohmann::json& entry, bool (nlohmann::json::*isWanted)() const) {
    const nlohmann::json* values = json::object(entry, ConfigurationManager::ConfigurationKey::valueParent);
    if (values == nullptr) {
        return nullptr;
    }
    // One member of another type discards the whole object, even when it is not the member read
    // later. An empty object passes, and the later lookup of its value finds none.
    for (const auto& member : values->items()) {
        if (!(member.value().*isWanted)()) {
            return nullptr;
        }
    }
    return values;
}

// An entry's expiry: timestamp + maxCacheTime minutes, the minutes saturating instead of overflowing.
Date expiry(Date timestamp, std::int64_t maxCacheTime) {
    // The largest count of minutes whose product with 60 still fits in 64 bits.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 60;
    const std::int64_t minutes = std::clamp(maxCacheTime, -limit, limit);
    // A maxCacheTime of 5 adds 300 seconds; 0 or less puts the expiry no later than the timestamp.
    return timestamp.addingTimeInterval(static_cast<double>(minutes * 60));
}

}  // namespace

struct ConfigurationManager::State {
    std::weak_ptr<NetworkConnectionProtocol> networkConnection;
    // Both minimums are shared by all reference ids, unlike the configurations below, which are
    // kept per id.
    std::optional<std::string> osMinVersion;
    std::optional<std::string> sdkMinVersion;
    std::map<std::string, AccountConfiguration> accountConfigurations;

    void handle(const std::string& referenceID, const Completion& completion, const DictRequestResults& results);
    void saveSDKConfiguration(const nlohmann::json& entries);
    static AccountConfiguration extractAccountConfiguration(const nlohmann::json& entries);
};

std::string_view ConfigurationManager::rawValue(AccountEntryKey key) {
    switch (key) {
        case AccountEntryKey::fileSharingEnabled: return "messaging.file.sharing.enabled";
    }
    // Reached only by a value outside the enumerators, since the case above returns.
    return {};
}

ConfigurationManager::ConfigurationManager(std::weak_ptr<NetworkConnectionProtocol> networkConnection)
    : state_(std::make_shared<State>()) {
    state_->networkConnection = std::move(networkConnection);
}

ConfigurationManager::~ConfigurationManager() = default;

bool ConfigurationManager::isOSSupported() const {
    if (!state_->osMinVersion) {
        return true;
    }
    return isSupported(platform::ui::Device::current().systemVersion(), *state_->osMinVersion);
}

bool ConfigurationManager::isSDKSupported() const {
    if (!state_->sdkMinVersion) {
        return true;
    }
    const auto version = sdkVersion();
    // Once a minimum is known, a library whose own version cannot be read counts as not supported.
    return version && isSupported(*version, *state_->sdkMinVersion);
}

std::optional<std::string> ConfigurationManager::osMinVersion() const { return state_->osMinVersion; }

std::optional<std::string> ConfigurationManager::sdkMinVersion() const { return state_->sdkMinVersion; }

void ConfigurationManager::accountConfiguration(const std::string& referenceID, std::int64_t maxCacheTime,
                                                Completion completion) {
    // Locked before the cache is looked at, so even a cached configuration is handed out only
    // while the transport lives.
    const auto connection = state_->networkConnection.lock();
    if (!connection) {
        return;
    }
    if (const auto cached = state_->accountConfigurations.find(referenceID);
        cached != state_->accountConfigurations.end()) {
        // The age limit is the present caller's and is not stored: an entry six minutes old is
        // served to a caller allowing 10 and fetched again for one allowing 5.
        if (Date::now() < expiry(cached->second.timestamp, maxCacheTime)) {
            // A copy, because the completion may ask again and erase this entry while it runs. It
            // runs before accountConfiguration returns.
            const AccountConfiguration configuration = cached->second;
            if (completion) {
                completion(configuration);
            }
            return;
        }
        // The expired entry goes before the request is made, so it is not served again even if the
        // request fails.
        state_->accountConfigurations.erase(cached);
    }
    nlohmann::json payload = nlohmann::json::object();
    payload[referenceIDPayloadKey] = referenceID;
    std::weak_ptr<State> weakState = state_;
    connection->getDict(RequestType::configuration, payload,
                        [weakState, referenceID, completion = std::move(completion)](DictRequestResults results) {
                            // The lock keeps the state alive until handle returns, even if the
                            // completion destroys the manager.
                            if (const auto state = weakState.lock()) {
                                state->handle(referenceID, completion, results);
                            }
                        });
}

// The completion runs only for a well-formed answer: a transport error is posted as a notification
// instead, and a malformed answer ends without either.
void ConfigurationManager::State::handle(const std::string& referenceID, const Completion& completion,
                                         const DictRequestResults& results) {
    if (!results.isSuccess()) {
        const auto& transportError = results.errorValue();
        Error error(QV_USER_DEFAULTS_SUITNAME,
                    static_cast<long>(orvanta::rawValue(MessagingErrorCode::unableToRetrieveConfiguration)),
                    {{Error::LocalizedDescriptionKey,
                      transportError ? transportError->localizedDescription() : std::string()}});
        platform::foundation::NotificationCenter::defaultCenter().post(QVNotificationName::SDK_ERROR, error);
        return;
    }
    const nlohmann::json& answer = results.value();
    const auto arrayOfObjects = [&answer](const char* key) -> const nlohmann::json* {
        const nlohmann::json* entries = json::array(answer, key);
        if (entries == nullptr) {
            return nullptr;
        }
        // One entry that is not an object rejects its whole list. An empty list passes, so an
        // answer with two empty lists still yields a configuration.
        const bool allObjects =
            std::all_of(entries->begin(), entries->end(), [](const nlohmann::json& entry) { return entry.is_object(); });
        return allObjects ? entries : nullptr;
    };
    const nlohmann::json* sdkEntries = arrayOfObjects(ConfigurationType::sdkConf);
    const nlohmann::json* accountEntries = arrayOfObjects(ConfigurationType::accountConf);
    // Both lists are checked before anything is stored, so a half-formed answer leaves the
    // minimums and the cache as they were.
    if (sdkEntries == nullptr || accountEntries == nullptr) {
        return;
    }
    // Stored ahead of the completion, so version checks made from there already use this answer's
    // minimums.
    saveSDKConfiguration(*sdkEntries);
    const AccountConfiguration configuration = extractAccountConfiguration(*accountEntries);
    accountConfigurations[referenceID] = configuration;
    if (completion) {
        completion(configuration);
    }
}

// Entries that do not fit are skipped one by one. A minimum this answer lacks keeps its earlier
// value, and of two entries with the same id the later wins.
void ConfigurationManager::State::saveSDKConfiguration(const nlohmann::json& entries) {
    for (const auto& entry : entries) {
        const auto id = json::string(entry, ConfigurationKey::key);
        if (!id || (*id != osMinVersionKey && *id != sdkMinVersionKey)) {
            continue;
        }
        const nlohmann::json* values = propertyValue(entry, &nlohmann::json::is_string);
        if (values == nullptr) {
            continue;
        }
        const auto value = json::string(*values, ConfigurationKey::value);
        if (!value) {
            continue;
        }
        (*id == osMinVersionKey ? osMinVersion : sdkMinVersion) = *value;
    }
}

AccountConfiguration ConfigurationManager::State::extractAccountConfiguration(const nlohmann::json& entries) {
    AccountConfiguration configuration;
    // The time the answer is read here, not one taken from it; expiry counts from this moment.
    configuration.timestamp = Date::now();
    for (const auto& entry : entries) {
        const auto id = json::string(entry, ConfigurationKey::key);
        if (!id || *id != ConfigurationManager::rawValue(AccountEntryKey::fileSharingEnabled)) {
            continue;
        }
        const nlohmann::json* values = propertyValue(entry, &nlohmann::json::is_boolean);
        if (values == nullptr) {
            continue;
        }
        // Without a readable entry the field keeps the default AccountConfiguration gives it.
        if (const auto value = json::boolean(*values, ConfigurationKey::value)) {
            configuration.fileSharingEnabled = *value;
        }
    }
    return configuration;
}

std::shared_ptr<platform::foundation::Bundle> ConfigurationManager::sdkBundle() {
    return platform::foundation::Bundle::forIdentifier(bundleIdentifier);
}

std::optional<std::string> ConfigurationManager::sdkVersion() {
    const auto bundle = sdkBundle();
    // No bundle means no version, which isSDKSupported turns into a refusal only when a minimum is
    // known.
    if (!bundle) {
        return std::nullopt;
    }
    return bundle->shortVersionString();
}

std::optional<Error> ConfigurationManager::obsoleteVersionError(const ConfigurationManagerProtocol& manager) {
    // Both errors share one domain, so a receiver tells them apart by code or text.
    const auto versionError = [](MessagingErrorCode code, const char* text) {
        return Error(QV_USER_DEFAULTS_SUITNAME, static_cast<long>(orvanta::rawValue(code)),
                     {{Error::LocalizedDescriptionKey, std::string(text)}});
    };
    if (!manager.isOSSupported()) {
        return versionError(MessagingErrorCode::unsupportedOSVersion, "iOS Version Not Supported");
    }
    if (!manager.isSDKSupported()) {
        return versionError(MessagingErrorCode::unsupportedSDKVersion, "SDK Version Not Supported");
    }
    return std::nullopt;
}

}  // namespace orvanta
