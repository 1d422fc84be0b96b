#pragma once

#include "platform/foundation/Error.h"
#include "platform/foundation/TextCheckingResult.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::foundation {

// Finds links (web addresses with or without a scheme, e-mail addresses) and phone numbers in
// free text, as the platform's data detector does for message bubbles and link previews.
// Results come in text order, never overlapping, with UTF-16 ranges. Links carry an absolute
// URL: "http://" before a bare address, "mailto:" before an e-mail address, the host in
// ASCII (IDNA) and other non-ASCII characters percent-encoded.
class LinkDetector {
public:
    using Types = std::uint64_t;
    static constexpr Types link = 1ull << 5;
    static constexpr Types phoneNumber = 1ull << 11;

    static constexpr const char* errorDomain = "NSCocoaErrorDomain";
    static constexpr long unsupportedTypesCode = 2048;

    // A detector of the given kinds; nothing (and the reason in *error) for no kind or a kind
    // this detector does not know.
    static std::optional<LinkDetector> make(Types types, Error* error = nullptr);

    Types types() const { return types_; }
    std::vector<TextCheckingResult> matches(std::string_view text) const;
    std::vector<TextCheckingResult> matches(std::u16string_view text) const;

private:
    explicit LinkDetector(Types types) : types_(types) {}

    Types types_;
};

}  // namespace platform::foundation
