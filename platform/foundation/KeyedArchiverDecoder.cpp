/*
 * Reads one archived object's fields for the factory of its class and turns nested object values
 * into live objects. decodeRoot checks the kind and tag of a value, fetches the factory and runs
 * it with a new coder; a factory that asks for nested objects comes back through makeObject into
 * decodeRoot, so nesting is plain recursion. The coders of one run share a KeyedArchiverState, and
 * once that has failed decodeRoot returns null.
 */
#include "platform/foundation/KeyedArchiverDecoder.h"

#include "platform/foundation/KeyedArchiverCoding.h"
#include "platform/foundation/KeyedArchiverRegistry.h"
#include "platform/foundation/KeyedArchiverState.h"

namespace platform::foundation {

KeyedArchiverDecoder::KeyedArchiverDecoder(KeyedArchiverState& state, ArchiveValueView object)
    : state_(state), object_(object) {}

std::string_view KeyedArchiverDecoder::classTag() const { return object_.classTag(); }

// True also for a key that holds null, which the typed readers report as nothing.
bool KeyedArchiverDecoder::containsValue(std::string_view key) const { return object_.find(key).has_value(); }

// Goes through find, not present, so a stored null still gives a pointer here and nullptr means
// the key is missing.
const ArchiveValue* KeyedArchiverDecoder::decodeValue(std::string_view key) const {
    const auto value = object_.find(key);
    return value ? &value->keptValue() : nullptr;
}

std::optional<ArchiveValueView> KeyedArchiverDecoder::decodeView(std::string_view key) const { return object_.find(key); }

// Folds a missing key and a stored null into one answer, so the readers can treat a failed
// conversion after it as a wrong kind.
std::optional<ArchiveValueView> KeyedArchiverDecoder::present(std::string_view key) const {
    auto value = object_.find(key);
    if (value && value->isNull()) return std::nullopt;
    return value;
}

// nullopt can mean absent or of the wrong kind; the second also records an error, so hasFailed
// tells them apart. The other typed readers work the same way.
std::optional<bool> KeyedArchiverDecoder::decodeBool(std::string_view key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    auto out = value->asBool();
    if (!out) failUnexpected(key);
    return out;
}

std::optional<std::int64_t> KeyedArchiverDecoder::decodeInteger(std::string_view key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    auto out = value->asInteger();
    if (!out) failUnexpected(key);
    return out;
}

std::optional<double> KeyedArchiverDecoder::decodeDouble(std::string_view key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    auto out = value->asDouble();
    if (!out) failUnexpected(key);
    return out;
}

std::optional<double> KeyedArchiverDecoder::decodeDate(std::string_view key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    auto out = value->asDate();
    if (!out) failUnexpected(key);
    return out;
}

std::optional<std::string> KeyedArchiverDecoder::decodeString(std::string_view key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    if (const auto text = value->asString()) return std::string(*text);
    failUnexpected(key);
    return std::nullopt;
}

std::optional<ArchiveValue::Bytes> KeyedArchiverDecoder::decodeData(std::string_view key) {
    const auto value = present(key);
    if (!value) return std::nullopt;
    if (const auto bytes = value->asData()) return ArchiveValue::Bytes(bytes->begin(), bytes->end());
    failUnexpected(key);
    return std::nullopt;
}

void KeyedArchiverDecoder::failWithError(Error error) { state_.fail(std::move(error)); }

bool KeyedArchiverDecoder::hasFailed() const { return state_.failed(); }

// Records the error but does not stop the factory, which runs on with an empty result until
// decodeRoot looks at the state. If a nested object failed first, its error is the one kept.
void KeyedArchiverDecoder::failUnexpected(std::string_view key) {
    state_.fail(KeyedArchiverError::UnexpectedValue,
                "The value under \"" + std::string(key) + "\" of \"" + printableClassTag(classTag()) + "\" has an unexpected kind.");
}

std::shared_ptr<KeyedArchiverCoding> KeyedArchiverDecoder::makeObject(ArchiveValueView value) {
    if (state_.failed()) return nullptr;
    return decodeRoot(state_, value);
}

std::shared_ptr<KeyedArchiverCoding> KeyedArchiverDecoder::decodeRoot(KeyedArchiverState& state, ArchiveValueView value) {
    if (state.failed()) return nullptr;
    if (value.kind() != ArchiveValue::Kind::Object) {
        state.fail(KeyedArchiverError::UnexpectedValue, "An object was expected.");
        return nullptr;
    }
    // Only a registered factory ever makes an object; the tag is never resolved any other way.
    auto factory = state.registry.factory(value.classTag());
    if (!factory) {
        state.fail(KeyedArchiverError::UnknownClass, "The class tag \"" + printableClassTag(value.classTag()) + "\" is not registered.");
        return nullptr;
    }
    KeyedArchiverDecoder coder(state, value);
    auto object = factory(coder);
    // Tested before the object itself, because a factory may return an object although one of its
    // fields failed; that object is dropped.
    if (state.failed()) return nullptr;
    if (!object) {
        // Reached when a factory returns null without giving a reason; a recorded error has
        // already returned above.
        state.fail(KeyedArchiverError::ObjectRefused,
                   "The archived \"" + printableClassTag(value.classTag()) + "\" could not be decoded.");
    }
    return object;
}

}  // namespace platform::foundation
