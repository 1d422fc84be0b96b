/*
 * Answers questions about one brand's conversations by fetching a list and then filtering and
 * sorting it in memory by the entities' state and dates. The state-based methods call the virtual
 * getConversations, whose plain form forwards to the one taking a predicate, so overriding that
 * one redirects them all. Several conversations where one is expected are logged and one is still
 * returned.
 */
#include "persistence/queries/BrandQuery.h"

#include "foundation/logging/LogsManager.h"
#include "persistence/entities/QVBrandEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/managers/BrandManager.h"
#include "persistence/queries/ConversationQueryType.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/store/Key.h"

#include <algorithm>

namespace orvanta {

using platform::store::key;
using State = QVConversationEntity::ConversationState;

BrandQuery::BrandQuery(std::string brandID) : brandID(std::move(brandID)) {}

// Gets or creates, so even a question such as getBrandName can add a brand for an unknown id.
// Callers still check the result for null.
std::shared_ptr<QVBrandEntity> BrandQuery::resolveBrand() const {
    return BrandManager::instance().getOrCreateBrandByAccountID(brandID);
}

std::optional<ConversationParamProtocol::Conversations> BrandQuery::getConversations() {
    return getConversations(std::nullopt);
}

std::optional<ConversationParamProtocol::Conversations> BrandQuery::getConversations(
    const std::optional<platform::store::Predicate>& predicate) {
    auto brand = resolveBrand();
    // An empty list rather than an absent one: callers read absent as a different answer.
    if (!brand) return Conversations{};
    // A stored brand is selected by its row, so a narrow question (the active conversation)
    // uses the brand's index instead of loading every conversation of the brand. A brand not
    // saved yet has no row to compare with: its relationship is read in memory.
    if (brand->managedObjectContext() && !brand->objectID().isTemporaryID() && brand->objectID().key() > 0) {
        auto selection = key(QVConversationEntity::Keys::ownerBrand).is(brand);
        if (predicate) selection = selection && *predicate;
        return DataManager::instance().queryEntities<QVConversationEntity>(selection);
    }
    return brand->getConversations(predicate);
}

std::optional<ConversationParamProtocol::Conversations> BrandQuery::getClosedConversations() {
    auto conversations = getConversations();
    // No conversations at all gives absent, while three open ones give an empty list.
    if (!conversations || conversations->empty()) return std::nullopt;
    Conversations closed;
    for (const auto& conversation : *conversations) {
        if (conversation && conversation->state() == State::Close) closed.push_back(conversation);
    }
    return closed;
}

ConversationParamProtocol::Conversation BrandQuery::getActiveConversation() {
    // Rows stored exactly as "CLOSE" are closed under any reading, so the store leaves them out;
    // the entity's state decides about the rest.
    auto candidates = getConversations(key(QVConversationEntity::Keys::stateRaw) != rawValue(State::Close));
    if (!candidates) return nullptr;
    Conversations active;
    for (const auto& conversation : *candidates) {
        if (conversation && conversation->state() != State::Close) active.push_back(conversation);
    }
    // Take A with a last message at 10:00, B at 12:00, and C and D without messages, created at
    // 09:00 and 11:00: the order is B, A, D, C. A conversation with neither date comes last. Ties
    // return false both ways, as the sort requires, and keep the order the store gave.
    std::stable_sort(active.begin(), active.end(), [](const Conversation& a, const Conversation& b) {
        const auto dateA = a->lastMessageDate();
        const auto dateB = b->lastMessageDate();
        if (dateA && dateB) return *dateA > *dateB;
        if (dateA || dateB) return dateA.has_value();
        const auto createdA = a->creationDate();
        const auto createdB = b->creationDate();
        if (createdA && createdB) return *createdA > *createdB;
        return createdA.has_value() && !createdB.has_value();
    });
    if (active.empty()) return nullptr;
    // More than one is logged but not repaired; the front of the sorted list is still the answer.
    if (active.size() > 1) {
        QVLOG_WARNING("Brand has more than 1 active conversation for brandID: " + brandID);
        QVLOG_DEBUG("Non closed conversations:\n " + describe(active));
    }
    return active.front();
}

// Accepts state Open only, so a conversation just made in state Created can be the active one
// without being the open one. Nothing is sorted here: with several open, the first in the store's
// order is returned.
ConversationParamProtocol::Conversation BrandQuery::getOpenConversation() {
    auto conversations = getConversations();
    if (!conversations) return nullptr;
    Conversations open;
    for (const auto& conversation : *conversations) {
        if (conversation && conversation->state() == State::Open) open.push_back(conversation);
    }
    if (open.size() > 1) {
        QVLOG_WARNING("Brand has more than 1 open conversation for brandID: " + brandID);
        QVLOG_DEBUG("Open conversations:\n " + describe(open));
    }
    return open.empty() ? nullptr : open.front();
}

// With closed conversations created on days 1, 3 and 5, an open one on day 6 and a count of 2, the
// result is days 5 and 3. The open one is skipped without using up the count. If conversations
// exist but none is closed, the list is empty, not absent.
std::optional<ConversationParamProtocol::Conversations> BrandQuery::getLatestClosedConversation(std::int64_t count) {
    auto conversations = getConversations();
    if (!conversations) return std::nullopt;
    Conversations sorted;
    for (const auto& conversation : *conversations) {
        if (conversation) sorted.push_back(conversation);
    }
    if (sorted.empty()) return std::nullopt;
    // Every conversation gets a creation date when it is made; one without sorts last.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Conversation& a, const Conversation& b) {
        const auto createdA = a->creationDate();
        const auto createdB = b->creationDate();
        if (createdA && createdB) return *createdA > *createdB;
        return createdA.has_value() && !createdB.has_value();
    });
    Conversations latest;
    for (const auto& conversation : sorted) {
        // Tested before adding, so the list never exceeds count; for 0 or a negative count the
        // first condition fails and the loop runs to the end.
        if (count >= 1 && static_cast<std::int64_t>(latest.size()) >= count) break;
        if (conversation->state() == State::Close) latest.push_back(conversation);
    }
    return latest;
}

ConversationParamProtocol::Conversation BrandQuery::createNewConversation() {
    auto conversation = QVConversationEntity::createNewConversation(resolveBrand());
    // A failed creation skips the save and returns null to the caller.
    if (conversation) ManagedObjectAdditions::saveContext(conversation);
    return conversation;
}

std::string BrandQuery::getQueryType() { return std::string(rawValue(ConversationQueryType::Brand)); }

// A null conversation, or one without a brand, is compared as an empty uid, so it does not match a
// non-empty brandID.
bool BrandQuery::isConversationRelatedToQuery(const Conversation& conversation) {
    const auto brand = conversation ? conversation->ownerBrand() : nullptr;
    return (brand ? brand->uid() : std::string()) == brandID;
}

std::string BrandQuery::getBrandID() { return brandID; }

std::string BrandQuery::getBrandName() {
    auto brand = resolveBrand();
    return brand ? brand->name().value_or(std::string()) : std::string();
}

std::string BrandQuery::getQueryUID() { return brandID; }

ConversationParamProtocol::Properties BrandQuery::getQueryProperties() {
    Properties properties;
    // Held as std::string, so readers need std::any_cast<std::string>.
    properties["brandID"] = brandID;
    return properties;
}

// Dereferences each entry unchecked; callers must drop null conversations first, as the loops
// above do.
std::string BrandQuery::describe(const Conversations& conversations) {
    std::string text = "[";
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        if (i > 0) text += ", ";
        text += conversations[i]->description();
    }
    return text + "]";
}

}  // namespace orvanta
