/*
 * Base for the steps of a click, holding an identifier and a type that are archived as text. New
 * actions go through the protected constructor that takes a type, decoded ones through the one
 * that takes Decoding.
 */
#pragma once

#include "foundation/constants/StructuredContentTypes.h"
#include "platform/foundation/KeyedArchiverCoding.h"

#include <memory>
#include <string>

namespace platform::foundation {
class KeyedArchiverDecoder;
}

namespace orvanta {

// One step of a click. The screen runs each by its class.
class StructuredContentAction : public platform::foundation::KeyedArchiverCoding {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentAction";
    struct Keys {
        static constexpr const char* id = "id";
        static constexpr const char* type = "type";
    };

    static std::shared_ptr<StructuredContentAction> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    std::string ID;
    // Kept as text, so a type the enum does not know survives being read and written back.
    std::string type;

protected:
    // make_shared needs a public constructor; this protected tag keeps outside code from naming
    // its argument, and the explicit default constructor keeps a plain {} from standing in.
    struct Decoding {
        explicit Decoding() = default;
    };
    explicit StructuredContentAction(StructuredContentActionType type);
    void decodeFields(platform::foundation::KeyedArchiverDecoder& coder);

public:
    explicit StructuredContentAction(Decoding) {}
};

}  // namespace orvanta
