#include "platform/net/CurlLibrary.h"

#include "platform/net/OutsideTransfer.h"
#include "platform/security/TlsLibrary.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace platform::net {

namespace {

// How long the TLS library's clean-up, where it runs at exit all the same, waits for the transfers
// made outside the transfer thread that opened a connection: the stop at exit shut their
// connections, so they fail within milliseconds unless their threads are held.
constexpr std::chrono::milliseconds kConnectedTransfersEnd{5000};

}  // namespace

void CurlLibrary::initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        security::TlsLibrary::initialise();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        security::TlsLibrary::beforeCleanUp([] { OutsideTransfer::awaitConnectedTransfers(kConnectedTransfersEnd); });
    });
}

}  // namespace platform::net
