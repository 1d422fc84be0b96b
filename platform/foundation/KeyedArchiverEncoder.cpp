/*
 * Builds the ArchiveValue tree of an object graph by letting each object write its own fields.
 * encodeObjectValue checks depth and class tag, makes an empty object value and passes a coder
 * over it to the object's encode, which comes back here for nested objects. A coder writes
 * straight into its target and holds it by reference, so the target must outlive it. The first
 * failure in the shared state turns the results into null values.
 */
#include "platform/foundation/KeyedArchiverEncoder.h"

#include "platform/foundation/KeyedArchiverCoding.h"
#include "platform/foundation/KeyedArchiverRegistry.h"
#include "platform/foundation/KeyedArchiverState.h"

namespace platform::foundation {

KeyedArchiverEncoder::KeyedArchiverEncoder(KeyedArchiverState& state, ArchiveValue& target, std::size_t depth)
    : state_(state), target_(target), depth_(depth) {}

void KeyedArchiverEncoder::encodeBool(const std::string& key, bool value) {
    target_.set(key, ArchiveValue::boolean(value));
}

void KeyedArchiverEncoder::encodeInteger(const std::string& key, std::int64_t value) {
    target_.set(key, ArchiveValue::integer(value));
}

void KeyedArchiverEncoder::encodeDouble(const std::string& key, double value) {
    target_.set(key, ArchiveValue::real(value));
}

void KeyedArchiverEncoder::encodeDate(const std::string& key, double secondsSince1970) {
    target_.set(key, ArchiveValue::date(secondsSince1970));
}

void KeyedArchiverEncoder::encodeString(const std::string& key, std::string value) {
    target_.set(key, ArchiveValue::string(std::move(value)));
}

void KeyedArchiverEncoder::encodeData(const std::string& key, ArchiveValue::Bytes value) {
    target_.set(key, ArchiveValue::data(std::move(value)));
}

namespace {

// Depth-first search that stops at the first object found, however deep it sits in arrays or other
// containers.
bool holdsObject(const ArchiveValue& value) {
    if (value.kind() == ArchiveValue::Kind::Object) return true;
    for (const auto& element : value.elements())
        if (holdsObject(element)) return true;
    return false;
}

}  // namespace

void KeyedArchiverEncoder::encodeValue(const std::string& key, ArchiveValue value) {
    // Objects go through encodeObject, which checks their class against the registry.
    if (holdsObject(value)) {
        // Fails the whole run instead of leaving out the key.
        state_.fail(KeyedArchiverError::UnexpectedValue, "Objects cannot be encoded as plain values.");
        return;
    }
    target_.set(key, std::move(value));
}

void KeyedArchiverEncoder::encodeObject(const std::string& key, const std::shared_ptr<const KeyedArchiverCoding>& object) {
    // A null pointer leaves the key out, and decodeObject reads a missing key back as null without
    // an error.
    if (!object || state_.failed()) return;
    target_.set(key, encodeObjectValue(state_, *object, depth_ + 1));
}

void KeyedArchiverEncoder::encodeObjectArray(const std::string& key,
                                             const std::vector<std::shared_ptr<const KeyedArchiverCoding>>& all) {
    if (state_.failed()) return;
    auto array = ArchiveValue::array();
    for (const auto& object : all) {
        // The array is a level of its own: in a root at depth 1 the array is at 2 and its objects
        // at 3, hence depth_ + 2. A null pointer is written as a null value, so the other elements
        // keep their positions.
        array.append(object ? encodeObjectValue(state_, *object, depth_ + 2) : ArchiveValue());
        if (state_.failed()) return;
    }
    target_.set(key, std::move(array));
}

void KeyedArchiverEncoder::failWithError(Error error) { state_.fail(std::move(error)); }

ArchiveValue KeyedArchiverEncoder::encodeRoot(KeyedArchiverState& state, const KeyedArchiverCoding& object) {
    // The root counts as depth 1, so with a maxDepth of 64 the check refuses an object at depth
    // 65.
    return encodeObjectValue(state, object, 1);
}

ArchiveValue KeyedArchiverEncoder::encodeObjectValue(KeyedArchiverState& state, const KeyedArchiverCoding& object,
                                                     std::size_t depth) {
    // Also what stops an object graph with a cycle.
    if (depth > state.limits.maxDepth) {
        state.fail(KeyedArchiverError::TooDeep, "The object graph is nested too deeply to archive.");
        return {};
    }
    auto tag = object.archiveClassTag();
    // Checked before encode runs, so an unregistered class writes no fields.
    if (!state.registry.isRegistered(tag)) {
        state.fail(KeyedArchiverError::UnknownClass, "The class tag \"" + tag + "\" is not registered.");
        return {};
    }
    auto value = ArchiveValue::object(std::move(tag));
    KeyedArchiverEncoder coder(state, value, depth);
    object.encode(coder);
    // A failure deeper down leaves value half filled, so it is thrown away here.
    return state.failed() ? ArchiveValue() : value;
}

}  // namespace platform::foundation
