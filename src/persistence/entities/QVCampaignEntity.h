#pragma once

#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class QVBrandEntity;

// A brand's campaign. Kept in the model and reachable from its brand; nothing in the library
// makes, reads or changes one yet.
class QVCampaignEntity : public platform::store::ManagedObject {
public:
    static constexpr const char* ENTITY_NAME = "QVCampaignEntity";

    explicit QVCampaignEntity(const platform::store::ManagedObjectInit& init);

    std::optional<std::string> uid() const;
    void setUid(std::optional<std::string> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::optional<std::string> image() const;
    void setImage(std::optional<std::string> value);

    std::shared_ptr<QVBrandEntity> ownerBrand() const;
    void setOwnerBrand(const std::shared_ptr<QVBrandEntity>& value);
};

}  // namespace orvanta
