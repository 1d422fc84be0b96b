#pragma once

#include "platform/foundation/Date.h"
#include "platform/ui/Geometry.h"

#include <memory>

#include <optional>
#include <string>

namespace platform::ui {
class View;
}  // namespace platform::ui

namespace orvanta {

class ConversationViewController;
class QVMessageEntity;

// What taps inside message bubbles do: links open through the system, phone numbers offer
// call, message and FaceTime; and the time-to-respond banner's text. Main queue only; the
// deferred steps hold the screen weakly.
class ConversationMessageActions {
public:
    explicit ConversationMessageActions(ConversationViewController& screen) : screen_(screen) {}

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

    // scheme followed by the dialable characters of number (digits, "+", "*", "#" escaped);
    // nothing when no digit is left. A label's number may hold spaces, dashes or letters that
    // would make another URL or none.
    static std::optional<std::string> phoneURL(const std::string& scheme, const std::string& number);

private:
    void handleLink(const std::string& url);
    void openPhoneURL(const std::string& scheme, const std::string& number);
    void presentNotice(const std::optional<std::string>& title, const std::string& message);

    ConversationViewController& screen_;
};

}  // namespace orvanta
