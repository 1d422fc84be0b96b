#pragma once

#include "platform/foundation/Error.h"
#include "platform/ui/controllers/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class MailComposeViewController;

enum class MailComposeResult { cancelled, saved, sent, failed };

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The composer does not close itself: the delegate dismisses it.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                                const std::optional<foundation::Error>& error) = 0;
};

// The system's mail composer, as a controller that the host or a test drives: whether mail can
// be sent at all is set with setCanSendMail (no mail account by default), and simulateFinish
// ends the composition with a result. It records what it was asked to address and never sends.
class MailComposeViewController : public ViewController {
public:
    MailComposeViewController() = default;
    static std::shared_ptr<MailComposeViewController> make() { return std::make_shared<MailComposeViewController>(); }

    static bool canSendMail();
    static void setCanSendMail(bool can);

    std::weak_ptr<MailComposeViewControllerDelegate> mailComposeDelegate;

    void setToRecipients(std::vector<std::string> recipients) { toRecipients_ = std::move(recipients); }
    const std::vector<std::string>& toRecipients() const { return toRecipients_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }
    const std::string& subject() const { return subject_; }
    void setMessageBody(std::string body) { body_ = std::move(body); }
    const std::string& messageBody() const { return body_; }

    // The user sent, saved or cancelled the mail, or sending failed.
    void simulateFinish(MailComposeResult result, std::optional<foundation::Error> error = std::nullopt);

private:
    std::vector<std::string> toRecipients_;
    std::string subject_;
    std::string body_;
};

}  // namespace platform::ui
