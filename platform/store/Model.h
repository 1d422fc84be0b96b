#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::store {

class Database;

// The entities of a store and its schema version. Built (in code, or from a JSON
// description), then finalized once, then shared read-only by every store and context.
class Model {
public:
    // Moves a database of version fromVersion to fromVersion + 1, inside the opening
    // transaction; an error leaves the file as it was.
    using MigrationStep = std::function<std::optional<foundation::Error>(Database&)>;

    explicit Model(std::int64_t version = 1);
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Entity names are identifiers: a letter, then letters, digits and '_'.
    EntityDescription& addEntity(std::string name, std::string superentityName = {});
    void addMigration(std::int64_t fromVersion, MigrationStep step);

    // Checks and links everything; the model is usable once this returns no error.
    std::optional<foundation::Error> finalize();
    bool isFinalized() const { return finalized_; }

    std::int64_t version() const { return version_; }
    const EntityDescription* entity(std::string_view name) const;
    // For registering classes on a model read from a description.
    EntityDescription* mutableEntity(std::string_view name);
    // Objects of the entity (and of its sub-entities without a class of their own) are made
    // as T, which derives from ManagedObject and takes a ManagedObjectInit. False for an
    // entity the model does not have.
    template <class T>
    bool registerClass(std::string_view entityName) {
        EntityDescription* described = mutableEntity(entityName);
        if (described == nullptr) return false;
        described->setClass<T>();
        return true;
    }
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }
    const MigrationStep* migration(std::int64_t fromVersion) const;

    // Reads a description:
    // {"version": 1, "entities": [{"name": "E", "parent": "P", "attributes": [{"name": "uid",
    //  "type": "string|integer|double|boolean|date|data|transformable", "optional": true,
    //  "transient": false, "indexed": false, "default": value, "transformer": "Name"}],
    //  "relationships": [{"name": "r", "destination": "D", "inverse": "i",
    //  "kind": "toOne|toMany|orderedToMany", "deleteRule": "nullify|cascade|deny",
    //  "optional": true}], "indexes": [{"name": "i", "columns": ["uid", "owner",
    //  {"name": "accountId", "caseFolded": true}]}]}]}
    // The result is not finalized yet, so that classes can be registered first.
    static Result<std::shared_ptr<Model>> fromJson(std::string_view text);

    static bool isIdentifier(std::string_view name);

private:
    std::int64_t version_;
    bool finalized_ = false;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    std::map<std::int64_t, MigrationStep> migrations_;
};

}  // namespace platform::store
