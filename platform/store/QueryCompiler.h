#pragma once

#include "platform/store/AttributeDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Predicate.h"
#include "platform/store/Result.h"
#include "platform/store/SchemaMapping.h"
#include "platform/store/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::store {

class EntityDescription;
class ManagedObject;
class Model;
struct RelationshipDescription;

// Turns a fetch request into SQL with bound parameters and into the same test in memory.
// Every key path is resolved against the model; only the model's names reach the SQL text.
// Parts SQL cannot evaluate (computed properties, transient and transformable attributes)
// are left to memory: the SQL then selects a superset and the caller filters.
class QueryCompiler {
public:
    struct Path {
        enum class Target { Attribute, Computed, Relationship };
        std::string text;
        std::vector<const RelationshipDescription*> hops;
        const EntityDescription* finalEntity = nullptr;
        Target target = Target::Attribute;
        int index = -1;
        AttributeType type = AttributeType::String;
        bool queryable = false;
        std::string column;
        // The attribute's case-folded copy, when an index keeps one.
        std::string foldedColumn;
    };

    struct Node {
        Predicate::Kind kind = Predicate::Kind::True;
        Predicate::Operator op = Predicate::Operator::Equal;
        int path = -1;
        Value value;
        std::vector<Value> values;
        std::int64_t objectKey = 0;
        std::vector<Node> children;
    };

    struct Plan {
        const EntityDescription* entity = nullptr;
        bool includesSubentities = true;
        const SchemaMapping::Table* table = nullptr;
        std::vector<Path> paths;
        std::optional<Node> predicate;
        std::vector<std::pair<int, bool>> sort;
        std::vector<int> extraPaths;

        std::string from;
        std::string where;
        std::vector<Value> parameters;
        std::string orderBy;
        bool predicateInSql = true;
        bool sortInSql = true;
        bool hasJoins = false;
        bool pathWithoutInverse = false;
        // Root entities whose objects the key paths pass through.
        std::vector<const EntityDescription*> pathRoots;

        std::string selectSql() const;
        std::string keySql() const;
        std::string countSql() const;
    };

    // extraPaths are compiled too (for section key paths) and listed in plan.extraPaths.
    static Result<Plan> compile(const Model& model, const SchemaMapping& schema, const FetchRequest& request,
                                const std::vector<std::string>& extraPaths = {});

    static bool matches(const Plan& plan, const ManagedObject& object);
    static bool entityMatches(const Plan& plan, const EntityDescription& entity);
    static Value valueAt(const Plan& plan, int path, const ManagedObject& object);
    // Orders two objects as the plan's ORDER BY does, from their sort values.
    static int compareSortValues(const Plan& plan, const std::vector<Value>& a, std::int64_t aKey,
                                 const std::vector<Value>& b, std::int64_t bKey);
    static std::vector<Value> sortValues(const Plan& plan, const ManagedObject& object);

private:
    static bool evaluate(const Plan& plan, const Node& node, const ManagedObject& object);
};

}  // namespace platform::store
