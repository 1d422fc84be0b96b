#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/controllers/AlertAction.h"

#include <memory>

#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class MailComposeViewController;
class MailComposeViewControllerDelegate;
class View;
enum class MailComposeResult;
}  // namespace platform::ui

namespace orvanta {

class ConversationViewController;
class QVMessageEntity;

// What taps inside message bubbles do: web links open through the system, mail links offer the
// mail composer, phone numbers offer call, message and FaceTime, which like links of other
// schemes open only when the host agrees; and the time-to-respond banner's text. Main queue only; the
// deferred steps hold the screen weakly.
class ConversationMessageActions {
public:
    explicit ConversationMessageActions(ConversationViewController& screen);
    ~ConversationMessageActions();

    // A tap on the list closes the keyboard and the photo menu; on a failed message's error
    // marker it offers the resend.
    void handleTap(const platform::ui::Point& location, platform::ui::View& view);
    void showResendMessageActionSheet(const std::shared_ptr<QVMessageEntity>& message);
    // A photo whose upload failed is uploaded again; anything else is sent again.
    void retry(const std::shared_ptr<QVMessageEntity>& message);
    void retryToSendMessage(const std::shared_ptr<QVMessageEntity>& message);

    void linkTapped(const std::optional<std::string>& url);
    void phoneNumberTapped(const std::string& phoneNumber);
    std::string ttrText(const std::string& ttrString, platform::foundation::Date ttr);
    // The mail composer finished: it is dismissed, and a failed send is told.
    void mailComposeController(platform::ui::MailComposeViewController& controller,
                               platform::ui::MailComposeResult result);

    // scheme followed by the dialable characters of number (digits, "+", "*", "#" escaped);
    // nothing when no digit is left. A label's number may hold spaces, dashes or letters that
    // would make another URL or none.
    static std::optional<std::string> phoneURL(const std::string& scheme, const std::string& number);

private:
    void handleLink(const std::string& url);
    void handleMailLink(const std::string& url);
    void composeMail(const std::vector<std::string>& recipients);
    void mailResult(const std::shared_ptr<platform::ui::MailComposeViewController>& composer,
                    platform::ui::MailComposeResult result);
    void openPhoneURL(const std::string& scheme, const std::string& number);
    void presentNotice(const std::optional<std::string>& title, const std::string& message,
                       platform::ui::AlertActionStyle okStyle = platform::ui::AlertActionStyle::cancel);

    ConversationViewController& screen_;
    // The mail composer's delegate, passing its result on to the screen.
    std::shared_ptr<platform::ui::MailComposeViewControllerDelegate> mailDelegate_;
};

}  // namespace orvanta
