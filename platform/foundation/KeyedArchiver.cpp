#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Utf8.h"

#include "platform/foundation/KeyedArchiverDecoder.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/KeyedArchiverError.h"
#include "platform/foundation/KeyedArchiverRegistry.h"
#include "platform/foundation/KeyedArchiverState.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

namespace platform::foundation {

namespace {

// Layout: magic, version byte, one value. A value is its kind byte, then
//   Bool: one byte 0 or 1; Integer: 8 bytes little-endian; Double, Date: the 8 bytes of the
//   IEEE double, little-endian; String, Data: a length (LEB128) and the bytes (strings are
//   UTF-8); Array: a count and the values; Dictionary: a count and pairs of key (a string
//   without kind byte) and value, keys strictly ascending; Object: the class tag (a string
//   without kind byte), then the fields as a Dictionary's.
constexpr std::array<std::uint8_t, 4> kMagic{'O', 'V', 'K', 'A'};

using Kind = ArchiveValue::Kind;

class Writer {
public:
    explicit Writer(const KeyedArchiverLimits& limits) : limits_(limits) {
        out_.assign(kMagic.begin(), kMagic.end());
        out_.push_back(KeyedArchiver::FormatVersion);
    }

    bool write(const ArchiveValue& value, std::size_t depth) {
        if (error_) return false;
        if (depth > limits_.maxDepth) return fail(KeyedArchiverError::TooDeep, "The value is nested too deeply.");
        if (++values_ > limits_.maxValues) return fail(KeyedArchiverError::TooLarge, "The value holds too many values.");
        out_.push_back(static_cast<std::uint8_t>(value.kind()));
        switch (value.kind()) {
        case Kind::Null: break;
        case Kind::Bool: out_.push_back(*value.asBool() ? 1 : 0); break;
        case Kind::Integer: fixed(static_cast<std::uint64_t>(*value.asInteger())); break;
        case Kind::Double: fixed(std::bit_cast<std::uint64_t>(*value.asDouble())); break;
        case Kind::Date: fixed(std::bit_cast<std::uint64_t>(*value.asDate())); break;
        case Kind::String:
            if (!text(*value.asString())) return false;
            break;
        case Kind::Data:
            varint(value.asData()->size());
            out_.insert(out_.end(), value.asData()->begin(), value.asData()->end());
            break;
        case Kind::Array:
            varint(value.size());
            for (const auto& element : value.elements())
                if (!write(element, depth + 1)) return false;
            break;
        case Kind::Object:
            if (value.classTag().empty()) return fail(KeyedArchiverError::UnknownClass, "An object has no class tag.");
            if (!text(value.classTag())) return false;
            [[fallthrough]];
        case Kind::Dictionary:
            varint(value.size());
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (!text(value.keys()[i]) || !write(value.elements()[i], depth + 1)) return false;
            }
            break;
        }
        if (out_.size() > limits_.maxBytes) return fail(KeyedArchiverError::TooLarge, "The archive is too large.");
        return true;
    }

    KeyedArchiver::DataResult finish() {
        if (error_) return {{}, std::move(error_)};
        return {std::move(out_), std::nullopt};
    }

private:
    bool fail(KeyedArchiverError code, const char* message) {
        error_ = makeKeyedArchiverError(code, message);
        return false;
    }
    void fixed(std::uint64_t value) {
        for (int shift = 0; shift < 64; shift += 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    void varint(std::uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(value));
    }
    bool text(const std::string& value) {
        if (!isValidUtf8(value)) return fail(KeyedArchiverError::UnexpectedValue, "A text is not valid UTF-8.");
        varint(value.size());
        out_.insert(out_.end(), value.begin(), value.end());
        return true;
    }

    const KeyedArchiverLimits& limits_;
    KeyedArchiver::Bytes out_;
    std::size_t values_ = 0;
    std::optional<Error> error_;
};

}  // namespace

class KeyedArchiveReader {
public:
    KeyedArchiveReader(std::span<const std::uint8_t> bytes, const KeyedArchiverLimits& limits)
        : bytes_(bytes), limits_(limits) {}

    KeyedArchiver::ValueResult parse() {
        if (bytes_.size() > limits_.maxBytes)
            return {{}, makeKeyedArchiverError(KeyedArchiverError::TooLarge, "The archive is too large.")};
        if (bytes_.size() < kMagic.size() + 1 || !std::equal(kMagic.begin(), kMagic.end(), bytes_.begin()))
            return {{}, makeKeyedArchiverError(KeyedArchiverError::MalformedArchive, "The bytes are not an archive.")};
        if (bytes_[kMagic.size()] != KeyedArchiver::FormatVersion)
            return {{}, makeKeyedArchiverError(KeyedArchiverError::UnsupportedVersion,
                                               "The archive has an unknown format version.")};
        pos_ = kMagic.size() + 1;
        ArchiveValue root;
        if (value(root, 1) && pos_ != bytes_.size()) malformed();
        if (error_) return {{}, std::move(error_)};
        return {std::move(root), std::nullopt};
    }

private:
    bool fail(KeyedArchiverError code, const char* message) {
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
    bool fixed(std::uint64_t& out) {
        if (remaining() < 8) return malformed();
        out = 0;
        for (int i = 0; i < 8; ++i) out |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 8;
        return true;
    }
    bool varint(std::uint64_t& out) {
        out = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            if (shift == 63 && b > 1) return malformed();
            out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return true;
        }
        return malformed();
    }
    // A length or count that the rest of the input can hold (each item takes a byte at least).
    bool size(std::size_t& out) {
        std::uint64_t raw = 0;
        if (!varint(raw)) return false;
        if (raw > remaining()) return malformed();
        out = static_cast<std::size_t>(raw);
        return true;
    }
    // The next text, checked, as a view into the input.
    bool text(std::string_view& out) {
        std::size_t length = 0;
        if (!size(length)) return false;
        out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        if (!isValidUtf8(out)) return fail(KeyedArchiverError::MalformedArchive, "A text is not valid UTF-8.");
        return true;
    }
    bool fields(ArchiveValue& out, std::size_t depth) {
        std::size_t count = 0;
        if (!size(count)) return false;
        // Each field takes two bytes at least; the room is bounded by the input, not the claim.
        const std::size_t room = std::min(count, remaining() / 2);
        out.keys_.reserve(room);
        out.elements_.reserve(room);
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view key;
            if (!text(key)) return false;
            // Strictly ascending keys: one reading per archive, no duplicate keys, so each field
            // is appended without searching.
            if (i > 0 && !(std::string_view(out.keys_.back()) < key)) return malformed();
            out.keys_.emplace_back(key);
            out.elements_.emplace_back();
            if (!value(out.elements_.back(), depth + 1)) return false;
        }
        return true;
    }

    // Reads one value into out, a Null value.
    bool value(ArchiveValue& out, std::size_t depth) {
        if (depth > limits_.maxDepth) return fail(KeyedArchiverError::TooDeep, "The archive is nested too deeply.");
        if (++values_ > limits_.maxValues) return fail(KeyedArchiverError::TooLarge, "The archive holds too many values.");
        std::uint8_t kind = 0;
        if (!byte(kind)) return false;
        switch (kind) {
        case static_cast<std::uint8_t>(Kind::Null): return true;
        case static_cast<std::uint8_t>(Kind::Bool): {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            if (b > 1) return malformed();
            out.kind_ = Kind::Bool;
            out.scalar_ = b == 1;
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Integer): {
            std::uint64_t raw = 0;
            if (!fixed(raw)) return false;
            out.kind_ = Kind::Integer;
            out.scalar_ = static_cast<std::int64_t>(raw);
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Double):
        case static_cast<std::uint8_t>(Kind::Date): {
            std::uint64_t raw = 0;
            if (!fixed(raw)) return false;
            out.kind_ = static_cast<Kind>(kind);
            out.scalar_ = std::bit_cast<double>(raw);
            return true;
        }
        case static_cast<std::uint8_t>(Kind::String): {
            std::string_view content;
            if (!text(content)) return false;
            out.kind_ = Kind::String;
            out.text_.assign(content);
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Data): {
            std::size_t length = 0;
            if (!size(length)) return false;
            out.kind_ = Kind::Data;
            out.bytes_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                              bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + length));
            pos_ += length;
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Array): {
            std::size_t count = 0;
            if (!size(count)) return false;
            out.kind_ = Kind::Array;
            // Bounded by the values still allowed, not by what the input claims.
            out.elements_.reserve(std::min(count, limits_.maxValues - std::min(values_, limits_.maxValues)));
            for (std::size_t i = 0; i < count; ++i) {
                out.elements_.emplace_back();
                if (!value(out.elements_.back(), depth + 1)) return false;
            }
            return true;
        }
        case static_cast<std::uint8_t>(Kind::Dictionary):
            out.kind_ = Kind::Dictionary;
            return fields(out, depth);
        case static_cast<std::uint8_t>(Kind::Object): {
            std::string_view tag;
            if (!text(tag)) return false;
            if (tag.empty()) return malformed();
            out.kind_ = Kind::Object;
            out.text_.assign(tag);
            return fields(out, depth);
        }
        default:
            return fail(KeyedArchiverError::MalformedArchive, "The archive holds a value of an unknown kind.");
        }
    }

    std::span<const std::uint8_t> bytes_;
    const KeyedArchiverLimits& limits_;
    std::size_t pos_ = 0;
    std::size_t values_ = 0;
    std::optional<Error> error_;
};


KeyedArchiver::DataResult KeyedArchiver::archivedData(const KeyedArchiverCoding& root) {
    return archivedData(root, KeyedArchiverRegistry::shared());
}

KeyedArchiver::DataResult KeyedArchiver::archivedData(const KeyedArchiverCoding& root,
                                                      const KeyedArchiverRegistry& registry,
                                                      const KeyedArchiverLimits& limits) {
    KeyedArchiverState state{registry, limits, std::nullopt};
    auto value = KeyedArchiverEncoder::encodeRoot(state, root);
    if (state.error) return {{}, std::move(state.error)};
    return encodeValue(value, limits);
}

KeyedArchiver::ObjectResult KeyedArchiver::unarchiveObject(std::span<const std::uint8_t> bytes) {
    return unarchiveObject(bytes, KeyedArchiverRegistry::shared());
}

KeyedArchiver::ObjectResult KeyedArchiver::unarchiveObject(std::span<const std::uint8_t> bytes,
                                                           const KeyedArchiverRegistry& registry,
                                                           const KeyedArchiverLimits& limits) {
    auto parsed = decodeValue(bytes, limits);
    if (parsed.error) return {nullptr, std::move(parsed.error)};
    KeyedArchiverState state{registry, limits, std::nullopt};
    auto object = KeyedArchiverDecoder::decodeRoot(state, parsed.value);
    if (state.error) return {nullptr, std::move(state.error)};
    return {std::move(object), std::nullopt};
}

KeyedArchiver::DataResult KeyedArchiver::encodeValue(const ArchiveValue& value, const KeyedArchiverLimits& limits) {
    Writer writer(limits);
    writer.write(value, 1);
    return writer.finish();
}

KeyedArchiver::ValueResult KeyedArchiver::decodeValue(std::span<const std::uint8_t> bytes,
                                                      const KeyedArchiverLimits& limits) {
    return KeyedArchiveReader(bytes, limits).parse();
}

}  // namespace platform::foundation
