// A minimal host: finds the library's bundle, prints the library's version and what the
// platform layer stands on.
#include "foundation/constants/BundleIdentifier.h"
#include "platform/foundation/Bundle.h"

#include <curl/curl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The bundle is registered first because the version and identifier printed below are read from
// it; when that fails, the run ends with status 1 and nothing on standard output.
int main(int argc, char** argv) {
    std::string resources = ORVANTA_RESOURCES_DIR;
    // The first argument replaces the folder set at build time; later ones are ignored.
    if (argc > 1) resources = argv[1];
    auto bundle = platform::foundation::Bundle::registerBundle(orvanta::bundleIdentifier, resources);
    if (!bundle) {
        std::fprintf(stderr, "The library's resource bundle is missing: %s\n", resources.c_str());
        return 1;
    }

    // ICU reports its version as an array of bytes, so it needs turning into text before %s can
    // print it.
    UVersionInfo icu;
    u_getVersion(icu);
    char icuText[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(icu, icuText);

    // Each value_or() returns a temporary string that lives until printf returns, which keeps its
    // c_str() valid.
    std::printf("OrvantaMessaging %s (%s)\n", bundle->shortVersionString().value_or("unknown").c_str(),
                bundle->bundleIdentifier().value_or(orvanta::bundleIdentifier).c_str());
    std::printf("Platform layer:\n");
    std::printf("  dispatch    run loop, serial and global queues, timers on an injectable clock\n");
    std::printf("  foundation  notifications, user defaults, bundles, JSON, dates and text on ICU %s\n", icuText);
    std::printf("  store       object graph over SQLite %s\n", sqlite3_libversion());
    std::printf("  security    keychain file and AEAD encryption on libsodium %s\n", sodium_version_string());
    // curl_version() also names the libraries curl was built with, such as its TLS one.
    std::printf("  net         HTTP client on %s\n", curl_version());
    std::printf("  xmpp        XMPP client stream on libstrophe\n");
    std::printf("  ui          headless UI toolkit (views, tables, controllers, animations)\n");
    return 0;
}
