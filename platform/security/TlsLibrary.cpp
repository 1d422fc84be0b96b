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

void TlsLibrary::beforeCleanUp(void (*handler)()) {
    initialise();
    OPENSSL_atexit(handler);
}

}  // namespace platform::security
