/*
 * Builds a Predicate from a key path and an operand. The methods hand path_ and the operand,
 * wrapped as a Value where needed, to Predicate's factories; nothing is evaluated here and the Key
 * itself stays unchanged.
 */
#include "platform/store/Key.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"

namespace platform::store {

using Op = Predicate::Operator;

Predicate Key::operator==(Value value) const { return Predicate::comparison(path_, Op::Equal, std::move(value)); }
Predicate Key::operator!=(Value value) const { return Predicate::comparison(path_, Op::NotEqual, std::move(value)); }
Predicate Key::operator<(Value value) const { return Predicate::comparison(path_, Op::Less, std::move(value)); }
Predicate Key::operator<=(Value value) const { return Predicate::comparison(path_, Op::LessOrEqual, std::move(value)); }
Predicate Key::operator>(Value value) const { return Predicate::comparison(path_, Op::Greater, std::move(value)); }
Predicate Key::operator>=(Value value) const {
    return Predicate::comparison(path_, Op::GreaterOrEqual, std::move(value));
}

Predicate Key::in(std::vector<Value> values) const { return Predicate::in(path_, std::move(values)); }

Predicate Key::in(const std::vector<std::string>& values) const {
    std::vector<Value> list;
    list.reserve(values.size());
    for (const auto& v : values) list.emplace_back(v);
    return Predicate::in(path_, std::move(list));
}

Predicate Key::equalsIgnoringCase(std::string text) const {
    return Predicate::comparison(path_, Op::EqualsIgnoringCase, Value(std::move(text)));
}

// Nil is expressed as equality with the null Value, so it takes the same route as the other
// comparisons.
Predicate Key::isNil() const { return Predicate::comparison(path_, Op::Equal, Value()); }

Predicate Key::isNotNil() const { return Predicate::comparison(path_, Op::NotEqual, Value()); }

Predicate Key::is(const std::shared_ptr<ManagedObject>& object) const {
    // An empty entity name with key 0 stands for nil, a relationship that leads to no object.
    if (!object) return Predicate::isObject(path_, {}, 0);
    // An object that was never inserted has no row: nothing leads to it.
    const std::int64_t rowKey = object->objectID().key();
    // A key above 0 passes as it is, so 42 stays 42; 0 becomes -1, because 0 is the key used above
    // for nil.
    return Predicate::isObject(path_, object->entity().name(), rowKey > 0 ? rowKey : -1);
}

}  // namespace platform::store
