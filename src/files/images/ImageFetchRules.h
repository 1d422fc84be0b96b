#pragma once

namespace orvanta {

// How pictures named by messages (card pictures, agents' avatars) are fetched: from public
// addresses only, as link previews are, so that a message cannot make the host reach into its
// own network. Read on the main queue when a download starts.
struct ImageFetchRules {
    // Tests and a demo that serve pictures on loopback turn this on on purpose; it is off
    // unless set.
    bool allowNonPublicAddressesForTesting = false;

    static ImageFetchRules& shared();
};

}  // namespace orvanta
