/*
 * Holds the entities of a store's model, checks them and links them to each other. Entities are
 * added in code or read by fromJson, and at that stage they refer to each other by name alone.
 * finalize then turns superentity, destination and inverse names into pointers and indexes, and
 * gives each entity its full property lists, inherited ones included. Its passes build on each
 * other, so their order matters. fromJson does not call finalize; its caller has to do so before
 * the links and full lists exist.
 */
#include "platform/store/Model.h"

#include "platform/store/StoreError.h"

#include <nlohmann/json.hpp>

#include <set>

namespace platform::store {

using foundation::Error;

namespace {

Error modelError(std::string message) { return StoreError::make(StoreErrorCode::InvalidModel, std::move(message)); }

// Whether a default can be kept by an attribute of this type. Integer and Boolean accept each
// other's values: a default of 1 on a Boolean attribute passes here and is made a Boolean when an
// object is created. Null passes for every type, whether or not the attribute is optional.
bool valueFits(const Value& value, AttributeType type) {
    if (value.isNull()) return true;
    switch (type) {
    case AttributeType::String:
        return value.kind() == Value::Kind::String;
    case AttributeType::Integer:
    case AttributeType::Boolean:
        return value.kind() == Value::Kind::Integer || value.kind() == Value::Kind::Boolean;
    case AttributeType::Double:
    case AttributeType::Date:
        return value.isNumeric();
    case AttributeType::Data:
        return value.kind() == Value::Kind::Data;
    case AttributeType::Transformable:
        return true;
    }
    return false;
}

}  // namespace

Model::Model(std::int64_t version) : version_(version) {}

// ASCII letters, digits and underscores, starting with a letter, at most 100 bytes: row_2 passes,
// while 2row and _row do not. The ranges are spelled out so that the result does not depend on the
// locale.
bool Model::isIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 100) return false;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!isLetter(name.front())) return false;
    for (const char c : name) {
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

// Nothing is checked here; a bad or repeated name is reported by finalize. The entity is allocated
// on its own, so the returned reference stays valid when more entities are added.
EntityDescription& Model::addEntity(std::string name, std::string superentityName) {
    entities_.push_back(std::make_unique<EntityDescription>(std::move(name), std::move(superentityName)));
    return *entities_.back();
}

// A second step for the same starting version replaces the first.
void Model::addMigration(std::int64_t fromVersion, MigrationStep step) { migrations_[fromVersion] = std::move(step); }

// Null when no step starts at this version. The pointer refers to the model's own copy of the
// step, so it must not outlive the model.
const Model::MigrationStep* Model::migration(std::int64_t fromVersion) const {
    auto it = migrations_.find(fromVersion);
    return it == migrations_.end() ? nullptr : &it->second;
}

// Compares names exactly, case included, and works before finalize as well, since it reads the
// entity list itself.
const EntityDescription* Model::entity(std::string_view name) const {
    for (const auto& e : entities_) {
        if (e->name() == name) return e.get();
    }
    return nullptr;
}

// The same look-up as entity, for finalize, which has to write into the parent it finds.
EntityDescription* Model::mutableEntity(std::string_view name) {
    for (const auto& e : entities_) {
        if (e->name() == name) return e.get();
    }
    return nullptr;
}

// Returns nullopt on success, and at once when the model is already finalized. After an error
// finalized_ stays false and the links may be partly set; another call builds them again from the
// declared lists.
std::optional<Error> Model::finalize() {
    if (finalized_) return std::nullopt;
    if (version_ < 1) return modelError("The model version must be at least 1");

    std::set<std::string, std::less<>> names;
    for (std::size_t i = 0; i < entities_.size(); ++i) {
        auto& e = *entities_[i];
        if (!isIdentifier(e.name_)) return modelError("Invalid entity name: " + e.name_);
        if (!names.insert(e.name_).second) return modelError("Duplicate entity: " + e.name_);
        e.index_ = static_cast<int>(i);
        // Cleared so that a call after a failed one does not add the same subentities twice.
        e.superentity_ = nullptr;
        e.subentities_.clear();
    }
    // A pass of its own, because a child may be declared before its parent.
    for (const auto& e : entities_) {
        if (e->superentityName_.empty()) continue;
        EntityDescription* parent = mutableEntity(e->superentityName_);
        if (parent == nullptr || parent == e.get()) {
            return modelError("Unknown superentity " + e->superentityName_ + " of " + e->name_);
        }
        e->superentity_ = parent;
        parent->subentities_.push_back(e.get());
    }
    // Must come before the ordering below, which would never end on a cycle. A legal chain has
    // fewer steps than there are entities. If A and B name each other as parent in a model of two,
    // the walk from A reaches its third step, 3 > 2, and stops with an error.
    for (const auto& e : entities_) {
        std::size_t depth = 0;
        for (const EntityDescription* p = e->superentity_; p != nullptr; p = p->superentity_) {
            if (++depth > entities_.size()) return modelError("Superentity cycle at " + e->name_);
        }
    }

    // Parents before children, so that each child starts from its parent's finished lists.
    std::vector<EntityDescription*> order;
    // Each round places at least one entity, since there is no cycle. If C, B and A are declared
    // in that order, with A the parent of B and B the parent of C, the first round places A, the
    // second B and the third C.
    std::set<const EntityDescription*> placed;
    while (order.size() < entities_.size()) {
        for (const auto& e : entities_) {
            if (placed.count(e.get()) != 0) continue;
            if (e->superentity_ == nullptr || placed.count(e->superentity_) != 0) {
                order.push_back(e.get());
                placed.insert(e.get());
            }
        }
    }

    for (EntityDescription* e : order) {
        const EntityDescription* parent = e->superentity_;
        // The parent's properties come first and unchanged, so a property has the same index in a
        // child as in its parent. With three inherited attributes, the child's first own attribute
        // gets index 3.
        e->attributes_ = parent ? parent->attributes_ : std::vector<AttributeDescription>{};
        e->relationships_ = parent ? parent->relationships_ : std::vector<RelationshipDescription>{};
        e->computed_ = parent ? parent->computed_ : std::vector<ComputedProperty>{};
        // One set of names for attributes, relationships and computed properties, inherited ones
        // included: a key then means one property, and a child cannot redeclare one of its
        // parent's.
        std::set<std::string, std::less<>> properties;
        for (const auto& a : e->attributes_) properties.insert(a.name);
        for (const auto& r : e->relationships_) properties.insert(r.name);
        for (const auto& c : e->computed_) properties.insert(c.name);

        for (const auto& own : e->ownAttributes_) {
            if (!isIdentifier(own.name)) return modelError("Invalid attribute name " + own.name + " in " + e->name_);
            if (!properties.insert(own.name).second) return modelError("Duplicate property " + own.name + " in " + e->name_);
            // Without a transformer's name there would be nothing to turn the stored bytes back
            // into a value.
            if (own.type == AttributeType::Transformable && own.transformerName.empty()) {
                return modelError("Transformable attribute " + e->name_ + "." + own.name + " names no transformer");
            }
            if (!valueFits(own.defaultValue, own.type)) {
                return modelError("Default value of " + e->name_ + "." + own.name + " does not fit its type");
            }
            e->attributes_.push_back(own);
        }
        for (const auto& own : e->ownRelationships_) {
            if (!isIdentifier(own.name)) return modelError("Invalid relationship name " + own.name + " in " + e->name_);
            if (!properties.insert(own.name).second) return modelError("Duplicate property " + own.name + " in " + e->name_);
            RelationshipDescription r = own;
            // Set on the copy of the entity that declares the relationship. Children copy it
            // unchanged, so an inherited relationship still names the declaring ancestor, and the
            // inverse check below relies on that.
            r.sourceEntity = e;
            e->relationships_.push_back(std::move(r));
        }
        for (const auto& own : e->ownComputed_) {
            // A computed property needs a getter and a name that is not empty; the name is not
            // held to isIdentifier.
            if (own.name.empty() || !own.getter) return modelError("Invalid computed property in " + e->name_);
            if (!properties.insert(own.name).second) return modelError("Duplicate property " + own.name + " in " + e->name_);
            e->computed_.push_back(own);
        }

        // emplace keeps an entry that is already there, so positions left from an earlier failed
        // call have to go first.
        e->attributeIndex_.clear();
        e->relationshipIndex_.clear();
        e->computedIndex_.clear();
        for (std::size_t i = 0; i < e->attributes_.size(); ++i) {
            e->attributes_[i].index = static_cast<int>(i);
            e->attributeIndex_.emplace(e->attributes_[i].name, static_cast<int>(i));
        }
        for (std::size_t i = 0; i < e->relationships_.size(); ++i) {
            e->relationships_[i].index = static_cast<int>(i);
            e->relationshipIndex_.emplace(e->relationships_[i].name, static_cast<int>(i));
        }
        for (std::size_t i = 0; i < e->computed_.size(); ++i) {
            e->computedIndex_.emplace(e->computed_[i].name, static_cast<int>(i));
        }
    }

    // Indexes share their root's table, so their names are unique across the hierarchy.
    std::set<std::pair<const EntityDescription*, std::string>, std::less<>> indexNames;
    for (const auto& e : entities_) {
        for (const auto& index : e->ownIndexes_) {
            const std::string where = e->name_ + "." + index.name;
            if (!isIdentifier(index.name)) return modelError("Invalid index name " + where);
            // Keyed by root and name: two children of one root cannot both declare byDate, while
            // entities under different roots can.
            if (!indexNames.emplace(&e->rootEntity(), index.name).second) return modelError("Duplicate index " + where);
            if (index.columns.empty()) return modelError("Index " + where + " has no column");
            for (const auto& column : index.columns) {
                // The property lists are complete by now, so an index may also name an inherited
                // column.
                if (const auto* attribute = e->attribute(column.property)) {
                    if (!attribute->isQueryable()) {
                        return modelError("Index " + where + " names " + column.property + ", which has no comparable column");
                    }
                    if (column.caseFolded && attribute->type != AttributeType::String) {
                        return modelError("Index " + where + " folds the case of " + column.property + ", which is not text");
                    }
                    continue;
                }
                const auto* relationship = e->relationship(column.property);
                // Of the relationships, only a to-one has a key column to index, and a key is not
                // text, so case folding is refused for it.
                if (relationship == nullptr || relationship->isToMany() || column.caseFolded) {
                    return modelError("Index " + where + " names " + column.property +
                                      ", which is neither an attribute nor a to-one relationship");
                }
            }
        }
    }

    // Runs once all entities have their relationship indexes, because a destination may stand
    // anywhere in the list. Inherited copies are resolved too, each in its own entity.
    for (const auto& e : entities_) {
        for (auto& r : e->relationships_) {
            const EntityDescription* destination = entity(r.destination);
            if (destination == nullptr) {
                return modelError("Unknown destination " + r.destination + " of " + e->name_ + "." + r.name);
            }
            r.destinationEntity = destination;
            r.inverseIndex = -1;
            // A relationship without an inverse is allowed and keeps the index -1.
            if (r.inverse.empty()) continue;
            const int inverseIndex = destination->relationshipIndex(r.inverse);
            if (inverseIndex < 0) {
                return modelError("Unknown inverse " + r.inverse + " of " + e->name_ + "." + r.name);
            }
            const auto& inverse = destination->relationships_[static_cast<std::size_t>(inverseIndex)];
            // Compared with the declaring entity, not with e. Say Item declares owner, leading to
            // Person with the inverse items: Person.items must then lead to Item, and a child of
            // Item that inherits owner passes the same test. As items is checked in the same way
            // from its side, both ends must name the entity that declares the other.
            if (inverse.inverse != r.name || inverse.destination != r.sourceEntity->name()) {
                return modelError("Inverse " + r.destination + "." + r.inverse + " does not point back to " +
                                  r.sourceEntity->name() + "." + r.name);
            }
            // A member's place is kept beside its to-one key, in the slot of the inverse. When the
            // inverse is itself to-many, there is no such single slot to hold it.
            if (r.isOrdered() && inverse.isToMany()) {
                return modelError("Ordered many-to-many relationship " + e->name_ + "." + r.name + " is not supported");
            }
            r.inverseIndex = inverseIndex;
        }
    }
    // Set last, so that a model that failed any check is never taken for a finished one.
    finalized_ = true;
    return std::nullopt;
}

namespace {

// Type names match exactly, in lower case. An unknown one gives nullopt, and fromJson names the
// attribute in its error.
std::optional<AttributeType> attributeType(const std::string& text) {
    if (text == "string") return AttributeType::String;
    if (text == "integer") return AttributeType::Integer;
    if (text == "double") return AttributeType::Double;
    if (text == "boolean") return AttributeType::Boolean;
    if (text == "date") return AttributeType::Date;
    if (text == "data") return AttributeType::Data;
    if (text == "transformable") return AttributeType::Transformable;
    return std::nullopt;
}

// A JSON null is a usable default, the null Value, and differs from nullopt, which says that the
// JSON has no Value form, as with lists and objects.
std::optional<Value> jsonValue(const nlohmann::json& json) {
    if (json.is_null()) return Value();
    if (json.is_boolean()) return Value(json.get<bool>());
    if (json.is_number_integer()) return Value(json.get<std::int64_t>());
    if (json.is_number_unsigned()) {
        const auto v = json.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return Value(static_cast<std::int64_t>(v));
    }
    if (json.is_number_float()) return Value(json.get<double>());
    if (json.is_string()) return Value(json.get<std::string>());
    return std::nullopt;
}

// Reports a misspelled key instead of letting its default apply unnoticed: with optionl in place
// of optional, the reader would otherwise take true. It throws, so it must be called inside
// fromJson's try block.
void checkKeys(const nlohmann::json& object, std::initializer_list<const char*> allowed, const std::string& where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* key : allowed) known = known || it.key() == key;
        if (!known) throw std::runtime_error("Unknown key " + it.key() + " in " + where);
    }
}

}  // namespace

// Reads the description into a new model that is not yet finalized. Required keys are read with
// at, which throws when they are missing, and the others with value, which falls back to a
// default. Whether names, parents, destinations and inverses make sense is left to finalize.
Result<std::shared_ptr<Model>> Model::fromJson(std::string_view text) {
    // Parsing is told not to throw; bad text comes back as a discarded value and is reported on
    // the next line.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return modelError("The model description is not a JSON object");
    try {
        checkKeys(json, {"version", "entities"}, "the model");
        auto model = std::make_shared<Model>(json.at("version").get<std::int64_t>());
        for (const auto& e : json.at("entities")) {
            checkKeys(e, {"name", "parent", "attributes", "relationships", "indexes"}, "an entity");
            // An entity without a parent gets an empty superentity name, which finalize takes as a
            // root. The reference is used until the end of this round.
            auto& entity = model->addEntity(e.at("name").get<std::string>(), e.value("parent", std::string()));
            for (const auto& a : e.value("attributes", nlohmann::json::array())) {
                checkKeys(a, {"name", "type", "optional", "transient", "indexed", "default", "transformer"},
                          "an attribute of " + entity.name());
                AttributeDescription attribute;
                attribute.name = a.at("name").get<std::string>();
                const auto type = attributeType(a.at("type").get<std::string>());
                if (!type) return modelError("Unknown attribute type of " + entity.name() + "." + attribute.name);
                attribute.type = *type;
                attribute.optional = a.value("optional", true);
                attribute.transient = a.value("transient", false);
                attribute.indexed = a.value("indexed", false);
                attribute.transformerName = a.value("transformer", std::string());
                if (a.contains("default")) {
                    auto value = jsonValue(a.at("default"));
                    if (!value) return modelError("Unusable default of " + entity.name() + "." + attribute.name);
                    attribute.defaultValue = std::move(*value);
                    // Brings a number such as 5 into the form coerce gives these types. A default
                    // that number() cannot read stays as it is, for finalize to judge.
                    if (attribute.type == AttributeType::Double || attribute.type == AttributeType::Date) {
                        if (auto n = attribute.defaultValue.number()) attribute.defaultValue = Value(*n);
                    }
                }
                entity.addAttribute(std::move(attribute));
            }
            for (const auto& r : e.value("relationships", nlohmann::json::array())) {
                checkKeys(r, {"name", "destination", "inverse", "kind", "deleteRule", "optional"},
                          "a relationship of " + entity.name());
                RelationshipDescription relationship;
                relationship.name = r.at("name").get<std::string>();
                relationship.destination = r.at("destination").get<std::string>();
                relationship.inverse = r.value("inverse", std::string());
                // A missing kind means toOne, but an unknown word is an error rather than a
                // fallback. The delete rule below is read in the same way, with nullify as its
                // default.
                const auto kind = r.value("kind", std::string("toOne"));
                if (kind == "toOne") {
                    relationship.kind = RelationshipKind::ToOne;
                } else if (kind == "toMany") {
                    relationship.kind = RelationshipKind::ToMany;
                } else if (kind == "orderedToMany") {
                    relationship.kind = RelationshipKind::OrderedToMany;
                } else {
                    return modelError("Unknown relationship kind of " + entity.name() + "." + relationship.name);
                }
                const auto rule = r.value("deleteRule", std::string("nullify"));
                if (rule == "nullify") {
                    relationship.deleteRule = DeleteRule::Nullify;
                } else if (rule == "cascade") {
                    relationship.deleteRule = DeleteRule::Cascade;
                } else if (rule == "deny") {
                    relationship.deleteRule = DeleteRule::Deny;
                } else {
                    return modelError("Unknown delete rule of " + entity.name() + "." + relationship.name);
                }
                relationship.optional = r.value("optional", true);
                entity.addRelationship(std::move(relationship));
            }
            for (const auto& i : e.value("indexes", nlohmann::json::array())) {
                checkKeys(i, {"name", "columns", "sparse"}, "an index of " + entity.name());
                IndexDescription index;
                index.name = i.at("name").get<std::string>();
                index.sparse = i.value("sparse", false);
                // Checked by hand because a loop over a single JSON value runs once with the value
                // itself: a plain "uid" would otherwise pass for a list of one column.
                if (!i.at("columns").is_array()) return modelError("The columns of an index of " + entity.name() + " are not a list");
                for (const auto& c : i.at("columns")) {
                    IndexColumn column;
                    // A column is either a bare name or an object; "uid" means the same as an
                    // object with just that name. Case folding can be asked for in the object form
                    // alone.
                    if (c.is_string()) {
                        column.property = c.get<std::string>();
                    } else {
                        checkKeys(c, {"name", "caseFolded"}, "a column of the index " + entity.name() + "." + index.name);
                        column.property = c.at("name").get<std::string>();
                        column.caseFolded = c.value("caseFolded", false);
                    }
                    index.columns.push_back(std::move(column));
                }
                // Whether the columns exist is not known here, as they may be inherited; finalize
                // checks them.
                entity.addIndex(std::move(index));
            }
        }
        return model;
    } catch (const std::exception& e) {
        // Missing keys, values of the wrong JSON type and the exceptions of checkKeys all end here
        // as one kind of error, and the half-built model is dropped.
        return modelError(std::string("Unreadable model description: ") + e.what());
    }
}

}  // namespace platform::store
