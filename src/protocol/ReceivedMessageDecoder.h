#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace orvanta {

// Turns the text of a received protocol message into the top-level object the message classes
// parse. The text is bounded before parsing (size and nesting depth); text that is too large,
// too deep, not JSON or not an object is refused and logged at WARNING with its size only:
// message texts never reach a log.
class ReceivedMessageDecoder {
public:
    static constexpr std::size_t maxBytes = std::size_t{4} << 20;
    static constexpr int maxDepth = 64;

    // The message's top-level object, or null when refused.
    static std::shared_ptr<const nlohmann::json> decode(std::string_view text);

    // The typed message parsed from text (M is GeneralResponse or a class derived from it),
    // or none when the text is refused.
    template <typename M>
    static std::optional<M> parse(std::string_view text) {
        const auto dictionary = decode(text);
        if (!dictionary) return std::nullopt;
        return M(*dictionary);
    }
};

}  // namespace orvanta
