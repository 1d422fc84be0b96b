/*
 * Reads one node of a KeyedArchiveIndex in place, checking its kind before interpreting its
 * payload. A view is just an index pointer and a node number, so the index must outlive the view
 * and the text or data obtained through it. A container's children follow it in node order, and a
 * node's end is the number just past its whole subtree. find(), elements() and the iterator rely
 * on that layout to step from one sibling to the next without visiting nested values.
 */
#include "platform/foundation/ArchiveValueView.h"

#include "platform/foundation/KeyedArchiveIndex.h"

#include <bit>
#include <cstring>

namespace platform::foundation {

ArchiveValueView::Kind ArchiveValueView::kind() const { return index_->node(node_).kind; }

std::optional<bool> ArchiveValueView::asBool() const {
    const auto& n = index_->node(node_);
    if (n.kind != Kind::Bool) return std::nullopt;
    return n.payload.scalar != 0;
}

std::optional<std::int64_t> ArchiveValueView::asInteger() const {
    const auto& n = index_->node(node_);
    if (n.kind != Kind::Integer) return std::nullopt;
    return static_cast<std::int64_t>(n.payload.scalar);
}

std::optional<double> ArchiveValueView::asDouble() const {
    const auto& n = index_->node(node_);
    if (n.kind != Kind::Double) return std::nullopt;
    // The payload holds the double's bit pattern, so it is reinterpreted, not converted: the bits
    // of 1.0 converted as an integer would read as 4607182418800017408.
    return std::bit_cast<double>(n.payload.scalar);
}

std::optional<double> ArchiveValueView::asDate() const {
    const auto& n = index_->node(node_);
    if (n.kind != Kind::Date) return std::nullopt;
    return std::bit_cast<double>(n.payload.scalar);
}

std::optional<std::string_view> ArchiveValueView::asString() const {
    const auto& n = index_->node(node_);
    if (n.kind != Kind::String) return std::nullopt;
    return index_->text(n);
}

std::optional<std::span<const std::uint8_t>> ArchiveValueView::asData() const {
    const auto& n = index_->node(node_);
    if (n.kind != Kind::Data) return std::nullopt;
    return index_->data(n);
}

// The index's text() serves both string contents and class tags, so the kind check keeps a plain
// string from passing as a tag.
std::string_view ArchiveValueView::classTag() const {
    const auto& n = index_->node(node_);
    return n.kind == Kind::Object ? index_->text(n) : std::string_view();
}

std::string_view ArchiveValueView::key() const { return index_->key(index_->node(node_)); }

std::size_t ArchiveValueView::size() const {
    const auto& n = index_->node(node_);
    const bool container = n.kind == Kind::Array || n.kind == Kind::Dictionary || n.kind == Kind::Object;
    // For other kinds count is not reported as a number of elements.
    return container ? n.count : 0;
}

std::optional<ArchiveValueView> ArchiveValueView::find(std::string_view key) const {
    const auto& n = index_->node(node_);
    if (n.kind != Kind::Dictionary && n.kind != Kind::Object) return std::nullopt;
    // An object's handful of fields: a scan that compares lengths and first bytes before the rest.
    for (std::uint32_t child = node_ + 1; child < n.end; child = index_->node(child).end) {
        const auto& field = index_->node(child);
        // The stored length rules out most mismatches without fetching the key's text.
        if (field.key.length != key.size()) continue;
        const auto fieldKey = index_->key(field);
        // Lengths are equal here, so an empty key matches at once; testing it first keeps [0] from
        // being read on empty text.
        if (key.empty() || (fieldKey[0] == key[0] && std::memcmp(fieldKey.data(), key.data(), key.size()) == 0))
            return ArchiveValueView(*index_, child);
    }
    return std::nullopt;
}

ArchiveValue ArchiveValueView::value() const { return index_->value(node_); }

const ArchiveValue& ArchiveValueView::keptValue() const { return index_->keptValue(node_); }

ArchiveValueView::Iterator& ArchiveValueView::Iterator::operator++() {
    // Skips the current element's nested values as well, landing on the next sibling or on the end
    // position.
    node_ = index_->node(node_).end;
    return *this;
}

ArchiveValueView::Elements ArchiveValueView::elements() const {
    const auto& n = index_->node(node_);
    // Equal iterators make an empty range for scalars and empty containers.
    if (size() == 0) return {Iterator(*index_, node_), Iterator(*index_, node_)};
    return {Iterator(*index_, node_ + 1), Iterator(*index_, n.end)};
}

}  // namespace platform::foundation
