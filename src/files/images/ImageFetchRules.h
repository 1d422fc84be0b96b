#pragma once

#include <cstddef>

namespace orvanta {

// How pictures named by messages (card pictures, agents' avatars) are fetched: from public
// addresses only, as link previews are, so that a message cannot make the host reach into its
// own network. Read on the main queue when a download starts.
struct ImageFetchRules {
    // The most bytes a picture from outside may take to download (a link's preview image too):
    // one announced larger is refused before its body is read, one that grows past it is cut.
    static constexpr std::size_t MAX_IMAGE_BYTES = std::size_t{10} << 20;

    // Tests and a demo that serve pictures on loopback turn this on on purpose; it is off
    // unless set.
    bool allowNonPublicAddressesForTesting = false;

    static ImageFetchRules& shared();
};

}  // namespace orvanta
