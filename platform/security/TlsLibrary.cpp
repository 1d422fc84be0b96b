#include "platform/security/TlsLibrary.h"

#include <openssl/crypto.h>

#include <mutex>

namespace platform::security {

void TlsLibrary::initialise() {
    static std::once_flag once;
    // The first set-up of the TLS library decides whether its clean-up runs at exit; curl's and
    // the XMPP library's own calls, which come after this one, keep that choice.
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

bool TlsLibrary::cleanedUp() {
    initialise();
    // A set-up after the clean-up is refused, and says so by returning 0; otherwise it finds
    // everything done (and the choice on the clean-up at exit made).
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 0;
}

namespace {

// As the program loads, before its main() and before its ordinary static objects: a host that
// sets the TLS library up itself (OPENSSL_init_ssl, curl_global_init, a library of its own that
// does) finds the choice made, and OpenSSL's clean-up never runs under a connection of ours that
// is still in its handshake at exit.
[[gnu::constructor(101)]] void initialiseAsTheProgramLoads() { TlsLibrary::initialise(); }

}  // namespace

void TlsLibrary::beforeCleanUp(void (*handler)()) {
    initialise();
    OPENSSL_atexit(handler);
}

}  // namespace platform::security
