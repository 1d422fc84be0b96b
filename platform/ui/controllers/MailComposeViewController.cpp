/*
 * Keeps one process-wide flag for whether mail can be sent, initially false, and passes a
 * simulated result to the delegate, if there is one.
 */
#include "platform/ui/controllers/MailComposeViewController.h"

#include <atomic>

namespace platform::ui {

namespace {

std::atomic<bool>& mailAccount() {
    static std::atomic<bool> configured{false};
    return configured;
}

}  // namespace

bool MailComposeViewController::canSendMail() { return mailAccount().load(); }

void MailComposeViewController::setCanSendMail(bool can) { mailAccount().store(can); }

void MailComposeViewController::simulateFinish(MailComposeResult result, std::optional<foundation::Error> error) {
    // Keeps the composer alive if the delegate releases it during the call.
    auto keep = shared_from_this();
    if (auto d = mailComposeDelegate.lock()) d->mailComposeControllerDidFinish(*this, result, error);
}

}  // namespace platform::ui
