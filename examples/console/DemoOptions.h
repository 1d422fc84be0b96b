#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta::console {

// What the console host is pointed at and how it runs, from its command line. Without the
// back-end settings the host expects them from an environment file written by the local back
// end's start script (--env), as scripts/demo does.
struct DemoOptions {
    // The REST back end, "host:port" (no scheme, no path).
    std::string baseDomain;
    // The domain service, "host:port"; the base domain when not given.
    std::string domainServiceHost;
    // The XMPP server; the domain's own resolution when no host is given.
    std::string xmppHost;
    int xmppPort = 0;
    // The CA that signs the back end's certificates; the system's trust store when empty.
    std::filesystem::path caFile;
    // The brand whose conversation is shown.
    std::string accountId = "demo-brand";
    // The application container (store, keychain, defaults); a temporary one when empty,
    // removed on exit.
    std::filesystem::path containerFolder;
    // Lines to send and replies to wait for, run without a terminal.
    std::optional<std::filesystem::path> scriptFile;
    // The library's resource bundle.
    std::filesystem::path resources;
    // The screen's size in terminal cells where standard output is no terminal (a script, a
    // pipe); a terminal's own size wins.
    int columns = 60;
    int rows = 32;
    // Library log lines on standard error.
    bool verbose = false;
    bool help = false;

    // The settings read from the command line; an error text names the first problem.
    struct Parsed;
    static Parsed parse(const std::vector<std::string>& arguments);
    // KEY=VALUE lines as the local back end writes them (ORVANTA_BACKEND_BASE_DOMAIN, ..._NDRS_DOMAIN,
    // ..._XMPP_HOST, ..._XMPP_PORT, ..._CA_FILE); a flag given on the command line wins.
    std::optional<std::string> applyEnvironmentFile(const std::filesystem::path& file,
                                                    const std::vector<std::string>& explicitFlags);

    // The longest brand id, in characters.
    static constexpr std::size_t BrandIdLimit = 128;
    // Why the text cannot name a brand (the rule it breaks, in words), nothing when it can:
    // --account and /brand take no other.
    static std::optional<std::string> brandIdProblem(const std::string& text);
    // The same with the rule in a few words too, for a narrow status line.
    struct BrandIdProblem {
        std::string text;
        std::string brief;
    };
    static std::optional<BrandIdProblem> brandIdRuleBroken(const std::string& text);

    // The domain service's lookup address for an account ("%@" stands for the account).
    std::string domainServiceURLFormat() const;
    static std::string usage();
    // "COLUMNSxROWS" within the sizes the screen is drawn at (40x12 to 400x200).
    static std::optional<std::pair<int, int>> parseScreenSize(const std::string& text);
};

struct DemoOptions::Parsed {
    DemoOptions options;
    std::optional<std::string> error;
};

}  // namespace orvanta::console
