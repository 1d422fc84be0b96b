#pragma once

#include "platform/foundation/Date.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Predicate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class QVAccountEntity;
class QVCampaignEntity;
class QVConversationEntity;

// The stored record of a brand, the business whose agents the consumer talks to. Its uid is
// the brand id the host passes; every conversation belongs to one brand. Made by the brand
// manager (with its account record) or by the conversation factory (uid only).
class QVBrandEntity : public platform::store::ManagedObject {
public:
    static constexpr const char* ENTITY_NAME = "QVBrandEntity";

    explicit QVBrandEntity(const platform::store::ManagedObjectInit& init);

    // Declared in the model; nothing in the library reads or writes them.
    std::optional<std::string> iconURL() const;
    void setIconURL(std::optional<std::string> value);
    std::optional<std::string> imageURL() const;
    void setImageURL(std::optional<std::string> value);
    std::optional<std::string> logoURL() const;
    void setLogoURL(std::optional<std::string> value);
    std::optional<std::string> details() const;
    void setDetails(std::optional<std::string> value);

    // The display name: the configured brand name when the brand gets its account, or what
    // the host's reference id later names it.
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    // The brand id; the empty text when nothing is stored.
    std::string uid() const;
    void setUid(std::optional<std::string> value);
    std::optional<platform::foundation::Date> dateJoined() const;
    void setDateJoined(std::optional<platform::foundation::Date> value);
    bool hidden() const;
    void setHidden(bool value);

    std::vector<std::shared_ptr<QVCampaignEntity>> brandCampaigns() const;
    std::vector<std::shared_ptr<QVConversationEntity>> brandConversations() const;
    std::vector<std::shared_ptr<QVAccountEntity>> accounts() const;

    // Every conversation of the brand, in the relationship's order; with a predicate, those
    // it holds for, tested in memory (unsaved changes count).
    std::vector<std::shared_ptr<QVConversationEntity>> getConversations(
        const std::optional<platform::store::Predicate>& predicate = std::nullopt) const;
    // The first unresolved conversation in state Created.
    std::shared_ptr<QVConversationEntity> getCreatedConversation() const;
    // The latest last-message date among the resolved conversations; 1970 when none has one.
    platform::foundation::Date getLastMessageTimeStamp() const;
    bool isAuthenticated() const { return false; }

    // Entity and uid for log lines.
    std::string description() const;
};

}  // namespace orvanta
