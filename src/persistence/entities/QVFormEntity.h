#pragma once

#include "foundation/constants/RawValue.h"
#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

class QVConversationEntity;
class QVMessageEntity;

// A secure form that an agent offered in a conversation: its id, the invitation that offered
// it, its title and state, the submission id once it was filled in, and the messages that
// carry it. The one-time keys and the page address live in memory only.
class QVFormEntity : public platform::store::ManagedObject {
public:
    static constexpr const char* ENTITY_NAME = "QVFormEntity";

    enum class FormState { created, submitted, generatingToken, opened, viewed, expired, error };
    // The status the secure-form flow publishes in a form event.
    enum class FormEventStatus { viewed, aborted, error };

    explicit QVFormEntity(const platform::store::ManagedObjectInit& init);

    // A new form in state "CREATED" inserted into the store's context, owned by the message;
    // its save is scheduled on the main queue (and, on the main queue, stores the link too).
    static std::shared_ptr<QVFormEntity> createNewForm(const std::string& formID, const std::string& invitationID,
                                                       const std::optional<std::string>& title,
                                                       const std::shared_ptr<QVMessageEntity>& ownerMessage);

    // The stored form of an invitation; null when none has that id.
    static std::shared_ptr<QVFormEntity> formWithInvitationID(const std::string& invitationID);

    // Texts read as the empty text when nothing is stored.
    std::string formID() const;
    void setFormID(std::optional<std::string> value);
    std::string invitationID() const;
    void setInvitationID(std::optional<std::string> value);
    // The raw text of a FormState.
    std::string state() const;
    void setState(std::optional<std::string> value);
    void setState(FormState value);
    std::optional<std::string> title() const;
    void setTitle(std::optional<std::string> value);
    std::optional<std::string> submissionID() const;
    void setSubmissionID(std::optional<std::string> value);

    // In the order they were added.
    std::vector<std::shared_ptr<QVMessageEntity>> ownerMessages() const;
    void addOwnerMessage(const std::shared_ptr<QVMessageEntity>& message);
    // The conversation of the first owner message; null without one.
    std::shared_ptr<QVConversationEntity> ownerConversation() const;

    // In memory only: the form's one-time keys and the address of its page.
    std::optional<std::string> readOTK;
    std::optional<std::string> writeOTK;
    std::optional<std::string> url;

    // "<< formID: ..., invitationID: ..., state: ..., title: ..., ownerMessage: [...] >>", the
    // title given by its length only; the empty text for a form that is deleted or in no
    // context. Never a one-time key.
    std::string description() const;

protected:
    bool holdsStateInMemory() const override;
};

std::string_view rawValue(QVFormEntity::FormState state);
std::string_view rawValue(QVFormEntity::FormEventStatus status);

template <>
std::optional<QVFormEntity::FormState> fromRaw<QVFormEntity::FormState>(std::string_view text);
template <>
std::optional<QVFormEntity::FormEventStatus> fromRaw<QVFormEntity::FormEventStatus>(std::string_view text);

}  // namespace orvanta
