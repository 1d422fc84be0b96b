#pragma once

#include "persistence/entities/QVUserEntity.h"

#include <optional>
#include <string>

namespace orvanta {

// A stored user with three further texts. The model has the entity; nothing in the library
// makes or reads one yet.
class QVUserProfileEntity : public QVUserEntity {
public:
    static constexpr const char* ENTITY_NAME = "QVUserProfileEntity";

    explicit QVUserProfileEntity(const platform::store::ManagedObjectInit& init);

    std::optional<std::string> email() const;
    void setEmail(std::optional<std::string> value);
    std::optional<std::string> fbProfile() const;
    void setFbProfile(std::optional<std::string> value);
    std::optional<std::string> token() const;
    void setToken(std::optional<std::string> value);
};

}  // namespace orvanta
