#pragma once

namespace platform::net {

// curl, set up once per process, after the TLS library, for the transfer thread and for the
// transfers made outside it.
class CurlLibrary {
public:
    CurlLibrary() = delete;

    static void initialise();
};

}  // namespace platform::net
