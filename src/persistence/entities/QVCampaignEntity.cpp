/*
 * Exposes a campaign record's texts and its owning brand by passing fixed property keys to the
 * ManagedObject accessors.
 */
#include "persistence/entities/QVCampaignEntity.h"

#include "persistence/entities/QVBrandEntity.h"

namespace orvanta {

QVCampaignEntity::QVCampaignEntity(const platform::store::ManagedObjectInit& init) : ManagedObject(init) {}

// Unlike the brand's uid, a missing one stays absent here instead of becoming empty text.
std::optional<std::string> QVCampaignEntity::uid() const { return string("uid"); }
void QVCampaignEntity::setUid(std::optional<std::string> value) { setString("uid", std::move(value)); }
std::optional<std::string> QVCampaignEntity::name() const { return string("name"); }
void QVCampaignEntity::setName(std::optional<std::string> value) { setString("name", std::move(value)); }
std::optional<std::string> QVCampaignEntity::image() const { return string("image"); }
void QVCampaignEntity::setImage(std::optional<std::string> value) { setString("image", std::move(value)); }

// The key is plain text, so the compiler cannot catch one that differs from the model's
// relationship name.
std::shared_ptr<QVBrandEntity> QVCampaignEntity::ownerBrand() const { return toOneAs<QVBrandEntity>("ownerBrand"); }
void QVCampaignEntity::setOwnerBrand(const std::shared_ptr<QVBrandEntity>& value) { setToOne("ownerBrand", value); }

}  // namespace orvanta
