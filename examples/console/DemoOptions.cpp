/*
 * Builds the console's settings from command line flags and, if asked, a settings file. parse()
 * reads all flags first and notes which were given, then lets applyEnvironmentFile() fill in what
 * the flags left open, then sets the defaults, and only then runs check(), so values from both
 * sources meet the same rules. The first problem stops the work and is left as text in the error
 * of the result; an error without a value means success. The brand id and screen size rules are
 * members of their own, so they can be applied outside parse() too.
 */
#include "examples/console/DemoOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <tuple>

namespace orvanta::console {

namespace {

std::optional<int> parsePort(const std::string& text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // Stopping before the end rejects trailing characters such as "443a", and a number too large
    // for int comes back as an error. Zero is refused, which leaves it free to mean "not set" in
    // xmppPort.
    if (error != std::errc() || rest != end || value < 1 || value > 65535) return std::nullopt;
    return value;
}

// "host:port" with a port in range and a host of plain name characters (it becomes part of URLs).
bool isHostAndPort(const std::string& text) {
    // Splits at the last colon: "localhost:8443" gives "localhost" and "8443". A host that itself
    // contains colons, such as "::1", then fails the character test.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string host = text.substr(0, colon);
    // The parameter is unsigned char because std::isalnum is undefined for negative values, which
    // a plain char may hold for non-ASCII bytes.
    const bool plain = std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
    });
    return plain && parsePort(text.substr(colon + 1)).has_value();
}

bool isHost(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-';
    });
}

std::optional<std::string> check(const DemoOptions& options) {
    // Empty means not set for the three addresses and passes. The account id has no such
    // exemption: an empty one is a problem.
    if (!options.baseDomain.empty() && !isHostAndPort(options.baseDomain)) {
        return "--base-domain must be host:port, got \"" + options.baseDomain + "\"";
    }
    if (!options.domainServiceHost.empty() && !isHostAndPort(options.domainServiceHost)) {
        return "--domain-service must be host:port, got \"" + options.domainServiceHost + "\"";
    }
    if (!options.xmppHost.empty() && !isHost(options.xmppHost)) {
        return "--xmpp-host must be a host name or address, got \"" + options.xmppHost + "\"";
    }
    if (const auto problem = DemoOptions::brandIdProblem(options.accountId)) return "--account: " + *problem;
    return std::nullopt;
}

}  // namespace

DemoOptions::Parsed DemoOptions::parse(const std::vector<std::string>& arguments) {
    Parsed parsed;
    DemoOptions& options = parsed.options;
    std::optional<std::filesystem::path> environmentFile;
    // Flags that came with a value; the environment file must not override these.
    std::vector<std::string> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        if (flag == "-h" || flag == "--help") {
            // Parsing goes on after the help flag, so a bad argument later on is still reported.
            options.help = true;
            continue;
        }
        if (flag == "-v" || flag == "--verbose") {
            options.verbose = true;
            continue;
        }
        // From here on a flag needs a value, so the last argument cannot be one. It has not been
        // compared with the known flags yet; its leading dashes alone choose the wording.
        if (i + 1 >= arguments.size()) {
            parsed.error = flag.rfind("--", 0) == 0 ? flag + " needs a value" : "unknown argument \"" + flag + "\"";
            return parsed;
        }
        // Takes the next argument whatever it looks like: in "--account -v" the id is "-v" and
        // verbose stays off.
        const std::string& value = arguments[++i];
        given.push_back(flag);
        if (flag == "--base-domain") {
            options.baseDomain = value;
        } else if (flag == "--domain-service") {
            options.domainServiceHost = value;
        } else if (flag == "--xmpp-host") {
            options.xmppHost = value;
        } else if (flag == "--xmpp-port") {
            // Checked on the spot rather than in check(), because the option holds a number and
            // the text given would be lost for the message.
            const auto port = parsePort(value);
            if (!port) {
                parsed.error = "--xmpp-port must be a port number, got \"" + value + "\"";
                return parsed;
            }
            options.xmppPort = *port;
        } else if (flag == "--ca-file") {
            options.caFile = value;
        } else if (flag == "--account") {
            options.accountId = value;
        } else if (flag == "--container") {
            options.containerFolder = value;
        } else if (flag == "--script") {
            options.scriptFile = std::filesystem::path(value);
        } else if (flag == "--size") {
            const auto size = parseScreenSize(value);
            if (!size) {
                parsed.error = "--size must be COLUMNSxROWS from 40x12 to 400x200, got \"" + value + "\"";
                return parsed;
            }
            std::tie(options.columns, options.rows) = *size;
        } else if (flag == "--resources") {
            options.resources = value;
        } else if (flag == "--env") {
            environmentFile = value;
        } else {
            parsed.error = "unknown argument \"" + flag + "\"";
            return parsed;
        }
    }
    // Applied after the loop, so the place of --env among the flags makes no difference: "--env
    // FILE --account ID" and the reverse order give the same result. With several --env flags only
    // the last file is read.
    if (environmentFile) {
        if (auto error = options.applyEnvironmentFile(*environmentFile, given)) {
            parsed.error = *error;
            return parsed;
        }
    }
    // Asking for help needs no back end, so the required setting, the defaults and the checks are
    // skipped.
    if (!options.help) {
        if (options.baseDomain.empty()) {
            parsed.error = "no back end: give --base-domain (and the other settings) or --env FILE; "
                           "scripts/demo starts a local back end and does this for you";
            return parsed;
        }
        // The defaults come before check(), so the domain service copied from the base domain is
        // checked as well.
        if (options.domainServiceHost.empty()) options.domainServiceHost = options.baseDomain;
        // Without a host the port stays as it was, zero included; 5222 is filled in only beside a
        // host given by a flag or the file.
        if (!options.xmppHost.empty() && options.xmppPort == 0) options.xmppPort = 5222;
        parsed.error = check(options);
    }
    return parsed;
}

std::optional<std::string> DemoOptions::applyEnvironmentFile(const std::filesystem::path& file,
                                                             const std::vector<std::string>& explicitFlags) {
    std::ifstream in(file);
    if (!in) return "cannot read " + file.string();
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value may contain more of them: "A=b=c" stores "b=c" under
        // "A". Nothing is trimmed, and when a key repeats the last line wins.
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    const auto given = [&](const char* flag) {
        return std::find(explicitFlags.begin(), explicitFlags.end(), flag) != explicitFlags.end();
    };
    const auto value = [&](const char* key) -> std::optional<std::string> {
        const auto it = values.find(key);
        // A key with nothing after its '=' counts as absent, so it cannot blank out a setting.
        if (it == values.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    if (auto v = value("ORVANTA_BACKEND_BASE_DOMAIN"); v && !given("--base-domain")) baseDomain = *v;
    if (auto v = value("ORVANTA_BACKEND_NDRS_DOMAIN"); v && !given("--domain-service")) {
        // "https://host:port/..." -> "host:port"
        std::string url = *v;
        const auto scheme = url.find("://");
        if (scheme != std::string::npos) url = url.substr(scheme + 3);
        // With no slash, find() returns npos and substr() keeps the whole text, so a plain
        // "host:port" passes through unchanged.
        domainServiceHost = url.substr(0, url.find('/'));
    }
    if (auto v = value("ORVANTA_BACKEND_XMPP_HOST"); v && !given("--xmpp-host")) xmppHost = *v;
    if (auto v = value("ORVANTA_BACKEND_XMPP_PORT"); v && !given("--xmpp-port")) {
        // Reached only when --xmpp-port was not given, so a bad port in the file does no harm
        // beside an explicit flag.
        const auto port = parsePort(*v);
        if (!port) return "ORVANTA_BACKEND_XMPP_PORT in " + file.string() + " is not a port";
        xmppPort = *port;
    }
    if (auto v = value("ORVANTA_BACKEND_CA_FILE"); v && !given("--ca-file")) caFile = *v;
    return std::nullopt;
}

std::optional<std::string> DemoOptions::brandIdProblem(const std::string& text) {
    const auto problem = brandIdRuleBroken(text);
    return problem ? std::optional(problem->text) : std::nullopt;
}

// Reports the first rule broken, in two wordings: a full sentence, which brandIdProblem() passes
// on, and a shorter form. The empty text is tested first because all_of is true for an empty range
// and would let it through.
std::optional<DemoOptions::BrandIdProblem> DemoOptions::brandIdRuleBroken(const std::string& text) {
    // Part of URL paths and the name of the brand's folder: letters, digits and a few marks, and
    // never the name a folder has for itself or for the one above it.
    if (text.empty()) return BrandIdProblem{"a brand id is not empty", "an empty id"};
    if (!std::all_of(text.begin(), text.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; }))
        return BrandIdProblem{"a brand id is letters, digits, '-', '_' and '.'", "only letters, digits, - _ and ."};
    // Needed apart from the character test, which allows dots. Only the whole text counts, so
    // "a..b" is accepted.
    if (text == "." || text == "..") return BrandIdProblem{"a brand id is not . or .. alone", "not . or .. alone"};
    // Of the characters above, each a byte.
    if (text.size() > BrandIdLimit) {
        const std::string limit = std::to_string(BrandIdLimit);
        return BrandIdProblem{"a brand id is at most " + limit + " characters, not " + std::to_string(text.size()),
                              "at most " + limit + " characters"};
    }
    return std::nullopt;
}

std::string DemoOptions::domainServiceURLFormat() const {
    // The "%@" stays in the result as the placeholder for the account. The host must be filled in
    // already, which parse() does unless only help was asked for.
    return "https://" + domainServiceHost + "/ndrx/account/%@/service/baseURI.json?version=1.0";
}

std::optional<std::pair<int, int>> DemoOptions::parseScreenSize(const std::string& text) {
    // "60x30" gives 60 columns and 30 rows. A second 'x', as in "60x30x2", leaves "30x2" for the
    // rows, which is not a whole number and is refused.
    const auto x = text.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto number = [](const std::string& part) -> std::optional<int> {
        int value = 0;
        const auto* end = part.data() + part.size();
        const auto [rest, error] = std::from_chars(part.data(), end, value);
        if (part.empty() || error != std::errc() || rest != end) return std::nullopt;
        return value;
    };
    const auto columns = number(text.substr(0, x));
    const auto rows = number(text.substr(x + 1));
    // The tests for missing numbers come first, so neither optional is read while empty. Negative
    // input such as "-60" does parse and is refused here by the lower limit.
    if (!columns || !rows || *columns < 40 || *columns > 400 || *rows < 12 || *rows > 200) return std::nullopt;
    return std::pair{*columns, *rows};
}

// The defaults are written out by hand: 5222 repeats the number in parse(), so a change there must
// be made here too.
std::string DemoOptions::usage() {
    return "usage: orvanta_console [options]\n"
           "  --base-domain HOST:PORT     the messaging back end (REST)\n"
           "  --domain-service HOST:PORT  the domain service (default: the base domain)\n"
           "  --xmpp-host HOST            the XMPP server (default: resolved from the domain)\n"
           "  --xmpp-port PORT            its port (default 5222)\n"
           "  --ca-file FILE              CA certificates to trust for both (default: the system's)\n"
           "  --account ID                the brand to talk to (default demo-brand)\n"
           "  --container DIR             the application container (default: a temporary one)\n"
           "  --env FILE                  read the settings from a backend.env file of scripts/backend\n"
           "  --script FILE               run without a terminal: lines to send, replies to wait for\n"
           "  --size COLUMNSxROWS         without a terminal, the size of the one to draw for (default\n"
           "                              60x32: a screen of 60x30 above the status and typing lines)\n"
           "  --resources DIR             the library's resource bundle\n"
           "  -v, --verbose               library log lines on standard error\n"
           "In the conversation type a line and press Enter to send it; /quit leaves.\n";
}

}  // namespace orvanta::console
