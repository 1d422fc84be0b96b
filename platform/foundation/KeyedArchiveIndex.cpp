/*
 * Checks an archive's bytes in one pass and lists its values as flat nodes that point back into
 * those bytes. Reader does the pass: value adds a node, contents fills it by kind, and arrays,
 * dictionaries and objects come back to value for what they hold. All reading moves one position
 * forward, and the first error stops it. KeyedArchiveIndex keeps the resulting nodes; later calls
 * find a value by its node index and can copy its subtree into a plain ArchiveValue. The accessors
 * do no checks of their own, so they rely on a read that ended without error.
 */
#include "platform/foundation/KeyedArchiveIndex.h"

#include "platform/foundation/ArchiveValueView.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedArchiverError.h"
#include "platform/foundation/Utf8.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace platform::foundation {

namespace {

using Kind = ArchiveValue::Kind;
using Node = KeyedArchiveIndex::Node;

// The format is described where it is written (KeyedArchiver.cpp).
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, const KeyedArchiverLimits& limits, std::vector<Node>& nodes)
        : bytes_(bytes), limits_(limits), nodes_(nodes) {}

    std::optional<Error> read() {
        const auto& magic = KeyedArchiver::Magic;
        // Nodes hold offsets and lengths in 32 bits, so larger input is refused whatever the
        // limits allow.
        if (bytes_.size() > limits_.maxBytes || bytes_.size() > std::numeric_limits<std::uint32_t>::max())
            return makeKeyedArchiverError(KeyedArchiverError::TooLarge, "The archive is too large.");
        // The length test comes first; it also covers the version byte read next.
        if (bytes_.size() < magic.size() + 1 || !std::equal(magic.begin(), magic.end(), bytes_.begin()))
            return makeKeyedArchiverError(KeyedArchiverError::MalformedArchive, "The bytes are not an archive.");
        if (bytes_[magic.size()] != KeyedArchiver::FormatVersion)
            return makeKeyedArchiverError(KeyedArchiverError::UnsupportedVersion,
                                          "The archive has an unknown format version.");
        pos_ = magic.size() + 1;
        // A value takes a byte at least, most take several: room for the usual case at once.
        nodes_.reserve(std::min(bytes_.size() / 12 + 1, limits_.maxValues));
        // The root is at depth 1 and has no key. Bytes left over after it make the archive
        // malformed, even if the value itself was read well.
        if (value(1, 0, 0) && pos_ != bytes_.size()) malformed();
        return std::move(error_);
    }

private:
    bool fail(KeyedArchiverError code, const char* message) {
        // Keeps the first error and returns false, so callers can return the result of fail
        // directly.
        if (!error_) error_ = makeKeyedArchiverError(code, message);
        return false;
    }
    bool malformed() { return fail(KeyedArchiverError::MalformedArchive, "The archive is damaged or cut short."); }
    std::size_t remaining() const { return bytes_.size() - pos_; }

    bool byte(std::uint8_t& out) {
        if (remaining() < 1) return malformed();
        out = bytes_[pos_++];
        return true;
    }
    // Puts eight bytes together with the lowest first, whatever the machine's own byte order: 2C
    // 01 and six zeros give 300.
    bool fixed(std::uint64_t& out) {
        if (remaining() < 8) return malformed();
        out = 0;
        for (int i = 0; i < 8; ++i) out |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 8;
        return true;
    }
    // Each byte carries seven bits, lowest group first, and its top bit says that another follows.
    // AC 02 gives 44 + (2 << 7) = 300.
    bool varint(std::uint64_t& out) {
        out = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            // Nine bytes have filled 63 bits, so the tenth may add only one. A larger value would
            // overflow 64 bits or announce an eleventh byte.
            if (shift == 63 && b > 1) return malformed();
            out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return true;
        }
        return malformed();
    }
    // A length or count that the rest of the input can hold (each item takes a byte at least).
    bool size(std::uint32_t& out) {
        std::uint64_t raw = 0;
        if (!varint(raw)) return false;
        // Refuses an impossible count before anything loops over it: a count of 1000 with 10 bytes
        // left fails here. The check also makes the cast to 32 bits lossless, since the input
        // itself is no longer than that.
        if (raw > remaining()) return malformed();
        out = static_cast<std::uint32_t>(raw);
        return true;
    }
    // The next bytes of a length-prefixed run: their offset and length.
    bool run(std::uint32_t& offset, std::uint32_t& length) {
        if (!size(length)) return false;
        offset = static_cast<std::uint32_t>(pos_);
        // Cannot pass the end, because size compared the length with what remains. An empty run is
        // allowed and may start right at the end.
        pos_ += length;
        return true;
    }
    // The next text, checked.
    bool text(std::uint32_t& offset, std::uint32_t& length) {
        if (!run(offset, length)) return false;
        if (!isAscii(offset, length) && !isValidUtf8(chars(offset, length)))
            return fail(KeyedArchiverError::MalformedArchive, "A text is not valid UTF-8.");
        return true;
    }
    std::string_view chars(std::uint32_t offset, std::uint32_t length) const {
        return {reinterpret_cast<const char*>(bytes_.data()) + offset, length};
    }
    // Keys and tags are short ASCII: settled here without the full check.
    bool isAscii(std::uint32_t offset, std::uint32_t length) const {
        // False here means only "not settled"; text then runs the full UTF-8 check. OR-ing the
        // bytes leaves the top bit set if any of them had it.
        if (length > 16) return false;
        std::uint8_t any = 0;
        for (std::uint32_t i = 0; i < length; ++i) any |= bytes_[offset + i];
        return any < 0x80;
    }

    // Reads the count and the key and value pairs that dictionaries and objects share.
    bool fields(std::size_t at, std::size_t depth) {
        std::uint32_t count = 0;
        if (!size(count)) return false;
        nodes_[at].count = count;
        std::string_view previous;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t key = 0;
            std::uint32_t keyLength = 0;
            if (!text(key, keyLength)) return false;
            // Strictly ascending keys: no duplicates, and a field is found by a scan that can stop early.
            const auto current = chars(key, keyLength);
            // The order is by bytes: "a" then "b" passes, while "b" then "a", or "a" twice, is
            // malformed. The first key has no predecessor and may even be empty.
            if (i > 0 && !(previous < current)) return malformed();
            previous = current;
            if (!value(depth + 1, key, keyLength)) return false;
        }
        return true;
    }

    // Lists one value and everything in it.
    bool value(std::size_t depth, std::uint32_t key, std::uint32_t keyLength) {
        if (depth > limits_.maxDepth) return fail(KeyedArchiverError::TooDeep, "The archive is nested too deeply.");
        if (++values_ > limits_.maxValues) return fail(KeyedArchiverError::TooLarge, "The archive holds too many values.");
        std::uint8_t kind = 0;
        if (!byte(kind)) return false;
        // The node is reached by index throughout, since reading its children can grow nodes_ and
        // would leave a reference dangling.
        const std::size_t at = nodes_.size();
        nodes_.emplace_back();
        nodes_[at].key = {key, keyLength};
        if (!contents(at, kind, depth)) return false;
        // Set once the children are listed, so end is the index of the next sibling, if there is
        // one. For a value without children it is its own index plus one.
        nodes_[at].end = static_cast<std::uint32_t>(nodes_.size());
        return true;
    }

    // Fills the node at the given index from the bytes after the kind byte. Null needs nothing, as
    // a new node already has that kind.
    bool contents(std::size_t at, std::uint8_t kind, std::size_t depth) {
        switch (kind) {
        case static_cast<std::uint8_t>(Kind::Null): return true;
        case static_cast<std::uint8_t>(Kind::Bool): {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            // Only 0 and 1 are accepted, so a bool has just one encoding for each value.
            if (b > 1) return malformed();
            nodes_[at].kind = Kind::Bool;
            nodes_[at].payload.scalar = b;
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Integer):
        case static_cast<std::uint8_t>(Kind::Double):
        case static_cast<std::uint8_t>(Kind::Date): {
            std::uint64_t raw = 0;
            // All three kinds are kept as raw bits; KeyedArchiveIndex::value turns them back into
            // a number.
            if (!fixed(raw)) return false;
            nodes_[at].kind = static_cast<Kind>(kind);
            nodes_[at].payload.scalar = raw;
            return true;
        }
        case static_cast<std::uint8_t>(Kind::String): {
            std::uint32_t offset = 0;
            std::uint32_t length = 0;
            if (!text(offset, length)) return false;
            nodes_[at].kind = Kind::String;
            nodes_[at].payload.text = {offset, length};
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Data): {
            std::uint32_t offset = 0;
            std::uint32_t length = 0;
            // Data may hold any bytes, so it is read with run and skips the UTF-8 check of text.
            if (!run(offset, length)) return false;
            nodes_[at].kind = Kind::Data;
            nodes_[at].payload.text = {offset, length};
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Array): {
            std::uint32_t count = 0;
            if (!size(count)) return false;
            nodes_[at].kind = Kind::Array;
            nodes_[at].count = count;
            for (std::uint32_t i = 0; i < count; ++i)
                if (!value(depth + 1, 0, 0)) return false;
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Dictionary):
            nodes_[at].kind = Kind::Dictionary;
            return fields(at, depth);
        case static_cast<std::uint8_t>(Kind::Object): {
            std::uint32_t offset = 0;
            std::uint32_t length = 0;
            if (!text(offset, length)) return false;
            // The writer refuses an object without a class tag, so an empty one cannot come from
            // it.
            if (length == 0) return malformed();
            nodes_[at].kind = Kind::Object;
            nodes_[at].payload.text = {offset, length};
            return fields(at, depth);
        }
        default:
            return fail(KeyedArchiverError::MalformedArchive, "The archive holds a value of an unknown kind.");
        }
    }

    std::span<const std::uint8_t> bytes_;
    const KeyedArchiverLimits& limits_;
    std::vector<Node>& nodes_;
    std::size_t pos_ = 0;
    // Counts each value when it is entered, nested ones included, against maxValues.
    std::size_t values_ = 0;
    std::optional<Error> error_;
};

}  // namespace

// Starts afresh: views and kept values from an earlier read are no longer valid. After an error
// the node list is empty, so no half-read archive can be walked.
std::optional<Error> KeyedArchiveIndex::read(std::span<const std::uint8_t> bytes, const KeyedArchiverLimits& limits) {
    bytes_ = bytes;
    nodes_.clear();
    kept_.clear();
    auto error = Reader(bytes, limits, nodes_).read();
    if (error) nodes_.clear();
    return error;
}

// Nodes are listed in pre-order, so the archive's one value is node 0.
ArchiveValueView KeyedArchiveIndex::root() const { return ArchiveValueView(*this, 0); }

ArchiveValue KeyedArchiveIndex::value(std::uint32_t index) const {
    // Depth was bounded when reading, so the copy recurses no deeper than the archive nests.
    const Node& n = nodes_[index];
    switch (n.kind) {
    case Kind::Null: return ArchiveValue();
    case Kind::Bool: return ArchiveValue::boolean(n.payload.scalar != 0);
    case Kind::Integer: return ArchiveValue::integer(static_cast<std::int64_t>(n.payload.scalar));
    // Restores the exact bits that were written, so even -0.0 keeps its sign.
    case Kind::Double: return ArchiveValue::real(std::bit_cast<double>(n.payload.scalar));
    case Kind::Date: return ArchiveValue::date(std::bit_cast<double>(n.payload.scalar));
    case Kind::String: return ArchiveValue::string(std::string(text(n)));
    case Kind::Data: {
        const auto bytes = data(n);
        return ArchiveValue::data(ArchiveValue::Bytes(bytes.begin(), bytes.end()));
    }
    case Kind::Array: {
        auto out = ArchiveValue::array();
        out.reserve(n.count);
        // The first child follows its parent, and each end leads to the next sibling. For
        // [1,[2,3],4] the nodes are 0 to 5; the inner array is node 2 with end 5, so the loop
        // visits 1, 2 and 5 and leaves 3 and 4 to the recursive call.
        for (std::uint32_t child = index + 1; child < n.end; child = nodes_[child].end) out.append(value(child));
        return out;
    }
    case Kind::Dictionary:
    case Kind::Object: {
        auto out = n.kind == Kind::Object ? ArchiveValue::object(std::string(text(n))) : ArchiveValue::dictionary();
        out.reserve(n.count);
        // Keys were read in ascending order, so each field is appended.
        for (std::uint32_t child = index + 1; child < n.end; child = nodes_[child].end)
            out.set(std::string(key(nodes_[child])), value(child));
        return out;
    }
    }
    return ArchiveValue();
}

// Each call stores a new copy, even for the same index. A deque does not move its elements when it
// grows at the end, so references handed out earlier stay valid. The method is const yet changes
// kept_, so calls from several threads on one index need a lock.
const ArchiveValue& KeyedArchiveIndex::keptValue(std::uint32_t index) const { return kept_.emplace_back(value(index)); }

}  // namespace platform::foundation
