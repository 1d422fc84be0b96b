#pragma once

#include "foundation/constants/ContentType.h"
#include "protocol/GeneralResponse.h"
#include "platform/foundation/KeyedArchiverCoding.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvanta {

class StructuredContentItemContainer;

// The payload of a content event: its type, its content typed by content type, and the
// chat-state and accept-status members.
class GeneralResponse::Event {
public:
    class FileMessage;
    class SecureFormInvitationMessage;
    class SecureFormSubmissionMessage;
    class StructuredContentMessage;

    // What "content" holds: nothing, a text, a JSON object (a text event whose message is an
    // object), or one of the typed content objects.
    using Content = std::variant<std::monostate, std::string, std::shared_ptr<const nlohmann::json>,
                                 std::shared_ptr<FileMessage>, std::shared_ptr<SecureFormInvitationMessage>,
                                 std::shared_ptr<SecureFormSubmissionMessage>,
                                 std::shared_ptr<StructuredContentMessage>>;

    Event(std::optional<std::string> type, std::optional<ContentType> contentType, Content content,
          std::optional<std::string> chatState, std::optional<std::string> status,
          std::shared_ptr<const nlohmann::json> sequenceList)
        : type(std::move(type)),
          contentType(contentType),
          content(std::move(content)),
          chatState(std::move(chatState)),
          status(std::move(status)),
          sequenceList(std::move(sequenceList)) {}

    std::optional<std::string> type;
    std::optional<ContentType> contentType;
    Content content;
    std::optional<std::string> chatState;
    std::optional<std::string> status;
    // A JSON array as received (elements of any type); null when absent.
    std::shared_ptr<const nlohmann::json> sequenceList;

    bool hasContent() const { return !std::holds_alternative<std::monostate>(content); }
    // The text content, or null.
    const std::string* textContent() const { return std::get_if<std::string>(&content); }
    // The content when it is of type T (a typed content object or the JSON object), else null.
    template <typename T>
    std::shared_ptr<T> contentAs() const {
        const auto* held = std::get_if<std::shared_ptr<T>>(&content);
        return held == nullptr ? nullptr : *held;
    }
};

// A shared file: caption, file type (its extension), Base64 preview and object-store path.
class GeneralResponse::Event::FileMessage {
public:
    FileMessage(std::optional<std::string> caption, std::optional<std::string> fileType,
                std::optional<std::string> preview, std::optional<std::string> relativePath)
        : caption(std::move(caption)),
          fileType(std::move(fileType)),
          preview(std::move(preview)),
          relativePath(std::move(relativePath)) {}

    std::optional<std::string> caption;
    std::optional<std::string> fileType;
    std::optional<std::string> preview;
    std::optional<std::string> relativePath;
};

class GeneralResponse::Event::SecureFormInvitationMessage {
public:
    SecureFormInvitationMessage(std::optional<std::string> formId, std::optional<std::string> invitationId,
                                std::optional<std::string> title)
        : formId(std::move(formId)), invitationId(std::move(invitationId)), title(std::move(title)) {}

    std::optional<std::string> formId;
    std::optional<std::string> invitationId;
    std::optional<std::string> title;
};

class GeneralResponse::Event::SecureFormSubmissionMessage {
public:
    SecureFormSubmissionMessage(std::optional<std::string> submissionId, std::optional<std::string> invitationId)
        : submissionId(std::move(submissionId)), invitationId(std::move(invitationId)) {}

    std::optional<std::string> submissionId;
    std::optional<std::string> invitationId;
};

// A structured-content card. The card's layout is parsed by the structured-content subsystem,
// which sits above this one and installs its parser with setContainerParser() at start-up.
class GeneralResponse::Event::StructuredContentMessage {
public:
    using ContainerParser =
        std::function<std::shared_ptr<StructuredContentItemContainer>(const nlohmann::json& content)>;
    // The container as the store keeps it; this layer cannot see that the container is archivable.
    using ContainerCoding = std::function<std::shared_ptr<platform::foundation::KeyedArchiverCoding>(
        const std::shared_ptr<StructuredContentItemContainer>& container)>;

    // structuredContentData: the event's "content" object, or null; the container is the
    // installed parser's result for it (null without data, without a parser, or on failure).
    explicit StructuredContentMessage(const nlohmann::json* structuredContentData);

    std::shared_ptr<StructuredContentItemContainer> structuredContentItemsContainer;
    // The same container as the store archives it with the message (null when coding is not installed).
    std::shared_ptr<platform::foundation::KeyedArchiverCoding> archivableContainer;
    // The "content" object the container was made from, kept for readers that parse it again.
    std::shared_ptr<const nlohmann::json> structuredContentData;

    // Installs (or, with an empty function, removes) the parser and the container's stored form;
    // safe from any thread.
    static void setContainerParser(ContainerParser parser, ContainerCoding coding = {});
};

}  // namespace orvanta
