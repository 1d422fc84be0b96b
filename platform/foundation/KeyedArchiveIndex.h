#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiverLimits.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::foundation {

class ArchiveValueView;

// One reading of an archive's bytes. Every value is checked as it is read (kinds, lengths,
// UTF-8, key order, depth, count) and listed flat in pre-order, pointing into the bytes
// instead of copying them: objects are then made from the list without a value tree in
// between. The bytes must outlive the index, and the index every view of it.
class KeyedArchiveIndex {
public:
    struct Node {
        // Offset and length of a run in the bytes.
        struct Run {
            std::uint32_t offset;
            std::uint32_t length;
        };
        union Payload {
            std::uint64_t scalar;  // the bits of a bool, integer, double or date
            Run text;              // string or data contents, or an object's class tag
        } payload{};
        Run key{0, 0};             // a field's key
        std::uint32_t count = 0;   // elements or fields
        std::uint32_t end = 0;     // one past the last node of this value's subtree
        ArchiveValue::Kind kind = ArchiveValue::Kind::Null;
    };

    KeyedArchiveIndex() = default;
    KeyedArchiveIndex(const KeyedArchiveIndex&) = delete;
    KeyedArchiveIndex& operator=(const KeyedArchiveIndex&) = delete;

    // Reads the whole archive (magic, version, one value); the first fault is the error.
    std::optional<Error> read(std::span<const std::uint8_t> bytes, const KeyedArchiverLimits& limits);

    // The archive's one value; only after a read without error.
    ArchiveValueView root() const;

    const Node& node(std::uint32_t index) const { return nodes_[index]; }
    std::string_view key(const Node& node) const { return chars(node.key); }
    std::string_view text(const Node& node) const { return chars(node.payload.text); }
    std::span<const std::uint8_t> data(const Node& node) const {
        return bytes_.subspan(node.payload.text.offset, node.payload.text.length);
    }

    // A node's subtree copied into a plain value.
    ArchiveValue value(std::uint32_t index) const;
    // The same, kept as long as the index so that a pointer to it can be handed out.
    const ArchiveValue& keptValue(std::uint32_t index) const;

private:
    std::string_view chars(Node::Run run) const {
        return {reinterpret_cast<const char*>(bytes_.data()) + run.offset, run.length};
    }

    std::span<const std::uint8_t> bytes_;
    std::vector<Node> nodes_;
    mutable std::deque<ArchiveValue> kept_;
};

}  // namespace platform::foundation
