#pragma once

#include "platform/foundation/KeyedArchiverCoding.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
class KeyedArchiverDecoder;
}

namespace orvanta {

class StructuredContentAction;

// What a press on an element does: its actions, in the order they run, and opaque metadata
// that travels back with them.
class StructuredContentClick final : public platform::foundation::KeyedArchiverCoding {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentClick";
    struct Keys {
        static constexpr const char* id = "id";
        static constexpr const char* metadata = "metadata";
        static constexpr const char* actions = "actions";
    };

    StructuredContentClick(std::optional<std::vector<nlohmann::json>> metadata,
                           std::optional<std::vector<std::shared_ptr<StructuredContentAction>>> actions);
    ~StructuredContentClick() override;

    static std::shared_ptr<StructuredContentClick> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    std::string ID;
    // Each entry a JSON object.
    std::optional<std::vector<nlohmann::json>> metadata;
    std::optional<std::vector<std::shared_ptr<StructuredContentAction>>> actions;

private:
    struct Decoding {
        explicit Decoding() = default;
    };

public:
    explicit StructuredContentClick(Decoding);
};

}  // namespace orvanta
