/*
 * Builds conditions as trees of nodes and renders them as readable text. Each factory fills a new
 * node and then hands it over as const, so a condition never changes once made and copies can
 * share it. The operators build on the same nodes, and description() walks the tree from the top,
 * quoting values and adding brackets where AND and OR are nested.
 */
#include "platform/store/Predicate.h"

namespace platform::store {

namespace {

// Text is put in quotes with quotes and backslashes escaped, so a"b is shown as "a\"b"; nil and
// booleans become the bare words nil, YES and NO.
std::string quoted(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null:
        return "nil";
    case Value::Kind::String: {
        std::string text = "\"";
        for (const char c : *value.string()) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        return text + "\"";
    }
    case Value::Kind::Boolean:
        return *value.boolean() ? "YES" : "NO";
    default:
        return value.description();
    }
}

// description() writes In and IsObject itself, so their cases here only keep the switch complete.
const char* symbol(Predicate::Operator op) {
    switch (op) {
    case Predicate::Operator::Equal:
        return "==";
    case Predicate::Operator::NotEqual:
        return "!=";
    case Predicate::Operator::Less:
        return "<";
    case Predicate::Operator::LessOrEqual:
        return "<=";
    case Predicate::Operator::Greater:
        return ">";
    case Predicate::Operator::GreaterOrEqual:
        return ">=";
    case Predicate::Operator::In:
        return "IN";
    case Predicate::Operator::EqualsIgnoringCase:
        return "==[c]";
    case Predicate::Operator::IsObject:
        return "==";
    }
    return "?";
}

}  // namespace

Predicate Predicate::truePredicate() {
    auto node = std::make_shared<Node>();
    node->kind = Kind::True;
    return Predicate(std::move(node));
}

Predicate Predicate::falsePredicate() {
    auto node = std::make_shared<Node>();
    node->kind = Kind::False;
    return Predicate(std::move(node));
}

Predicate Predicate::comparison(std::string keyPath, Operator op, Value value) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Comparison;
    node->op = op;
    node->keyPath = std::move(keyPath);
    node->value = std::move(value);
    return Predicate(std::move(node));
}

// Fills values rather than value, as a comparison with In is read from the list.
Predicate Predicate::in(std::string keyPath, std::vector<Value> values) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Comparison;
    node->op = Operator::In;
    node->keyPath = std::move(keyPath);
    node->values = std::move(values);
    return Predicate(std::move(node));
}

// Key 0 stands for nil; the entity name then plays no part in the text or the compiled test.
Predicate Predicate::isObject(std::string keyPath, std::string entityName, std::int64_t key) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Comparison;
    node->op = Operator::IsObject;
    node->keyPath = std::move(keyPath);
    node->objectEntity = std::move(entityName);
    node->objectKey = key;
    return Predicate(std::move(node));
}

// An empty list is true, the neutral value of AND, and a single condition is returned unchanged,
// so an And node made here has two or more children.
Predicate Predicate::all(std::vector<Predicate> predicates) {
    if (predicates.empty()) return truePredicate();
    if (predicates.size() == 1) return predicates.front();
    auto node = std::make_shared<Node>();
    node->kind = Kind::And;
    node->children = std::move(predicates);
    return Predicate(std::move(node));
}

// An empty list is false here: there is no alternative that could hold, so a fetch with it matches
// nothing.
Predicate Predicate::any(std::vector<Predicate> predicates) {
    if (predicates.empty()) return falsePredicate();
    if (predicates.size() == 1) return predicates.front();
    auto node = std::make_shared<Node>();
    node->kind = Kind::Or;
    node->children = std::move(predicates);
    return Predicate(std::move(node));
}

Predicate operator&&(const Predicate& a, const Predicate& b) { return Predicate::all({a, b}); }

Predicate operator||(const Predicate& a, const Predicate& b) { return Predicate::any({a, b}); }

// A Not node has exactly one child, which its readers take with front() without checking.
Predicate operator!(const Predicate& a) {
    auto node = std::make_shared<Predicate::Node>();
    node->kind = Predicate::Kind::Not;
    node->children = {a};
    return Predicate(std::move(node));
}

std::string Predicate::description() const {
    const Node& n = *node_;
    switch (n.kind) {
    case Kind::True:
        return "TRUEPREDICATE";
    case Kind::False:
        return "FALSEPREDICATE";
    case Kind::Not:
        return "NOT " + n.children.front().description();
    case Kind::And:
    case Kind::Or: {
        std::string text;
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            if (i > 0) text += n.kind == Kind::And ? " AND " : " OR ";
            const auto& child = n.children[i];
            // A nested AND or OR is bracketed even if it is of the same kind: a && b && c is
            // stored as (a && b) && c and reads "(a AND b) AND c".
            const bool compound = child.node().kind == Kind::And || child.node().kind == Kind::Or;
            text += compound ? "(" + child.description() + ")" : child.description();
        }
        return text;
    }
    case Kind::Comparison:
        break;
    }
    if (n.op == Operator::In) {
        std::string text = n.keyPath + " IN {";
        for (std::size_t i = 0; i < n.values.size(); ++i) {
            if (i > 0) text += ", ";
            text += quoted(n.values[i]);
        }
        return text + "}";
    }
    if (n.op == Operator::IsObject) {
        if (n.objectKey == 0) return n.keyPath + " == nil";
        return n.keyPath + " == " + n.objectEntity + "/p" + std::to_string(n.objectKey);
    }
    return n.keyPath + " " + symbol(n.op) + " " + quoted(n.value);
}

}  // namespace platform::store
