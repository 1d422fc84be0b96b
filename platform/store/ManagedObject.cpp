/*
 * Reads and writes the attributes and relationships of one object. Attribute values live in the
 * object, in lists that run parallel to the entity's attribute list, so a key is first turned into
 * an index and the index then serves all of them. Attribute writes end in setAttribute, which fits
 * the value to its type, marks it dirty and tells the context. Relationship calls check the key
 * and its kind here and leave the work to the context, so they need an object that is registered
 * with a live one.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/Context.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/Model.h"
#include "platform/store/ValueTransformer.h"

#include <cmath>

namespace platform::store {

namespace {

// The value as the attribute keeps it, or nullopt when it does not fit the type.
std::optional<Value> coerce(const AttributeDescription& attribute, Value value) {
    // Null fits whatever the type; the attribute's optional flag is not consulted here.
    if (value.isNull()) return Value();
    switch (attribute.type) {
    case AttributeType::String:
        if (value.kind() == Value::Kind::String) return value;
        return std::nullopt;
    case AttributeType::Integer:
        if (auto i = value.integer()) return Value(*i);
        return std::nullopt;
    case AttributeType::Boolean:
        // The kind is tested first because the result of boolean() is dereferenced without a
        // check. An integer is rebuilt as a Boolean, so the attribute holds one kind.
        if (value.kind() == Value::Kind::Boolean || value.kind() == Value::Kind::Integer) return Value(*value.boolean());
        return std::nullopt;
    case AttributeType::Double:
    case AttributeType::Date:
        // Rebuilt from number(), so that Double and Date attributes keep one numeric form whatever
        // kind of number came in.
        if (auto n = value.number()) return Value(*n);
        return std::nullopt;
    case AttributeType::Data:
        if (value.kind() == Value::Kind::Data) return value;
        return std::nullopt;
    case AttributeType::Transformable:
        return value;
    }
    return std::nullopt;
}

}  // namespace

// Sizes the lists by the entity, so the model must be finalized before an object is made. Defaults
// go straight into values_ without setAttribute, so a new object has no dirty attribute; a default
// that does not fit becomes null. model_ is held because entity_ is a plain pointer to something
// the model owns.
ManagedObject::ManagedObject(const ManagedObjectInit& init) : model_(init.model_), entity_(init.entity_) {
    const auto& attributes = entity_->attributes();
    values_.reserve(attributes.size());
    for (const auto& attribute : attributes) {
        values_.push_back(coerce(attribute, attribute.defaultValue).value_or(Value()));
    }
    encoded_.assign(attributes.size(), 0);
    dirtyAttributes_.assign(attributes.size(), 0);
    relationships_.resize(entity_->relationships().size());
    dirtyRelationships_.assign(entity_->relationships().size(), 0);
}

ManagedObject::~ManagedObject() = default;

// Built anew on each call from the current key and saved_, so an ID taken before the object is
// saved differs from one taken after.
ObjectID ManagedObject::objectID() const { return ObjectID(entity_->name(), key_, !saved_); }

std::shared_ptr<Context> ManagedObject::managedObjectContext() const {
    // Tested before the weak pointer, so an unregistered object answers null even while its former
    // context is still alive.
    if (!registered_) return nullptr;
    return context_.lock();
}

// The returned pointer does not keep the context alive: the temporary shared pointer ends with the
// call, so somebody else must hold the context while it is used.
Context* ManagedObject::context() const {
    if (!registered_) return nullptr;
    return context_.lock().get();
}

void ManagedObject::ensureLoaded() const {
    if (!fault_) return;
    if (auto ctx = context_.lock(); ctx && registered_) {
        ctx->fulfillFault(const_cast<ManagedObject&>(*this));
    } else {
        // Without a context there is nowhere to read the row from. The flag is dropped, the values
        // already in the object stand, and later reads do not try again.
        fault_ = false;
    }
}

// The fault is filled before encoded_ is looked at. The reference points into values_, so a later
// write to the same attribute changes what it shows.
const Value& ManagedObject::attributeValue(int index) const {
    ensureLoaded();
    const auto i = static_cast<std::size_t>(index);
    if (encoded_[i] != 0) {
        // Stored bytes of a transform are decoded on first use: most rows a fetch returns
        // are never looked at this closely.
        encoded_[i] = 0;
        const auto& attribute = entity_->attributes()[i];
        const Bytes* stored = values_[i].data();
        std::optional<Value> decoded;
        if (stored != nullptr) {
            if (auto transformer = ValueTransformer::valueTransformer(attribute.transformerName)) {
                decoded = transformer->reverseTransformedValue(*stored);
            }
        }
        // A null column, a missing transformer and a failed decoding all end as null. The encoded
        // flag is already clear, so the attempt is not repeated. The result is built in a local
        // first because stored points into the very value replaced here.
        values_[i] = decoded ? std::move(*decoded) : Value();
    }
    return values_[i];
}

// The value is fitted to its type before anything else, so a refused one neither loads the object
// nor changes it. True means accepted, not necessarily changed.
bool ManagedObject::setAttribute(int index, Value value) {
    const auto i = static_cast<std::size_t>(index);
    const auto& attribute = entity_->attributes()[i];
    auto coerced = coerce(attribute, std::move(value));
    if (!coerced) return false;
    ensureLoaded();
    // Setting an equal value leaves the object unmarked and the context untold. A value still in
    // its encoded form is not decoded for the comparison and counts as changed.
    if (encoded_[i] == 0 && values_[i] == *coerced) return true;
    values_[i] = std::move(*coerced);
    // The new value is already in its decoded form; a flag left at 1 would make attributeValue
    // decode it again, or turn it into null when it is not bytes.
    encoded_[i] = 0;
    // An attribute that is not stored gets no dirty mark and so stays out of changedKeys, but the
    // context is still told of the change below.
    if (attribute.isStored()) dirtyAttributes_[i] = 1;
    if (auto ctx = context_.lock(); ctx && registered_) ctx->objectDidChange(*this);
    return true;
}

// Attributes come first, then computed properties, whose getter runs anew on each call. A
// relationship's name is neither and gives null.
Value ManagedObject::value(std::string_view key) const {
    const int index = entity_->attributeIndex(key);
    if (index >= 0) return attributeValue(index);
    const int computed = entity_->computedPropertyIndex(key);
    if (computed >= 0) return entity_->computedProperties()[static_cast<std::size_t>(computed)].getter(*this);
    return Value();
}

// Looks among attributes alone, so a computed property or a relationship cannot be set through
// here.
bool ManagedObject::setValue(std::string_view key, Value value) {
    const int index = entity_->attributeIndex(key);
    if (index < 0) return false;
    return setAttribute(index, std::move(value));
}

std::optional<std::string> ManagedObject::string(std::string_view key) const {
    const Value v = value(key);
    if (const std::string* text = v.string()) return *text;
    return std::nullopt;
}

// As in the other typed setters, nullopt writes null rather than leaving the attribute alone.
bool ManagedObject::setString(std::string_view key, std::optional<std::string> v) {
    return setValue(key, v ? Value(std::move(*v)) : Value());
}

std::optional<std::int64_t> ManagedObject::integer(std::string_view key) const {
    const Value v = value(key);
    // The kind is tested so that a double gives nullopt instead of being converted; a Boolean
    // reads as an integer.
    if (v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Boolean) return v.integer();
    return std::nullopt;
}

bool ManagedObject::setInteger(std::string_view key, std::optional<std::int64_t> v) {
    return setValue(key, v ? Value(*v) : Value());
}

std::optional<double> ManagedObject::doubleValue(std::string_view key) const { return value(key).number(); }

bool ManagedObject::setDouble(std::string_view key, std::optional<double> v) {
    return setValue(key, v ? Value(*v) : Value());
}

// A date is kept as a plain number, so it reads exactly as doubleValue does and setDate is
// setDouble.
std::optional<double> ManagedObject::date(std::string_view key) const { return value(key).number(); }

bool ManagedObject::setDate(std::string_view key, std::optional<double> v) { return setDouble(key, v); }

std::optional<bool> ManagedObject::boolean(std::string_view key) const { return value(key).boolean(); }

bool ManagedObject::setBoolean(std::string_view key, std::optional<bool> v) {
    return setValue(key, v ? Value(*v) : Value());
}

std::optional<Bytes> ManagedObject::data(std::string_view key) const {
    const Value v = value(key);
    if (const Bytes* bytes = v.data()) return *bytes;
    return std::nullopt;
}

bool ManagedObject::setData(std::string_view key, std::optional<Bytes> v) {
    return setValue(key, v ? Value(std::move(*v)) : Value());
}

// Goes to the attribute directly, so computed properties are not considered. The std::any is
// copied, and with it the object it contains.
std::any ManagedObject::object(std::string_view key) const {
    const int index = entity_->attributeIndex(key);
    if (index < 0) return {};
    const Value& v = attributeValue(index);
    if (const std::any* held = v.object()) return *held;
    return {};
}

bool ManagedObject::setObject(std::string_view key, std::any v) {
    const int index = entity_->attributeIndex(key);
    if (index < 0) return false;
    // Settled before the value is wrapped: no other attribute type takes an object.
    if (entity_->attributes()[static_cast<std::size_t>(index)].type != AttributeType::Transformable) return false;
    return setAttribute(index, Value::object(std::move(v)));
}

// The local shared pointer keeps the context alive for the whole call. The index is not checked
// for its kind; toOne does that before calling.
std::shared_ptr<ManagedObject> ManagedObject::toOneAt(int index) const {
    auto ctx = context_.lock();
    if (!ctx || !registered_) return nullptr;
    return ctx->resolveToOne(*this, index);
}

std::shared_ptr<ManagedObject> ManagedObject::toOne(std::string_view key) const {
    const int index = entity_->relationshipIndex(key);
    if (index < 0 || entity_->relationships()[static_cast<std::size_t>(index)].isToMany()) return nullptr;
    return toOneAt(index);
}

bool ManagedObject::setToOne(std::string_view key, const std::shared_ptr<ManagedObject>& target) {
    const int index = entity_->relationshipIndex(key);
    if (index < 0 || entity_->relationships()[static_cast<std::size_t>(index)].isToMany()) return false;
    auto ctx = context_.lock();
    if (!ctx || !registered_) return false;
    return ctx->setToOne(*this, index, target);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::toMany(std::string_view key) const {
    const int index = entity_->relationshipIndex(key);
    // A wrong key or kind gives the same empty list as a relationship without members, so callers
    // cannot tell them apart.
    if (index < 0 || !entity_->relationships()[static_cast<std::size_t>(index)].isToMany()) return {};
    auto ctx = context_.lock();
    if (!ctx || !registered_) return {};
    return ctx->members(*this, index);
}

std::size_t ManagedObject::toManyCount(std::string_view key) const {
    const int index = entity_->relationshipIndex(key);
    if (index < 0 || !entity_->relationships()[static_cast<std::size_t>(index)].isToMany()) return 0;
    auto ctx = context_.lock();
    if (!ctx || !registered_) return 0;
    return ctx->memberCount(*this, index);
}

std::size_t ManagedObject::toManyCount(std::string_view key, std::size_t atMost) const {
    const int index = entity_->relationshipIndex(key);
    if (index < 0 || !entity_->relationships()[static_cast<std::size_t>(index)].isToMany()) return 0;
    auto ctx = context_.lock();
    if (!ctx || !registered_) return 0;
    return ctx->memberCount(*this, index, atMost);
}

bool ManagedObject::addToMany(std::string_view key, const std::shared_ptr<ManagedObject>& object) {
    const int index = entity_->relationshipIndex(key);
    if (index < 0 || !entity_->relationships()[static_cast<std::size_t>(index)].isToMany()) return false;
    auto ctx = context_.lock();
    if (!ctx || !registered_) return false;
    // No position means append; insertIntoOrdered calls the same addMember with one.
    return ctx->addMember(*this, index, object, std::nullopt);
}

bool ManagedObject::removeFromMany(std::string_view key, const std::shared_ptr<ManagedObject>& object) {
    const int index = entity_->relationshipIndex(key);
    if (index < 0 || !entity_->relationships()[static_cast<std::size_t>(index)].isToMany()) return false;
    auto ctx = context_.lock();
    if (!ctx || !registered_) return false;
    return ctx->removeMember(*this, index, object);
}

bool ManagedObject::insertIntoOrdered(std::string_view key, const std::shared_ptr<ManagedObject>& object,
                                      std::size_t position) {
    const int index = entity_->relationshipIndex(key);
    // Stricter than the other to-many calls: a plain to-many relationship has no positions and is
    // refused.
    if (index < 0 || !entity_->relationships()[static_cast<std::size_t>(index)].isOrdered()) return false;
    auto ctx = context_.lock();
    if (!ctx || !registered_) return false;
    return ctx->addMember(*this, index, object, position);
}

bool ManagedObject::setToMany(std::string_view key, const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    const int index = entity_->relationshipIndex(key);
    if (index < 0 || !entity_->relationships()[static_cast<std::size_t>(index)].isToMany()) return false;
    auto ctx = context_.lock();
    if (!ctx || !registered_) return false;
    return ctx->replaceMembers(*this, index, objects);
}

// Names come in the entity's order, attributes before relationships, not in the order in which the
// changes were made.
std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < dirtyAttributes_.size(); ++i) {
        if (dirtyAttributes_[i] != 0) keys.push_back(entity_->attributes()[i].name);
    }
    for (std::size_t i = 0; i < dirtyRelationships_.size(); ++i) {
        if (dirtyRelationships_[i] != 0) keys.push_back(entity_->relationships()[i].name);
    }
    return keys;
}

}  // namespace platform::store
