#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiverLimits.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform::foundation {

class KeyedArchiverCoding;
class KeyedArchiverRegistry;

// Turns objects into bytes and back. The bytes hold a tree of plain values (ArchiveValue) and
// objects named by class tag; reading makes objects only through the registry's factories, and
// refuses unknown tags, unknown value kinds, malformed or oversized input and deep nesting.
class KeyedArchiver {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct DataResult {
        Bytes value;
        std::optional<Error> error;
        bool ok() const { return !error.has_value(); }
    };
    struct ObjectResult {
        std::shared_ptr<KeyedArchiverCoding> object;
        std::optional<Error> error;
        bool ok() const { return !error.has_value(); }
    };
    struct ValueResult {
        ArchiveValue value;
        std::optional<Error> error;
        bool ok() const { return !error.has_value(); }
    };

    // Format of the bytes: magic "OVKA", then a version byte.
    static constexpr std::array<std::uint8_t, 4> Magic{'O', 'V', 'K', 'A'};
    static constexpr std::uint8_t FormatVersion = 1;

    static DataResult archivedData(const KeyedArchiverCoding& root);
    static DataResult archivedData(const KeyedArchiverCoding& root, const KeyedArchiverRegistry& registry,
                                   const KeyedArchiverLimits& limits = {});

    static ObjectResult unarchiveObject(std::span<const std::uint8_t> bytes);
    static ObjectResult unarchiveObject(std::span<const std::uint8_t> bytes, const KeyedArchiverRegistry& registry,
                                        const KeyedArchiverLimits& limits = {});

    // The plain value layer under the two above (no classes are made or checked).
    static DataResult encodeValue(const ArchiveValue& value, const KeyedArchiverLimits& limits = {});
    static ValueResult decodeValue(std::span<const std::uint8_t> bytes, const KeyedArchiverLimits& limits = {});
};

}  // namespace platform::foundation
