/*
 * Maps the account record's two properties by key to the generic accessors of ManagedObject: the
 * id as optional text, the brand as a to-one relationship that is read back as a QVBrandEntity.
 */
#include "persistence/entities/QVAccountEntity.h"

#include "persistence/entities/QVBrandEntity.h"

namespace orvanta {

QVAccountEntity::QVAccountEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

std::optional<std::string> QVAccountEntity::accountId() const { return string("accountId"); }
void QVAccountEntity::setAccountId(std::optional<std::string> value) { setString("accountId", std::move(value)); }

std::shared_ptr<QVBrandEntity> QVAccountEntity::brand() const { return toOneAs<QVBrandEntity>("brand"); }
void QVAccountEntity::setBrand(const std::shared_ptr<QVBrandEntity>& value) { setToOne("brand", value); }

}  // namespace orvanta
