/*
 * Keeps a board's uid, link-preview items and owner message in the managed object store, with each
 * accessor going through a property name, so the class has no data members of its own to keep in
 * step.
 */
#include "persistence/entities/QVCustomBoardEntity.h"

#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/store/EntityDescription.h"
#include "platform/foundation/UUID.h"

namespace orvanta {

QVCustomBoardEntity::QVCustomBoardEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

std::shared_ptr<QVCustomBoardEntity> QVCustomBoardEntity::createNewCustomBoard() {
    auto board = DataManager::instance().createObject<QVCustomBoardEntity>(true);
    // A null board is passed on as it is, so callers have to test the result before they add
    // items.
    if (board) board->setUid(platform::foundation::UUID().uuidString());
    return board;
}

// The text key is the only tie between a getter and its setter, so both must change together.
std::optional<std::string> QVCustomBoardEntity::uid() const { return string("uid"); }
void QVCustomBoardEntity::setUid(std::optional<std::string> value) { setString("uid", std::move(value)); }

std::vector<std::shared_ptr<QVLinkPreviewEntity>> QVCustomBoardEntity::linkPreviewItems() const {
    return toManyAs<QVLinkPreviewEntity>("linkPreviewItems");
}

void QVCustomBoardEntity::addLinkPreviewItem(const std::shared_ptr<QVLinkPreviewEntity>& item) {
    addToMany("linkPreviewItems", item);
}

std::shared_ptr<QVMessageEntity> QVCustomBoardEntity::ownerMessage() const {
    return toOneAs<QVMessageEntity>("ownerMessage");
}

void QVCustomBoardEntity::setOwnerMessage(const std::shared_ptr<QVMessageEntity>& value) {
    setToOne("ownerMessage", value);
}

// A board with no uid and two items prints "uid: nil, items: 2" after the entity name.
std::string QVCustomBoardEntity::description() const {
    return "<" + entity().name() + " uid: " + uid().value_or("nil") + ", items: " +
           std::to_string(toManyCount("linkPreviewItems")) + ">";
}

}  // namespace orvanta
