/*
 * Turns objects or plain values into archive bytes and back. On the way out, the encoder makes an
 * ArchiveValue tree from the root object and Writer serialises it depth first; on the way in,
 * KeyedArchiveIndex checks the bytes and the decoder makes objects from its views. encodeValue and
 * decodeValue use the same byte format without the object step. A KeyedArchiverState carries
 * registry, limits and the first-hand error of an object run, and it is examined before the result
 * is used.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Utf8.h"

#include "platform/foundation/ArchiveValueView.h"
#include "platform/foundation/KeyedArchiveIndex.h"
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
constexpr const auto& kMagic = KeyedArchiver::Magic;

using Kind = ArchiveValue::Kind;

class Writer {
public:
    // The magic and version go in first, so they count towards maxBytes as well.
    explicit Writer(const KeyedArchiverLimits& limits) : limits_(limits) {
        out_.assign(kMagic.begin(), kMagic.end());
        out_.push_back(KeyedArchiver::FormatVersion);
    }

    // Appends one value with everything in it. A false result means error_ is set, and each level
    // passes it up at once, so the half-written output is never returned.
    bool write(const ArchiveValue& value, std::size_t depth) {
        if (error_) return false;
        if (depth > limits_.maxDepth) return fail(KeyedArchiverError::TooDeep, "The value is nested too deeply.");
        if (++values_ > limits_.maxValues) return fail(KeyedArchiverError::TooLarge, "The value holds too many values.");
        // The enumerator's number is the kind byte on disk. Renumbering ArchiveValue::Kind would
        // change the format and make existing archives unreadable.
        out_.push_back(static_cast<std::uint8_t>(value.kind()));
        switch (value.kind()) {
        case Kind::Null: break;
        case Kind::Bool: out_.push_back(*value.asBool() ? 1 : 0); break;
        // The cast keeps the two's complement bits, so -1 is written as eight FF bytes and reads
        // back as -1.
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
            // Checked here because the reader treats an empty tag as damage.
            if (value.classTag().empty()) return fail(KeyedArchiverError::UnknownClass, "An object has no class tag.");
            if (!text(value.classTag())) return false;
            // After its tag an object is laid out just as a dictionary is.
            [[fallthrough]];
        case Kind::Dictionary:
            varint(value.size());
            // keys() and elements() run in parallel. Pairs are written in the order they are held,
            // and the reader accepts them only with strictly ascending keys.
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (!text(value.keys()[i]) || !write(value.elements()[i], depth + 1)) return false;
            }
            break;
        }
        // Tested after each value, nested ones included, so an oversized tree stops early instead
        // of being written out in full.
        if (out_.size() > limits_.maxBytes) return fail(KeyedArchiverError::TooLarge, "The archive is too large.");
        return true;
    }

    // Moves the bytes or the error out, so it is the last call on a Writer.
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
    // Writes seven bits at a time, lowest first, with the top bit set on all bytes but the last:
    // 128 becomes 80 01, while 127 fits in one byte. Zero still writes one byte.
    void varint(std::uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(value));
    }
    bool text(const std::string& value) {
        // The reader rejects invalid UTF-8, so such a text fails here rather than giving an
        // archive that cannot be read back.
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

KeyedArchiver::DataResult KeyedArchiver::archivedData(const KeyedArchiverCoding& root) {
    return archivedData(root, KeyedArchiverRegistry::shared());
}

KeyedArchiver::DataResult KeyedArchiver::archivedData(const KeyedArchiverCoding& root,
                                                      const KeyedArchiverRegistry& registry,
                                                      const KeyedArchiverLimits& limits) {
    // Encoding reports failure through state.error, so that is tested before value is serialised.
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
    // Every byte is checked before the first object is made; objects then read their fields
    // where they lie in the bytes.
    KeyedArchiveIndex index;
    if (auto error = index.read(bytes, limits)) return {nullptr, std::move(error)};
    KeyedArchiverState state{registry, limits, std::nullopt};
    // The views point into index and bytes, and index ends with this function, so decoding has to
    // be complete when decodeRoot returns.
    auto object = KeyedArchiverDecoder::decodeRoot(state, index.root());
    if (state.error) return {nullptr, std::move(state.error)};
    return {std::move(object), std::nullopt};
}

KeyedArchiver::DataResult KeyedArchiver::encodeValue(const ArchiveValue& value, const KeyedArchiverLimits& limits) {
    Writer writer(limits);
    // The result can be ignored because finish looks at the error itself. The root counts as depth
    // 1, as in the reader, so one maxDepth means the same in both directions.
    writer.write(value, 1);
    return writer.finish();
}

KeyedArchiver::ValueResult KeyedArchiver::decodeValue(std::span<const std::uint8_t> bytes,
                                                      const KeyedArchiverLimits& limits) {
    KeyedArchiveIndex index;
    if (auto error = index.read(bytes, limits)) return {{}, std::move(error)};
    // The tree is copied out of the index before the index goes away.
    return {index.root().value(), std::nullopt};
}

}  // namespace platform::foundation
