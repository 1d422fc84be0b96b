#pragma once

namespace orvanta {

// What the library starts in the background lives as long as a Messaging object does: when the
// last one goes, no request, retry or timer of the library's is left to send, and the transfer
// and stream threads stop. A later object lets the library send again. Main queue.
class MessagingLifetime {
public:
    static void objectMade();
    static void objectGone();
};

}  // namespace orvanta
