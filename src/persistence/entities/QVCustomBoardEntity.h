#pragma once

#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

class QVLinkPreviewEntity;
class QVMessageEntity;

// A board of link-preview items shown under one message's text.
class QVCustomBoardEntity : public platform::store::ManagedObject {
public:
    static constexpr const char* ENTITY_NAME = "QVCustomBoardEntity";

    explicit QVCustomBoardEntity(const platform::store::ManagedObjectInit& init);

    // A new board with a new uid, inserted into the store's context (not saved); the caller
    // adds items and saves.
    static std::shared_ptr<QVCustomBoardEntity> createNewCustomBoard();

    std::optional<std::string> uid() const;
    void setUid(std::optional<std::string> value);

    // In board order.
    std::vector<std::shared_ptr<QVLinkPreviewEntity>> linkPreviewItems() const;
    void addLinkPreviewItem(const std::shared_ptr<QVLinkPreviewEntity>& item);

    std::shared_ptr<QVMessageEntity> ownerMessage() const;
    void setOwnerMessage(const std::shared_ptr<QVMessageEntity>& value);

    std::string description() const;
};

}  // namespace orvanta
