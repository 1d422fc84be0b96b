#include "cells/CellLinkOpener.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/URLScheme.h"
#include "platform/ui/app/Application.h"

#include <atomic>
#include <cctype>
#include <memory>
#include <string_view>

namespace orvanta {

namespace {

CellLinkOpener::Confirmation& confirmation() {
    // Never destroyed: objects that go at exit may still use it.
    static CellLinkOpener::Confirmation& installed = *new CellLinkOpener::Confirmation();
    return installed;
}

bool addressCharacter(unsigned char c) {
    if (std::isalnum(c)) return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return c >= 0x80 || allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

void CellLinkOpener::setConfirmation(Confirmation installed) { confirmation() = std::move(installed); }

bool CellLinkOpener::hasConfirmation() { return static_cast<bool>(confirmation()); }

std::string CellLinkOpener::scheme(const std::string& text) {
    return platform::foundation::URLScheme::of(text).value_or(std::string());
}

bool CellLinkOpener::isAddress(const std::string& text) {
    if (text.empty()) return false;
    for (const auto c : text)
        if (!addressCharacter(static_cast<unsigned char>(c))) return false;
    return !scheme(text).empty();
}

void CellLinkOpener::open(const std::string& url) {
    auto& application = platform::ui::Application::shared();
    const auto kind = scheme(url);
    if (kind == "http" || kind == "https") {
        application.open(url);
        return;
    }
    const auto& ask = confirmation();
    if (!ask) return;
    // The host may answer later and from any thread: the first answer counts, and the link
    // opens on the main queue (at once when the answer comes there).
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ask(url, [url, answered](bool agreed) {
        if (answered->exchange(true) || !agreed) return;
        if (platform::dispatch::isMainThread()) {
            platform::ui::Application::shared().open(url);
            return;
        }
        platform::dispatch::Queue::main().async([url] { platform::ui::Application::shared().open(url); });
    });
}

}  // namespace orvanta
