#pragma once

#include "foundation/constants/NDRSService.h"
#include "foundation/constants/QVAccountEnviroment.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/foundation/Error.h"
#include "session/http/HttpRequestRunner.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
struct Notification;
}

namespace orvanta {

// Maps a brand to the host names of its further services (object store, log collector ...).
// The domain service is asked once per brand; callers that arrive while a brand's answer is
// outstanding wait for it and are answered in arrival order, each exactly once. A brand's map
// is kept in memory and in the library's user-defaults suite under "NDRS_CACHE", without
// expiry, until a later answer replaces it or the manager is cleared.
//
// A base URI is taken only when it is a host name (or IPv4 address) with an optional port:
// callers put it straight into "https://" URLs. An answer that leaves no service is not kept.
class NDRSManager {
public:
    using Completion = std::function<void(const std::string& baseURI)>;
    using Failure = std::function<void(const platform::foundation::Error& error)>;

    static constexpr const char* ErrorDomain = "NDRSManager";
    // The brand's map is cached and lacks the service.
    static constexpr long ServiceNotCachedErrorCode = 4000;
    // After a fetch, the brand's map lacks the service (or the fetch failed).
    static constexpr long ServiceNotFetchedErrorCode = 4001;
    static constexpr long EmptyBrandIDErrorCode = 4002;
    // The manager was cleared while the caller waited.
    static constexpr long ClearedErrorCode = 4003;

    struct NDRSConstants {
        static constexpr const char* NDRS_DOMAIN_QA =
            "https://ndrs-qa.tidewell.com/ndrx/account/%@/service/baseURI.json?version=1.0";
        // The default of the production template setting.
        static constexpr const char* NDRS_DOMAIN_PROD_DEFAULT = CoreSettings::DEFAULT_NDRS_DOMAIN;
    };

    static NDRSManager& instance();

    NDRSManager(const NDRSManager&) = delete;
    NDRSManager& operator=(const NDRSManager&) = delete;

    // A cached brand is answered on the caller's thread before the call returns; otherwise the
    // caller waits for the brand's fetch and is answered on the main queue. An empty brand id
    // fails at once.
    void getNDRSDomain(const std::string& brandID, NDRSService serviceName, Completion completion, Failure failure);
    // Forgets every brand and the persisted cache; waiting callers fail with ClearedErrorCode.
    void clearManager();
    // SOCKET_OPENED with a brand id as object: that brand's map is fetched again, answering nobody.
    void socketOpened(const platform::foundation::Notification& notification);

    // How requests are sent (the shared HTTP request runner unless replaced).
    void setRequestPerformer(HttpRequestRunner::Performer performer);
    // Back to the state of a new process: the persisted cache read again, no caller waiting
    // (none is answered), the production template unread, the shared request runner (tests).
    void resetForTesting();

    // Whether a base URI from the domain service is a bare host with an optional port.
    static bool isHostWithOptionalPort(const std::string& text);

private:
    struct PendingClosure {
        std::string serviceName;
        Completion completion;
        Failure failure;
    };
    using ServiceMap = std::map<std::string, std::string>;

    NDRSManager();

    void getNDRSFromServer(const std::string& brandID, bool invokeCompletionOnResponse);
    void handleResponse(const std::string& brandID, bool invokeCompletionOnResponse,
                        const std::optional<nlohmann::json>& response);
    void buildCache(const std::string& brandID, const nlohmann::json& domains);
    bool checkForNDRSDomainsChange(const std::string& brandID, const ServiceMap& newDomains) const;
    void invokePendingClosures(const std::string& brandID);
    std::string productionTemplate();
    static platform::foundation::Error getNDRSDomainError(long code, const std::string& domainName,
                                                          const std::string& accountID);
    static std::map<std::string, ServiceMap> readPersistedCache();

    mutable std::mutex mutex_;  // guards the members below
    std::map<std::string, ServiceMap> ndrsCache_;
    std::map<std::string, std::vector<PendingClosure>> pendingClosures_;
    std::optional<std::string> productionTemplate_;
    HttpRequestRunner::Performer performer_;
};

}  // namespace orvanta
