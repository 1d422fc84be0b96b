#pragma once

#include "platform/store/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::store {

// A fetch or filter condition, built as a value: key("uid") == id,
// key("ownerConversation.handlerId").in(ids), key("accountId").equalsIgnoringCase(x),
// key("lastMessageDate").isNil(), a && b, a || b, !a. Key paths name attributes, to-one
// relationships on the way, and computed properties; a context checks them against its
// model. Values are only ever bound as SQL parameters.
//
// Semantics, the same in SQL and in memory: a comparison with a missing value (nil, or a
// nil relationship on the way) is false, except != which is true when exactly one side is
// nil; in() ignores nil members; equalsIgnoringCase folds both sides with full Unicode case
// folding; NaN counts as nil.
class Predicate {
public:
    enum class Kind { True, False, Comparison, And, Or, Not };
    enum class Operator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, In, EqualsIgnoringCase, IsObject };

    struct Node {
        Kind kind = Kind::True;
        Operator op = Operator::Equal;
        std::string keyPath;
        Value value;
        std::vector<Value> values;
        // IsObject: the object's entity and key (0 for nil).
        std::string objectEntity;
        std::int64_t objectKey = 0;
        std::vector<Predicate> children;
    };

    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate comparison(std::string keyPath, Operator op, Value value);
    static Predicate in(std::string keyPath, std::vector<Value> values);
    static Predicate isObject(std::string keyPath, std::string entityName, std::int64_t key);
    static Predicate all(std::vector<Predicate> predicates);
    static Predicate any(std::vector<Predicate> predicates);

    friend Predicate operator&&(const Predicate& a, const Predicate& b);
    friend Predicate operator||(const Predicate& a, const Predicate& b);
    friend Predicate operator!(const Predicate& a);

    const Node& node() const { return *node_; }
    // Readable form for logs: uid == "x" AND ownerConversation.handlerId IN {"a", "b"}.
    std::string description() const;

private:
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};

}  // namespace platform::store
