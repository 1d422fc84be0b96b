#include "engine/manager/MessageMasking.h"

#include "foundation/settings/CoreSettings.h"
#include "foundation/additions/StringAdditions.h"
#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVMessageEntity.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

namespace orvanta {

namespace {

using platform::foundation::Regex;
using platform::foundation::Text;

// The matched texts of pattern in text, case-insensitive; nothing when the pattern is empty or
// does not compile (logged at ERROR: masking that cannot run must not let the text out).
std::optional<std::vector<std::string>> maskingMatches(const std::string& text, const std::string& pattern,
                                                       const char* which) {
    if (pattern.empty()) {
        QVLOG_ERROR(std::string(which) + " masking is on without a pattern, the message is not sent");
        return std::nullopt;
    }
    platform::foundation::Error error("", 0);
    const auto regex = Regex::cached(pattern, Regex::caseInsensitive, &error);
    if (!regex) {
        QVLOG_ERROR(std::string(which) + " masking pattern does not compile, the message is not sent: " +
                    error.localizedDescription());
        return std::nullopt;
    }
    // A search stopped by its limits found nothing it can vouch for: nothing is sent either.
    auto matches = regex->matchedTexts(text, &error);
    if (error.domain() == Regex::limitErrorDomain) {
        QVLOG_ERROR(std::string(which) + " masking did not finish, the message is not sent: " +
                    error.localizedDescription());
        return std::nullopt;
    }
    return matches;
}

}  // namespace

std::string_view rawValue(MessageMasking::MaskingType type) {
    switch (type) {
        // The stored value that lets a restarted process send the stored (masked) text.
        case MessageMasking::MaskingType::realTimeMasking: return QVMessageEntity::RealTimeMaskingType;
        case MessageMasking::MaskingType::clientSideMasking: return "clientSideMasking";
        case MessageMasking::MaskingType::notMasked: return "notMasked";
    }
    return "notMasked";
}

std::string MessageMasking::maskTextForMatch(const std::vector<std::string>& matches, const std::string& original) {
    std::string masked = original;
    for (const auto& match : matches) {
        // An empty match hides nothing (and would never end the search).
        if (match.empty()) continue;
        const auto stars = std::string(static_cast<std::size_t>(Text::characterCount(match)), '*');
        masked = StringAdditions::replace(masked, match, stars);
    }
    return masked;
}

std::optional<MessageMasking::MaskingDecision> MessageMasking::validateMessageMasking(const std::string& text) {
    const auto& config = CoreSettings::shared();
    if (!config.enableRealTimeMasking) return MaskingDecision{MaskingType::notMasked, text, text};
    const auto matches = maskingMatches(text, config.realTimeMaskingRegex, "Realtime");
    if (!matches) return std::nullopt;
    if (!matches->empty()) {
        auto masked = maskTextForMatch(*matches, text);
        return MaskingDecision{MaskingType::realTimeMasking, masked, masked};
    }
    return validateMessageMaskingForUnauthenticated(text);
}

std::optional<MessageMasking::MaskingDecision> MessageMasking::validateMessageMaskingForUnauthenticated(const std::string& text) {
    const auto& config = CoreSettings::shared();
    if (!config.enableClientOnlyMasking) return MaskingDecision{MaskingType::notMasked, text, text};
    const auto matches = maskingMatches(text, config.clientOnlyMaskingRegex, "ClientOnly");
    if (!matches) return std::nullopt;
    if (matches->empty()) return MaskingDecision{MaskingType::notMasked, text, text};
    return MaskingDecision{MaskingType::clientSideMasking, maskTextForMatch(*matches, text), text};
}

}  // namespace orvanta
