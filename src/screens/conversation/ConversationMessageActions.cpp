/*
 * Answers taps made in the conversation list with alerts, action sheets, URLs opened through the
 * system and the mail composer. A tap on an error marker leads through the resend sheet to either
 * a new upload or a new send. A tapped link is deferred to the main operation queue and then
 * sorted into mail, phone or other, with phone links joining the path of detected numbers. Steps
 * that run later hold the screen weakly and come back through its message actions role or present
 * on it directly, so they do nothing once the screen is gone.
 */
#include "screens/conversation/ConversationMessageActions.h"

#include "cells/CellLinkOpener.h"
#include "engine/manager/ZEMManager.h"
#include "foundation/localization/LanguagesManager.h"
#include "persistence/entities/QVConversationEntity.h"
#include "persistence/entities/QVFileEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "views/composer/InputTextView.h"
#include "views/markers/ErrorMsgView.h"
#include "foundation/logging/LogsManager.h"
#include "platform/operation/OperationQueue.h"
#include "platform/ui/Device.h"
#include "platform/ui/app/Application.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/URLScheme.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controllers/MailComposeViewController.h"
#include "screens/conversation/ConversationViewController.h"
#include "screens/conversation/MailtoLink.h"
#include "views/settings/ScreenSettings.h"

#include <cctype>

namespace orvanta {

using platform::ui::AlertAction;
using platform::ui::AlertActionStyle;
using platform::ui::AlertController;
using platform::ui::AlertControllerStyle;

namespace {

std::string text(QVLanguagesKeys key) { return LanguagesManager::localizedStringForKey(key); }

// Choices come as an action sheet on a phone and as an alert on a pad.
AlertControllerStyle sheetStyle() {
    return platform::ui::Device::current().userInterfaceIdiom() == platform::ui::UserInterfaceIdiom::pad
               ? AlertControllerStyle::alert
               : AlertControllerStyle::actionSheet;
}

// Hands the mail composer's result to the screen's message actions, while the screen lives.
class MailResultForwarder : public platform::ui::MailComposeViewControllerDelegate {
public:
    explicit MailResultForwarder(ConversationViewController& screen) : screen_(screen) {}

    // The error argument is ignored: the result alone decides whether an alert follows.
    void mailComposeControllerDidFinish(platform::ui::MailComposeViewController& controller,
                                        platform::ui::MailComposeResult result,
                                        const std::optional<platform::foundation::Error>&) override {
        screen_.messageActionsRole().mailComposeController(controller, result);
    }

private:
    // A plain reference that keeps nothing alive, so a result may be forwarded only while the
    // screen exists.
    ConversationViewController& screen_;
};

// The separator is written before an item, and only once there is some text: "a" and "b" give "a,
// b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

// One forwarder is made here and serves every composer. It only stores the reference, so the
// screen need not be fully built yet.
ConversationMessageActions::ConversationMessageActions(ConversationViewController& screen)
    : screen_(screen), mailDelegate_(std::make_shared<MailResultForwarder>(screen)) {}

ConversationMessageActions::~ConversationMessageActions() = default;

// The location goes to the hit test unchanged, so it must be in the coordinates of the given view.
// The keyboard and menu close for every tap, whether or not a marker was hit.
void ConversationMessageActions::handleTap(const platform::ui::Point& location, platform::ui::View& view) {
    auto composer = screen_.userInputView();
    composer->hideKeyboard();
    composer->hideMenu(nullptr);
    // The cast gives null when nothing was hit and also when another kind of view was, so both end
    // quietly, as does a marker with no message.
    auto marker = std::dynamic_pointer_cast<ErrorMsgView>(view.hitTest(location));
    if (marker && marker->associatedMessage) showResendMessageActionSheet(marker->associatedMessage);
}

// Refuses with a notice when a resend is not possible, and otherwise offers retry and cancel. The
// ended conversation is tested first, so its text wins for a masked message in a resolved
// conversation. A message without an owner conversation passes that first test.
void ConversationMessageActions::showResendMessageActionSheet(const std::shared_ptr<QVMessageEntity>& message) {
    std::optional<std::string> error;
    const auto owner = message->ownerConversation();
    if (owner && owner->resolved()) {
        error = text(QVLanguagesKeys::conversationAlreadyEnded);
    } else if (message->messageType() == std::string(rawValue(QVMessageEntity::MessageType::userMasked))) {
        error = text(QVLanguagesKeys::maskedMessageResendError);
    }
    if (error) {
        presentNotice(text(QVLanguagesKeys::sentMessageErrorTitle), *error);
        return;
    }
    auto sheet = AlertController::make(text(QVLanguagesKeys::sentMessageErrorTitle), std::nullopt, sheetStyle());
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // The message is held strongly so that it is still there when the user chooses; the screen is
    // held weakly so that an open sheet does not keep it alive.
    sheet->addAction(AlertAction::make(text(QVLanguagesKeys::retry), AlertActionStyle::defaultStyle, [weak, message](AlertAction&) {
        if (auto self = weak.lock()) self->messageActionsRole().retry(message);
    }));
    sheet->addAction(AlertAction::make(text(QVLanguagesKeys::cancel), AlertActionStyle::cancel));
    screen_.present(sheet, true);
}

void ConversationMessageActions::retry(const std::shared_ptr<QVMessageEntity>& message) {
    const auto file = message->file();
    // The state is compared as exact text. A file in any other state takes the plain send path,
    // just like a message with no file.
    if (!file || file->state() != std::string("UPLOAD_ERROR")) {
        retryToSendMessage(message);
        return;
    }
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // Success is only logged, and no send is started from here after it.
    screen_.zemManager.uploadFileFromDisk(
        message, message->ownerConversation(), [] { QVLOG_TRACE("uploadFileFromDisk succeeded"); },
        [weak](const platform::foundation::Error& error) {
            QVLOG_TRACE("uploadFileFromDisk failed: " + error.localizedDescription());
            // The code is copied out because the error is only a reference, which need not outlive
            // this callback, while the block below runs later.
            const long code = error.code();
            // Alerts must be presented on the main queue, so the failure moves there first, and
            // the screen is looked up only once the block runs.
            platform::dispatch::Queue::main().async([weak, code] {
                // Both ends of the range count: 4001 and 4006 raise the alert, while 4000 and 4007
                // return without one.
                auto self = weak.lock();
                // Only a photo that could not be prepared is worth an alert; the rest shows in the cell.
                if (!self || code < 4001 || code > 4006) return;
                self->messageActionsRole().presentNotice(text(QVLanguagesKeys::errorSendingThePhoto),
                                                         text(QVLanguagesKeys::sorryWeveEncounteredAnErrorWhileSendingThePhoto));
            });
        });
}

void ConversationMessageActions::retryToSendMessage(const std::shared_ptr<QVMessageEntity>& message) {
    // Ids only: the message's text stays out of the log.
    QVLOG_TRACE("Retrying to send message: " + message->description());
    // Both outcomes are only logged. The callbacks capture nothing, so they can run after the
    // screen is gone.
    screen_.zemManager.sendMessage(
        message->ownerConversation(), message,
        [](const std::shared_ptr<QVMessageEntity>& sent) {
            QVLOG_TRACE("MESSAGE SENT: " + (sent ? sent->description() : std::string()));
        },
        [](const platform::foundation::Error& error) { QVLOG_TRACE("ERROR SENDING MESSAGE: " + error.localizedDescription()); });
}

// Filters the number one character at a time and puts the scheme in front. With "tel:" and "+1
// (555) 010-22#" the result is "tel:+155501022%23". Letters are dropped, not mapped to keys, so
// "1-800-CALL" leaves 1800.
std::optional<std::string> ConversationMessageActions::phoneURL(const std::string& scheme, const std::string& number) {
    std::string dialable;
    // Kept apart from the collected text, because "+" or "#" alone makes that text non-empty
    // without giving anything to dial.
    bool digits = false;
    for (const char c : number) {
        // The cast is needed because isdigit is undefined for negative values, which the bytes of
        // non-ASCII text can be where char is signed.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            dialable += c;
            digits = true;
        } else if (c == '+' || c == '*') {
            dialable += c;
        } else if (c == '#') {
            // A bare "#" would start the fragment of the URL and cut the number short there.
            dialable += "%23";
        }
    }
    if (!digits) return std::nullopt;
    return scheme + dialable;
}

void ConversationMessageActions::linkTapped(const std::optional<std::string>& url) {
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // The url is copied into the operation, since the caller's string may be gone when it runs. A
    // missing url ends there without a notice.
    platform::operation::OperationQueue::main()->addOperation([weak, url] {
        auto self = weak.lock();
        if (!self || !url) return;
        self->messageActionsRole().handleLink(*url);
    });
}

// The order matters: mail and phone links are taken out first because they get their own dialogs,
// and only what remains is judged by its scheme. Whatever cannot be opened ends in the invalid
// link notice.
void ConversationMessageActions::handleLink(const std::string& url) {
    if (MailtoLink::isMailto(url)) {
        handleMailLink(url);
        return;
    }
    if (const auto number = platform::foundation::URLScheme::remainder(url, "tel")) {
        // A phone link offers the same choices as a detected number; its parameters are not dialled.
        const std::string digits(number->substr(0, number->find(';')));
        // Parameters are cut off before decoding, so an escaped "%3B" does not end the number. For
        // "tel:%2B1555;ext=5" the cut leaves "%2B1555", which decodes to "+1555". Text that cannot
        // be decoded is passed on as it stands.
        phoneNumberTapped(platform::foundation::PercentEncoding::decode(digits).value_or(digits));
        return;
    }
    auto& application = platform::ui::Application::shared();
    const auto scheme = CellLinkOpener::scheme(url);
    const bool web = scheme == "http" || scheme == "https";
    // Web links open at once; any other scheme only when the host is there to agree.
    if (CellLinkOpener::isAddress(url) && (web || CellLinkOpener::hasConfirmation()) && application.canOpenURL(url)) {
        CellLinkOpener::open(url);
        return;
    }
    // Reached by a malformed address, by a non-web scheme with no confirmation set up, and by a
    // URL the system cannot open; the user sees the same text for each.
    presentNotice(std::nullopt, text(QVLanguagesKeys::invalidHyperLinkError), AlertActionStyle::defaultStyle);
}

// The device is checked before the link, so without a mail account even a malformed link gets the
// notice about mail. The composer opens only after the user has seen the addresses and agreed.
void ConversationMessageActions::handleMailLink(const std::string& url) {
    if (!platform::ui::MailComposeViewController::canSendMail()) {
        presentNotice(text(QVLanguagesKeys::cantSendMail), text(QVLanguagesKeys::noEmailOnDeviceError),
                      AlertActionStyle::defaultStyle);
        return;
    }
    const auto recipients = MailtoLink::recipients(url);
    if (!recipients) {
        presentNotice(std::nullopt, text(QVLanguagesKeys::invalidHyperLinkError), AlertActionStyle::defaultStyle);
        return;
    }
    auto alert = AlertController::make(text(QVLanguagesKeys::sendEmailTitle),
                                       LanguagesManager::localizedFormat(QVLanguagesKeys::sendEmailMessage, {joined(*recipients)}),
                                       AlertControllerStyle::alert);
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    alert->addAction(AlertAction::make(text(QVLanguagesKeys::yes), AlertActionStyle::defaultStyle,
                                       [weak, addresses = *recipients](AlertAction&) {
                                           // Uses a copy of the same list the alert showed, so the
                                           // composer gets exactly the addresses the user agreed
                                           // to.
                                           if (auto self = weak.lock()) self->messageActionsRole().composeMail(addresses);
                                       }));
    alert->addAction(AlertAction::make(text(QVLanguagesKeys::notNow), AlertActionStyle::defaultStyle));
    screen_.present(alert, true);
}

// Expects canSendMail to have been checked, as handleMailLink does. Only recipients are filled in;
// a subject or body carried by the link is not passed on.
void ConversationMessageActions::composeMail(const std::vector<std::string>& recipients) {
    auto composer = platform::ui::MailComposeViewController::make();
    // Set before presenting, so that the forwarder is in place when the user finishes.
    composer->mailComposeDelegate = mailDelegate_;
    composer->setToRecipients(recipients);
    screen_.present(composer, true);
}

void ConversationMessageActions::mailComposeController(platform::ui::MailComposeViewController& controller,
                                                       platform::ui::MailComposeResult result) {
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // Takes shared ownership so that the composer is still there when the queued operation
    // dismisses it. This requires the controller to be owned by a shared pointer already.
    auto composer = std::static_pointer_cast<platform::ui::MailComposeViewController>(controller.shared_from_this());
    platform::operation::OperationQueue::main()->addOperation([weak, composer, result] {
        if (auto self = weak.lock()) self->messageActionsRole().mailResult(composer, result);
    });
}

// Dismisses the composer for every result, but only a failed one is followed by an alert; the
// others end without a message.
void ConversationMessageActions::mailResult(const std::shared_ptr<platform::ui::MailComposeViewController>& composer,
                                            platform::ui::MailComposeResult result) {
    const bool failed = result == platform::ui::MailComposeResult::failed;
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // The alert waits for the composer to be gone: the screen presents one controller at a time.
    composer->dismiss(true, [weak, failed] {
        auto self = weak.lock();
        if (!self || !failed) return;
        auto alert = AlertController::make(text(QVLanguagesKeys::sentMailErrorTitle),
                                           text(QVLanguagesKeys::sentMailErrorMessage), AlertControllerStyle::alert);
        alert->addAction(AlertAction::make(text(QVLanguagesKeys::cancel), AlertActionStyle::defaultStyle));
        self->present(alert, true);
    });
}

// Shows a one-button alert whose button only closes it. Without a title the message stands alone.
void ConversationMessageActions::presentNotice(const std::optional<std::string>& title, const std::string& message,
                                               AlertActionStyle okStyle) {
    auto alert = AlertController::make(title, message, AlertControllerStyle::alert);
    alert->addAction(AlertAction::make(text(QVLanguagesKeys::ok), okStyle));
    screen_.present(alert, true);
}

void ConversationMessageActions::phoneNumberTapped(const std::string& phoneNumber) {
    auto sheet = AlertController::make(std::nullopt, std::nullopt, sheetStyle());
    sheet->addAction(AlertAction::make(text(QVLanguagesKeys::cancel), AlertActionStyle::cancel));
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    // This helper captures by reference because it is used only within this method. The action
    // inside it runs later, so it copies the number; the log and scheme pointers refer to string
    // literals, which stay valid.
    const auto choice = [&](const std::string& title, const char* log, const char* scheme) {
        sheet->addAction(AlertAction::make(title, AlertActionStyle::defaultStyle, [weak, log, scheme, phoneNumber](AlertAction&) {
            QVLOG_TRACE(log);
            if (auto self = weak.lock()) self->messageActionsRole().openPhoneURL(scheme, phoneNumber);
        }));
    };
    // The title shows the number as it was received; it is reduced to dialable characters only
    // when a choice is made.
    choice(LanguagesManager::localizedFormat(QVLanguagesKeys::callTo, {phoneNumber}), "calling", "tel:");
    choice(text(QVLanguagesKeys::sendMessage), "sending message", "sms:");
    choice(text(QVLanguagesKeys::facetimeAudio), "Face time", "facetime:");
    screen_.present(sheet, true);
}

void ConversationMessageActions::openPhoneURL(const std::string& scheme, const std::string& number) {
    const auto url = phoneURL(scheme, number);
    // With no digit in the number the choice ends here, with neither a notice nor a log line.
    if (!url) return;
    auto& application = platform::ui::Application::shared();
    // The number is the conversation's, not the log's.
    if (!application.canOpenURL(*url)) {
        QVLOG_TRACE("Cannot open url: " + scheme);
        return;
    }
    // The user chose this in the sheet: that is the confirmation, so the host is not asked.
    application.open(*url);
}

std::string ConversationMessageActions::ttrText(const std::string& ttrString, platform::foundation::Date) {
    QVLOG_TRACE("configure TTR text");
    // With the setting on, the given time text is placed into the localized format; with it off, a
    // fixed sentence is returned and the time text is not used.
    if (ScreenSettings::shared().ttrShouldShowTimestamp)
        return LanguagesManager::localizedFormat(QVLanguagesKeys::ttrResponseMessage, {ttrString});
    return text(QVLanguagesKeys::anAgentWillRespondShortly);
}

}  // namespace orvanta
