#pragma once

#include "foundation/constants/QVAccountEnviroment.h"
#include "foundation/constants/QVLanguage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanta {

// The behaviour settings that the layers below the facade read: texts and dates, the stored
// model, the session and the engine include this object and read a field at each use, so an
// assignment counts from the next read. MessagingConfig is the host's face over these fields;
// the appearance settings stay there, with the screens.
//
// Plain fields and no lock: like the rest of the library's state they belong to the main queue.
// The entries of MessagingConfig that act on an assignment hop there themselves.
class CoreSettings {
public:
    static constexpr const char* DEFAULT_NDRS_DOMAIN =
        "https://ndrs.tidewell.com/ndrx/account/%@/service/baseURI.json?version=1.0";

    static CoreSettings& shared();

    CoreSettings(const CoreSettings&) = delete;
    CoreSettings& operator=(const CoreSettings&) = delete;

    // Every field back to its default, as in a new process.
    void reset();

    // Texts and date formats.
    QVLanguage language = QVLanguage::deviceLanguage;
    std::optional<std::string> country;
    std::optional<std::string> customFontNameConversationFeed;
    std::optional<std::string> customFontNameNonConversationFeed;

    // The stored model. Months after which a closed conversation is pruned (0 prunes every
    // closed one); the name a brand record gets with its account; the pattern of the
    // resolve-time text (none selects short styles).
    std::uint64_t deleteClosedConversationOlderThanMonths = 13;
    std::string brandName;
    std::optional<std::string> qvDateTimeFormat;
    bool retrieveAssignedAgentFromLastClosedConversation = true;
    double ttrFirstTimeDelay = 10.0;
    std::uint64_t ttrShowFrequencyInSeconds = 8;

    // The session: where the domain service is asked, and in which environment.
    std::string ndrsDomain = DEFAULT_NDRS_DOMAIN;
    QVAccountEnviroment accountEnvironment = QVAccountEnviroment::production;

    // The engine: sending, history, incoming content and masking.
    std::uint64_t sendingMessageTimeoutInMinutes = 60;
    std::uint64_t maxPreviousConversationToPresent = 2;
    bool enableLinkPreview = true;
    // Link previews also read plain named meta tags when a page has no Open Graph one.
    bool useNonOGTagsForLinkPreview = true;
    bool enableStrucutredContent = true;
    bool enableClientOnlyMasking = false;
    bool enableRealTimeMasking = false;
    std::string clientOnlyMaskingRegex;
    std::string realTimeMaskingRegex;

    // The file store: pruning runs only while photo sharing is on, and keeps this many sent or
    // received photos on disk.
    bool enablePhotoSharing = false;
    std::uint64_t maxNumberOfSavedFilesOnDisk = 20;

private:
    CoreSettings() = default;
    CoreSettings(CoreSettings&&) = default;
    CoreSettings& operator=(CoreSettings&&) = default;
};

}  // namespace orvanta
