#pragma once

#include "platform/store/ManagedObject.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

class QVBrandEntity;

// Joins an account id, as the host names it, to its brand record. The brand manager matches
// accountId without regard to letter case.
class QVAccountEntity : public platform::store::ManagedObject {
public:
    static constexpr const char* ENTITY_NAME = "QVAccountEntity";

    explicit QVAccountEntity(const platform::store::ManagedObjectInit& init);

    std::optional<std::string> accountId() const;
    void setAccountId(std::optional<std::string> value);

    std::shared_ptr<QVBrandEntity> brand() const;
    void setBrand(const std::shared_ptr<QVBrandEntity>& value);
};

}  // namespace orvanta
