#pragma once

#include <optional>
#include <string>

namespace orvanta {

// What the link-preview parser read from a linked page: each field absent when the page did
// not give it. Link-preview items are made from it.
struct HTMLParsedResponse {
    std::optional<std::string> url;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> imageURL;
    std::optional<std::string> siteName;

    // How many of title, description and image address are present (0 to 3).
    int numberOfNonNil() const;
    // How many of them are present and not empty (0 to 3).
    int numberOfNonEmpty() const;
};

}  // namespace orvanta
