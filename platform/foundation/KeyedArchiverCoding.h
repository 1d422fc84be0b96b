#pragma once

#include <string>

namespace platform::foundation {

class KeyedArchiverEncoder;

// An object that can be written into a keyed archive. Reading one back goes through the
// factory registered for its class tag (KeyedArchiverRegistry), never through its name alone.
class KeyedArchiverCoding {
public:
    virtual ~KeyedArchiverCoding() = default;

    // The tag the object's class is registered under.
    virtual std::string archiveClassTag() const = 0;
    virtual void encode(KeyedArchiverEncoder& coder) const = 0;
};

}  // namespace platform::foundation
