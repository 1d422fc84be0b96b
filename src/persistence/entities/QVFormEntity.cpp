/*
 * Stores a form's record and links it to the messages that carry it. A form is made by
 * createNewForm and found again by its invitation id through formWithInvitationID; its
 * conversation isn't stored here but reached through the first owner message. State goes into the
 * store as table text, while the one-time keys and the page address stay in plain members that no
 * setter here writes to the store.
 */
#include "persistence/entities/QVFormEntity.h"

#include "foundation/constants/RawTextTable.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "persistence/stack/ManagedObjectAdditions.h"
#include "platform/store/Key.h"

namespace orvanta {

namespace {

// Position pairs each text with its enumerator, so a state added to the enum needs its text at the
// same place here: generatingToken is third in both lists.
constexpr RawTextTable<QVFormEntity::FormState, 7> kFormStates({
    "CREATED",
    "SUBMITTED",
    "GENERATING_TOKEN",
    "OPENED",
    "VIEWED",
    "EXPIRED",
    "ERROR",
});

// "VIEWED" and "ERROR" also occur among the form states, so the text alone doesn't tell which enum
// it belongs to; the type given to fromRaw picks the table.
constexpr RawTextTable<QVFormEntity::FormEventStatus, 3> kEventStatuses({
    "VIEWED",
    "ABORTED",
    "ERROR",
});

}  // namespace

std::string_view rawValue(QVFormEntity::FormState state) { return kFormStates.text(state); }
std::string_view rawValue(QVFormEntity::FormEventStatus status) { return kEventStatuses.text(status); }

template <>
std::optional<QVFormEntity::FormState> fromRaw<QVFormEntity::FormState>(std::string_view text) {
    return kFormStates.find(text);
}

template <>
std::optional<QVFormEntity::FormEventStatus> fromRaw<QVFormEntity::FormEventStatus>(std::string_view text) {
    return kEventStatuses.find(text);
}

QVFormEntity::QVFormEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

// Makes a new record without looking for one with the same invitation id, so a caller that wants
// to reuse a form asks formWithInvitationID first. A null ownerMessage is allowed and leaves the
// form without a link.
std::shared_ptr<QVFormEntity> QVFormEntity::createNewForm(const std::string& formID, const std::string& invitationID,
                                                          const std::optional<std::string>& title,
                                                          const std::shared_ptr<QVMessageEntity>& ownerMessage) {
    auto form = DataManager::instance().createObject<QVFormEntity>(true);
    if (!form) return nullptr;
    form->setFormID(formID);
    form->setInvitationID(invitationID);
    form->setTitle(title);
    form->setState(FormState::created);
    ManagedObjectAdditions::saveContext(form);
    // The save requested above is only scheduled, so on the main queue this link is in place
    // before the save runs.
    if (ownerMessage) form->addOwnerMessage(ownerMessage);
    return form;
}

std::shared_ptr<QVFormEntity> QVFormEntity::formWithInvitationID(const std::string& invitationID) {
    using platform::store::key;
    return DataManager::instance().queryEntity<QVFormEntity>(key("invitationID") == invitationID);
}

// Nothing stored and a stored empty text look the same through this getter; title() and
// submissionID() return an optional and keep the two apart.
std::string QVFormEntity::formID() const { return string("formID").value_or(""); }
void QVFormEntity::setFormID(std::optional<std::string> value) { setString("formID", std::move(value)); }
std::string QVFormEntity::invitationID() const { return string("invitationID").value_or(""); }
void QVFormEntity::setInvitationID(std::optional<std::string> value) { setString("invitationID", std::move(value)); }
std::string QVFormEntity::state() const { return string("state").value_or(""); }
void QVFormEntity::setState(std::optional<std::string> value) { setString("state", std::move(value)); }
void QVFormEntity::setState(FormState value) { setState(std::string(rawValue(value))); }
std::optional<std::string> QVFormEntity::title() const { return string("title"); }
void QVFormEntity::setTitle(std::optional<std::string> value) { setString("title", std::move(value)); }
std::optional<std::string> QVFormEntity::submissionID() const { return string("submissionID"); }
void QVFormEntity::setSubmissionID(std::optional<std::string> value) { setString("submissionID", std::move(value)); }

std::vector<std::shared_ptr<QVMessageEntity>> QVFormEntity::ownerMessages() const {
    return toManyAs<QVMessageEntity>("ownerMessages");
}

void QVFormEntity::addOwnerMessage(const std::shared_ptr<QVMessageEntity>& message) {
    addToMany("ownerMessages", message);
}

// Follows the first message only: with the first in conversation A and the second in B, the result
// is A. Null also comes back when the first object isn't a QVMessageEntity or its message has no
// conversation.
std::shared_ptr<QVConversationEntity> QVFormEntity::ownerConversation() const {
    const auto messages = toMany("ownerMessages");
    if (messages.empty()) return nullptr;
    auto first = std::dynamic_pointer_cast<QVMessageEntity>(messages.front());
    return first ? first->ownerConversation() : nullptr;
}

std::string QVFormEntity::description() const {
    // Checked before any property is read, so a deleted form can still be passed to a log line.
    if (!ManagedObjectAdditions::isValid(*this)) return "";
    const auto formTitle = title();
    std::string messages = "[";
    bool first = true;
    for (const auto& message : ownerMessages()) {
        if (!first) messages += ", ";
        // A message's description must not print its form in turn, or the two would call each
        // other without end.
        messages += message->description();
        first = false;
    }
    messages += "]";
    // The title's size counts bytes, not characters: "Café" in UTF-8 prints "(5 bytes)". An empty
    // title prints "(0 bytes)", a missing one prints nothing.
    return "<< formID: " + formID() + ", invitationID: " + invitationID() + ", state: " + state() +
           ", title: " + (formTitle ? "(" + std::to_string(formTitle->size()) + " bytes)" : std::string()) +
           ", ownerMessage: " + messages + " >>";
}

// Tests whether each optional is set, not its content, so even an empty text counts as held.
bool QVFormEntity::holdsStateInMemory() const { return readOTK || writeOTK || url; }

}  // namespace orvanta
