/*
 * Reads, writes and clears the agent uid remembered for each brand in the defaults suite. Saving
 * writes both a per-brand dictionary entry and one shared entry; a lookup tries the brand's entry
 * first and then the shared one. What is found is returned to callers only after it matches the
 * assigned agent of the query's active conversation. Forgetting drops the brand's entry, and the
 * shared one only if no remaining brand entry has the same uid.
 */
#include "screens/window/WindowContainerSavedAgent.h"

#include "foundation/constants/QVUserDefaults.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/queries/ConversationParamProtocol.h"
#include "platform/foundation/UserDefaults.h"

namespace orvanta {

using platform::foundation::PropertyValue;

std::optional<std::string> WindowContainerSavedAgent::savedFor(const std::string& brandID) {
    auto suite = QVUserDefaults::standard();
    if (auto byBrand = suite->dictionary(AGENT_ID_BY_BRAND)) {
        auto entry = byBrand->find(brandID);
        if (entry != byBrand->end()) {
            // An entry that is empty or not text counts as missing and falls through to the shared
            // one.
            if (const auto* uid = entry->second.stringValue(); uid && !uid->empty()) return *uid;
        }
    }
    // An entry written before brands had their own (or by the conversation screen alone).
    if (auto uid = suite->string(QVUserDefaultsKey::AGENT_ID); uid && !uid->empty()) return uid;
    return std::nullopt;
}

bool WindowContainerSavedAgent::isAssignedAgent(ConversationParamProtocol& query, const std::string& agentID) {
    if (agentID.empty()) return false;
    auto shown = query.getActiveConversation();
    if (!shown) return false;
    const auto assigned = shown->assignedAgentId();
    return assigned && *assigned == agentID;
}

std::optional<std::string> WindowContainerSavedAgent::agentFor(ConversationParamProtocol& query) {
    auto saved = savedFor(query.getBrandID());
    // The shared entry may have been written for another brand, so this check is what keeps that
    // agent out.
    if (!saved || !isAssignedAgent(query, *saved)) return std::nullopt;
    return saved;
}

void WindowContainerSavedAgent::save(const std::string& brandID, const std::string& agentID) {
    auto suite = QVUserDefaults::standard();
    // The whole dictionary is read, changed and written back, so the entries of other brands
    // survive.
    auto byBrand = suite->dictionary(AGENT_ID_BY_BRAND).value_or(PropertyValue::Dictionary{});
    byBrand[brandID] = agentID;
    suite->set(std::move(byBrand), AGENT_ID_BY_BRAND);
    suite->set(agentID, QVUserDefaultsKey::AGENT_ID);
}

void WindowContainerSavedAgent::forget(const std::string& brandID) {
    auto suite = QVUserDefaults::standard();
    std::optional<std::string> forgotten;
    if (auto byBrand = suite->dictionary(AGENT_ID_BY_BRAND)) {
        if (auto entry = byBrand->find(brandID); entry != byBrand->end()) {
            if (const auto* uid = entry->second.stringValue()) forgotten = *uid;
            byBrand->erase(entry);
            // Once the last brand is gone the key itself is removed, not kept with an empty
            // dictionary.
            if (byBrand->empty()) {
                suite->removeObject(AGENT_ID_BY_BRAND);
            } else {
                suite->set(std::move(*byBrand), AGENT_ID_BY_BRAND);
            }
        }
    }
    // The shared entry goes only when it names this brand's agent (or no brand kept one).
    const auto shared = suite->string(QVUserDefaultsKey::AGENT_ID);
    if (shared && (!forgotten || *shared == *forgotten)) {
        // Read again after the erase above, so the forgotten brand no longer counts as an owner.
        // If two brands both saved "u1", forgetting the first leaves the shared "u1" in place for
        // the second.
        const auto others = suite->dictionary(AGENT_ID_BY_BRAND);
        bool ownedByOther = false;
        if (others) {
            for (const auto& [brand, uid] : *others) {
                if (const auto* text = uid.stringValue(); text && *text == *shared) ownedByOther = true;
            }
        }
        if (!ownedByOther) suite->removeObject(QVUserDefaultsKey::AGENT_ID);
    }
}

}  // namespace orvanta
