#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/KeyedArchiverCoding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class KeyedArchiverDecoder;
class KeyedArchiverRegistry;
}  // namespace platform::foundation

namespace orvanta {

// Archivable details of an unread badge. It is only ever made by decoding an archive, and a
// missing or mistyped value reads as the field's empty value, never as a failure.
class UnreadBadgeDetails final : public platform::foundation::KeyedArchiverCoding {
public:
    static constexpr const char* CLASS_TAG = "UnreadBadgeDetails";
    struct Keys {
        static constexpr const char* date = "date";
        static constexpr const char* badgeCounter = "badgeCounter";
        static constexpr const char* sequence = "sequence";
        static constexpr const char* conversationID = "conversationID";
    };

    // init(coder:).
    static std::shared_ptr<UnreadBadgeDetails> decode(platform::foundation::KeyedArchiverDecoder& coder);
    // Lets archives name the class (the shared registry unless another is given).
    static void registerArchiveClass(platform::foundation::KeyedArchiverRegistry* registry = nullptr);

    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    std::optional<platform::foundation::Date> date;
    std::int64_t badgeCounter = 0;
    std::int64_t sequence = 0;
    std::optional<std::string> conversationID;

private:
    struct DecodingOnly {
        explicit DecodingOnly() = default;
    };

public:
    // Reachable from decode() only.
    explicit UnreadBadgeDetails(DecodingOnly) {}
};

}  // namespace orvanta
