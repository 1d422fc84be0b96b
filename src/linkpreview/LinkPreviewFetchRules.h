#pragma once

#include "files/images/ImageFetchRules.h"

#include <cstddef>

namespace orvanta {

// Limits of the page and image fetches behind link previews. Read on the main queue when a
// fetch is queued; the fetch keeps its own copy.
struct LinkPreviewFetchRules {
    double connectTimeout = 10.0;  // seconds, per connection
    double totalTimeout = 20.0;    // seconds, for the whole fetch, redirects included
    // A page is read up to its "</head>" or this many bytes, whichever comes first.
    std::size_t maxPageBytes = 512 * 1024;
    // A larger image fails, as every picture download does.
    std::size_t maxImageBytes = ImageFetchRules::MAX_IMAGE_BYTES;
    long maxRedirects = 5;
    // Links are fetched only from public addresses. Tests and the demo that serve pages on
    // loopback turn this on on purpose; it is off unless set.
    bool allowNonPublicAddressesForTesting = false;

    static LinkPreviewFetchRules& shared();
};

}  // namespace orvanta
