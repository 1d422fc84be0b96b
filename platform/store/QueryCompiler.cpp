/*
 * Turns a fetch request into a plan that can be run as SQLite SQL and also tested against objects
 * in memory. compile() resolves the predicate, sort keys and extra paths through Builder, which
 * checks them against the model and collects joins; SqlWriter then turns the checked tree into a
 * WHERE clause with bound values. Conditions and sort keys without a column are flagged on the
 * plan and left to memory. There matches(), sortValues() and compareSortValues() work from the
 * same plan, so both sides have to agree on nil, case folding and tie order.
 */
#include "platform/store/QueryCompiler.h"

#include "platform/store/CaseFolding.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/StoreError.h"

#include <map>

namespace platform::store {

using foundation::Error;
using Op = Predicate::Operator;
using Kind = Predicate::Kind;

namespace {

// SQLite allows 32766 parameters; IN lists go in groups well below the expression limits.
constexpr std::size_t kInGroup = 500;
// Tested for each IN list once its nils are dropped and again for the whole plan, entity names
// included: two lists of 20000 pass the first test and fail the second.
constexpr std::size_t kMaxParameters = 30000;

Error keyPathError(const std::string& message) { return StoreError::make(StoreErrorCode::InvalidKeyPath, message); }

// Says whether a value can be compared at a path. Nil fits everywhere, and a path without a column
// takes any value since its comparison runs in memory. The number-like types accept one another's
// values, so an integer can be compared with a date attribute.
bool fits(const QueryCompiler::Path& path, const Value& value) {
    if (value.isNull() || !path.queryable) return true;
    if (path.target == QueryCompiler::Path::Target::Relationship) return false;
    switch (path.type) {
    case AttributeType::String:
        return value.kind() == Value::Kind::String;
    case AttributeType::Integer:
    case AttributeType::Boolean:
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

// Resolves key paths and copies the predicate into checked nodes, writing joins and paths into the
// plan as it goes. After an error the plan is half filled and must be dropped, as compile() does.
class Builder {
public:
    Builder(const Model& model, const SchemaMapping& schema, QueryCompiler::Plan& plan)
        : model_(model), schema_(schema), plan_(plan) {}

    // Resolves a dotted path once and returns its position in plan_.paths; a repeated text gives
    // the same position. A reference would not do, because the vector can move its elements as
    // later paths are added.
    Result<int> path(const std::string& text) {
        auto cached = pathIndex_.find(text);
        if (cached != pathIndex_.end()) return cached->second;

        std::vector<std::string> components;
        std::size_t start = 0;
        // A leading, trailing or doubled dot, or an empty text, leaves an empty component, which
        // the loop below rejects: "a..b" splits into "a", "" and "b".
        while (true) {
            const std::size_t dot = text.find('.', start);
            components.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        QueryCompiler::Path path;
        path.text = text;
        const EntityDescription* current = plan_.entity;
        int alias = 0;
        std::string prefix;
        for (std::size_t i = 0; i < components.size(); ++i) {
            const std::string& name = components[i];
            if (name.empty()) return keyPathError("Empty component in key path " + text);
            const bool last = i + 1 == components.size();
            const int relationshipIndex = current->relationshipIndex(name);
            if (!last) {
                if (relationshipIndex < 0) return keyPathError("No to-one relationship " + name + " in key path " + text);
                const auto& r = current->relationships()[static_cast<std::size_t>(relationshipIndex)];
                // To-many relationships are refused both on the way and at the end, as valueAt()
                // follows one object per hop and yields a single value.
                if (r.isToMany()) return keyPathError("Key path " + text + " passes through the to-many " + name);
                const auto& table = schema_.table(*current);
                const int fk = table.of(*current).foreignKeyColumn[static_cast<std::size_t>(relationshipIndex)];
                prefix += (prefix.empty() ? "" : ".") + name;
                // Joins are shared by prefix: owner.name and owner.city both use the alias made
                // for owner, while a.owner gets its own, since it starts from another table's row.
                auto join = joins_.find(prefix);
                int next;
                if (join == joins_.end()) {
                    next = ++aliasCount_;
                    joins_.emplace(prefix, next);
                    const auto& destination = schema_.table(*r.destinationEntity);
                    // A LEFT JOIN keeps a row whose relationship is nil and makes the joined
                    // columns NULL, just as valueAt() returns nil when a hop has no object. An
                    // inner join would drop such rows even under != or a negated test.
                    plan_.from += " LEFT JOIN " + destination.quotedName + " t" + std::to_string(next) + " ON t" +
                                  std::to_string(next) + ".\"_pk\" = t" + std::to_string(alias) + "." +
                                  SchemaMapping::quote(table.columns[static_cast<std::size_t>(fk)].name);
                    plan_.hasJoins = true;
                } else {
                    next = join->second;
                }
                alias = next;
                path.hops.push_back(&r);
                if (!r.hasInverse()) plan_.pathWithoutInverse = true;
                const EntityDescription* root = &r.destinationEntity->rootEntity();
                bool known = false;
                for (const auto* e : plan_.pathRoots) known = known || e == root;
                if (!known) plan_.pathRoots.push_back(root);
                current = r.destinationEntity;
                continue;
            }
            path.finalEntity = current;
            const auto& table = schema_.table(*current);
            const int attributeIndex = current->attributeIndex(name);
            if (attributeIndex >= 0) {
                const auto& attribute = current->attributes()[static_cast<std::size_t>(attributeIndex)];
                path.target = QueryCompiler::Path::Target::Attribute;
                path.index = attributeIndex;
                path.type = attribute.type;
                path.queryable = attribute.isQueryable();
                if (path.queryable) {
                    const int column = table.of(*current).attributeColumn[static_cast<std::size_t>(attributeIndex)];
                    path.column = "t" + std::to_string(alias) + "." +
                                  SchemaMapping::quote(table.columns[static_cast<std::size_t>(column)].name);
                    const int folded = table.of(*current).foldedColumn[static_cast<std::size_t>(attributeIndex)];
                    if (folded >= 0) {
                        path.foldedColumn =
                            "t" + std::to_string(alias) + "." +
                            SchemaMapping::quote(table.foldedColumns[static_cast<std::size_t>(folded)].name);
                    }
                }
            } else if (relationshipIndex >= 0) {
                const auto& r = current->relationships()[static_cast<std::size_t>(relationshipIndex)];
                if (r.isToMany()) return keyPathError("Key path " + text + " ends in the to-many " + name);
                path.target = QueryCompiler::Path::Target::Relationship;
                path.index = relationshipIndex;
                path.type = AttributeType::Integer;
                path.queryable = true;
                const int fk = table.of(*current).foreignKeyColumn[static_cast<std::size_t>(relationshipIndex)];
                path.column = "t" + std::to_string(alias) + "." +
                              SchemaMapping::quote(table.columns[static_cast<std::size_t>(fk)].name);
            } else {
                const int computedIndex = current->computedPropertyIndex(name);
                if (computedIndex < 0) return keyPathError("Unknown key " + name + " in key path " + text + " of " + current->name());
                path.target = QueryCompiler::Path::Target::Computed;
                path.index = computedIndex;
                path.queryable = false;
            }
        }
        const int index = static_cast<int>(plan_.paths.size());
        plan_.paths.push_back(std::move(path));
        pathIndex_.emplace(text, index);
        return index;
    }

    // Copies a predicate node into a plan node, depth first, checking its comparisons. Nils in
    // lists and the case of the operand are settled here, so the SQL and the in-memory test start
    // from the same operands.
    Result<QueryCompiler::Node> node(const Predicate::Node& source) {
        QueryCompiler::Node result;
        result.kind = source.kind;
        result.op = source.op;
        if (source.kind == Kind::And || source.kind == Kind::Or || source.kind == Kind::Not) {
            for (const auto& child : source.children) {
                auto compiled = node(child.node());
                if (!compiled) return compiled.error();
                result.children.push_back(std::move(compiled).value());
            }
            return result;
        }
        if (source.kind != Kind::Comparison) return result;
        auto index = path(source.keyPath);
        if (!index) return index.error();
        result.path = index.value();
        const auto& p = plan_.paths[static_cast<std::size_t>(result.path)];
        const bool relationship = p.target == QueryCompiler::Path::Target::Relationship;
        switch (source.op) {
        case Op::IsObject: {
            if (!relationship) return keyPathError(source.keyPath + " is not a to-one relationship");
            if (source.objectKey != 0) {
                const EntityDescription* entity = model_.entity(source.objectEntity);
                const auto& r = p.finalEntity->relationships()[static_cast<std::size_t>(p.index)];
                // Only the roots are compared, so an object of a parent or sibling entity in the
                // same hierarchy is accepted. Key 0 stands for nil and needs no entity.
                if (entity == nullptr || &entity->rootEntity() != &r.destinationEntity->rootEntity()) {
                    return StoreError::make(StoreErrorCode::TypeMismatch,
                                            "An object of " + source.objectEntity + " cannot be the value of " + source.keyPath);
                }
            }
            result.objectKey = source.objectKey;
            return result;
        }
        case Op::In:
            if (relationship) return keyPathError(source.keyPath + " is a relationship; compare it to an object");
            for (const auto& v : source.values) {
                // Dropped nils do not count as members: a list of only nils ends up empty, which
                // matches nothing, or everything when negated.
                if (v.isNull()) continue;
                if (!fits(p, v)) {
                    return StoreError::make(StoreErrorCode::TypeMismatch, "A value of the list does not fit " + source.keyPath);
                }
                result.values.push_back(v);
            }
            if (result.values.size() > kMaxParameters) {
                return StoreError::make(StoreErrorCode::TooManyValues, "Too many values in the list of " + source.keyPath);
            }
            return result;
        case Op::EqualsIgnoringCase:
            if (relationship || (p.queryable && p.type != AttributeType::String) ||
                (!source.value.isNull() && source.value.kind() != Value::Kind::String)) {
                return StoreError::make(StoreErrorCode::TypeMismatch, source.keyPath + " ==[c] compares text only");
            }
            // Folding the operand once here leaves just the stored side to fold. A nil operand
            // stays nil and then equals no text.
            if (const std::string* text = source.value.string()) result.value = Value(CaseFolding::fold(*text));
            return result;
        default:
            // A relationship can still be compared to nil here, which with == or != tests whether
            // it is set; any other value has to go through isObject().
            if (relationship && !source.value.isNull()) {
                return keyPathError(source.keyPath + " is a relationship; compare it to an object");
            }
            if (!fits(p, source.value)) {
                return StoreError::make(StoreErrorCode::TypeMismatch, "The value does not fit " + source.keyPath);
            }
            result.value = source.value;
            return result;
        }
    }

private:
    const Model& model_;
    const SchemaMapping& schema_;
    QueryCompiler::Plan& plan_;
    std::map<std::string, int> pathIndex_;
    std::map<std::string, int> joins_;
    int aliasCount_ = 0;
};

// Writes a checked predicate as SQL text and appends the bound values to parameters. It reads
// columns from the plan, so the predicate's paths must be resolved before it runs.
class SqlWriter {
public:
    SqlWriter(const QueryCompiler::Plan& plan, std::vector<Value>& parameters, bool& complete)
        : plan_(plan), parameters_(parameters), complete_(complete) {}

    // Negation is pushed down to the comparisons, each of which says what it means for nil
    // itself, so SQL's three-valued logic gives what the in-memory test gives.
    std::string write(const QueryCompiler::Node& node, bool negated) {
        switch (node.kind) {
        case Kind::True:
            return negated ? "0" : "1";
        case Kind::False:
            return negated ? "1" : "0";
        case Kind::Not:
            return write(node.children.front(), !negated);
        case Kind::And:
        case Kind::Or: {
            // By De Morgan's laws a negated AND becomes an OR of negated children and the reverse:
            // NOT (a == 1 AND b == 2) is written as (a IS NOT ? OR b IS NOT ?). The brackets keep
            // an OR whole when it is placed beside other conditions.
            const bool conjunction = (node.kind == Kind::And) != negated;
            std::string sql = "(";
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                if (i > 0) sql += conjunction ? " AND " : " OR ";
                sql += write(node.children[i], negated);
            }
            return sql + ")";
        }
        case Kind::Comparison:
            return comparison(node, negated);
        }
        return "0";
    }

private:
    // The markers are matched by position, so values have to be bound in the order their "?"
    // appear in the final text.
    std::string bind(const Value& value) {
        parameters_.push_back(value);
        return "?";
    }

    std::string equality(const std::string& column, const Value& value, bool equal) {
        if (value.isNull()) return column + (equal ? " IS NULL" : " IS NOT NULL");
        // "=" can use an index; "IS NOT" is true for nil, as != is.
        return equal ? column + " = " + bind(value) : column + " IS NOT " + bind(value);
    }

    std::string comparison(const QueryCompiler::Node& node, bool negated) {
        const auto& path = plan_.paths[static_cast<std::size_t>(node.path)];
        if (!path.queryable) {
            // Left to memory: select everything here.
            complete_ = false;
            // 1 is right under negation too. With NOT already pushed down to the comparisons, only
            // AND and OR remain above, so a test that is always true can only widen the selection:
            // 1 AND x still narrows it to x, 1 OR x selects all rows, and none that matches is
            // lost.
            return "1";
        }
        const std::string& column = path.column;
        switch (node.op) {
        case Op::Equal:
            return equality(column, node.value, !negated);
        case Op::NotEqual:
            return equality(column, node.value, negated);
        case Op::IsObject:
            return equality(column, node.objectKey == 0 ? Value() : Value(node.objectKey), !negated);
        case Op::Less:
        case Op::LessOrEqual:
        case Op::Greater:
        case Op::GreaterOrEqual: {
            if (node.value.isNull()) return negated ? "1" : "0";
            const char* symbol = node.op == Op::Less          ? " < "
                                 : node.op == Op::LessOrEqual ? " <= "
                                 : node.op == Op::Greater     ? " > "
                                                              : " >= ";
            const std::string test = column + symbol + bind(node.value);
            // For a nil column the test is NULL and so is its NOT, which would leave the row out.
            // The IS NULL part lets it in, as the in-memory test does: nil < 5 is false, so its
            // negation is true.
            return negated ? "(" + column + " IS NULL OR NOT (" + test + "))" : test;
        }
        case Op::In: {
            if (node.values.empty()) return negated ? "1" : "0";
            std::string groups;
            // 1200 values give three groups of 500, 500 and 200, joined with OR. The outer
            // brackets are needed because AND binds tighter than OR.
            for (std::size_t i = 0; i < node.values.size(); i += kInGroup) {
                if (i > 0) groups += " OR ";
                groups += column + " IN (";
                for (std::size_t j = i; j < node.values.size() && j < i + kInGroup; ++j) {
                    if (j > i) groups += ", ";
                    groups += bind(node.values[j]);
                }
                groups += ")";
            }
            return negated ? "(" + column + " IS NULL OR NOT (" + groups + "))" : "(" + groups + ")";
        }
        // orvanta_fold is not built into SQLite, so the connection has to provide it before such a
        // query is prepared.
        case Op::EqualsIgnoringCase: {
            if (node.value.isNull()) return negated ? "1" : "0";
            // The value is folded already; an indexed attribute keeps a folded copy to compare.
            const std::string test = (path.foldedColumn.empty() ? "orvanta_fold(" + column + ")" : path.foldedColumn) +
                                     " = " + bind(node.value);
            return negated ? "(" + column + " IS NULL OR NOT (" + test + "))" : test;
        }
        }
        return "0";
    }

    const QueryCompiler::Plan& plan_;
    std::vector<Value>& parameters_;
    bool& complete_;
};

}  // namespace

std::string QueryCompiler::Plan::selectSql() const { return "SELECT " + table->selectList + from + where + orderBy; }

std::string QueryCompiler::Plan::keySql() const { return "SELECT t0.\"_pk\"" + from + where + orderBy; }

// Leaves out the order, which cannot change a count. The number is exact for the predicate only if
// predicateInSql is true, as tests left to memory are written as 1.
std::string QueryCompiler::Plan::countSql() const { return "SELECT count(*)" + from + where; }

// Builds the plan in a fixed order: paths and joins first, then the conditions that use their
// aliases, then the order. The plan keeps pointers into the model and the schema mapping, so both
// must outlive it.
Result<QueryCompiler::Plan> QueryCompiler::compile(const Model& model, const SchemaMapping& schema,
                                                   const FetchRequest& request, const std::vector<std::string>& extraPaths) {
    Plan plan;
    plan.entity = model.entity(request.entityName);
    if (plan.entity == nullptr) {
        return StoreError::make(StoreErrorCode::UnknownEntity, "Unknown entity " + request.entityName);
    }
    plan.includesSubentities = request.includesSubentities;
    plan.table = &schema.table(*plan.entity);
    plan.from = " FROM " + plan.table->quotedName + " t0";

    Builder builder(model, schema, plan);
    if (request.predicate) {
        auto node = builder.node(request.predicate->node());
        if (!node) return node.error();
        plan.predicate = std::move(node).value();
    }
    for (const auto& descriptor : request.sortDescriptors) {
        auto index = builder.path(descriptor.key);
        if (!index) return index.error();
        if (plan.paths[static_cast<std::size_t>(index.value())].target == Path::Target::Relationship) {
            return keyPathError("Cannot sort by the relationship " + descriptor.key);
        }
        plan.sort.emplace_back(index.value(), descriptor.ascending);
    }
    for (const auto& extra : extraPaths) {
        auto index = builder.path(extra);
        if (!index) return index.error();
        plan.extraPaths.push_back(index.value());
    }

    std::vector<std::string> conditions;
    // The entity test narrows a table that can hold rows of several entities. A root entity
    // fetched with its sub-entities needs none, as the whole table is wanted. An entity lower down
    // binds its own name and those of its descendants.
    if (plan.table->hasEntityColumn) {
        if (!plan.includesSubentities) {
            plan.parameters.emplace_back(plan.entity->name());
            conditions.push_back("t0.\"_entity\" = ?");
        } else if (plan.entity->superentity() != nullptr) {
            std::string list;
            for (const EntityDescription* e : plan.entity->selfAndDescendants()) {
                if (!list.empty()) list += ", ";
                list += "?";
                plan.parameters.emplace_back(e->name());
            }
            conditions.push_back("t0.\"_entity\" IN (" + list + ")");
        }
    }
    if (plan.predicate) {
        bool complete = true;
        SqlWriter writer(plan, plan.parameters, complete);
        conditions.push_back(writer.write(*plan.predicate, false));
        plan.predicateInSql = complete;
    }
    if (!conditions.empty()) {
        plan.where = " WHERE ";
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            if (i > 0) plan.where += " AND ";
            plan.where += conditions[i];
        }
    }
    std::string order;
    for (const auto& [index, ascending] : plan.sort) {
        const auto& path = plan.paths[static_cast<std::size_t>(index)];
        // One sort key without a column sends the whole sort to memory: SQL cannot apply the keys
        // after it correctly, so the columns collected so far are dropped and only the row key
        // remains.
        if (!path.queryable) {
            plan.sortInSql = false;
            order.clear();
            break;
        }
        // The row key is added after these as a last, ascending key, so rows with equal sort
        // values have a fixed order, the one compareSortValues() also uses.
        order += path.column + (ascending ? " ASC, " : " DESC, ");
    }
    // Without sort descriptors the order is the store's own: forcing key order would keep
    // SQLite from range scans on an index.
    if (!plan.sort.empty()) plan.orderBy = " ORDER BY " + order + "t0.\"_pk\" ASC";
    if (plan.parameters.size() > kMaxParameters) {
        return StoreError::make(StoreErrorCode::TooManyValues, "The fetch has too many values");
    }
    return plan;
}

bool QueryCompiler::entityMatches(const Plan& plan, const EntityDescription& entity) {
    return plan.includesSubentities ? entity.isKindOf(*plan.entity) : &entity == plan.entity;
}

// Reads a path from an object in memory, following its hops one by one; a nil hop makes the whole
// value nil. Positions were found on the path's final entity but are used on the object's own,
// possibly derived, entity, so derived entities must keep inherited members at the same positions.
Value QueryCompiler::valueAt(const Plan& plan, int index, const ManagedObject& object) {
    const Path& path = plan.paths[static_cast<std::size_t>(index)];
    const ManagedObject* current = &object;
    // Keeps the object of the last hop alive while current points to it.
    std::shared_ptr<ManagedObject> hold;
    for (const RelationshipDescription* hop : path.hops) {
        hold = current->toOneAt(hop->index);
        if (!hold) return Value();
        current = hold.get();
    }
    switch (path.target) {
    case Path::Target::Attribute:
        return current->attributeValue(path.index);
    case Path::Target::Computed:
        return current->entity().computedProperties()[static_cast<std::size_t>(path.index)].getter(*current);
    case Path::Target::Relationship: {
        // relationships_ is read directly, so the object must be loaded first. The key itself is
        // returned, without fetching the destination object; 0 means nil.
        current->ensureLoaded();
        const std::int64_t key = current->relationships_[static_cast<std::size_t>(path.index)].target;
        return key == 0 ? Value() : Value(key);
    }
    }
    return Value();
}

bool QueryCompiler::matches(const Plan& plan, const ManagedObject& object) {
    if (!entityMatches(plan, object.entity())) return false;
    return !plan.predicate || evaluate(plan, *plan.predicate, object);
}

// A comparison gives a plain true or false even for nil, so NOT can simply invert its child;
// SqlWriter adds its IS NULL parts to reach the same answer.
bool QueryCompiler::evaluate(const Plan& plan, const Node& node, const ManagedObject& object) {
    switch (node.kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::Not:
        return !evaluate(plan, node.children.front(), object);
    case Kind::And:
        for (const auto& child : node.children) {
            if (!evaluate(plan, child, object)) return false;
        }
        return true;
    case Kind::Or:
        for (const auto& child : node.children) {
            if (evaluate(plan, child, object)) return true;
        }
        return false;
    case Kind::Comparison:
        break;
    }
    const Value value = valueAt(plan, node.path, object);
    // Nil and object values equal nothing here, so nil != 5 is true. A nil operand, as in nil ==
    // nil or 5 != nil, is settled by the cases below without this test.
    const auto equal = [](const Value& a, const Value& b) {
        if (a.isNull() || b.isNull() || a.kind() == Value::Kind::Object || b.kind() == Value::Kind::Object) return false;
        return Value::compare(a, b) == 0;
    };
    switch (node.op) {
    case Op::Equal:
        return node.value.isNull() ? value.isNull() : equal(value, node.value);
    case Op::NotEqual:
        return node.value.isNull() ? !value.isNull() : !equal(value, node.value);
    case Op::IsObject:
        return node.objectKey == 0 ? value.isNull() : value.integer() == node.objectKey;
    case Op::Less:
    case Op::LessOrEqual:
    case Op::Greater:
    case Op::GreaterOrEqual: {
        if (value.isNull() || node.value.isNull() || value.kind() == Value::Kind::Object) return false;
        const int c = Value::compare(value, node.value);
        switch (node.op) {
        case Op::Less:
            return c < 0;
        case Op::LessOrEqual:
            return c <= 0;
        case Op::Greater:
            return c > 0;
        default:
            return c >= 0;
        }
    }
    case Op::In:
        for (const auto& member : node.values) {
            if (equal(value, member)) return true;
        }
        return false;
    case Op::EqualsIgnoringCase: {
        // A computed property can return something other than text, which matches nothing. The
        // operand was folded by Builder, so only the object's text is folded here.
        const std::string* text = value.string();
        const std::string* folded = node.value.string();
        return text != nullptr && folded != nullptr && CaseFolding::fold(*text) == *folded;
    }
    }
    return false;
}

// Gives one value per sort descriptor, in the same order, for compareSortValues(); a sort can then
// compare them without walking the paths again.
std::vector<Value> QueryCompiler::sortValues(const Plan& plan, const ManagedObject& object) {
    std::vector<Value> values;
    values.reserve(plan.sort.size());
    for (const auto& entry : plan.sort) values.push_back(valueAt(plan, entry.first, object));
    return values;
}

// Returns a negative, zero or positive number as a sorts before, level with or after b. Both
// vectors must come from sortValues() of the same plan. For a descending key the sign is turned
// round, so 3 against 5 gives a positive result and 3 comes later.
int QueryCompiler::compareSortValues(const Plan& plan, const std::vector<Value>& a, std::int64_t aKey,
                                     const std::vector<Value>& b, std::int64_t bKey) {
    for (std::size_t i = 0; i < plan.sort.size(); ++i) {
        const int c = Value::compare(a[i], b[i]);
        if (c != 0) return plan.sort[i].second ? c : -c;
    }
    // Equal sort values fall back to the row key, ascending even if the sort keys descend, like
    // the ORDER BY text.
    return aKey < bKey ? -1 : (aKey > bKey ? 1 : 0);
}

}  // namespace platform::store
