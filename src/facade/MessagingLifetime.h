#pragma once

namespace orvanta {

// What the library starts in the background lives as long as a Messaging object does: when the
// last one goes, no request, retry or timer of the library's is left to send, and the transfer
// and stream threads stop. A later object lets the library send again. Main queue.
class MessagingLifetime {
public:
    static void objectMade();
    static void objectGone();

    // Counts an object from the start of its creation: the library is open for requests before
    // creation asks any (the log outlet's domain lookup). A creation that fails gives it back.
    class Creation {
    public:
        Creation() { objectMade(); }
        ~Creation() {
            if (!kept_) objectGone();
        }
        Creation(const Creation&) = delete;
        Creation& operator=(const Creation&) = delete;
        // The object was made and holds the count from now on; its destructor gives it back.
        void keep() { kept_ = true; }

    private:
        bool kept_ = false;
    };
};

}  // namespace orvanta
