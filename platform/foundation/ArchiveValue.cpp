/*
 * Builds, edits and queries a value whose kind_ decides which storage members are in use. Each
 * factory starts from a Null value, sets the kind and fills at most the member that belongs to it;
 * the typed getters test the kind before touching that member. Dictionaries and objects hold keys_
 * and elements_ as parallel arrays sorted by key, an order that set() maintains and find() depends
 * on. Calls that change a value of an unsuitable kind do nothing.
 */
#include "platform/foundation/ArchiveValue.h"

#include <algorithm>

namespace platform::foundation {

ArchiveValue ArchiveValue::boolean(bool value) {
    ArchiveValue out;
    out.kind_ = Kind::Bool;
    out.scalar_ = value;
    return out;
}

ArchiveValue ArchiveValue::integer(std::int64_t value) {
    ArchiveValue out;
    out.kind_ = Kind::Integer;
    out.scalar_ = value;
    return out;
}

ArchiveValue ArchiveValue::real(double value) {
    ArchiveValue out;
    out.kind_ = Kind::Double;
    out.scalar_ = value;
    return out;
}

ArchiveValue ArchiveValue::string(std::string value) {
    ArchiveValue out;
    out.kind_ = Kind::String;
    out.text_ = std::move(value);
    return out;
}

ArchiveValue ArchiveValue::data(Bytes value) {
    ArchiveValue out;
    out.kind_ = Kind::Data;
    out.bytes_ = std::move(value);
    return out;
}

// Shares the double alternative of scalar_ with real(); only kind_ tells them apart, so asDouble()
// on a date gives nullopt.
ArchiveValue ArchiveValue::date(double secondsSince1970) {
    ArchiveValue out;
    out.kind_ = Kind::Date;
    out.scalar_ = secondsSince1970;
    return out;
}

ArchiveValue ArchiveValue::array(std::vector<ArchiveValue> elements) {
    ArchiveValue out;
    out.kind_ = Kind::Array;
    out.elements_ = std::move(elements);
    return out;
}

ArchiveValue ArchiveValue::dictionary() {
    ArchiveValue out;
    out.kind_ = Kind::Dictionary;
    return out;
}

// The tag lives in text_, as a string's contents do, so asString() has to check the kind to avoid
// returning it.
ArchiveValue ArchiveValue::object(std::string classTag) {
    ArchiveValue out;
    out.kind_ = Kind::Object;
    out.text_ = std::move(classTag);
    return out;
}

// kind_ and the alternative held in scalar_ must agree, as the factories ensure; std::get would
// throw on a mismatch.
std::optional<bool> ArchiveValue::asBool() const {
    if (kind_ != Kind::Bool) return std::nullopt;
    return std::get<bool>(scalar_);
}

std::optional<std::int64_t> ArchiveValue::asInteger() const {
    if (kind_ != Kind::Integer) return std::nullopt;
    return std::get<std::int64_t>(scalar_);
}

std::optional<double> ArchiveValue::asDouble() const {
    if (kind_ != Kind::Double) return std::nullopt;
    return std::get<double>(scalar_);
}

std::optional<double> ArchiveValue::asDate() const {
    if (kind_ != Kind::Date) return std::nullopt;
    return std::get<double>(scalar_);
}

// The pointer leads into this value, so it is good only while the value lives and is not assigned
// to.
const std::string* ArchiveValue::asString() const { return kind_ == Kind::String ? &text_ : nullptr; }

const ArchiveValue::Bytes* ArchiveValue::asData() const { return kind_ == Kind::Data ? &bytes_ : nullptr; }

const std::string& ArchiveValue::classTag() const {
    // Never destroyed: objects that go at exit may still use it.
    static const std::string& empty = *new const std::string();
    return kind_ == Kind::Object ? text_ : empty;
}

void ArchiveValue::append(ArchiveValue element) {
    if (kind_ == Kind::Array) elements_.push_back(std::move(element));
}

// Only the keyed kinds use keys_, so an array reserves elements_ alone.
void ArchiveValue::reserve(std::size_t count) {
    if (kind_ == Kind::Dictionary || kind_ == Kind::Object) keys_.reserve(count);
    if (kind_ == Kind::Array || kind_ == Kind::Dictionary || kind_ == Kind::Object) elements_.reserve(count);
}

void ArchiveValue::set(std::string key, ArchiveValue value) {
    if (kind_ != Kind::Dictionary && kind_ != Kind::Object) return;
    // Readers and encoders add keys in order: no search, no shifting.
    if (keys_.empty() || keys_.back() < key) {
        keys_.push_back(std::move(key));
        elements_.push_back(std::move(value));
        return;
    }
    // The place for an out-of-order key: with keys a and c, setting b finds index 1, and key and
    // value both go in there to give a, b, c. Setting c again finds an equal key and replaces its
    // value.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    // Taken before any insertion, which would invalidate the iterator; the same index serves both
    // arrays.
    const auto index = static_cast<std::size_t>(it - keys_.begin());
    if (it != keys_.end() && *it == key) {
        elements_[index] = std::move(value);
        return;
    }
    keys_.insert(it, std::move(key));
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

// The result points into elements_, so a later set() may invalidate it. Null means either a
// missing key or a kind without keys.
const ArchiveValue* ArchiveValue::find(std::string_view key) const {
    if (kind_ != Kind::Dictionary && kind_ != Kind::Object) return nullptr;
    // An object's handful of fields: a scan that compares lengths first beats a search.
    if (keys_.size() <= 12) {
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i].size() == key.size() && std::string_view(keys_[i]) == key) return &elements_[i];
        return nullptr;
    }
    // The comparison takes a string and a view directly, so the search builds no temporary string
    // from key.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key,
                               [](const std::string& a, std::string_view b) { return a < b; });
    if (it == keys_.end() || *it != key) return nullptr;
    return &elements_[static_cast<std::size_t>(it - keys_.begin())];
}

// Comparing every member works because unused ones stay at their defaults. The kind comes first,
// so a date of 5.0 differs from a double of 5.0. Nested elements compare recursively, and a NaN
// makes a value unequal even to itself.
bool ArchiveValue::operator==(const ArchiveValue& other) const {
    return kind_ == other.kind_ && scalar_ == other.scalar_ && text_ == other.text_ && bytes_ == other.bytes_ &&
           keys_ == other.keys_ && elements_ == other.elements_;
}

}  // namespace platform::foundation
