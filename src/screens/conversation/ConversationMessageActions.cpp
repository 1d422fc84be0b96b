#include "screens/conversation/ConversationMessageActions.h"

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
#include "platform/ui/controllers/AlertController.h"
#include "screens/conversation/ConversationViewController.h"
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

std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

void ConversationMessageActions::handleTap(const platform::ui::Point& location, platform::ui::View& view) {
    auto composer = screen_.userInputView();
    composer->hideKeyboard();
    composer->hideMenu(nullptr);
    auto marker = std::dynamic_pointer_cast<ErrorMsgView>(view.hitTest(location));
    if (marker && marker->associatedMessage) showResendMessageActionSheet(marker->associatedMessage);
}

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
    sheet->addAction(AlertAction::make(text(QVLanguagesKeys::retry), AlertActionStyle::defaultStyle, [weak, message](AlertAction&) {
        if (auto self = weak.lock()) self->messageActionsRole().retry(message);
    }));
    sheet->addAction(AlertAction::make(text(QVLanguagesKeys::cancel), AlertActionStyle::cancel));
    screen_.present(sheet, true);
}

void ConversationMessageActions::retry(const std::shared_ptr<QVMessageEntity>& message) {
    const auto file = message->file();
    if (!file || file->state() != std::string("UPLOAD_ERROR")) {
        retryToSendMessage(message);
        return;
    }
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    screen_.zemManager.uploadFileFromDisk(
        message, message->ownerConversation(), [] { QVLOG_TRACE("uploadFileFromDisk succeeded"); },
        [weak](const platform::foundation::Error& error) {
            QVLOG_TRACE("uploadFileFromDisk failed: " + error.localizedDescription());
            const long code = error.code();
            platform::dispatch::Queue::main().async([weak, code] {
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
    screen_.zemManager.sendMessage(
        message->ownerConversation(), message,
        [](const std::shared_ptr<QVMessageEntity>& sent) {
            QVLOG_TRACE("MESSAGE SENT: " + (sent ? sent->description() : std::string()));
        },
        [](const platform::foundation::Error& error) { QVLOG_TRACE("ERROR SENDING MESSAGE: " + error.localizedDescription()); });
}

std::optional<std::string> ConversationMessageActions::phoneURL(const std::string& scheme, const std::string& number) {
    std::string dialable;
    bool digits = false;
    for (const char c : number) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            dialable += c;
            digits = true;
        } else if (c == '+' || c == '*') {
            dialable += c;
        } else if (c == '#') {
            dialable += "%23";
        }
    }
    if (!digits) return std::nullopt;
    return scheme + dialable;
}

void ConversationMessageActions::linkTapped(const std::optional<std::string>& url) {
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    platform::operation::OperationQueue::main()->addOperation([weak, url] {
        auto self = weak.lock();
        if (!self || !url) return;
        self->messageActionsRole().handleLink(*url);
    });
}

void ConversationMessageActions::handleLink(const std::string& url) {
    auto& application = platform::ui::Application::shared();
    if (schemeOf(url) == "mailto") {
        // This platform has no mail composer: mail cannot be sent from here.
        presentNotice(text(QVLanguagesKeys::cantSendMail), text(QVLanguagesKeys::noEmailOnDeviceError));
        return;
    }
    if (application.canOpenURL(url)) {
        application.open(url);
        return;
    }
    presentNotice(std::nullopt, text(QVLanguagesKeys::invalidHyperLinkError));
}

void ConversationMessageActions::presentNotice(const std::optional<std::string>& title, const std::string& message) {
    auto alert = AlertController::make(title, message, AlertControllerStyle::alert);
    alert->addAction(AlertAction::make(text(QVLanguagesKeys::ok), AlertActionStyle::cancel));
    screen_.present(alert, true);
}

void ConversationMessageActions::phoneNumberTapped(const std::string& phoneNumber) {
    auto sheet = AlertController::make(std::nullopt, std::nullopt, sheetStyle());
    sheet->addAction(AlertAction::make(text(QVLanguagesKeys::cancel), AlertActionStyle::cancel));
    std::weak_ptr<ConversationViewController> weak = screen_.weakSelf();
    const auto choice = [&](const std::string& title, const char* log, const char* scheme) {
        sheet->addAction(AlertAction::make(title, AlertActionStyle::defaultStyle, [weak, log, scheme, phoneNumber](AlertAction&) {
            QVLOG_TRACE(log);
            if (auto self = weak.lock()) self->messageActionsRole().openPhoneURL(scheme, phoneNumber);
        }));
    };
    choice(LanguagesManager::localizedFormat(QVLanguagesKeys::callTo, {phoneNumber}), "calling", "tel:");
    choice(text(QVLanguagesKeys::sendMessage), "sending message", "sms:");
    choice(text(QVLanguagesKeys::facetimeAudio), "Face time", "facetime:");
    screen_.present(sheet, true);
}

void ConversationMessageActions::openPhoneURL(const std::string& scheme, const std::string& number) {
    const auto url = phoneURL(scheme, number);
    if (!url) return;
    auto& application = platform::ui::Application::shared();
    if (!application.canOpenURL(*url)) {
        QVLOG_TRACE("Cannot open url: " + *url);
        return;
    }
    application.open(*url);
}

std::string ConversationMessageActions::ttrText(const std::string& ttrString, platform::foundation::Date) {
    QVLOG_TRACE("configure TTR text");
    if (ScreenSettings::shared().ttrShouldShowTimestamp)
        return LanguagesManager::localizedFormat(QVLanguagesKeys::ttrResponseMessage, {ttrString});
    return text(QVLanguagesKeys::anAgentWillRespondShortly);
}

}  // namespace orvanta
