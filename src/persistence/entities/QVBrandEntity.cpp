/*
 * Gives typed access to a brand record's stored values and relationships, and answers questions
 * about its conversations. Plain properties go by key to the ManagedObject accessors, with the
 * date converted to and from seconds since 1970. The conversation queries start from the
 * brandConversations relationship; getConversations can narrow it with a predicate, while
 * getCreatedConversation and getLastMessageTimeStamp take the unfiltered list and test the
 * entities themselves.
 */
#include "persistence/entities/QVBrandEntity.h"

#include "persistence/entities/QVAccountEntity.h"
#include "persistence/entities/QVCampaignEntity.h"
#include "persistence/entities/QVConversationEntity.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/QueryCompiler.h"
#include "platform/store/StoreFile.h"

namespace orvanta {

using platform::foundation::Date;

QVBrandEntity::QVBrandEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

std::optional<std::string> QVBrandEntity::iconURL() const { return string("iconURL"); }
void QVBrandEntity::setIconURL(std::optional<std::string> value) { setString("iconURL", std::move(value)); }
std::optional<std::string> QVBrandEntity::imageURL() const { return string("imageURL"); }
void QVBrandEntity::setImageURL(std::optional<std::string> value) { setString("imageURL", std::move(value)); }
std::optional<std::string> QVBrandEntity::logoURL() const { return string("logoURL"); }
void QVBrandEntity::setLogoURL(std::optional<std::string> value) { setString("logoURL", std::move(value)); }
std::optional<std::string> QVBrandEntity::details() const { return string("details"); }
void QVBrandEntity::setDetails(std::optional<std::string> value) { setString("details", std::move(value)); }

std::optional<std::string> QVBrandEntity::name() const { return string("name"); }
void QVBrandEntity::setName(std::optional<std::string> value) { setString("name", std::move(value)); }
// A missing uid reads as empty text, so callers cannot tell it from a stored empty one.
std::string QVBrandEntity::uid() const { return string("uid").value_or(""); }
void QVBrandEntity::setUid(std::optional<std::string> value) { setString("uid", std::move(value)); }

std::optional<Date> QVBrandEntity::dateJoined() const {
    const auto seconds = date("dateJoined");
    if (!seconds) return std::nullopt;
    return Date(*seconds);
}

void QVBrandEntity::setDateJoined(std::optional<Date> value) {
    // The explicit optional gives both branches one type; an absent date is passed on as absent,
    // not as 0, which would read back as 1970.
    setDate("dateJoined", value ? std::optional<double>(value->timeIntervalSince1970()) : std::nullopt);
}

bool QVBrandEntity::hidden() const { return boolean("hidden").value_or(false); }
void QVBrandEntity::setHidden(bool value) { setBoolean("hidden", value); }

std::vector<std::shared_ptr<QVCampaignEntity>> QVBrandEntity::brandCampaigns() const {
    return toManyAs<QVCampaignEntity>("brandCampaigns");
}

std::vector<std::shared_ptr<QVConversationEntity>> QVBrandEntity::brandConversations() const {
    return toManyAs<QVConversationEntity>("brandConversations");
}

std::vector<std::shared_ptr<QVAccountEntity>> QVBrandEntity::accounts() const {
    return toManyAs<QVAccountEntity>("accounts");
}

std::vector<std::shared_ptr<QVConversationEntity>> QVBrandEntity::getConversations(
    const std::optional<platform::store::Predicate>& predicate) const {
    auto conversations = brandConversations();
    // An empty list has to return here, since the request below takes the entity name from the
    // first conversation. Without a predicate, neither a context nor a store is needed.
    if (!predicate || conversations.empty()) return conversations;

    // The same test a fetch applies to objects in memory, compiled once for the whole list.
    auto context = managedObjectContext();
    // Without a context or store, or with a predicate that does not compile, the result is empty
    // rather than the unfiltered list, so to the caller it looks the same as no match.
    if (!context || !context->store()) return {};
    platform::store::FetchRequest request(conversations.front()->entity().name());
    request.predicate = predicate;
    auto plan = platform::store::QueryCompiler::compile(context->model(), context->store()->schema(), request);
    if (!plan) return {};

    std::vector<std::shared_ptr<QVConversationEntity>> matching;
    for (auto& conversation : conversations) {
        if (platform::store::QueryCompiler::matches(plan.value(), *conversation)) matching.push_back(conversation);
    }
    return matching;
}

std::shared_ptr<QVConversationEntity> QVBrandEntity::getCreatedConversation() const {
    for (auto& conversation : getConversations()) {
        // Both conditions count: a conversation still in state Created is passed over once it is
        // resolved.
        if (!conversation->resolved() && conversation->state() == QVConversationEntity::ConversationState::Created) {
            return conversation;
        }
    }
    return nullptr;
}

Date QVBrandEntity::getLastMessageTimeStamp() const {
    // Starting at 0 makes 1970 the floor, so earlier dates are ignored. With resolved
    // conversations at 100 and 250 and an unresolved one at 900, the result is 250.
    double latest = 0;
    for (const auto& conversation : getConversations()) {
        if (!conversation->resolved()) continue;
        const auto last = conversation->lastMessageDate();
        if (last && last->timeIntervalSince1970() > latest) latest = last->timeIntervalSince1970();
    }
    return Date(latest);
}

std::string QVBrandEntity::description() const { return "<" + entity().name() + " uid: " + uid() + ">"; }

}  // namespace orvanta
