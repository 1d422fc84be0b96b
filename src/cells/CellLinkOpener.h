#pragma once

#include <functional>
#include <string>

namespace orvanta {

// Opens an address a cell was tapped on. Web addresses (http and https) open at once; any other
// scheme (a phone call, a custom application link) opens only when the host's confirmation
// agrees, and not at all without one. Main queue.
class CellLinkOpener {
public:
    using Decision = std::function<void(bool open)>;
    using Confirmation = std::function<void(const std::string& url, Decision decision)>;

    CellLinkOpener() = delete;

    // Replaces an earlier confirmation; an empty one removes it.
    static void setConfirmation(Confirmation confirmation);
    // Whether a confirmation is installed: without one, only web addresses open.
    static bool hasConfirmation();

    // Whether text forms an address at all: not empty, a scheme, and only the characters an
    // address may carry (no spaces or controls).
    static bool isAddress(const std::string& text);
    // The scheme in lower case; empty when text has none.
    static std::string scheme(const std::string& text);

    // Opens an address that isAddress() accepts and the system can open.
    static void open(const std::string& url);
};

}  // namespace orvanta
