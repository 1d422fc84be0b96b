// A link preview's fetch is held inside its TLS handshake (its own cancellation check, which curl
// calls there, does not return: a stopped or starved thread) when the process exits, and let go
// only once every exit handler of the library ran. The TLS library must not have cleaned up under
// it: let go, the fetch goes on with that library whole and ends. The exit status says how it went
// (PageFetcherExitTest.AFetchHeldInItsHandshakePastTheExitHandlersEndsWithTheTlsLibraryWhole).
// With --host-sets-tls-up-first (OPENSSL_init_ssl) or --host-sets-curl-up-first (curl_global_init)
// the program sets the TLS library up itself, with its clean-up at exit, at the start of main(), as
// a host that uses OpenSSL or curl on its own does.
#include "linkpreview/PageFetcher.h"
#include "support/SilentHandshakeServer.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

enum HeldPastTheStop { WentOnWithTheTlsLibraryWhole = 0, NeverHeld = 50, CleanedUpUnderIt = 51, NeverEnded = 52 };

// A guard against a hang only.
constexpr double Patience = 120.0;

// What the held fetch and the exit handler share; never destroyed, as the exit uses it.
struct HeldFetch {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    bool ended = false;
    std::atomic<bool> tlsCleanedUp{false};
};

HeldFetch* shared = new HeldFetch();
orvanta::testing::SilentHandshakeServer* server = new orvanta::testing::SilentHandshakeServer();

}  // namespace

#if defined(__SANITIZE_THREAD__)
// The fetch's thread is still there at the exit on purpose: it is what the exit meets.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }
#endif

int main(int argc, char** argv) {
    // Made before the library's first fetch: runs after all of the library's exit handlers.
    std::atexit([] {
        // A clean-up that ran is the failure itself, whatever the fetch would do next.
        if (shared->tlsCleanedUp) ::_exit(CleanedUpUnderIt);
        std::unique_lock lock(shared->mutex);
        shared->released = true;
        shared->changed.notify_all();
        const bool ended = shared->changed.wait_for(lock, std::chrono::duration<double>(Patience), [] { return shared->ended; });
        ::_exit(ended ? WentOnWithTheTlsLibraryWhole : NeverEnded);
    });
    // After the handler above: a clean-up these register runs before it.
    if (argc > 1 && std::strcmp(argv[1], "--host-sets-tls-up-first") == 0) OPENSSL_init_ssl(0, nullptr);
    if (argc > 1 && std::strcmp(argv[1], "--host-sets-curl-up-first") == 0) curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!server->start(Patience)) ::_exit(NeverHeld);
    std::thread([] {
        orvanta::LinkPreviewFetchRules rules;
        rules.allowNonPublicAddressesForTesting = true;
        orvanta::PageFetcher::fetch(server->url(), orvanta::PageFetcher::Purpose::page, rules, [] {
            if (!server->greeted()) return false;
            std::unique_lock lock(shared->mutex);
            shared->held = true;
            shared->changed.notify_all();
            shared->changed.wait(lock, [] { return shared->released; });
            return false;
        });
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->changed.notify_all();
    }).detach();
    {
        std::unique_lock lock(shared->mutex);
        if (!shared->changed.wait_for(lock, std::chrono::duration<double>(Patience), [] { return shared->held; }))
            ::_exit(NeverHeld);
    }
    // The TLS library is set up by now; this runs only if its own clean-up does.
    OPENSSL_atexit([] { shared->tlsCleanedUp = true; });
    std::exit(0);
}
